// The one door to the heap. Only the byte buffer record goes through it, so a test build can
// link a failing heap in its place and reach every allocation the library makes.
#ifndef BUFKIT_RECORDS_HEAP_H
#define BUFKIT_RECORDS_HEAP_H

#include <cstddef>

namespace bufkit {

// Resizes `block` to `size` bytes keeping what fits, or allocates when `block` is null.
// Returns null on failure, leaving `block` as it was.
void* heap_resize(void* block, std::size_t size) noexcept;
void heap_release(void* block) noexcept;

}  // namespace bufkit

#endif
