#ifndef BUFKIT_TESTS_FAULT_FAILING_HEAP_H
#define BUFKIT_TESTS_FAULT_FAILING_HEAP_H

#include <cstddef>

#include "records/heap.h"

namespace failing_heap {
extern long fail_at;            // the index of the request to refuse; -1 refuses none
extern std::size_t size_limit;  // requests for more bytes are refused as well
extern long requests;           // requests made so far
extern long refusals;           // requests refused so far
}  // namespace failing_heap

#endif
