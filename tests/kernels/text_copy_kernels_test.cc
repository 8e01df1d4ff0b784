// Every text copy kernel against the text itself, run directly through the kernel table
// whatever kernel the library picked for this processor.
#include "kernels/text_copy_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/kernel_parameters.h"
#include "support/page_before_a_hole.h"

namespace bufkit {
namespace {

constexpr std::size_t kAlignments = 64;  // the widest vector
constexpr std::size_t kGuard = 64;       // bytes checked untouched past the room
constexpr char kGuardByte = '\x5c';

class TextCopyKernelTest : public testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    if (!kernel().runs_here()) {
      GTEST_SKIP() << "kernel " << kernel().name << " needs " << kernel().needs
                   << ", which this processor or its operating system does not offer";
    }
  }
  static const text_copy_kernel& kernel() { return text_copy_kernel_table()[GetParam()]; }
};

// Every text length up to 4096, so that the terminator falls at every offset of the widest
// vector, the text and the copy each starting at every offset within it, with and without
// the terminator; the room is the exact copy, one byte short of it, or more than it, in
// turn. Nothing past the room may be written.
TEST_P(TextCopyKernelTest, CopiesToTheTerminatorOfEveryLengthAndAlignment) {
  std::string source(4096 + kAlignments + 1, '?');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(1 + i * 7 % 255);
  std::vector<char> block;
  for (std::size_t length = 0; length <= 4096; ++length) {
    for (std::size_t alignment = 0; alignment < kAlignments; ++alignment) {
      const bool with_terminator = (length + alignment) % 2 == 0;
      const std::size_t copied = length + (with_terminator ? 1 : 0);
      const std::size_t copy_alignment = (alignment * 5 + length) % kAlignments;
      const std::size_t shape = (alignment + length / 2) % 3;
      const std::size_t room = shape == 0   ? copied
                               : shape == 1 ? copied - (copied != 0)
                                            : copied + alignment;
      const auto where = [&] {
        return testing::Message() << "length " << length << ", text at +" << alignment
                                  << ", copy at +" << copy_alignment << ", room " << room
                                  << (with_terminator ? ", with the terminator" : "");
      };
      char* text = source.data() + alignment;
      const char displaced = text[length];
      text[length] = '\0';
      block.assign(copy_alignment + room + kGuard, kGuardByte);
      char* const copy = block.data() + copy_alignment;
      const hex_scan scan = kernel().copy_to_end(
          text, room, reinterpret_cast<std::uint8_t*>(copy), with_terminator);
      const bool fits = copied <= room;
      ASSERT_EQ(fits, scan.ended) << where();
      ASSERT_EQ(fits ? copied : room, scan.count) << where();
      ASSERT_EQ(0, std::memcmp(text, copy, scan.count)) << where();
      text[length] = displaced;
      for (std::size_t i = 0; i < block.size(); ++i) {
        if (i < copy_alignment || i >= copy_alignment + scan.count) {
          ASSERT_EQ(kGuardByte, block[i]) << where() << ", byte " << i << " of the block";
        }
      }
    }
  }
}

// Texts whose terminator is the last byte before an unmapped page: the search for it must
// read nothing past it.
TEST_P(TextCopyKernelTest, CopiesATextEndingBeforeAnUnmappedPage) {
#if BUFKIT_TESTS_HAVE_MMAP
  const PageBeforeAHole pages;
  ASSERT_TRUE(pages.mapped());
  const std::size_t page = pages.size();
  char* const end = pages.end();
  std::memset(pages.begin(), 'x', page - 1);
  end[-1] = '\0';
  std::vector<std::uint8_t> copy(page + 1);
  for (std::size_t length = 0; length < page; ++length) {
    const char* text = end - 1 - length;
    const hex_scan scan = kernel().copy_to_end(text, page, copy.data(), length % 2 == 0);
    ASSERT_TRUE(scan.ended) << "length " << length;
    ASSERT_EQ(length + (length % 2 == 0 ? 1 : 0), scan.count) << "length " << length;
    ASSERT_EQ(0, std::memcmp(text, copy.data(), scan.count)) << "length " << length;
  }
#else
  GTEST_SKIP() << "this platform has no mmap to place a text before an unmapped page";
#endif
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, TextCopyKernelTest,
                         testing::ValuesIn(KernelIndices<text_copy_kernel_table>()),
                         KernelName<text_copy_kernel_table>);

}  // namespace
}  // namespace bufkit
