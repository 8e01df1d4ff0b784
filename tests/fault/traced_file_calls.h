// The file calls whose order makes a save survive a power cut, recorded as the library makes
// them: this test program defines fsync, renameat and unlinkat itself, and each passes the
// call on to the C library's own after noting it. Names are the last components, a folder's
// flush is "fsync /".
#ifndef BUFKIT_TESTS_FAULT_TRACED_FILE_CALLS_H
#define BUFKIT_TESTS_FAULT_TRACED_FILE_CALLS_H

#include <string>
#include <vector>

namespace traced_file_calls {
extern bool recording;                  // calls are noted only while set
extern std::vector<std::string> calls;  // "fsync <name>", "rename <from> <to>", "unlink <name>"
}  // namespace traced_file_calls

#endif
