// The typed reads and writes as members of the test loader, and a write with the bytes it
// must store, for tables of cases that name each export once.
#ifndef BUFKIT_TESTS_SUPPORT_TYPED_EXPORTS_H
#define BUFKIT_TESTS_SUPPORT_TYPED_EXPORTS_H

#include <cstdint>

#include "support/host.h"

namespace bufkit_test {

using write_export = double (BUFKIT_CALL* bufkit_loader::library::*)(double, double);
using read_export = double (BUFKIT_CALL* bufkit_loader::library::*)(double);

struct WriteCase {
  const char* name;
  write_export write;
  double value;
  const char* stored;  // the bytes in hex, a space between two
};

// A read with the bytes it finds and the bits of the double it must return.
struct ReadBitsCase {
  const char* name;
  read_export read;
  const char* stored;   // the bytes in hex, a space between two
  std::uint64_t value;  // the bits of the nearest double, as IEEE 754 rounds
};

// The name and the member of a typed write or read, as a case's first two fields.
#define W(type) #type, &bufkit_loader::library::buffer_write_##type
#define R(type) #type, &bufkit_loader::library::buffer_read_##type

}  // namespace bufkit_test

#endif
