// bufkit_transcript <library> <transcript file>
//
// One long, deterministic session of mixed calls through the loader, as a host makes them,
// with every call and its result printed exactly. Every target runs the same session, and
// its transcript must match the x86_64 build's byte for byte: wherever a platform's
// float-to-integer conversion, char signedness, alignment, floating-point rounding or C
// library leaks into a result, the transcripts part. Run it in an empty directory: it
// creates and reads files there by relative names.
//
// Nothing here depends on the platform's own formatting or randomness: the generator is
// a fixed 64-bit mixer, numbers are formatted by hand (integers in decimal, anything else
// as its bit pattern), and the file is written as bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "loader/bufkit_loader.h"
#include "platform/bit_cast.h"
#include "support/float_environment.h"
#include "support/splitmix64.h"

namespace {

constexpr std::uint64_t kSeed = 0x62756b69742d3132;  // any fixed value; changing it reshuffles
constexpr unsigned kMinimumCalls = 100000;
constexpr unsigned kSessionCalls = 120000;
constexpr double kLongestBuffer = 32768;  // longer buffers are cleared, so memory stays small

// Draws of the shapes a session needs, from splitmix64.
class random_source {
 public:
  std::uint64_t next() { return generator_.next(); }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  bool percent(std::uint32_t p) { return below(100) < p; }
  // A draw below n <= 2^31 as a double, converted as a signed integer: 32-bit x86 makes an
  // unsigned conversion as a sum, which is -0 for zero when rounding downward, and the
  // session must draw the same numbers in every environment.
  double below_as_double(std::uint32_t n) { return static_cast<std::int32_t>(below(n)); }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<std::uint32_t>(N))];
  }

 private:
  bufkit_test::splitmix64 generator_{kSeed};
};

// A drawn number. The generator hands doubles around only inside this record or by
// reference: on 32-bit x86 a double returned by a function travels through the x87 stack,
// which quiets a signalling NaN, so the value drawn would depend on what the compiler inlined.
struct number {
  double x;
};

constexpr double from_bits(std::uint64_t bits) { return bufkit::bit_cast<double>(bits); }

constexpr double kInf = std::numeric_limits<double>::infinity();

// The tables read best in rows of related values.
// clang-format off
// Values at every edge the conversions, the narrowing writes and the float rounding have.
constexpr double kHostileValues[] = {
    0.0, -0.0, 0.5, -0.5, 0.999, 1.999, -2.7, 0.1, -0.1, 1.0 / 3.0, 100.5,
    127.9, 128.0, -129.0, 255.5, 256.0, 300.0, -32768.5, 65535.9, 65536.0,
    2147483647.0, 2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5, -2147483649.0,
    4294967295.0, 4294967295.5, 4294967296.0, 4294967297.0, 1e12, -1e12,
    9007199254740993.0, 9223372036854775808.0, 18446744073709551616.0,
    1e300, -1e300, kInf, -kInf,
    5e-324, -5e-324, 1e-310, 2.2250738585072014e-308,  // subnormal doubles, smallest normal
    1.1754943508222875e-38,    // smallest normal float
    1.401298464324817e-45,     // smallest subnormal float
    7.006492321624085e-46,     // half of it: a tie, rounds to zero
    3.4028234663852886e38,     // largest float
    3.4028235677973366e38,     // halfway from it to 2^128: a tie that rounds to infinity
    3.402823669209385e38,      // 2^128
    1.0000000596046448,        // 1 + 2^-24: a tie, rounds to 1
    1.0000001788139343,        // 1 + 3 * 2^-24: a tie, rounds up
    from_bits(0x7ff8000000000000),  // quiet NaN
    from_bits(0xfff8000000000000),  // negative quiet NaN
    from_bits(0x7ff8000000000001),  // quiet NaN with a payload
    from_bits(0x7ff0000000000001),  // signalling NaN
    from_bits(0x7ff4000000000000),  // signalling NaN whose payload survives in a float
    from_bits(0xfff00000deadbeef),  // negative signalling NaN with a low payload
};

