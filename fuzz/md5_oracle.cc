/*
 * Computes MD5 through one OpenSSL context that lives as long as the process, so oracle_begin must
 * run before the first update or end.
 */
#include "md5_oracle.h"

#include <openssl/evp.h>

#include "model.h"

namespace fuzz {
namespace {

EVP_MD_CTX* oracle() {
  static EVP_MD_CTX* const context = EVP_MD_CTX_new();
  return context;
}

}  // namespace

void oracle_begin() { EVP_DigestInit_ex(oracle(), EVP_md5(), nullptr); }

void oracle_update(const std::vector<std::uint8_t>& bytes) {
  EVP_DigestUpdate(oracle(), bytes.data(), bytes.size());
}

std::string oracle_end() {
  // Finalizing closes a context to updates, so only a copy is finalized.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_MD_CTX_copy_ex(copy, oracle());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(copy, digest, &size);
  EVP_MD_CTX_free(copy);
  return hex_of(digest, 16);
}

}  // namespace fuzz
