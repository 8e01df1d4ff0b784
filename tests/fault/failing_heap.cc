// A heap that refuses one chosen request, and any request above a size limit: linked into
// the fault-injection tests and the fuzz target in place of the library's own heap, so that
// every allocation the library makes can be made to fail.
#include "fault/failing_heap.h"

#include <cstdlib>
#include <limits>

namespace failing_heap {
long fail_at = -1;
std::size_t size_limit = std::numeric_limits<std::size_t>::max();
long requests = 0;
long refusals = 0;
}  // namespace failing_heap

namespace bufkit {

void* heap_resize(void* block, std::size_t size) noexcept {
  if (failing_heap::requests++ == failing_heap::fail_at || size > failing_heap::size_limit) {
    ++failing_heap::refusals;
    return nullptr;
  }
  return std::realloc(block, size);
}

void heap_release(void* block) noexcept { std::free(block); }

}  // namespace bufkit
