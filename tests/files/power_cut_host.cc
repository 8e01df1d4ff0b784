// bufkit_power_cut_host <library> <target> <content>
//
// The host the power-cut explorer traces: it loads the library by path, puts `content` in a
// buffer and saves it to `target` with buffer_writetofile, then prints the save's result.
// The save is framed by two writes to /dev/null that say where it begins and ends, so the
// explorer keeps exactly the system calls the library made for it out of everything the
// loader and the C library do around it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "loader/bufkit_loader.h"

namespace {

// Kept in step with the explorer, which looks for these texts in the trace.
constexpr char kSaveBegins[] = "bufkit power cut: the save begins";
constexpr char kSaveEnds[] = "bufkit power cut: the save has returned";

void mark(int marker, const char* text) {
  if (write(marker, text, std::strlen(text)) < 0) std::perror("marker");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <library> <target> <content>\n", argv[0]);
    return 2;
  }
  bufkit_loader::library host;
  const std::string problem = bufkit_loader::load(argv[1], host);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  const int marker = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const double id = host.buffer_create();
  if (marker < 0 || id < 1 || host.buffer_write_data(id, argv[3]) != 1) {
    std::fprintf(stderr, "could not prepare the save\n");
    return 2;
  }
  mark(marker, kSaveBegins);
  const double saved = host.buffer_writetofile(id, argv[2]);
  mark(marker, kSaveEnds);
  std::printf("%g\n", saved);
  host.buffer_destroy(id);
  bufkit_loader::close_library(host);
  return 0;
}
