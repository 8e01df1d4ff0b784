// The one shared text through which computed results (read data, hex text, digests) reach
// the host. Each new result releases the previous one.
#ifndef BUFKIT_LIBRARY_RESULT_STRING_H
#define BUFKIT_LIBRARY_RESULT_STRING_H

#include <cstdint>

#include "records/byte_buffer.h"

namespace bufkit {

// Releases the previous result and sizes the shared text to `length` bytes plus its
// terminator, for the caller to fill. Null when the storage was not obtained (also for
// 2^31 or more); the previous result is released all the same.
std::uint8_t* begin_result(std::uint64_t length) noexcept;

// Reads `count` bytes at the source's position into the shared text, as read_bytes does
// (refused while the source's error code is set, error_end_of_data when too few bytes
// remain, nothing moved either way), and gives the text. Null when refused or when the
// text could not be sized (the source then untouched).
const char* read_into_result(byte_buffer& source, std::uint32_t count) noexcept;

// The shared text as it stands, for handing to the host once filled.
const char* result_text() noexcept;

}  // namespace bufkit

#endif
