// Every hex kernel against the portable table coder, run directly through the kernel table
// whatever kernel the library picked for this processor.
#include "kernels/hex_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kernels/hex.h"
#include "platform/cpu.h"
#include "support/kernel_parameters.h"
#include "support/page_before_a_hole.h"


namespace bufkit {
namespace {

constexpr hex_stores kBothStores[] = {hex_stores::cached, hex_stores::streaming};
constexpr std::size_t kAlignments = 64;  // the widest vector
constexpr std::size_t kGuard = 64;       // bytes checked untouched on either side
constexpr char kGuardByte = '\x5c';

class HexKernelTest : public testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    if (!kernel().runs_here()) {
      GTEST_SKIP() << "kernel " << kernel().name << " needs " << kernel().needs
                   << ", which this processor or its operating system does not offer";
    }
  }
  static const hex_kernel& kernel() { return hex_kernel_table()[GetParam()]; }
};

// Output lands at `offset` in a block whose guard bytes on both sides must stay untouched.
// A block may be laid out again for each case: it keeps its storage, so that a loop over
// many cases does not take a new block each time (which, under a 32-bit address sanitizer,
// fills the address space with freed blocks of every size).
struct GuardedOutput {
  GuardedOutput() = default;
  explicit GuardedOutput(std::size_t size, std::size_t offset) { lay_out(size, offset); }
  void lay_out(std::size_t new_size, std::size_t offset) {
    block.assign(kGuard + offset + new_size + kGuard, kGuardByte);
    start = kGuard + offset;
    size = new_size;
  }
  char* data() { return block.data() + start; }
  std::string contents() const { return block.substr(start, size); }
  std::string_view view() const { return std::string_view(block).substr(start, size); }
  bool guards_intact() const {
    return block.find_first_not_of(kGuardByte) >= start &&
           block.find_first_not_of(kGuardByte, start + size) == std::string::npos;
  }
  std::string block;
  std::size_t start = 0, size = 0;
};

std::string Hex(const std::string& bytes) {
  std::string text(2 * bytes.size(), '?');
  hex_encode_table(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                   text.data(), hex_stores::cached);
  return text;
}

TEST_P(HexKernelTest, DecodesAllCharacterPairsAsTheTableCoder) {
  std::string text;
  for (std::size_t pair = 0; pair < 65536; ++pair) {
    text += static_cast<char>(pair & 255);
    text += static_cast<char>(pair >> 8);
  }
  std::string expected(65536, '\0');
  hex_decode_table(text.data(), 65536, reinterpret_cast<std::uint8_t*>(expected.data()),
                   hex_stores::cached);
  for (const hex_stores stores : kBothStores) {
    SCOPED_TRACE(stores == hex_stores::streaming ? "streaming" : "cached");
    GuardedOutput bytes(65536, 0);
    kernel().decode(text.data(), 65536, reinterpret_cast<std::uint8_t*>(bytes.data()), stores);
    ASSERT_TRUE(bytes.guards_intact());
    ASSERT_EQ(Hex(expected), Hex(bytes.contents()));
  }
}

TEST_P(HexKernelTest, EncodesEveryByteAsTheTableCoder) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  for (const hex_stores stores : kBothStores) {
    GuardedOutput text(512, 0);
    kernel().encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), 256, text.data(),
                    stores);
    ASSERT_TRUE(text.guards_intact());
    ASSERT_EQ(Hex(bytes), text.contents());
  }
}

// Every length up to 4096 bytes of a random text, with source and result each starting at
// every offset within the widest vector (paired so that both run through all 64).
TEST_P(HexKernelTest, RandomTextsOfEveryLengthAndAlignmentMatchTheTableCoder) {
  std::mt19937 random(11);
  const char kAlphabet[] = "0123456789abcdefABCDEF0123456789abcdef\0gG/:@`~\x7f\x80\xff";
  std::string source(2 * 4096 + kAlignments, '\0');
  for (char& c : source) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  const auto* raw = reinterpret_cast<const std::uint8_t*>(source.data());
  GuardedOutput bytes, text;
  std::string expected_bytes, expected_text;
  for (std::size_t length = 0; length <= 4096; ++length) {
    for (std::size_t alignment = 0; alignment < kAlignments; ++alignment) {
      const std::size_t result_alignment = (alignment + length) % kAlignments;
      const hex_stores stores = kBothStores[(alignment + length) % 2];
      // Spelt out only for a failure: a trace made for every case costs more than the case.
      const auto where = [&] {
        return testing::Message() << "length " << length << ", source at +" << alignment
                                  << ", result at +" << result_alignment;
      };
      bytes.lay_out(length, result_alignment);
      kernel().decode(source.data() + alignment, length,
                      reinterpret_cast<std::uint8_t*>(bytes.data()), stores);
      ASSERT_TRUE(bytes.guards_intact()) << where();
      expected_bytes.assign(length, '\0');
      hex_decode_table(source.data() + alignment, length,
                       reinterpret_cast<std::uint8_t*>(expected_bytes.data()), hex_stores::cached);
      ASSERT_EQ(expected_bytes, bytes.view()) << where();

      text.lay_out(2 * length, result_alignment);
      kernel().encode(raw + alignment, length, text.data(), stores);
      ASSERT_TRUE(text.guards_intact()) << where();
      expected_text.assign(2 * length, '?');
      hex_encode_table(raw + alignment, length, expected_text.data(), hex_stores::cached);
      ASSERT_EQ(expected_text, text.view()) << where();
    }
  }
}

