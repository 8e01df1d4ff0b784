#include "support/float_environment.h"

#include <cfenv>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <float.h>
#include <windows.h>
#elif !defined(__wasm__)
#include <csetjmp>
#include <csignal>
#endif

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define BUFKIT_TEST_X86 1
#include <xmmintrin.h>
#elif defined(__aarch64__) || defined(__arm__)
#define BUFKIT_TEST_ARM 1
#endif

namespace bufkit_test {
namespace {

// The registers themselves, read and written as a host does. Each family keeps two words:
// x86 the x87 control or status word and the MXCSR; ARM the FPCR and FPSR (one FPSCR on
// 32-bit ARM, kept in the first word).
#if defined(BUFKIT_TEST_X86)
constexpr std::uint32_t kMxcsrFlags =
    0x3f;  // invalid, denormal, divide, overflow, underflow, inexact
constexpr std::uint32_t kMxcsrFlushToZero = 0x8000;
// Bit 6 lies just above the six flag bits, so masking with kMxcsrFlags leaves this mode visible to
// read_control.
constexpr std::uint32_t kMxcsrDenormalsAreZero = 0x0040;
constexpr std::uint16_t kX87Flags = 0x3f;
constexpr std::uint16_t kX87PrecisionControl = 0x0300;  // 00 is 24 bits

std::uint16_t x87_control() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void set_x87_control(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }
std::uint16_t x87_status() {
  std::uint16_t word;
  asm volatile("fnstsw %0" : "=m"(word));
  return word;
}

// MXCSR holds modes and sticky flags in one register. The flags are masked out here, or an inexact
// result alone would look like a changed mode.
std::uint32_t read_control(int word) {
  return word == 0 ? x87_control() : _mm_getcsr() & ~kMxcsrFlags;
}
// The x87 status word also carries condition codes and the stack top, which ordinary x87
// instructions move, so only the six exception bits are kept.
std::uint32_t read_flags(int word) {
  return word == 0 ? x87_status() & kX87Flags : _mm_getcsr() & kMxcsrFlags;
}

void raise_every_flag() {
  // The x87 flags live in the status word, which only a whole environment load writes.
  std::uint16_t environment[14];  // the 28-byte protected-mode layout; status word second
  // fnstenv masks the x87 exceptions once it has stored the environment. The fldenv below brings
  // back the stored control word along with the edited flags, so a mode set earlier survives.
  asm volatile("fnstenv %0" : "=m"(environment));
  // Each field of this layout takes four bytes, so the status word starts at byte 4, which is
  // index 2 in 16-bit units.
  environment[2] = static_cast<std::uint16_t>(environment[2] | kX87Flags);
  asm volatile("fldenv %0" : : "m"(environment));
  _mm_setcsr(_mm_getcsr() | kMxcsrFlags);
}

void save(std::uint32_t (&saved)[2]) {
  saved[0] = x87_control();
  saved[1] = _mm_getcsr();
}
void restore_without_flags(const std::uint32_t (&saved)[2]) {
  asm volatile("fnclex");  // first: a flag pending where traps are unmasked traps at fldcw
  set_x87_control(static_cast<std::uint16_t>(saved[0]));
  _mm_setcsr(saved[1] & ~kMxcsrFlags);
}

void set_flush_to_zero() { _mm_setcsr(_mm_getcsr() | kMxcsrFlushToZero | kMxcsrDenormalsAreZero); }
void set_x87_24_bit() {
  set_x87_control(static_cast<std::uint16_t>(x87_control() & ~kX87PrecisionControl));
}
void set_every_mode() {
  std::fesetround(FE_UPWARD);
  set_flush_to_zero();
  set_x87_24_bit();
}
#elif defined(BUFKIT_TEST_ARM)
constexpr std::uint32_t kFlags =
    0x9f;  // invalid, divide, overflow, underflow, inexact, input denormal
constexpr std::uint32_t kFlushToZero = 1u << 24;
constexpr std::uint32_t kDefaultNan = 1u << 25;
#if defined(__aarch64__)
std::uint32_t fpcr() {
  std::uint64_t value;
  asm volatile("mrs %0, fpcr" : "=r"(value));
  return static_cast<std::uint32_t>(value);
}
void set_fpcr(std::uint32_t value) { asm volatile("msr fpcr, %0" : : "r"(std::uint64_t{value})); }
std::uint32_t fpsr() {
  std::uint64_t value;
  asm volatile("mrs %0, fpsr" : "=r"(value));
  return static_cast<std::uint32_t>(value);
}
void set_fpsr(std::uint32_t value) { asm volatile("msr fpsr, %0" : : "r"(std::uint64_t{value})); }
std::uint32_t read_control(int word) { return word == 0 ? fpcr() : 0; }
std::uint32_t read_flags(int word) { return word == 0 ? fpsr() & kFlags : 0; }
void raise_every_flag() { set_fpsr(fpsr() | kFlags); }
void save(std::uint32_t (&saved)[2]) {
  saved[0] = fpcr();
  saved[1] = fpsr();
}
void restore_without_flags(const std::uint32_t (&saved)[2]) {
  set_fpcr(saved[0]);
  set_fpsr(saved[1] & ~kFlags);
}
void set_control_bits(std::uint32_t bits) { set_fpcr(fpcr() | bits); }
#else
// The condition flags (bits 28 to 31) belong to the last compare, not to the host, and a
// call may change them like any other scratch register.
constexpr std::uint32_t kControl =
    0x07f79f00;  // trap enables, length, stride, rounding, FZ, DN, AHP
std::uint32_t fpscr() {
  std::uint32_t value;
  asm volatile("vmrs %0, fpscr" : "=r"(value));
  return value;
}
void set_fpscr(std::uint32_t value) { asm volatile("vmsr fpscr, %0" : : "r"(value)); }
std::uint32_t read_control(int word) { return word == 0 ? fpscr() & kControl : 0; }
std::uint32_t read_flags(int word) { return word == 0 ? fpscr() & kFlags : 0; }
void raise_every_flag() { set_fpscr(fpscr() | kFlags); }
void save(std::uint32_t (&saved)[2]) {
  saved[0] = fpscr();
  saved[1] = 0;
}
void restore_without_flags(const std::uint32_t (&saved)[2]) { set_fpscr(saved[0] & ~kFlags); }
void set_control_bits(std::uint32_t bits) { set_fpscr(fpscr() | bits); }
#endif
void set_flush_to_zero() { set_control_bits(kFlushToZero); }
void set_default_nan() { set_control_bits(kDefaultNan); }
void set_every_mode() {
  std::fesetround(FE_DOWNWARD);
  set_control_bits(kFlushToZero | kDefaultNan);
}
#else
// Elsewhere only what <cfenv> offers: the rounding mode and the flags.
std::uint32_t read_control(int word) {
  return word == 0 ? static_cast<std::uint32_t>(std::fegetround()) : 0;
}
std::uint32_t read_flags(int word) {
  return word == 0 ? static_cast<std::uint32_t>(std::fetestexcept(FE_ALL_EXCEPT)) : 0;
}
[[maybe_unused]] void raise_every_flag() { std::feraiseexcept(FE_ALL_EXCEPT); }  // not in wasm
void save(std::uint32_t (&saved)[2]) {
  saved[0] = static_cast<std::uint32_t>(std::fegetround());
  saved[1] = 0;
}
void restore_without_flags(const std::uint32_t (&saved)[2]) {
  std::fesetround(static_cast<int>(saved[0]));
  std::feclearexcept(FE_ALL_EXCEPT);
}
#endif

// Fixes the rounding mode at compile time, giving a plain function without arguments that can
// serve as a template argument to with_every_flag.
template <int Mode>
void set_rounding() {
  std::fesetround(Mode);
}

// Raises the flags after the mode is set, so that the call under test starts with all of them up
// and clearing any one shows in KeepsHostState.
template <void (*Set)()>
void with_every_flag() {
  Set();
  raise_every_flag();
}

void set_nothing() {}

}  // namespace

const std::vector<FloatEnvironment>& FloatEnvironments() {
  static const std::vector<FloatEnvironment> environments = {
    {"default", set_nothing},
#if !defined(__wasm__)  // WebAssembly rounds to nearest only and keeps no exception flags
    {"toward_zero", with_every_flag<set_rounding<FE_TOWARDZERO>>},
    {"upward", with_every_flag<set_rounding<FE_UPWARD>>},
    {"downward", with_every_flag<set_rounding<FE_DOWNWARD>>},
#endif
#if defined(BUFKIT_TEST_X86)
    {"flush_to_zero_and_denormals_are_zero", with_every_flag<set_flush_to_zero>},
    {"x87_24_bit_precision", with_every_flag<set_x87_24_bit>},
    {"upward_flushing_at_24_bits", with_every_flag<set_every_mode>},
#elif defined(BUFKIT_TEST_ARM)
    {"flush_to_zero", with_every_flag<set_flush_to_zero>},
    {"default_nan", with_every_flag<set_default_nan>},
    {"downward_flushing_default_nan", with_every_flag<set_every_mode>},
#endif
  };
  return environments;
}

FloatState CurrentFloatState() {
  return {{read_control(0), read_control(1)}, {read_flags(0), read_flags(1)}};
}

// Modes must match exactly, while flags may be added but not lost, since they are sticky and
// arithmetic may raise more. Flags going from 0x01 to 0x21 pass; from 0x3f to 0x1f they fail.
bool KeepsHostState(const FloatState& before, const FloatState& after) {
  for (int i = 0; i < 2; ++i) {
    if (after.control[i] != before.control[i]) return false;
    if ((after.flags[i] & before.flags[i]) != before.flags[i]) return false;
  }
  return true;
}

std::string Describe(const FloatState& state) {
  char text[96];
  std::snprintf(text, sizeof text, "control %#x %#x, flags %#x %#x",
                static_cast<unsigned>(state.control[0]), static_cast<unsigned>(state.control[1]),
                static_cast<unsigned>(state.flags[0]), static_cast<unsigned>(state.flags[1]));
  return text;
}

// Saving comes first, or the destructor would restore the modes set here.
ScopedFloatEnvironment::ScopedFloatEnvironment(const FloatEnvironment& environment) {
  save(saved_);
  environment.set();
}

// Flags are cleared, not brought back: those raised before the scope, including by an enclosing
// one, are gone afterwards.
ScopedFloatEnvironment::~ScopedFloatEnvironment() { restore_without_flags(saved_); }

namespace {

#if defined(_WIN32)
// A trap reaches a vectored handler, which notes it and lets the instruction run again
// with every exception masked and no flag pending, as a debugger continuing past it does.
volatile bool trapped;

LONG CALLBACK note_trap_and_mask(EXCEPTION_POINTERS* exception) {
  switch (exception->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
      break;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
  trapped = true;
  constexpr std::uint32_t kMxcsrMasks = 0x1f80;
  constexpr std::uint16_t kX87Masks = 0x3f;
  constexpr std::uint16_t kX87Pending = 0x80ff;  // busy, error summary, stack fault, flags
  CONTEXT& context = *exception->ContextRecord;
#if defined(_M_X64) || defined(__x86_64__)
  context.MxCsr = (context.MxCsr | kMxcsrMasks) & ~kMxcsrFlags;
  context.FltSave.MxCsr = context.MxCsr;
  context.FltSave.ControlWord |= kX87Masks;
  context.FltSave.StatusWord &= static_cast<std::uint16_t>(~kX87Pending);
#else
  context.FloatSave.ControlWord |= kX87Masks;
  context.FloatSave.StatusWord &= ~static_cast<DWORD>(kX87Pending);
  // The FXSAVE image: control word at 0, status word at 2, MXCSR at 24.
  unsigned char* image = context.ExtendedRegisters;
  std::uint16_t word;
  std::memcpy(&word, image, 2);
  word = static_cast<std::uint16_t>(word | kX87Masks);
  std::memcpy(image, &word, 2);
  std::memcpy(&word, image + 2, 2);
  word = static_cast<std::uint16_t>(word & ~kX87Pending);
  std::memcpy(image + 2, &word, 2);
  std::uint32_t mxcsr;
  std::memcpy(&mxcsr, image + 24, 4);
  mxcsr = (mxcsr | kMxcsrMasks) & ~kMxcsrFlags;
  std::memcpy(image + 24, &mxcsr, 4);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool unmask_traps() {
  constexpr unsigned kTraps = _EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW;
  _controlfp(_controlfp(0, 0) & ~kTraps, _MCW_EM);
  return true;
}

bool run_noting_traps(void (*call)(const void*), const void* context) {
  trapped = false;
  void* handler = AddVectoredExceptionHandler(1, note_trap_and_mask);
  std::feclearexcept(FE_ALL_EXCEPT);
  unmask_traps();
  call(context);
  asm volatile("fwait");  // an x87 trap waits for the next x87 instruction
  RemoveVectoredExceptionHandler(handler);
  return trapped;
}
#elif !defined(__wasm__)
// A trap raises SIGFPE, whose handler jumps back out of the call.
sigjmp_buf return_from_trap;

void jump_back(int) { siglongjmp(return_from_trap, 1); }

constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

bool unmask_traps() { return feenableexcept(kTraps) != -1; }

bool run_noting_traps(void (*call)(const void*), const void* context) {
  struct sigaction action = {}, previous = {};
  action.sa_handler = jump_back;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, &previous);
  volatile bool trapped = true;
  if (sigsetjmp(return_from_trap, 1) == 0) {
    std::feclearexcept(FE_ALL_EXCEPT);
    unmask_traps();
    call(context);
#if defined(BUFKIT_TEST_X86)
    asm volatile("fwait");  // an x87 trap waits for the next x87 instruction
#endif
    trapped = false;
  }
#if defined(BUFKIT_TEST_X86)
  // A trap left the x87 unit with its exception pending, and perhaps a value on its stack.
  if (trapped) asm volatile("fninit");
#endif
  sigaction(SIGFPE, &previous, nullptr);
  return trapped;
}
#endif

#if !defined(__wasm__)
volatile double zero = 0.0;
void divide_zero_by_zero(const void*) {
  volatile double quotient = zero / zero;
  (void)quotient;
}
#if defined(__i386__) || defined(_M_IX86)
void divide_zero_by_zero_in_x87(const void*) {
  asm volatile("fldz\n\tfldz\n\tfdivp\n\tfstp %%st(0)\n\tfwait" : : : "st");
}
#endif
#endif

}  // namespace

std::string WhyFloatTrapsDoNotFire() {
#if defined(__wasm__)
  return "WebAssembly has no floating-point traps";
#else
  std::uint32_t saved[2];
  save(saved);
  std::feclearexcept(FE_ALL_EXCEPT);
  const bool unmasked = unmask_traps();
  restore_without_flags(saved);
  if (!unmasked) {
    return "the trap enable bits stay clear: this processor, or the emulator it runs under "
           "(qemu-user), does not trap floating-point exceptions";
  }
  if (!TrapsWhileUnmasked(divide_zero_by_zero, nullptr)) {
    return "a division of zero by zero with invalid unmasked does not trap: the emulator this "
           "runs under (qemu-user, valgrind) does not deliver floating-point traps";
  }
#if defined(__i386__) || defined(_M_IX86)  // where results come back in the x87 unit
  if (!TrapsWhileUnmasked(divide_zero_by_zero_in_x87, nullptr)) {
    return "the x87 unit's division of zero by zero with invalid unmasked does not trap: the "
           "emulator this runs under does not deliver its traps";
  }
#endif
  return "";
#endif
}

bool TrapsWhileUnmasked(void (*call)(const void* context), const void* context) {
#if defined(__wasm__)
  call(context);
  return false;
#else
  std::uint32_t saved[2];
  save(saved);
  const bool trapped = run_noting_traps(call, context);
  restore_without_flags(saved);
  return trapped;
#endif
}

}  // namespace bufkit_test
