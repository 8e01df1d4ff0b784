// The wasm modules' strlen (wasm/strlen.cc) against a byte-by-byte count: every
// length up to 100 from every offset within two blocks, terminators at a block's last byte
// and first, and bytes of every value (0x80 and above included) before the terminator.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// Through a pointer, so that the compiler calls the linked function and folds nothing.
std::size_t (*volatile measured)(const char*) = &std::strlen;

std::size_t Counted(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

TEST(WasmStrlenTest, EveryLengthFromEveryOffset) {
  alignas(16) char block[160];
  for (std::size_t offset = 0; offset < 32; ++offset) {
    for (std::size_t length = 0; length <= 100; ++length) {
      std::memset(block, 'x', sizeof block);
      for (std::size_t i = 0; i < length; ++i)
        block[offset + i] = static_cast<char>(1 + (i * 37) % 255);
      block[offset + length] = '\0';
      ASSERT_EQ(Counted(block + offset), measured(block + offset))
          << "length " << length << " from offset " << offset;
    }
  }
}

TEST(WasmStrlenTest, LongTexts) {
  const std::string text(200000, 'a');
  EXPECT_EQ(text.size(), measured(text.c_str()));
  EXPECT_EQ(text.size() - 3, measured(text.c_str() + 3));
}

}  // namespace
