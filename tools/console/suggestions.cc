#include "console/suggestions.h"

#include <algorithm>
#include <vector>

#include "console/names.h"

namespace bufkit_console {

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Rows of the classic table, two back for the swap of neighbours.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

namespace {

// How many edits still make a name "near": none for a word of one or two letters, which
// is near too much, one for a short word, more for a long one.
std::size_t edits_allowed(const std::string& word) {
  return word.size() <= 2 ? 0 : word.size() <= 4 ? 1 : word.size() <= 10 ? 2 : 3;
}

// The name without its family prefix: clear for buffer_clear, begin for md5_begin.
std::string_view without_family(std::string_view name) {
  for (const std::string_view family : {"buffer_", "md5_"}) {
    if (name.starts_with(family)) return name.substr(family.size());
  }
  return name;
}

std::vector<std::string> callable_names() {
  std::vector<std::string> names;
  for (const export_entry& entry : exports()) names.emplace_back(entry.name);
  for (const console_word& helper : helpers()) names.emplace_back(helper.name);
  return names;
}

}  // namespace

std::string nearest_of(const std::string& word, std::span<const std::string> names) {
  std::string nearest;
  std::size_t best = edits_allowed(word) + 1;
  bool best_extends = false;  // the word is the start of the nearest name: buffer_getlen
  for (const std::string& name : names) {
    const std::size_t edits =
        std::min(edit_distance(word, name), edit_distance(word, without_family(name)));
    const bool extends = name.starts_with(word) || without_family(name).starts_with(word);
    if (edits < best || (edits == best && extends && !best_extends)) {
      best = edits;
      best_extends = extends;
      nearest = name;
    }
  }
  return nearest;
}

std::string nearest_callable(const std::string& word) {
  const std::vector<std::string> names = callable_names();
  for (const std::string& name : names) {
    if (without_family(name) == word && name != word) return name;
  }
  return nearest_of(word, names);
}

std::string call_form(const std::string& name) {
  if (const export_entry* entry = find_export(name)) {
    std::string form = name + "(";
    for (std::size_t i = 0; i < entry->argument_names.size(); ++i) {
      if (i > 0) form += ", ";
      form += entry->argument_names[i];
    }
    return form + ")";
  }
  if (const console_word* helper = find_helper(name)) return helper->usage;
  return {};
}

}  // namespace bufkit_console
