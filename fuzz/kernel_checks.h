// The library runs only the hex coder, text copy and MD5 kernel picked for this processor, and streams
// only results larger than the last-level cache, which no input here reaches. So every
// other kernel, and the picked coder with streaming stores, run here directly on the texts
// and blocks the calls use, against the model, wherever the processor can run them.
#ifndef BUFKIT_FUZZ_KERNEL_CHECKS_H
#define BUFKIT_FUZZ_KERNEL_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Every hex coder but the library's own on a text written as hex: decode and re-encode.
void check_hex_kernels(const std::string& text);
// Every text copy on a text written as data or as a string, with and without its
// terminator, through a room that holds it or falls short.
void check_text_copy_kernels(const std::string& text);
// Every MD5 kernel but the library's own on the whole blocks of a feed.
void check_md5_kernels(const std::vector<std::uint8_t>& bytes);

}  // namespace fuzz

#endif