// Counts and lengths: small, or so large that they are refused before anything is allocated
// (2^31 and more, or 2^30 and more for a hex text, which doubles). Nothing in between, where
// the outcome would depend on the machine's memory.
constexpr double kHostileCounts[] = {
    0.0, -0.0, 0.5, -0.5, 1.999, -1.0, -1e300, 5e-324, 1e-310,
    2147483648.0, 2147483648.5, 4294967295.0, 4294967296.0, 4294967297.0,
    1e12, 1e300, 9007199254740992.0, kInf, -kInf,
    from_bits(0x7ff8000000000000), from_bits(0xfff0000000000001),
};

// Ids that name no buffer, and some that round to one.
constexpr double kHostileIds[] = {
    0.0, -0.0, 0.999, -3.0, 101.0, 4294967297.0, 1e300, kInf, -kInf,
    from_bits(0x7ff8000000000000), 1.999, 100.5,
};
// clang-format on

const char* const kFiles[] = {"f0", "f0", "f1", "f2", "sub/f3", "sub/f4", "missing/f5", ""};

const char kHexDigits[] = "0123456789abcdefABCDEF";
// Characters that are not hex digits, some of them a digit or a letter plus 0x80.
const char kNotHexDigits[] = "gGzZ /:@`\x80\xb0\xb9\xc1\xe1\xe6\xff";

void put_hex(std::string& out, std::uint64_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += "0123456789abcdef"[(v >> shift) & 15];
}

void put_decimal(std::string& out, std::uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out += digits[--n];
}

// Integers (within 2^53) in decimal, every other value as its bit pattern. A NaN prints with
// the quiet bit set: on 32-bit x86 a double result comes back through the x87 stack, which
// quiets a signalling NaN, while the rest of its bits are defined everywhere. The value is
// told by its bits alone, so the printing is the same in every floating-point environment
// (denormals-are-zero would make a subnormal compare equal to zero).
void put_number(std::string& out, const double& x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t magnitude = bits & ~(std::uint64_t{1} << 63);
  const bool negative = (bits >> 63) != 0;
  const auto exponent = static_cast<int>(magnitude >> 52);
  const std::uint64_t significand = (magnitude & 0x000fffffffffffff) | 0x0010000000000000;
  const int fraction_bits = 1075 - exponent;  // x = significand / 2^fraction_bits
  if (magnitude > 0x7ff0000000000000) {
    out += "nan#";
    put_hex(out, bits | 0x0008000000000000, 16);
  } else if (magnitude == 0) {
    out += negative ? "-0" : "0";
  } else if (fraction_bits >= 0 && fraction_bits <= 52 &&
             (significand & ((std::uint64_t{1} << fraction_bits) - 1)) == 0 &&
             magnitude < 0x4340000000000000) {  // an integer below 2^53
    if (negative) out += '-';
    put_decimal(out, significand >> fraction_bits);
  } else {
    out += '#';
    put_hex(out, bits, 16);
  }
}

void put_escaped(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      put_hex(out, b, 2);
    }
  }
  out += '"';
}

// Short texts in full; long ones by length, FNV-1a hash and start.
void put_text(std::string& out, const char* text) {
  const std::string_view t(text);
  if (t.size() <= 64) {
    put_escaped(out, t);
    return;
  }
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : t) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  out += "text[";
  put_decimal(out, t.size());
  out += " fnv ";
  put_hex(out, hash, 16);
  out += "] ";
  put_escaped(out, t.substr(0, 24));
}

class session {
 public:
  explicit session(const bufkit_loader::library& lib) : lib_(lib) {}

  void run() {
    static_text_ = call("buffer_tostring", lib_.buffer_tostring, 0.0);
    while (calls_ < kSessionCalls) step();
  }

