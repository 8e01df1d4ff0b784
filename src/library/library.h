// The library-wide objects, alive from load to unload.
#ifndef BUFKIT_LIBRARY_LIBRARY_H
#define BUFKIT_LIBRARY_LIBRARY_H

#include "records/byte_buffer.h"
#include "library/slot_table.h"

namespace bufkit {

slot_table& library_slots() noexcept;
byte_buffer& library_result_string() noexcept;

}  // namespace bufkit

#endif
