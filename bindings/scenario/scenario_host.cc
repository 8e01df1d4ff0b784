// The reference host of the bindings' shared scenario: it loads the library by path like
// the other hosts, runs the calls of a scenario file through pointers of the exact export
// types and prints the transcript every binding must reproduce byte for byte.
//
//   bufkit_scenario_host LIBRARY SCENARIO SCRATCH_DIR   the transcript
//   bufkit_scenario_host --declarations                 each export's argument and result
//                                                       kinds, from the export list
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "loader/bufkit_loader.h"

namespace {

// One argument as the scenario writes it: a number, or a text whose bytes are given.
struct value {
  bool is_text;
  double number;
  std::string text;
};

double from_bits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

value parse_token(const std::string& token, const std::string& scratch) {
  if (token.front() == '"')
    return {true, 0, unescape(std::string_view(token).substr(1, token.size() - 2))};
  if (token.front() == '@')
    return {true, 0, scratch + "/" + unescape(std::string_view(token).substr(1))};
  if (token == "nan") return {false, from_bits(0x7ff8000000000000), {}};
  if (token == "-nan") return {false, from_bits(0xfff8000000000000), {}};
  if (token == "inf") return {false, HUGE_VAL, {}};
  if (token == "-inf") return {false, -HUGE_VAL, {}};
  if (token.rfind("f64:", 0) == 0)
    return {false, from_bits(std::strtoull(token.c_str() + 4, nullptr, 16)), {}};
  return {false, std::strtod(token.c_str(), nullptr), {}};
}

std::string format(double d) {
  if (std::isnan(d)) return "nan";
  // Whole numbers up to 2^53 in decimal; everything else (-0 included) as its bits, which
  // every host prints alike.
  if (d == std::floor(d) && std::fabs(d) <= 9007199254740992.0 && !(d == 0 && std::signbit(d))) {
    return std::to_string(static_cast<long long>(d));
  }
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  char out[24];
  std::snprintf(out, sizeof out, "f64:%016llx", static_cast<unsigned long long>(bits));
  return out;
}

std::string format(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7e && byte != '"' && byte != '\\') {
      out += static_cast<char>(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out + "\"";
}

template <class T>
constexpr char kind_of() {
  return std::is_same_v<T, const char*> ? 't' : 'n';
}

// Converts one scenario value to the parameter type T, refusing what a binding refuses: a
// value of the other kind, or a text with a zero byte, which a C text cannot carry.
template <class T>
std::optional<T> convert(const value& v) {
  if (v.is_text != (kind_of<T>() == 't')) return std::nullopt;
  if constexpr (kind_of<T>() == 't') {
    if (v.text.find('\0') != std::string::npos) return std::nullopt;
    return v.text.c_str();
  } else {
    return v.number;
  }
}

// A result as the transcript shows it: a text up to its first zero byte, as C reads it.
struct plain_result {
  std::string operator()(double d) const { return format(d); }
  std::string operator()(const char* text) const { return format(std::string_view(text)); }
};

// buffer_read_data's result as a host takes it: every byte read, zeros included. A read
// that succeeded leaves all len bytes in the result text, and a failure answers the one
// static "" of every failing text export, `failed`, which the result text never is.
struct data_result {
  const char* failed;
  const std::vector<value>& args;
  std::string operator()(const char* text) const {
    if (text == failed) return format(std::string_view());
    const double len = args[1].number;  // truncated toward zero; below 2^31 on success
    return format(std::string_view(text, len >= 1 ? static_cast<std::size_t>(len) : 0));
  }
};

template <class R, class... A, class Shape, std::size_t... I>
std::string invoke(R(BUFKIT_CALL* f)(A...), const std::vector<value>& args, const Shape& shape,
                   std::index_sequence<I...>) {
  std::tuple<std::optional<A>...> converted{convert<A>(args[I])...};
  if (!(std::get<I>(converted).has_value() && ...)) return "rejected";
  return shape(f(*std::get<I>(converted)...));
}

template <class R, class... A, class Shape = plain_result>
std::string call(R(BUFKIT_CALL* f)(A...), const std::vector<value>& args,
                 const Shape& shape = {}) {
  if (args.size() != sizeof...(A)) return "wrong number of arguments";
  return invoke(f, args, shape, std::index_sequence_for<A...>{});
}

template <class R, class... A>
std::string declaration(const char* name, R(BUFKIT_CALL*)(A...)) {
  std::string kinds;
  ((kinds += kinds.empty() ? "" : ", ", kinds += kind_of<A>()), ...);
  return std::string(name) + "(" + kinds + ") -> " + kind_of<R>();
}

}  // namespace

int main(int argc, char** argv) {
  bufkit_loader::library lib;
  if (argc == 2 && std::string_view(argv[1]) == "--declarations") {
#define BUFKIT_X(name, result, parameters, ...) std::cout << declaration(#name, lib.name) << '\n';
#include "bufkit_exports.inc"
#undef BUFKIT_X
    return 0;
  }
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " LIBRARY SCENARIO SCRATCH_DIR | --declarations\n";
    return 2;
  }
  if (const std::string failure = bufkit_loader::load(argv[1], lib); !failure.empty()) {
    std::cerr << failure << '\n';
    return 1;
  }
  std::ifstream scenario(argv[2], std::ios::binary);
  if (!scenario) {
    std::cerr << "cannot read " << argv[2] << '\n';
    return 1;
  }
  const char* const failed_text = lib.buffer_read_data(0, 0);  // no buffer: the static ""
  std::string line;
  while (std::getline(scenario, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // as the other hosts read it
    if (line.empty() || line.front() == '#') {
      std::cout << line << '\n';
      continue;
    }
    std::istringstream words(line);
    std::string name, token;
    words >> name;
    std::vector<value> args;
    while (words >> token) args.push_back(parse_token(token, argv[3]));
    std::string result = "no such export";
    if (name == "buffer_read_data") {
      result = call(lib.buffer_read_data, args, data_result{failed_text, args});
    }
#define BUFKIT_X(export_name, result_type, parameters, ...) \
  else if (name == #export_name) result = call(lib.export_name, args);
#include "bufkit_exports.inc"
#undef BUFKIT_X
    std::cout << line << " -> " << result << '\n';
  }
  return 0;
}
