// Whole-file load and save: a file is exactly a buffer's content, with nothing around it.
#ifndef BUFKIT_FILES_WHOLE_FILE_H
#define BUFKIT_FILES_WHOLE_FILE_H

#include "records/byte_buffer.h"

namespace bufkit {

// Replaces the buffer's content with the file's bytes, position 0, error code cleared. On
// any failure (no such file, not a regular readable file, 2^31 bytes or more, a read error,
// a file that changed size while read) the buffer is left empty and false returned.
bool load_file(byte_buffer& buffer, const char* path) noexcept;

// Saves the content as the file. A regular file, or a new one, is replaced whole: the
// content goes to a temporary file beside it, which is flushed to the device and renamed
// over it, so a save that fails leaves the old file exactly as it was. An existing device
// or pipe is written in place. True only when every byte reached the file. The buffer is
// not changed.
bool save_file(const byte_buffer& buffer, const char* path) noexcept;

}  // namespace bufkit

#endif
