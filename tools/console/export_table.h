// The exports the console calls: one pointer per export, named as the export and typed
// exactly as a host calls it. The console's language knows the library only through this
// table, so whoever runs it decides where the exports come from: the native console fills
// it from the library it loads by path (loaded_exports.h); a build that links the library
// in fills it with the addresses of the linked functions.
#ifndef BUFKIT_TOOLS_CONSOLE_EXPORT_TABLE_H
#define BUFKIT_TOOLS_CONSOLE_EXPORT_TABLE_H

#include "bufkit.h"

namespace bufkit_console {

struct export_table {
#define BUFKIT_X(name, result, parameters, ...) result(BUFKIT_CALL* name) parameters = nullptr;
#include "bufkit_exports.inc"
#undef BUFKIT_X
};

}  // namespace bufkit_console

#endif