  // Calls of each export in list order, then the total. False when the session missed an
  // export or fell short of its length.
  bool summarise() {
    bool complete = calls_ >= kMinimumCalls;
#define BUFKIT_X(name, result, parameters, ...)                   \
  out_ += "calls " #name " ";                                     \
  put_decimal(out_, count_of(#name));                             \
  out_ += '\n';                                                   \
  if (count_of(#name) == 0) {                                     \
    std::fprintf(stderr, "the session never called " #name "\n"); \
    complete = false;                                             \
  }
#include "bufkit_exports.inc"
#undef BUFKIT_X
    out_ += "calls in all ";
    put_decimal(out_, calls_);
    out_ += '\n';
    return complete;
  }

  const std::string& transcript() const { return out_; }
  // Calls after which the host's floating-point control bits differed, or a pending
  // exception flag was gone.
  unsigned state_changes() const { return state_changes_; }

 private:
  void put_argument(const double& x) { put_number(out_, x); }
  void put_argument(const number& n) { put_number(out_, n.x); }
  void put_argument(const char* text) { put_text(out_, text); }
  void put_result(double x) { put_number(out_, x); }
  void put_result(const char* text) {
    if (text == static_text_) out_ += "static";  // the library's one static empty text
    put_text(out_, text);
  }

  // Prints the call with its arguments as they are before it (a text may point into a
  // buffer the call changes), makes it, and prints its result.
  template <typename Result, typename... Parameters, typename... Arguments>
  Result call(const char* name, Result(BUFKIT_CALL* export_)(Parameters...),
              Arguments... arguments) {
    out_ += name;
    out_ += '(';
    [[maybe_unused]] bool first = true;
    ((out_ += first ? "" : ", ", first = false, put_argument(arguments)), ...);
    out_ += ") -> ";
    const bufkit_test::FloatState before = bufkit_test::CurrentFloatState();
    const Result result = export_(pass(arguments)...);
    const bufkit_test::FloatState after = bufkit_test::CurrentFloatState();
    if (!bufkit_test::KeepsHostState(before, after) && state_changes_++ < 10) {
      std::fprintf(stderr, "%s changed the floating-point state: %s became %s\n", name,
                   bufkit_test::Describe(before).c_str(), bufkit_test::Describe(after).c_str());
    }
    put_result(result);
    out_ += '\n';
    ++calls_;
    ++counts_[name];
    return result;
  }

  static const double& pass(const number& n) { return n.x; }
  template <typename T>
  static const T& pass(const T& argument) {
    return argument;
  }

  std::uint64_t count_of(const char* name) const {
    const auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
  }

  number value() {
    switch (random_.below(6)) {
      case 0:
      case 1:
        return {random_.pick(kHostileValues)};
      case 2: {
        number any;  // any double, NaN payloads included
        const std::uint64_t bits = random_.next();
        std::memcpy(&any.x, &bits, sizeof bits);
        return any;
      }
      case 3:
        return {static_cast<double>(static_cast<std::int32_t>(random_.next()))};
      // Differences taken in integers: a double one of equal values is -0 when rounding
      // downward, and the session must draw the same numbers in every environment.
      case 4:
        return {static_cast<double>(static_cast<std::int32_t>(random_.below(600)) - 300)};
      default:  // eighths are exact, so halves and other ties come up
        return {static_cast<double>(static_cast<std::int32_t>(random_.below(1 << 20)) - 524288) /
                8.0};
    }
  }

  const char* file() { return random_.pick(kFiles); }

  number count() {
    if (random_.percent(25)) return {random_.pick(kHostileCounts)};
    return {random_.below_as_double(random_.percent(90) ? 24 : 300)};
  }

  double id() {
    if (random_.percent(8)) return random_.pick(kHostileIds);
    if (live_.empty() || random_.percent(3)) return random_.below(100) + 1.0;
    return live_[random_.below(static_cast<std::uint32_t>(live_.size()))];
  }

  // Texts of any bytes but zero, often with bytes of 0x80 and above; now and then long.
  const char* text() {
    text_.clear();
    const std::uint32_t length = random_.below(random_.percent(95) ? 40 : 400);
    const bool ascii = random_.percent(30);
    for (std::uint32_t i = 0; i < length; ++i) {
      text_ += static_cast<char>(ascii ? 'a' + random_.below(26) : 1 + random_.below(255));
    }
    return text_.c_str();
  }

  // Hex text of either case, sometimes of odd length or with characters that are not digits;
  // long enough at times for the wide coders to take part.
  const char* hex_text() {
    text_.clear();
    const std::uint32_t length = random_.below(random_.percent(80) ? 40 : 200);
    const bool clean = random_.percent(70);
    for (std::uint32_t i = 0; i < length; ++i) {
      text_ += !clean && random_.percent(10)
                   ? kNotHexDigits[random_.below(sizeof kNotHexDigits - 1)]
                   : kHexDigits[random_.below(sizeof kHexDigits - 1)];
    }
    return text_.c_str();
  }

  // A position inside the content most of the time, so reads find what was written.
  number position(double buffer) {
    if (random_.percent(20)) return value();
    const double length = call("buffer_getlength", lib_.buffer_getlength, buffer);
    return {length > 0 ? random_.below_as_double(static_cast<std::uint32_t>(length) + 1) : 0.0};
  }

  // Reads and writes are refused while an error code is set, and reads at the end fail and
  // set one: clear it now and then, and often move to a position inside the content.
  void prepare(double buffer, std::uint32_t reposition_percent) {
    if (random_.percent(30)) call("buffer_clearerror", lib_.buffer_clearerror, buffer);
    if (random_.percent(reposition_percent)) {
      const number pos = position(buffer);
      call("buffer_setpos", lib_.buffer_setpos, buffer, pos);
    }
  }

  void keep_small(double buffer) {
    if (call("buffer_getlength", lib_.buffer_getlength, buffer) > kLongestBuffer) {
      call("buffer_clear", lib_.buffer_clear, buffer);
    }
  }

  void create() {
    const double id = call("buffer_create", lib_.buffer_create);
    if (id > 0) live_.push_back(id);
  }

  void destroy(double id) {
    call("buffer_destroy", lib_.buffer_destroy, id);
    for (std::size_t i = 0; i < live_.size(); ++i) {
      if (live_[i] == id) {
        live_[i] = live_.back();
        live_.pop_back();
        break;
      }
    }
  }

  // Every argument is drawn in a statement of its own: the order in which a call's
  // arguments are evaluated differs between compilers.
  void step() {
    if (live_.size() < 3) return create();
    const std::uint32_t action = random_.below(58);
    const double buffer = id();
    switch (action) {
      case 0:
        return create();
      case 1:
        return live_.size() > 6 ? destroy(buffer) : create();
      case 2:
        call("buffer_exists", lib_.buffer_exists, buffer);
        return;
      case 3:
        return fill_the_table();
      case 4:
        call("buffer_tostring", lib_.buffer_tostring, buffer);
        return;
      case 5:
        call("buffer_getpos", lib_.buffer_getpos, buffer);
        return;
      case 6:
        call("buffer_atend", lib_.buffer_atend, buffer);
        return;
      case 7:
      case 8:
        call("buffer_geterror", lib_.buffer_geterror, buffer);
        return;
      case 9:
        call("buffer_clearerror", lib_.buffer_clearerror, buffer);
        return;
      case 10:
        if (random_.percent(30)) call("buffer_clear", lib_.buffer_clear, buffer);
        return;
      case 11:
      case 12:
      case 13: {
        const number pos = position(buffer);
        call("buffer_setpos", lib_.buffer_setpos, buffer, pos);
        return;
      }
      case 14: {
        const number length = count();
        call("buffer_setlength", lib_.buffer_setlength, buffer, length);
        return;
      }
      case 15:
      case 16:
      case 17:
      case 18:
      case 19:
        return write_number(buffer);
      case 20:
      case 21:
      case 22:
      case 23:
      case 24:
        return read_number(buffer);
      case 25:
      case 26:
        prepare(buffer, 10);
        call("buffer_write_string", lib_.buffer_write_string, buffer, text());
        return;
      case 27:
      case 28:
        prepare(buffer, 60);
        call("buffer_read_string", lib_.buffer_read_string, buffer);
        return;
      case 29:
      case 30:
        prepare(buffer, 10);
        call("buffer_write_data", lib_.buffer_write_data, buffer, text());
        return;
      case 31:
      case 32:
        prepare(buffer, 60);
        call("buffer_read_data", lib_.buffer_read_data, buffer, count());
        return;
      case 33:
      case 34:
        prepare(buffer, 10);
        call("buffer_write_hex", lib_.buffer_write_hex, buffer, hex_text());
        return;
      case 35:
      case 36:
        prepare(buffer, 60);
        call("buffer_read_hex", lib_.buffer_read_hex, buffer, count());
        return;
      case 37:
      case 38:
        return pass_a_result_back(buffer);
      case 39:
      case 40: {
        const double source = id();
        call("buffer_write_buffer", lib_.buffer_write_buffer, buffer, source);
        return keep_small(buffer);
      }
      case 41:
      case 42: {
        const double source = id();
        const number pos = position(source);
        const number length = random_.percent(50) ? count() : value();
        call("buffer_write_buffer_part", lib_.buffer_write_buffer_part, buffer, source, pos,
             length);
        return keep_small(buffer);
      }
      case 43:
        call("buffer_writetofile", lib_.buffer_writetofile, buffer, file());
        return;
      case 44:
        call("buffer_readfromfile", lib_.buffer_readfromfile, buffer, file());
        return;
      case 45:
        call("md5_begin", lib_.md5_begin);
        return;
      case 46:
        call("md5_readfile", lib_.md5_readfile, file());
        return;
      case 47:
      case 48:
        call("md5_readstring", lib_.md5_readstring, text());
        return;
      case 49:
        call("md5_readbuffer", lib_.md5_readbuffer, buffer);
        return;
      case 50:
      case 51: {
        const number pos = position(buffer);
        const number length = random_.percent(50) ? count() : value();
        call("md5_readbuffer_part", lib_.md5_readbuffer_part, buffer, pos, length);
        return;
      }
      case 52:
        call("md5_end", lib_.md5_end);
        return;
      case 53:
      case 54:
        call("md5_result", lib_.md5_result);
        return;
      default:
        return keep_small(buffer);
    }
  }

  // Fills every free slot (the call after the last answers 0), then frees some again.
  void fill_the_table() {
    if (!random_.percent(5)) return;
    while (call("buffer_create", lib_.buffer_create) > 0) {
    }
    live_.clear();
    for (double id = 1; id <= 100; ++id) {
      if (random_.percent(85)) {
        call("buffer_destroy", lib_.buffer_destroy, id);
      } else {
        live_.push_back(id);
      }
    }
  }

  void write_number(double buffer) {
    prepare(buffer, 10);
    const number v = value();
    switch (random_.below(10)) {
      case 0:
        call("buffer_write_int8", lib_.buffer_write_int8, buffer, v);
        return;
      case 1:
        call("buffer_write_uint8", lib_.buffer_write_uint8, buffer, v);
        return;
      case 2:
        call("buffer_write_int16", lib_.buffer_write_int16, buffer, v);
        return;
      case 3:
        call("buffer_write_uint16", lib_.buffer_write_uint16, buffer, v);
        return;
      case 4:
        call("buffer_write_int32", lib_.buffer_write_int32, buffer, v);
        return;
      case 5:
        call("buffer_write_uint32", lib_.buffer_write_uint32, buffer, v);
        return;
      case 6:
        call("buffer_write_int64", lib_.buffer_write_int64, buffer, v);
        return;
      case 7:
        call("buffer_write_uint64", lib_.buffer_write_uint64, buffer, v);
        return;
      case 8:
        call("buffer_write_float32", lib_.buffer_write_float32, buffer, v);
        return;
      default:
        call("buffer_write_float64", lib_.buffer_write_float64, buffer, v);
        return;
    }
  }

  void read_number(double buffer) {
    prepare(buffer, 70);
    switch (random_.below(10)) {
      case 0:
        call("buffer_read_int8", lib_.buffer_read_int8, buffer);
        return;
      case 1:
        call("buffer_read_uint8", lib_.buffer_read_uint8, buffer);
        return;
      case 2:
        call("buffer_read_int16", lib_.buffer_read_int16, buffer);
        return;
      case 3:
        call("buffer_read_uint16", lib_.buffer_read_uint16, buffer);
        return;
      case 4:
        call("buffer_read_int32", lib_.buffer_read_int32, buffer);
        return;
      case 5:
        call("buffer_read_uint32", lib_.buffer_read_uint32, buffer);
        return;
      case 6:
        call("buffer_read_int64", lib_.buffer_read_int64, buffer);
        return;
      case 7:
        call("buffer_read_uint64", lib_.buffer_read_uint64, buffer);
        return;
      case 8:
        call("buffer_read_float32", lib_.buffer_read_float32, buffer);
        return;
      default:
        call("buffer_read_float64", lib_.buffer_read_float64, buffer);
        return;
    }
  }

  // Texts the library returned, passed straight back in, into the buffer they may point into.
  void pass_a_result_back(double destination) {
    const double source = random_.percent(50) ? destination : id();
    switch (random_.below(5)) {
      case 0:
        call("buffer_write_data", lib_.buffer_write_data, destination,
             call("buffer_tostring", lib_.buffer_tostring, source));
        break;
      case 1:
        call("buffer_write_string", lib_.buffer_write_string, destination,
             call("buffer_read_string", lib_.buffer_read_string, source));
        break;
      case 2:
        call("buffer_write_hex", lib_.buffer_write_hex, destination,
             call("buffer_read_hex", lib_.buffer_read_hex, source, count()));
        break;
      case 3:
        call("buffer_write_data", lib_.buffer_write_data, destination,
             call("buffer_read_data", lib_.buffer_read_data, source, count()));
        break;
      default:
        call("md5_readstring", lib_.md5_readstring, call("md5_result", lib_.md5_result));
        call("buffer_write_hex", lib_.buffer_write_hex, destination,
             call("md5_result", lib_.md5_result));
        break;
    }
    keep_small(destination);
  }

  const bufkit_loader::library& lib_;
  random_source random_;
  std::string out_;
  std::string text_;
  std::vector<double> live_;
  const char* static_text_ = nullptr;
  unsigned calls_ = 0;
  unsigned state_changes_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> counts_;
};

}  // namespace

namespace {

// The session once more in each floating-point environment a host may set, with a freshly
// loaded library in a fresh directory: every result must be the default environment's,
// and every call must leave the environment as it found it. Returns the environments whose
// session differed.
int sessions_in_other_environments(const char* path, const std::string& expected) {
  int failed = 0;
  const std::filesystem::path home = std::filesystem::current_path();
  for (const bufkit_test::FloatEnvironment& environment : bufkit_test::FloatEnvironments()) {
    if (std::string_view(environment.name) == "default") continue;
    bufkit_loader::library lib;
    const std::string problem = bufkit_loader::load(path, lib);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return ++failed;
    }
    const std::filesystem::path directory = home / (std::string("environment-") + environment.name);
    std::filesystem::create_directories(directory / "sub");
    std::filesystem::current_path(directory);
    session s(lib);
    {
      bufkit_test::ScopedFloatEnvironment set(environment);
      s.run();
    }
    s.summarise();
    std::filesystem::current_path(home);
    bufkit_loader::close_library(lib);
    const std::string& got = s.transcript();
    if (got != expected || s.state_changes() != 0) {
      if (got != expected) {
        std::size_t line = 1, start = 0, at = 0;
        for (; at < got.size() && at < expected.size() && got[at] == expected[at]; ++at) {
          if (got[at] == '\n') ++line, start = at + 1;
        }
        const auto line_at = [start](const std::string& text) {
          return text.substr(start, text.find('\n', start) - start);
        };
        std::fprintf(stderr,
                     "in the environment %s the transcript differs from line %zu:\n"
                     "  default: %s\n  here:    %s\n",
                     environment.name, line, line_at(expected).c_str(), line_at(got).c_str());
      }
      ++failed;
    } else {
      std::printf("the environment %s gives the same transcript, and every call kept it\n",
                  environment.name);
    }
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bufkit_transcript <library> <transcript file>\n");
    return 2;
  }
  bufkit_loader::library lib;
  const std::string problem = bufkit_loader::load(argv[1], lib);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  std::error_code ignored;
  std::filesystem::create_directory("sub", ignored);

  session s(lib);
  s.run();
  const bool complete = s.summarise() && s.state_changes() == 0;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 2;
  }
  const std::string& transcript = s.transcript();
  const bool written =
      std::fwrite(transcript.data(), 1, transcript.size(), out) == transcript.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 2;
  }
  bufkit_loader::close_library(lib);
  if (sessions_in_other_environments(argv[1], transcript) != 0) return 1;
  return complete ? 0 : 1;
}
