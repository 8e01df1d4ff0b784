// The texts the console copied, for its variables, from pointers the library lent, and the
// moment each such pointer goes stale. A host that kept the pointer instead of a copy may
// no longer read it from then on; the console says so in a note after the statement that
// ended it, so that a script shows where its host would have to have copied.
#ifndef BUFKIT_TOOLS_CONSOLE_BORROWS_H
#define BUFKIT_TOOLS_CONSOLE_BORROWS_H

#include <span>
#include <string>
#include <vector>

#include "console/export_table.h"
#include "console/format.h"
#include "console/names.h"

namespace bufkit_console {

struct borrowed_text {
  std::string variable;  // that holds the copy
  std::string lender;    // the export that returned the text
  std::string tag;       // its lifetime: buffer_storage or result_text
  double buffer;         // for buffer_storage: the id given, and that buffer's length then
  double length;
};

// The exports whose call ends a borrow of each kind, beside a write that lengthens the
// buffer (buffer_storage) and unload, as the export list's lifetimes say.
std::span<const char* const> ending_exports(const std::string& tag);

class borrows {
 public:
  // `variable` now holds `v`, the result of `lender` called with `args` (null: of no
  // export): its borrow, if the text was lent, replaces whatever borrow it had. An empty
  // text is not taken for a borrow, as it may be the static "" that stays valid.
  void assigned(const std::string& variable, const value& v, const export_entry* lender,
                const std::vector<value>& args, const export_table& exports);

  // After `called` ran with `args`: a note line for each borrow it ended, which is dropped.
  std::string after_call(const export_entry& called, const std::vector<value>& args,
                         const export_table& exports);

 private:
  std::vector<borrowed_text> texts_;
};

}  // namespace bufkit_console

#endif
