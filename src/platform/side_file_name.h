// The name of the temporary file a save makes beside its target, shared by the POSIX and the
// Windows file calls, which differ only in the width of their characters.
#ifndef BUFKIT_PLATFORM_SIDE_FILE_NAME_H
#define BUFKIT_PLATFORM_SIDE_FILE_NAME_H

#include <cstdint>

#include "platform/file_io.h"

namespace bufkit {

inline constexpr char kTemporaryPrefix[] = ".bufkit-";
inline constexpr char kTemporarySuffix[] = ".tmp";
static_assert(sizeof kTemporaryPrefix - 1 + 16 + sizeof kTemporarySuffix - 1 ==
              kTemporaryNameLength);

// Writes the name for the random `bits` into `name`, with its terminator.
template <typename Char>
void temporary_name(Char* name, std::uint64_t bits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  Char* out = name;
  for (const char* c = kTemporaryPrefix; *c != '\0'; ++c) *out++ = static_cast<Char>(*c);
  for (int shift = 60; shift >= 0; shift -= 4)
    *out++ = static_cast<Char>(kDigits[(bits >> shift) & 15]);
  for (const char* c = kTemporarySuffix; *c != '\0'; ++c) *out++ = static_cast<Char>(*c);
  *out = 0;
}

}  // namespace bufkit

#endif
