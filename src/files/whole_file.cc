#include "files/whole_file.h"

#include "platform/file_io.h"
#include "files/save_steps.h"

namespace bufkit {

namespace {

bool read_whole(read_stream& stream, byte_buffer& buffer) {
  const std::int64_t size = claimed_size(stream);
  if (size < 0 || static_cast<std::uint64_t>(size) >= kLengthLimit) return false;
  const auto length = static_cast<std::uint32_t>(size);
  if (!reset_to_length(buffer, length)) return false;
  for (std::uint32_t done = 0; done < length;) {
    const std::int64_t part = read_some(stream, buffer.data + done, length - done);
    if (part <= 0) return false;
    done += static_cast<std::uint32_t>(part);
  }
  // The measured size is only a claim: a special file or a file that changed since the
  // query shows itself here, by an error or by more bytes.
  std::uint8_t extra;
  return read_some(stream, &extra, 1) == 0;
}

// The content into a new file renamed over the target: the target is never opened for
// writing, so until the rename it holds its old bytes whatever fails.
bool replace_target(const save_target& target, const byte_buffer& buffer) {
  static temporary_file temporary;  // as the target: one call at a time, too large a record
  if (!create_temporary(target, temporary)) return false;
  if (!write_temporary(temporary, buffer.data, buffer.length) || !flush_temporary(temporary) ||
      !close_temporary(temporary) || !rename_temporary(target, temporary)) {
    discard_temporary(target, temporary);
    return false;
  }
  // The content is in place either way; a failure here means it may not survive a crash,
  // and the host is told so.
  return sync_directory(target);
}

}  // namespace

bool load_file(byte_buffer& buffer, const char* path) noexcept {
  // Opened before the buffer changes: the path may lie in its storage.
  read_stream stream;
  if (!open_for_reading(path, stream)) {
    clear(buffer);
    return false;
  }
  const bool loaded = read_whole(stream, buffer);  // the old content goes, its block may stay
  close_stream(stream);  // nothing was written, so closing cannot lose anything
  if (!loaded) clear(buffer);
  return loaded;
}

bool save_file(const byte_buffer& buffer, const char* path) noexcept {
  // Checked before anything is opened: past the limit the system would raise SIGXFSZ.
  if (!size_within_limit(buffer.length)) return false;
  static save_target target;  // one call at a time; too large for the host's stack
  open_target(path, target);
  bool saved = false;
  switch (target.kind) {
    case target_kind::refused:
      break;
    case target_kind::missing:
    case target_kind::regular:
      saved = replace_target(target, buffer);
      break;
    case target_kind::special:
      // A device or pipe has no directory entry to replace: /dev/null, /dev/full, a pipe
      // with a reader. It takes the bytes as they come, as before.
      saved = write_all(target.descriptor, buffer.data, buffer.length);
      if (!close_descriptor(target.descriptor)) saved = false;
      target.descriptor = -1;
      break;
  }
  close_target(target);
  return saved;
}

}  // namespace bufkit
