// A page of memory followed by an unmapped one, for texts that end at the last byte before
// the hole: a kernel that reads past their terminator into the next page crashes the test.
#ifndef BUFKIT_TESTS_SUPPORT_PAGE_BEFORE_A_HOLE_H
#define BUFKIT_TESTS_SUPPORT_PAGE_BEFORE_A_HOLE_H

#include <cstddef>

#if defined(__unix__) && !defined(__EMSCRIPTEN__)
#define BUFKIT_TESTS_HAVE_MMAP 1
#include <sys/mman.h>
#include <unistd.h>

namespace bufkit {

class PageBeforeAHole {
 public:
  PageBeforeAHole()
      : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
        pages_(mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                    -1, 0)) {
    if (pages_ == MAP_FAILED) return;
    if (mprotect(static_cast<char*>(pages_) + size_, size_, PROT_NONE) != 0) {
      munmap(pages_, 2 * size_);
      pages_ = MAP_FAILED;
    }
  }
  ~PageBeforeAHole() {
    if (pages_ != MAP_FAILED) munmap(pages_, 2 * size_);
  }
  PageBeforeAHole(const PageBeforeAHole&) = delete;
  PageBeforeAHole& operator=(const PageBeforeAHole&) = delete;

  bool mapped() const { return pages_ != MAP_FAILED; }
  std::size_t size() const { return size_; }
  char* begin() const { return static_cast<char*>(pages_); }
  char* end() const { return begin() + size_; }  // the hole's first byte

 private:
  std::size_t size_;
  void* pages_;
};

}  // namespace bufkit
#endif

#endif
