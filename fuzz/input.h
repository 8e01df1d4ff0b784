// The input decoder: the fuzzer's bytes read as the arguments of calls, with ids, positions,
// lengths, counts, values and texts of every class the library treats apart. An input that
// ends reads as zeros, so every input is a valid sequence of calls.
#ifndef BUFKIT_FUZZ_INPUT_H
#define BUFKIT_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "model.h"

namespace fuzz {

struct input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint32_t bytes(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | byte();
    return v;
  }
};

double pick_id(input& in);
double pick_count(input& in);
// A position for a buffer: a count, or one that lands near the buffer's end.
double pick_position(input& in, const model_buffer* b);
double pick_value(input& in);
std::string pick_text(input& in);

}  // namespace fuzz

#endif
