// The library-wide objects, alive from load to unload.
#ifndef BUFKIT_HOST_LIBRARY_H
#define BUFKIT_HOST_LIBRARY_H

#include "buffer/byte_buffer.h"
#include "host/slot_table.h"

namespace bufkit {

slot_table& library_slots() noexcept;
byte_buffer& library_result_string() noexcept;

}  // namespace bufkit

#endif
