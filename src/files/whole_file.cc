#include "files/whole_file.h"

#include "files/save_steps.h"
#include "platform/file_io.h"

namespace bufkit {

namespace {

bool read_whole(read_stream& stream, byte_buffer& buffer) {
  const std::int64_t size = stream.size;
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
rename_outcome replace_target(const save_target& target, const byte_buffer& buffer) {
  static side_file temporary;  // as the target: one call at a time, too large a record
  if (!create_temporary(target, temporary)) return rename_outcome::failed;
  rename_outcome outcome = rename_outcome::failed;
  if (!write_temporary(temporary, buffer.data, buffer.length) || !flush_temporary(temporary) ||
      !close_temporary(temporary) ||
      (outcome = rename_temporary(target, temporary)) != rename_outcome::renamed) {
    discard_temporary(temporary);
    return outcome;
  }
  // The content is in place either way; a failure here means it may not survive a crash,
  // and the host is told so.
  return sync_directory(target) ? rename_outcome::renamed : rename_outcome::failed;
}

// The content written over the target itself, for a file that must stay the same file.
// A whole copy of the old content is kept, flushed, until the new content is flushed in its
// place: a crash at any point leaves the target whole, old or new, or the copy beside it.
bool rewrite_in_place(save_target& target, const byte_buffer& buffer) {
  static side_file backup;
  // The copy writes the old content: past the file-size limit the system would raise
  // SIGXFSZ, as for the new content.
  if (!open_for_rewrite(target) || !size_within_limit(target.size) ||
      !create_backup(target, backup)) {
    return false;
  }
  if (!copy_to_backup(target, backup) || !flush_backup(backup)) {
    remove_side_file(backup);
    return false;
  }
  if (!write_in_place(target, buffer.data, buffer.length) ||
      !truncate_in_place(target, buffer.length) || !flush_in_place(target)) {
    // The target may be torn: the old content goes back, and where even that fails the
    // backup stays, the one whole copy of it.
    if (restore_target_from_backup(target, backup)) {
      remove_side_file(backup);
    } else {
      keep_side_file(backup);
    }
    return false;
  }
  // Saved: a backup the system will not let go of is left, and the save still counts.
  remove_backup(backup);
  return true;
}

// The one choice of how a target is saved. A regular file is replaced through a temporary
// file, except where a new file would not be the file the user saved: other hard links
// would keep the old content, another user's file would become the process's own, or the
// folder would not take the temporary file (not writable, append-only). Those are rewritten
// in place. So are files the system will not rename over (a bind mount of a single file).
bool save_regular(save_target& target, const byte_buffer& buffer) {
  if (target.other_links || target.foreign_owner || target.closed_folder) {
    return rewrite_in_place(target, buffer);
  }
  switch (replace_target(target, buffer)) {
    case rename_outcome::renamed:
      return true;
    case rename_outcome::not_here:
      return rewrite_in_place(target, buffer);
    case rename_outcome::failed:
      break;
  }
  return false;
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
      saved = replace_target(target, buffer) == rename_outcome::renamed;
      break;
    case target_kind::regular:
      saved = save_regular(target, buffer);
      break;
    case target_kind::stream:
      // No directory entry to replace: /dev/null, /dev/full, a block device, a pipe with a
      // reader, /proc/self/comm, the host's own stdout. It takes the bytes as they come.
      saved = write_stream(target, buffer.data, buffer.length);
      if (!close_descriptor(target.descriptor)) saved = false;
      target.descriptor = -1;
      break;
  }
  if (saved) {
    remove_leftovers(target);
  } else {
    remove_created_file(target);
  }
  close_target(target);
  return saved;
}

}  // namespace bufkit
