// splitmix64: a small, fast generator that draws the same numbers on every target, unlike
// the standard library's distributions.
#ifndef BUFKIT_TESTS_SUPPORT_SPLITMIX64_H
#define BUFKIT_TESTS_SUPPORT_SPLITMIX64_H

#include <cstdint>

namespace bufkit_test {

class splitmix64 {
 public:
  explicit splitmix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

}  // namespace bufkit_test

#endif
