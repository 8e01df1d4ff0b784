/*
 * Forwards both calls straight to the C library's realloc and free.
 */
#include "records/heap.h"

#include <cstdlib>

namespace bufkit {

void* heap_resize(void* block, std::size_t size) noexcept { return std::realloc(block, size); }

void heap_release(void* block) noexcept { std::free(block); }

}  // namespace bufkit
