// release_host <library>: loads a library from an unpacked release the way a host does,
// resolves every export by name, and answers whether it works: a fresh digest result, the
// first id, and the digest of a known buffer. Exits 0 and prints one line when all hold.
#include <cstdio>
#include <cstring>
#include <string>

#include "loader/bufkit_loader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: release_host <library>\n");
    return 2;
  }
  bufkit_loader::library lib;
  const std::string problem = bufkit_loader::load(argv[1], lib);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  std::string failures;
  if (std::strcmp(lib.md5_result(), "00000000000000000000000000000000") != 0)
    failures += " md5_result() before any digest is not all zeros;";
  const double id = lib.buffer_create();
  if (id != 1) failures += " the first buffer_create() is not 1;";
  lib.buffer_write_int32(id, 258);
  lib.buffer_write_string(id, "ab");
  lib.md5_begin();
  lib.md5_readbuffer(id);
  lib.md5_end();
  // The digest of 02 01 00 00 61 62 00, as the README's walk-through gives it.
  const std::string digest = lib.md5_result();
  if (digest != "0881f4bfc669061838d6a099b6b4b322") failures += " digest " + digest + ";";
  bufkit_loader::close_library(lib);
  if (!failures.empty()) {
    std::fprintf(stderr, "%s:%s\n", argv[1], failures.c_str());
    return 1;
  }
  std::printf("%s: every export resolved, digest 0881f4bfc669061838d6a099b6b4b322\n", argv[1]);
  return 0;
}
