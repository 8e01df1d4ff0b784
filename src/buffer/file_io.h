// Whole-file load and save: a file is exactly a buffer's content, with nothing around it.
#ifndef BUFKIT_BUFFER_FILE_IO_H
#define BUFKIT_BUFFER_FILE_IO_H

#include "buffer/byte_buffer.h"

namespace bufkit {

// Replaces the buffer's content with the file's bytes, position 0, error code cleared. On
// any failure (no such file, not a regular readable stream, 2^31 bytes or more, a read
// error, a file that changed size while read) the buffer is left empty and false returned.
bool load_file(byte_buffer& buffer, const char* path) noexcept;

// Writes the content as the file, replacing it. True only when every byte reached the
// file, its flush and close included. The buffer is not changed.
bool save_file(const byte_buffer& buffer, const char* path) noexcept;

}  // namespace bufkit

#endif
