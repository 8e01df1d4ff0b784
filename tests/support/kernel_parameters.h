// Each kernel of a kernel table as a test's parameter, named after the kernel, so that a
// parameterised test runs every kernel built into the library, whatever it picked here:
//   INSTANTIATE_TEST_SUITE_P(EveryKernel, SomeKernelTest,
//                            testing::ValuesIn(KernelIndices<some_kernel_table>()),
//                            KernelName<some_kernel_table>);
#ifndef BUFKIT_TESTS_SUPPORT_KERNEL_PARAMETERS_H
#define BUFKIT_TESTS_SUPPORT_KERNEL_PARAMETERS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace bufkit {

template <auto table>
std::vector<std::size_t> KernelIndices() {
  std::vector<std::size_t> indices(table().size());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
  return indices;
}

template <auto table>
std::string KernelName(const testing::TestParamInfo<std::size_t>& info) {
  return table()[info.param].name;
}

}  // namespace bufkit

#endif
