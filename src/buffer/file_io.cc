#include "buffer/file_io.h"

#include <cstdio>

namespace bufkit {

namespace {

// File sizes are taken with 64-bit offsets on every target, so a file of 2^32 + 10 bytes is
// seen as too large rather than as 10 bytes.
#if defined(_WIN32)
using file_offset = long long;
int seek_to(std::FILE* file, file_offset offset, int origin) {
  return _fseeki64(file, offset, origin);
}
file_offset tell(std::FILE* file) { return _ftelli64(file); }
#else
using file_offset = off_t;
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");
int seek_to(std::FILE* file, file_offset offset, int origin) {
  return fseeko(file, offset, origin);
}
file_offset tell(std::FILE* file) { return ftello(file); }
#endif

bool read_whole(std::FILE* file, byte_buffer& buffer) {
  // Only the offset query decides: a seek that fails shows up as a short read below.
  seek_to(file, 0, SEEK_END);
  const file_offset size = tell(file);
  seek_to(file, 0, SEEK_SET);
  if (size < 0 || static_cast<unsigned long long>(size) >= kLengthLimit) return false;
  // A stream that cannot be read (a directory opens on some systems, and may claim any
  // size) fails its first read: find that out before taking storage for the claim.
  const int first = std::fgetc(file);
  if (first == EOF ? std::ferror(file) != 0 : std::ungetc(first, file) == EOF) return false;
  const auto length = static_cast<std::uint32_t>(size);
  if (!resize(buffer, length)) return false;
  if (length != 0 && std::fread(buffer.data, 1, length, file) != length) return false;
  // The measured size is only a claim: a special file or a file that changed since the
  // query shows itself here, by an error or by more bytes.
  return std::fgetc(file) == EOF && !std::ferror(file);
}

}  // namespace

bool load_file(byte_buffer& buffer, const char* path) noexcept {
  // Opened before the buffer is cleared: the path may lie in the storage clear releases.
  std::FILE* file = std::fopen(path, "rb");
  clear(buffer);
  if (file == nullptr) return false;
  const bool loaded = read_whole(file, buffer);
  std::fclose(file);  // nothing was written, so closing cannot lose anything
  if (!loaded) clear(buffer);
  return loaded;
}

bool save_file(const byte_buffer& buffer, const char* path) noexcept {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  bool written =
      buffer.length == 0 || std::fwrite(buffer.data, 1, buffer.length, file) == buffer.length;
  // A full disk is often reported only when the stream is flushed at close.
  if (std::fclose(file) != 0) written = false;
  return written;
}

}  // namespace bufkit
