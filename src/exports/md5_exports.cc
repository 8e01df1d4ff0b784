// The MD5 exports, over the one digest in progress.
#include <cstring>

#include "exports/export.h"
#include "kernels/hex.h"
#include "library/result_string.h"
#include "library/slot_table.h"
#include "platform/file_io.h"
#include "records/byte_buffer.h"
#include "records/convert.h"
#include "records/md5_context.h"

using namespace bufkit;

namespace {

constinit md5_context context{};  // all zero until the first md5_begin

// Feeds the file through large reads; the context ends exactly as 64-byte reads would
// leave it. False when the file does not open (nothing fed: a pipe without a writer counts
// as one) or a read fails part-way (what was read stays fed).
bool feed_file(const char* path) {
  read_stream stream;
  if (!open_for_reading(path, stream)) return false;
  static std::uint8_t chunk[1 << 16];  // one call at a time, so one chunk serves them all
  std::int64_t got;
  while ((got = read_some(stream, chunk, sizeof chunk)) > 0) {
    md5_update(context, chunk, static_cast<std::size_t>(got));
  }
  close_stream(stream);
  return got == 0;
}

}  // namespace

BUFKIT_EXPORT double BUFKIT_CALL md5_begin(void) noexcept {
  md5_reset(context);
  return kDone;
}

BUFKIT_EXPORT double BUFKIT_CALL md5_readfile(const char* path) noexcept {
  return feed_file(to_text(path)) ? kDone : kFailed;
}

BUFKIT_EXPORT double BUFKIT_CALL md5_readstring(const char* text) noexcept {
  text = to_text(text);
  md5_update(context, text, std::strlen(text));
  return kDone;
}

BUFKIT_EXPORT double BUFKIT_CALL md5_readbuffer(double id) noexcept {
  const buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  md5_update(context, slot->buffer.data, slot->buffer.length);
  return kDone;
}

BUFKIT_EXPORT double BUFKIT_CALL md5_readbuffer_part(double id, double pos, double len) noexcept {
  const buffer_slot* slot = lookup_slot(id);
  if (slot == nullptr) return kNoBuffer;
  const content_range part = content_part(slot->buffer, to_uint32(pos), to_uint32(len));
  md5_update(context, part.bytes, part.count);
  return kDone;
}

BUFKIT_EXPORT double BUFKIT_CALL md5_end(void) noexcept {
  md5_finish(context);
  return kDone;
}

BUFKIT_EXPORT const char* BUFKIT_CALL md5_result(void) noexcept {
  std::uint8_t* text = begin_result(32);
  if (text == nullptr) return empty_text;
  std::uint8_t digest[16];
  md5_digest(context, digest);
  hex_encode(digest, sizeof digest, reinterpret_cast<char*>(text));
  return result_text();
}
