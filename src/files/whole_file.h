// Whole-file load and save: a file is exactly a buffer's content, with nothing around it.
#ifndef BUFKIT_FILES_WHOLE_FILE_H
#define BUFKIT_FILES_WHOLE_FILE_H

#include "records/byte_buffer.h"

namespace bufkit {

// Replaces the buffer's content with the file's bytes, position 0, error code cleared. Only
// a file that tells its size loads: a regular file or a block device (one of the process's
// own descriptors from where it stands to its end). On any failure (no such file, a pipe,
// a character device, a /proc file, 2^31 bytes or more, a read error, a file that changed
// size while read) the buffer is left empty and false returned.
bool load_file(byte_buffer& buffer, const char* path) noexcept;

// Saves the content as the file. The system opens the path and resolves its links, and on
// POSIX every step works on the file it opened and on that file's folder, held open. A new
// file, or a regular file that may be replaced, is replaced whole: the content goes to a
// temporary file beside it, which is flushed to the device and renamed over it. A regular
// file that must stay the same file (other hard links, another user's, a folder that takes
// no new file, a bind mount) is rewritten in place behind a flushed backup copy of its old
// content.
// Either way a save that fails leaves the old file exactly as it was, and one that succeeds
// removes what killed saves of the target left beside it. One save at a time writes a file
// (the system's file locks, among hosts of the library). A device, pipe, /proc file or own
// descriptor takes the bytes as they come. True only when every byte reached the file and,
// for a file or a block device, the device. The buffer is not changed.
bool save_file(const byte_buffer& buffer, const char* path) noexcept;

}  // namespace bufkit

#endif
