// What the console offers when a name is not what it takes: the nearest export, helper or
// variable ("did you mean buffer_write_int32?"), and the call form of a name written bare.
#ifndef BUFKIT_TOOLS_CONSOLE_SUGGESTIONS_H
#define BUFKIT_TOOLS_CONSOLE_SUGGESTIONS_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace bufkit_console {

// The edits (a character inserted, removed or changed, or two neighbours swapped) that
// turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The export or helper that `word` most likely meant: one whose name without its family
// prefix is `word` (clear: buffer_clear), else the nearest of them (nearest_of). Empty
// when none is near.
std::string nearest_callable(const std::string& word);

// The nearest of `names` within a few edits of `word`, of `word` itself or without a
// family prefix (buffer_, md5_); on a tie one that `word` begins, then the first. Empty
// when none is near.
std::string nearest_of(const std::string& word, std::span<const std::string> names);

// How an export or helper is called, with its argument names: buffer_write_int32(id,
// value), buffer_create(), hexdump(id), hexdump(id, pos, len). Empty for other names.
std::string call_form(const std::string& name);

}  // namespace bufkit_console

#endif
