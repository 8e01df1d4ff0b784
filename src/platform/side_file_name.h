// The names of the files a save makes beside its target, shared by the POSIX and the
// Windows file calls, which differ only in the width of their characters:
// ".<target's name>.bufkit-<16 hex digits>.tmp" for the temporary file, ".bak" for the
// backup copy (which is made under the temporary file's name, and takes its own name only
// once it is whole). The 16 digits are derived from the identity of the target's folder and
// from the target's whole name, so every save of one target uses the same two names: it
// finds what a killed save of the same target left by name, with no listing of the
// folder. The target's name is cut where the whole would pass 255 bytes in UTF-8, never
// inside a character, so a leftover still says whose it is. 255 bytes fit every system's
// limit for one component: POSIX's in bytes, Windows' in UTF-16 units (never more than the
// UTF-8 bytes), and that of Wine's Linux folders beneath a Windows path.
#ifndef BUFKIT_PLATFORM_SIDE_FILE_NAME_H
#define BUFKIT_PLATFORM_SIDE_FILE_NAME_H

#include <cstddef>
#include <cstdint>

#include "platform/file_io.h"

namespace bufkit {

inline constexpr char kTemporarySuffix[] = ".tmp";
inline constexpr char kBackupSuffix[] = ".bak";
inline constexpr char kSideNameMarker[] = ".bufkit-";

// A side file's name adds this much to the part of the target's it keeps: ".", the marker,
// 16 digits and the suffix.
inline constexpr std::size_t kSideNameAdded =
    1 + sizeof kSideNameMarker - 1 + 16 + sizeof kTemporarySuffix - 1;

// True for a unit that continues a character begun before it: a UTF-8 continuation byte,
// or the low half of a UTF-16 surrogate pair.
inline bool continues_character(char unit) {
  return (static_cast<unsigned char>(unit) & 0xc0) == 0x80;
}
inline bool continues_character(wchar_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// The bytes a unit takes in UTF-8: a surrogate takes half of its pair's four.
inline std::size_t utf8_bytes(char) { return 1; }
inline std::size_t utf8_bytes(wchar_t unit) {
  return unit < 0x80 ? 1 : unit < 0x800 || (unit >= 0xd800 && unit <= 0xdfff) ? 2 : 3;
}

// The digits of the side files of the target `name` (`length` units) in the folder whose
// identity is `device` and `inode`: FNV-1a over the three, then a mixing step, so names
// that share a cut prefix still differ.
template <typename Char>
std::uint64_t side_file_bits(std::uint64_t device, std::uint64_t inode, const Char* name,
                             std::size_t length) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  const auto mix_in = [&hash](std::uint64_t unit) { hash = (hash ^ unit) * 0x100000001b3u; };
  mix_in(device);
  mix_in(inode);
  for (std::size_t i = 0; i < length; ++i) mix_in(static_cast<std::uint64_t>(name[i]));
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdu;
  hash ^= hash >> 33;
  return hash;
}

// Gives the temporary file's name, or a path that ends in it (`length` units), the backup's
// suffix in place of its own, which is as long.
template <typename Char>
void take_backup_suffix(Char* name, std::size_t length) {
  static_assert(sizeof kBackupSuffix == sizeof kTemporarySuffix);
  for (std::size_t i = 0; i < sizeof kBackupSuffix - 1; ++i)
    name[length - (sizeof kBackupSuffix - 1) + i] = static_cast<Char>(kBackupSuffix[i]);
}

// Writes the side file's name for the target's `name` (`length` units) and the
// `bits` into `out`, which holds kSideNameCapacity units, with its terminator.
template <typename Char>
void side_file_name(const Char* name, std::size_t length, std::uint64_t bits, const char* suffix,
                    Char* out) {
  std::size_t keep = 0;
  for (std::size_t bytes = 0;
       keep < length && bytes + utf8_bytes(name[keep]) <= kSideNameCapacity - 1 - kSideNameAdded;
       ++keep) {
    bytes += utf8_bytes(name[keep]);
  }
  while (keep > 0 && keep < length && continues_character(name[keep])) --keep;
  *out++ = '.';
  for (std::size_t i = 0; i < keep; ++i) *out++ = name[i];
  for (const char* c = kSideNameMarker; *c != '\0'; ++c) *out++ = static_cast<Char>(*c);
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4)
    *out++ = static_cast<Char>(kDigits[(bits >> shift) & 15]);
  for (const char* c = suffix; *c != '\0'; ++c) *out++ = static_cast<Char>(*c);
  *out = 0;
}

}  // namespace bufkit

#endif
