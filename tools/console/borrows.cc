#include "console/borrows.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace bufkit_console {

namespace {

constexpr const char* kEndingBufferStorage[] = {"buffer_setlength", "buffer_clear",
                                                "buffer_destroy", "buffer_readfromfile"};
constexpr const char* kEndingResultText[] = {"md5_result", "buffer_read_data", "buffer_read_hex"};

bool ends(const std::string& tag, const std::string& name) {
  const std::span<const char* const> names = ending_exports(tag);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether two ids name the same slot: the library truncates an id, and 1..100 are slots.
bool same_buffer(double a, double b) {
  return a >= 1 && a < 101 && b >= 1 && b < 101 && std::trunc(a) == std::trunc(b);
}

double number(const value& v) {
  return std::holds_alternative<double>(v) ? std::get<double>(v) : 0;
}

// Removes the texts that drop picks. Not std::erase_if: libstdc++ passes the predicate
// through std::ref, and clang 14 names that wrapper's conversion to a lambda's type in the
// debug information by the source's absolute path, which no prefix map reaches, so the ARM
// consoles would differ with the folder they were built in.
template <typename Pick>
void erase_picked(std::vector<borrowed_text>& texts, Pick drop) {
  texts.erase(std::remove_if(texts.begin(), texts.end(), drop), texts.end());
}

}  // namespace

std::span<const char* const> ending_exports(const std::string& tag) {
  if (tag == "buffer_storage") return kEndingBufferStorage;
  if (tag == "result_text") return kEndingResultText;
  return {};
}

void borrows::assigned(const std::string& variable, const value& v, const export_entry* lender,
                       const std::vector<value>& args, const export_table& exports) {
  erase_picked(texts_, [&](const borrowed_text& t) { return t.variable == variable; });
  if (lender == nullptr || !std::holds_alternative<std::string>(v) ||
      std::get<std::string>(v).empty())
    return;
  const std::string tag = lender->lifetime;
  if (tag == "buffer_storage") {
    const double id = number(args[0]);
    if (exports.buffer_exists(id) == 1)
      texts_.push_back({variable, lender->name, tag, id, exports.buffer_getlength(id)});
  } else if (tag == "result_text") {
    texts_.push_back({variable, lender->name, tag, 0, 0});
  }
}

std::string borrows::after_call(const export_entry& called, const std::vector<value>& args,
                                const export_table& exports) {
  if (texts_.empty()) return {};
  const std::string name = called.name;
  const double first = args.empty() ? 0 : number(args[0]);
  std::string notes;
  erase_picked(texts_, [&](const borrowed_text& t) {
    std::string why;
    if (t.tag == "buffer_storage") {
      const std::string buffer = "buffer " + format_number(std::trunc(t.buffer));
      if (ends(t.tag, name) && same_buffer(first, t.buffer)) {
        why = name + " ran on " + buffer;
      } else if (exports.buffer_exists(t.buffer) != 1) {
        why = buffer + " is no longer in use";
      } else if (exports.buffer_getlength(t.buffer) > t.length) {
        why = name + " lengthened " + buffer;
      } else {
        return false;
      }
    } else {
      if (!ends(t.tag, name) || (name != "md5_result" && exports.buffer_exists(first) != 1))
        return false;
      why = name + " replaced the shared result text";
    }
    notes += "note: " + t.variable + " was copied from " + t.lender + "'s text, stale now: " + why +
             "\n";
    return true;
  });
  return notes;
}

}  // namespace bufkit_console