// The alphabet of RandomTextsOfEveryLength..., less the terminator.
std::string RandomCharacters(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  const char kAlphabet[] = "0123456789abcdefABCDEF0123456789abcdef gG/:@`~\x7f\x80\xff";
  std::string text(n, '?');
  for (char& c : text) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  return text;
}

// Every result length up to 4096 bytes, from a text of twice as many characters or one
// more (so that the terminator falls at every offset of the widest vector), the text and
// result each starting at every offset within it; the room is the exact result, one byte
// short of it, or more than it, in turn.
TEST_P(HexKernelTest, DecodesToTheTerminatorOfEveryLengthAndAlignment) {
  std::string source = RandomCharacters(2 * 4096 + 1 + kAlignments + 1, 17);
  GuardedOutput bytes;
  std::string expected;
  for (std::size_t length = 0; length <= 4096; ++length) {
    for (std::size_t alignment = 0; alignment < kAlignments; ++alignment) {
      const std::size_t characters = 2 * length + alignment % 2;
      const std::size_t result_alignment = (alignment + length) % kAlignments;
      const std::size_t shape = (alignment + length) % 3;
      const std::size_t room = shape == 0   ? length
                               : shape == 1 ? length - (length != 0)
                                            : length + alignment;
      const auto where = [&] {
        return testing::Message() << "length " << length << ", text at +" << alignment
                                  << ", result at +" << result_alignment << ", room " << room;
      };
      char* text = source.data() + alignment;
      const char displaced = text[characters];
      text[characters] = '\0';
      bytes.lay_out(room, result_alignment);
      const hex_scan scan = hex_decode_to_end_with(kernel(), text, room,
                                                   reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                   kBothStores[length % 2]);
      text[characters] = displaced;
      ASSERT_TRUE(bytes.guards_intact()) << where();
      const bool fits = length <= room;
      ASSERT_EQ(fits, scan.ended) << where();
      ASSERT_EQ(fits ? length : room, scan.count) << where();
      expected.assign(scan.count, '\0');
      hex_decode_table(text, scan.count, reinterpret_cast<std::uint8_t*>(expected.data()),
                       hex_stores::cached);
      ASSERT_EQ(expected, bytes.view().substr(0, scan.count)) << where();
    }
  }
}

// Texts whose terminator is the last byte before an unmapped page: the search for it must
// read nothing past it.
TEST_P(HexKernelTest, DecodesATextEndingBeforeAnUnmappedPage) {
#if BUFKIT_TESTS_HAVE_MMAP
  const PageBeforeAHole pages;
  ASSERT_TRUE(pages.mapped());
  const std::size_t page = pages.size();
  char* const end = pages.end();
  const std::string characters = RandomCharacters(page - 1, 23);
  std::memcpy(pages.begin(), characters.data(), page - 1);
  end[-1] = '\0';
  std::vector<std::uint8_t> bytes(page), expected(page);
  for (std::size_t length = 0; length < page; ++length) {
    const char* text = end - 1 - length;
    const hex_scan scan =
        hex_decode_to_end_with(kernel(), text, page, bytes.data(), kBothStores[length % 2]);
    ASSERT_TRUE(scan.ended) << "length " << length;
    ASSERT_EQ(length / 2, scan.count) << "length " << length;
    hex_decode_table(text, length / 2, expected.data(), hex_stores::cached);
    ASSERT_EQ(0, std::memcmp(expected.data(), bytes.data(), length / 2)) << "length " << length;
  }
#else
  GTEST_SKIP() << "this platform has no mmap to place a text before an unmapped page";
#endif
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, HexKernelTest,
                         testing::ValuesIn(KernelIndices<hex_kernel_table>()),
                         KernelName<hex_kernel_table>);

TEST(HexKernelChoiceTest, PicksTheLastKernelThatRunsHere) {
  const auto table = hex_kernel_table();
  const hex_kernel* expected = &table[0];
  for (const hex_kernel& kernel : table) {
    if (kernel.runs_here()) expected = &kernel;
  }
  EXPECT_STREQ(expected->name, chosen_hex_kernel().name);
  EXPECT_STREQ("table", table[0].name);  // the portable coder is always there
  const cpu_features cpu = this_cpu();
  const char* widest = cpu.avx512vbmi ? "avx512vbmi"
                       : cpu.avx512bw ? "avx512bw"
                       : cpu.avx2     ? "avx2"
                                      : nullptr;
  if (widest != nullptr) EXPECT_STREQ(widest, chosen_hex_kernel().name);
}

// Large enough that hex_encode and hex_decode stream their results on this processor.
TEST(HexKernelChoiceTest, ResultsLargerThanTheCacheMatchTheTableCoder) {
  const std::size_t cache = this_cpu().last_level_cache;
  if (cache == 0) GTEST_SKIP() << "the processor does not report its cache sizes";
  const std::size_t count = cache / 3 + 4099;
  std::string bytes(count, '\0');
  std::mt19937 random(5);
  for (char& c : bytes) c = static_cast<char>(random());
  std::string text(2 * count, '\0');
  hex_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), count, text.data());
  ASSERT_TRUE(text == Hex(bytes));
  std::string decoded(count, '\0');
  hex_decode(text.data() + 1, count - 1, reinterpret_cast<std::uint8_t*>(decoded.data() + 1));
  std::string expected(count, '\0');
  hex_decode_table(text.data() + 1, count - 1, reinterpret_cast<std::uint8_t*>(expected.data() + 1),
                   hex_stores::cached);
  ASSERT_TRUE(decoded == expected);
}

}  // namespace
}  // namespace bufkit
