// The digest oracle: OpenSSL's MD5 over the same bytes as the library's plain digests.
#ifndef BUFKIT_FUZZ_MD5_ORACLE_H
#define BUFKIT_FUZZ_MD5_ORACLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

void oracle_begin();
void oracle_update(const std::vector<std::uint8_t>& bytes);
// The digest of what was fed since oracle_begin, in lowercase hex; feeding may go on.
std::string oracle_end();

}  // namespace fuzz

#endif
