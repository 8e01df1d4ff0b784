#include "scratch_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "model.h"

namespace fuzz {
namespace {

struct scratch_folder {
  std::string path;
  // Every save flushes its file to the device, so the folder goes in memory where there is
  // a memory file system (TMPDIR chooses another place).
  scratch_folder() {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/bufkit-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    if (symlink("file0", file(kLink).c_str()) != 0) std::abort();
  }
  ~scratch_folder() { remove(); }
  void remove() const {
    for (int k = 0; k <= kLink; ++k) std::remove(file(k).c_str());
    rmdir(path.c_str());
  }
  std::string file(int k) const {
    if (k == kLink) return path + "/link";
    if (k == kFolder) return path;
    if (k == kMissing) return path + "/missing/file";
    if (k == kNull) return "/dev/null";
    return path + "/file" + std::to_string(k);
  }
};

const scratch_folder& the_folder() {
  static const scratch_folder folder;
  return folder;
}

}  // namespace

std::string file_path(int k) { return the_folder().file(k); }

void remove_scratch_folder() { the_folder().remove(); }

}  // namespace fuzz
