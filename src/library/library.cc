// Load and unload are static construction and destruction (on Windows run from the DLL's
// entry point by the C runtime). Both objects are constant-initialised, so every slot is
// empty and not in use before any export can run, and no constructor runs at all.
#include "library/library.h"

namespace bufkit {

namespace {

struct owned_result_string {
  byte_buffer buffer;
  ~owned_result_string() { clear(buffer); }
};

// Static objects are destroyed in reverse order of definition: at unload the result text,
// defined last, is released first, then the slot table releases slots 100 down to 1.
constinit slot_table slots{};
constinit owned_result_string result_string{};

}  // namespace

slot_table& library_slots() noexcept { return slots; }

byte_buffer& library_result_string() noexcept { return result_string.buffer; }

}  // namespace bufkit
