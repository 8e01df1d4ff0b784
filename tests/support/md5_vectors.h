// Digests stored with the tests, so that every target checks the library against the same
// values whether or not it has OpenSSL: md5_vectors_test checks the library against them
// everywhere, and on x86_64 md5_oracle_test checks them against OpenSSL in the same run.
#ifndef BUFKIT_TESTS_SUPPORT_MD5_VECTORS_H
#define BUFKIT_TESTS_SUPPORT_MD5_VECTORS_H

#include <cstddef>
#include <string>

namespace bufkit_test {

// The vector messages: byte i is i mod 251, so no 64-byte block of a long one repeats.
inline std::string PatternMessage(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// The digest of the hex digests of PatternMessage(0), PatternMessage(1), ...,
// PatternMessage(1100) written one after the other: one value over every fill of the
// closing block, 17 times each, so a padding fault at any length shows. From
//   python3 -c "import hashlib;print(hashlib.md5(''.join(hashlib.md5(bytes(i % 251 for i in
//   range(n))).hexdigest() for n in range(1101)).encode()).hexdigest())"
inline constexpr std::size_t kChainedLengths = 1101;
inline constexpr char kChainedDigest[] = "e16f3258fc1a82b25041438935cc7f5b";

// A million times 'a', the long-standing long-message vector:
//   head -c 1000000 /dev/zero | tr '\0' a | md5sum
inline constexpr std::size_t kMillionLength = 1000000;
inline constexpr char kMillionADigest[] = "7707d6ae4e027c70eea2a935c2296f21";

// A pattern message of 5 blocks of 64 KiB and 55 bytes, the longest closing block that
// still takes the length:
//   python3 -c "import sys;sys.stdout.buffer.write(bytes(i % 251 for i in
//   range(5*65536+55)))" | md5sum
inline constexpr std::size_t kLongPatternLength = 5 * 65536 + 55;
inline constexpr char kLongPatternDigest[] = "fd156bedc5d409519642dae163493f92";

// After "abc" and md5_end, the state once more compressed: by a second md5_end (the same
// closing block again), and by "x" fed and md5_end (x lands behind three zeros). Computed
// with OpenSSL's MD5_Transform by Md5OracleTest.StoredVectorsAreOpenSslDigests.
inline constexpr char kAbcEndedTwice[] = "925f27e8260878e239f2029a3e1f157c";
inline constexpr char kAbcEndedThenXEnded[] = "225e9e3a362eecf54501dabbe67991bc";

}  // namespace bufkit_test

#endif
