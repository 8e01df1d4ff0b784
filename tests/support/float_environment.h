// The floating-point environments real hosts run in, set the way they set them, and the
// state a library call must leave as it found it. A test sets one, calls the library, and
// checks that the results match the default environment's and that the state is kept.
#ifndef BUFKIT_TESTS_SUPPORT_FLOAT_ENVIRONMENT_H
#define BUFKIT_TESTS_SUPPORT_FLOAT_ENVIRONMENT_H

#include <cstdint>
#include <string>
#include <vector>

namespace bufkit_test {

struct FloatEnvironment {
  const char* name;  // a word or two, usable in a test name: letters, digits and underscores
  void (*set)();     // sets it over the default environment
};

// The default environment first; then each of the four rounding modes that differ from it
// (fesetround; not in WebAssembly, which has only the default); on x86 the MXCSR's
// flush-to-zero and denormals-are-zero, and the x87 unit's 24-bit precision (Direct3D 9's);
// on ARM the FPCR's (FPSCR's) flush-to-zero and default NaN; and all of this target's at
// once. Every one but the default also raises every exception flag, as a host with flags
// pending has them.
const std::vector<FloatEnvironment>& FloatEnvironments();

// What a host may rely on across a call: the control bits (rounding, precision, flushing,
// exception masks) exactly, and the exception flags it had raised (a call may raise more).
struct FloatState {
  std::uint32_t control[2];  // x86: x87 control word, MXCSR control bits; ARM: FPCR/FPSCR
  std::uint32_t flags[2];    // x86: x87 and MXCSR flags; ARM: FPSR/FPSCR cumulative flags
};
FloatState CurrentFloatState();
bool KeepsHostState(const FloatState& before, const FloatState& after);
std::string Describe(const FloatState& state);

// Sets `environment` for the life of the object, over the one found at construction, which
// comes back at its end with no exception flag raised.
class ScopedFloatEnvironment {
 public:
  explicit ScopedFloatEnvironment(const FloatEnvironment& environment);
  ~ScopedFloatEnvironment();
  ScopedFloatEnvironment(const ScopedFloatEnvironment&) = delete;
  ScopedFloatEnvironment& operator=(const ScopedFloatEnvironment&) = delete;

 private:
  std::uint32_t saved_[2];  // x86: x87 control word and MXCSR; ARM: FPCR and FPSR, or FPSCR
};

// The traps a host debugging its numbers unmasks (feenableexcept on Linux, _controlfp on
// Windows, the FPCR or FPSCR trap enable bits on ARM): invalid, divide-by-zero and
// overflow. A call that raises one of them with it unmasked kills such a host.
//
// Why this target cannot show such a trap, or "" when it can: the traps are unmasked and
// a division of zero by zero must trap, and on 32-bit x86, where results come back in the
// x87 unit, one there too. Some
// processors keep the trap enable bits clear, and emulators (qemu-user, valgrind) may not
// deliver the traps at all.
std::string WhyFloatTrapsDoNotFire();

// Runs `call(context)` with those traps unmasked and every exception flag clear, and
// returns whether it trapped; the environment found is back afterward, no flag raised.
// On x86 a trap of the x87 unit, which waits for its next instruction, is caught too.
bool TrapsWhileUnmasked(void (*call)(const void* context), const void* context);

}  // namespace bufkit_test

#endif
