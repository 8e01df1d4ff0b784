// The console's export table filled from a library loaded by path, for the native console
// and its tests.
#ifndef BUFKIT_TOOLS_CONSOLE_LOADED_EXPORTS_H
#define BUFKIT_TOOLS_CONSOLE_LOADED_EXPORTS_H

#include "console/export_table.h"
#include "loader/bufkit_loader.h"

namespace bufkit_console {

inline export_table exports_of(const bufkit_loader::library& lib) {
  export_table table;
#define BUFKIT_X(name, ...) table.name = lib.name;
#include "bufkit_exports.inc"
#undef BUFKIT_X
  return table;
}

}  // namespace bufkit_console

#endif
