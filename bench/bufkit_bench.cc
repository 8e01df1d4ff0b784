// bufkit measured against its references in the same run, each family beside its own:
//   BM_TypedCall/<export>          every typed read and write, in place, in bursts that take
//                                  turns with bursts of the same read or write in another
//                                  shared library that checks the id and bounds and moves
//                                  the bytes; counters ns, reference_ns and ratio per call
//   BM_EmptyCall                   an export of that library that does nothing
//   BM_ShortData/8                 buffer_read_data of 8 bytes, in bursts that take turns
//                                  with bufkit's buffer_read_float64 of them
//   BM_Append/<bytes>              buffer_write_uint8 appending to an emptied buffer
//   BM_AppendReference/<bytes>     a growable array's push in that library
//   Hex/*      the hex kernels by size, run directly (the table coder, the SSE2 coder the
//              library had before AVX2, the AVX2 and AVX-512 coders, and the library's own
//              pick with its store rule), buffer_read_hex and buffer_write_hex by size, and
//              a per-nibble coder; each kernel's decode up to the terminator, and
//              buffer_write_hex appended into a block's room, at 64 KiB and 64 MiB
//   Copy/*     bulk copies against memcpy of the same bytes, buffer_write_data in place
//              and appended into a block's room, against stpcpy (a copy that finds the
//              terminator as it goes) and each text copy kernel run directly
//   File/*     whole-file reloads against fread, with page faults per load; saves of 4 KiB
//              to 256 MiB against the same safe replace written by hand and against a
//              plain fwrite; saves of a file with a second hard link, which the library
//              rewrites in place behind a backup copy, against the same steps written by
//              hand; File_Paired* take a save of each strategy and its hand-written twin in
//              turn, with counters ms, reference_ms and ratio per save
//   Md5/*      digests by size against OpenSSL's EVP interface, 16-byte feeds, and each
//              MD5 kernel run directly on 64 KiB and 256 MiB
//   Stress/*   soak runs: slots churned, buffers grown and shrunk, the digest fed gigabytes;
//              they report resident memory before and after, and early and late op cost
// Run: build/release/bench/bufkit_bench [--benchmark_filter=Md5]; tools/bench-ratios.sh
// prints each typed call and append against its reference.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/hex.h"
#include "kernels/hex_kernels.h"
#include "kernels/md5_kernels.h"
#include "kernels/text_copy_kernels.h"
#include "loader/bufkit_loader.h"

namespace {

bufkit_loader::library lib;

constexpr std::size_t kMiB = 1 << 20;

std::string RandomBytes(std::size_t size, bool allow_zero) {
  std::string bytes(size, '\0');
  std::mt19937_64 random(42);
  for (char& c : bytes) {
    c = static_cast<char>(random());
    if (!allow_zero && c == 0) c = 1;
  }
  return bytes;
}

// A buffer filled with the bytes, position rewound.
double FilledBuffer(const std::string& bytes) {
  const double id = lib.buffer_create();
  lib.buffer_setlength(id, static_cast<double>(bytes.size()));
  std::memcpy(const_cast<char*>(lib.buffer_tostring(id)), bytes.data(), bytes.size());
  return id;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/bufkit-bench-" + name;
}

// --- TypedCall and Append --------------------------------------------------------

// The reference library, loaded and called the way bufkit is.
struct reference_library {
  void* handle = nullptr;
  double (*trivial)(double, double) = nullptr;
  double (*open)(double, double) = nullptr;
  double (*close)(double) = nullptr;
  double (*setpos)(double, double) = nullptr;
  double (*push)(double, double) = nullptr;
};
reference_library ref;

template <typename F>
F Reference(const std::string& name) {
  void* symbol = dlsym(ref.handle, name.c_str());
  if (symbol == nullptr) {
    std::fprintf(stderr, "%s lacks %s\n", BUFKIT_BENCH_TRIVIAL, name.c_str());
    std::exit(2);
  }
  F f;
  std::memcpy(&f, &symbol, sizeof f);
  return f;
}

void LoadReference() {
  ref.handle = dlopen(BUFKIT_BENCH_TRIVIAL, RTLD_NOW | RTLD_LOCAL);
  if (ref.handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", BUFKIT_BENCH_TRIVIAL, dlerror());
    std::exit(2);
  }
  ref.trivial = Reference<double (*)(double, double)>("trivial_export");
  ref.open = Reference<double (*)(double, double)>("reference_open");
  ref.close = Reference<double (*)(double)>("reference_close");
  ref.setpos = Reference<double (*)(double, double)>("reference_setpos");
  ref.push = Reference<double (*)(double, double)>("reference_push");
}

// Every typed call runs at a position inside the content, so it takes the in-place path;
// the position is rewound once every kCallsPerPass calls, on both sides alike. No call
// takes its arguments from an earlier call's result.
constexpr int kCallsPerPass = 1024;
constexpr int kPassesPerBurst = 8;
constexpr int kCallsPerBurst = kCallsPerPass * kPassesPerBurst;

struct typed_type {
  const char* name;
  double width;
  double value;  // in range for every conversion, the reference's plain casts included
  double (*bufkit_loader::library::*read)(double);
  double (*bufkit_loader::library::*write)(double, double);
  // What the reads read: zeros, or each 8 bytes this integer (a 64-bit read of a value
  // above 2^53, which rounds), as the benchmark's name says after the export's.
  std::uint64_t content = 0;
  const char* content_name = "";
};

// Each 8 bytes of buffer `id`'s first `size` bytes `value`, and of the reference's buffer
// the same value (its writes take doubles: this one is exact there, and above 2^53 too).
void FillWith(double id, double size, std::uint64_t value) {
  char text[17];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(text + 2 * i, 3, "%02x", static_cast<unsigned>((value >> (8 * i)) & 0xff));
  }
  lib.buffer_setpos(id, 0);
  for (double at = 0; at < size; at += 8) lib.buffer_write_hex(id, text);
  lib.buffer_setpos(id, 0);
  const auto write = Reference<double (*)(double, double)>("reference_write_int64");
  ref.setpos(1, 0);
  for (double at = 0; at < size; at += 8) write(1, static_cast<double>(value & ~0xfffull));
  ref.setpos(1, 0);
}

double NanosecondsPerCall(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         kCallsPerBurst;
}

// One copy of each burst, at a cache line, serves both libraries: a call's cost moves by a
// cycle with where its call site and its target lie, so both sides get the same placement
// (each kind of call, read, write or read of data, has its one instantiation).
template <typename Result, typename... Arguments>
[[gnu::noinline, gnu::aligned(64)]] double TimedBurst(Result (*call)(double, Arguments...),
                                                      double (*setpos)(double, double), double id,
                                                      Arguments... arguments) {
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < kPassesPerBurst; ++pass) {
    for (int i = 0; i < kCallsPerPass; ++i) benchmark::DoNotOptimize(call(id, arguments...));
    setpos(id, 0);
  }
  return NanosecondsPerCall(start);
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// One side of a typed-call pair: a library's read or write (or read of `value` bytes of
// data), its setpos and its buffer.
struct typed_side {
  double (*read)(double);
  double (*write)(double, double);
  double (*setpos)(double, double);
  double id;
  double value;
  const char* (*read_data)(double, double) = nullptr;
  double Burst() const {
    if (read_data != nullptr) return TimedBurst(read_data, setpos, id, value);
    return write != nullptr ? TimedBurst(write, setpos, id, value) : TimedBurst(read, setpos, id);
  }
};

// Each iteration times bufkit's side and the reference's, in turn first, so that both meet
// the same machine. Each side answers its time in `unit`, and bufkit's, times
// `seconds_per_unit`, is the iteration time; the counters are medians over the iterations:
// bufkit's time under `unit`, the reference's under "reference_" and `unit`, and the ratio
// of each pair.
template <typename Bufkit, typename Reference>
void TimedInTurn(benchmark::State& state, Bufkit bufkit, Reference reference, const char* unit,
                 double seconds_per_unit) {
  std::vector<double> ours, theirs, ratios;
  bool bufkit_first = true;
  for (auto _ : state) {
    double mine, other;
    if (bufkit_first) {
      mine = bufkit();
      other = reference();
    } else {
      other = reference();
      mine = bufkit();
    }
    bufkit_first = !bufkit_first;
    state.SetIterationTime(mine * seconds_per_unit);
    ours.push_back(mine);
    theirs.push_back(other);
    ratios.push_back(mine / other);
  }
  state.counters[unit] = Median(ours);
  state.counters[std::string("reference_") + unit] = Median(theirs);
  state.counters["ratio"] = Median(ratios);
}

// Bursts of bufkit's calls and of the reference's, some microseconds each: a shared or
// frequency-scaled core drifts over milliseconds, far more than the difference measured.
// The times are in nanoseconds per call.
void PairedBursts(benchmark::State& state, const typed_side& bufkit, const typed_side& reference) {
  TimedInTurn(
      state, [&] { return bufkit.Burst(); }, [&] { return reference.Burst(); }, "ns",
      kCallsPerBurst * 1e-9);
}

// BM_TypedCall/<export>, against the reference library's read or write of the same type in
// the same bursts; BM_EmptyCall, an empty call of the same signature.
void RegisterTypedCalls() {
  using L = bufkit_loader::library;
  static const typed_type kTypes[] = {
      {"int8", 1, -7, &L::buffer_read_int8, &L::buffer_write_int8},
      {"uint8", 1, 200, &L::buffer_read_uint8, &L::buffer_write_uint8},
      {"int16", 2, -7, &L::buffer_read_int16, &L::buffer_write_int16},
      {"uint16", 2, 60000, &L::buffer_read_uint16, &L::buffer_write_uint16},
      {"int32", 4, -7, &L::buffer_read_int32, &L::buffer_write_int32},
      {"uint32", 4, 4e9, &L::buffer_read_uint32, &L::buffer_write_uint32},
      {"int64", 8, -7, &L::buffer_read_int64, &L::buffer_write_int64},
      {"uint64", 8, 4e9, &L::buffer_read_uint64, &L::buffer_write_uint64},
      {"float32", 4, 0.1, &L::buffer_read_float32, &L::buffer_write_float32},
      {"float64", 8, 0.1, &L::buffer_read_float64, &L::buffer_write_float64},
      // A nanosecond timestamp and a 64-bit id: every read rounds.
      {"int64", 8, -7, &L::buffer_read_int64, nullptr, 1735000000123456789, "_above_2_to_53"},
      {"uint64", 8, 4e9, &L::buffer_read_uint64, nullptr, 9000000000123456789, "_above_2_to_53"},
  };
  benchmark::RegisterBenchmark("BM_EmptyCall", [](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ref.trivial(1.0, 2.0));
  });
  for (const typed_type& t : kTypes) {
    const double size = t.width * kCallsPerPass;
    for (const bool write : {false, true}) {
      if (write && t.write == nullptr) continue;
      const std::string op = std::string(write ? "write_" : "read_") + t.name + t.content_name;
      const auto read = Reference<double (*)(double)>("reference_read_" + std::string(t.name));
      const auto write_ref =
          Reference<double (*)(double, double)>("reference_write_" + std::string(t.name));
      benchmark::RegisterBenchmark(
          ("BM_TypedCall/buffer_" + op).c_str(),
          [&t, write, size, read, write_ref](benchmark::State& state) {
            const double id = lib.buffer_create();
            lib.buffer_setlength(id, size);
            ref.open(1, size);
            if (t.content != 0) FillWith(id, size, t.content);
            const typed_side bufkit{write ? nullptr : lib.*t.read, write ? lib.*t.write : nullptr,
                                    lib.buffer_setpos, id, t.value};
            const typed_side reference{write ? nullptr : read, write ? write_ref : nullptr,
                                       ref.setpos, 1, t.value};
            PairedBursts(state, bufkit, reference);
            ref.close(1);
            lib.buffer_destroy(id);
          })
          ->UseManualTime();
    }
  }
  // BM_ShortData/8: buffer_read_data of a double's 8 bytes, paired with bufkit's own
  // buffer_read_float64 of them as the reference: a short read of data reuses the result
  // text's block in place (the LuaJIT binding reads each float64 so).
  benchmark::RegisterBenchmark("BM_ShortData/8", [](benchmark::State& state) {
    const double id = lib.buffer_create();
    lib.buffer_setlength(id, 8 * kCallsPerPass);
    const typed_side data{nullptr, nullptr, lib.buffer_setpos, id, 8, lib.buffer_read_data};
    const typed_side typed{lib.buffer_read_float64, nullptr, lib.buffer_setpos, id, 0};
    PairedBursts(state, data, typed);
    lib.buffer_destroy(id);
  })->UseManualTime();
}

// BM_Append/<bytes>: buffer_write_uint8 appending that many bytes to an emptied buffer,
// growth included; BM_AppendReference/<bytes>: the reference array's push doing the same.
void Append(benchmark::State& state) {
  const auto size = static_cast<int>(state.range(0));
  const double id = lib.buffer_create();
  for (auto _ : state) {
    lib.buffer_clear(id);
    for (int i = 0; i < size; ++i) lib.buffer_write_uint8(id, 7);
  }
  if (lib.buffer_getlength(id) != size) state.SkipWithError("appends went missing");
  state.SetItemsProcessed(state.iterations() * size);
  lib.buffer_destroy(id);
}

void AppendReference(benchmark::State& state) {
  const auto size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ref.close(1);
    for (int i = 0; i < size; ++i) ref.push(1, 7);
  }
  state.SetItemsProcessed(state.iterations() * size);
  ref.close(1);
}

// Up to 1e8 bytes, whose 128 MiB block the C library maps afresh at each doubling.
void RegisterAppends() {
  for (const int size : {64, 4096, 65536, 100000, 1 << 20, 1000000, 10000000, 100000000}) {
    benchmark::RegisterBenchmark("BM_Append", Append)->Arg(size);
    benchmark::RegisterBenchmark("BM_AppendReference", AppendReference)->Arg(size);
  }
}

// --- Hex ----------------------------------------------------------------------------

const std::size_t kHexBytes = 16 * kMiB;

// The plain reference: one branch per nibble each way, output block taken per call as the
// library's result text is.
char* PerNibbleEncode(const unsigned char* bytes, std::size_t n) {
  char* text = static_cast<char*>(std::malloc(2 * n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned high = bytes[i] >> 4, low = bytes[i] & 15u;
    text[2 * i] = static_cast<char>(high < 10 ? '0' + high : 'a' + high - 10);
    text[2 * i + 1] = static_cast<char>(low < 10 ? '0' + low : 'a' + low - 10);
  }
  text[2 * n] = 0;
  return text;
}

unsigned PerNibbleValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

void PerNibbleDecode(const char* text, std::size_t n, unsigned char* bytes) {
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<unsigned char>(PerNibbleValue(text[2 * i]) << 4 |
                                          PerNibbleValue(text[2 * i + 1]));
  }
}

std::string MixedCaseHex(std::size_t bytes) {
  const std::string raw = RandomBytes(bytes, true);
  char* lower = PerNibbleEncode(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
  std::string text(lower);
  std::free(lower);
  for (std::size_t i = 0; i < text.size(); i += 3)
    text[i] = static_cast<char>(std::toupper(text[i]));
  return text;
}

// The sizes of the hex charts: a digest's worth to past the last-level cache.
void HexSizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {16, 256, 4 << 10, 64 << 10, 1 << 20, 16 << 20}) b->Arg(size);
}

void Hex_ReadHex(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const double id = FilledBuffer(RandomBytes(size, true));
  for (auto _ : state) {
    lib.buffer_setpos(id, 0);
    benchmark::DoNotOptimize(lib.buffer_read_hex(id, static_cast<double>(size)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(id);
  lib.buffer_read_hex(id, 0);
}
BENCHMARK(Hex_ReadHex)->Apply(HexSizes);

// The kernels, called directly on the same bytes: "chosen" is hex_encode and hex_decode
// themselves, with the kernel and the store rule the library uses on this machine.
void HexEncodeKernel(benchmark::State& state, const bufkit::hex_kernel* kernel) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = RandomBytes(size, true);
  std::string text(2 * size, '\0');
  const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (auto _ : state) {
    if (kernel != nullptr) {
      kernel->encode(raw, size, text.data(), bufkit::hex_stores::cached);
    } else {
      bufkit::hex_encode(raw, size, text.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void HexDecodeKernel(benchmark::State& state, const bufkit::hex_kernel* kernel) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = MixedCaseHex(size);
  std::string bytes(size, '\0');
  auto* raw = reinterpret_cast<std::uint8_t*>(bytes.data());
  for (auto _ : state) {
    if (kernel != nullptr) {
      kernel->decode(text.data(), size, raw, bufkit::hex_stores::cached);
    } else {
      bufkit::hex_decode(text.data(), size, raw);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The sizes of the one-pass writes: inside the cache, and well past it.
void OnePassSizes(benchmark::internal::Benchmark* b) { b->Arg(64 << 10)->Arg(64 << 20); }

// hex_decode_to_end through the kernel, storing through the cache as Hex_Decode/<kernel>
// does (the pick, with its store rule, for "chosen"), with
// room for the whole result: the work of buffer_write_hex appended into a block's room,
// against Hex_Decode of the same text given its length.
void HexDecodeToEnd(benchmark::State& state, const bufkit::hex_kernel* kernel) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = MixedCaseHex(size);
  std::string bytes(size, '\0');
  auto* raw = reinterpret_cast<std::uint8_t*>(bytes.data());
  for (auto _ : state) {
    if (kernel != nullptr) {
      benchmark::DoNotOptimize(bufkit::hex_decode_to_end_with(*kernel, text.c_str(), size, raw,
                                                              bufkit::hex_stores::cached));
    } else {
      benchmark::DoNotOptimize(bufkit::hex_decode_to_end(text.c_str(), size, raw));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Registered at start-up from the kernel table; kernels this processor cannot run are left
// out with a note.
void RegisterHexKernels() {
  for (const bufkit::hex_kernel& kernel : bufkit::hex_kernel_table()) {
    if (!kernel.runs_here()) {
      std::fprintf(stderr, "Hex kernel %s skipped: this processor lacks %s\n", kernel.name,
                   kernel.needs);
      continue;
    }
    benchmark::RegisterBenchmark((std::string("Hex_Encode/") + kernel.name).c_str(),
                                 HexEncodeKernel, &kernel)->Apply(HexSizes);
    benchmark::RegisterBenchmark((std::string("Hex_Decode/") + kernel.name).c_str(),
                                 HexDecodeKernel, &kernel)->Apply(HexSizes);
  }
  const bufkit::hex_kernel* chosen = nullptr;
  benchmark::RegisterBenchmark("Hex_Encode/chosen", HexEncodeKernel, chosen)->Apply(HexSizes);
  benchmark::RegisterBenchmark("Hex_Decode/chosen", HexDecodeKernel, chosen)->Apply(HexSizes);
  for (const bufkit::hex_kernel& kernel : bufkit::hex_kernel_table()) {
    if (!kernel.runs_here()) continue;
    benchmark::RegisterBenchmark((std::string("Hex_DecodeToEnd/") + kernel.name).c_str(),
                                 HexDecodeToEnd, &kernel)
        ->Apply(OnePassSizes);
    benchmark::RegisterBenchmark((std::string("Hex_Decode/") + kernel.name).c_str(),
                                 HexDecodeKernel, &kernel)
        ->Arg(64 << 20);
  }
  benchmark::RegisterBenchmark("Hex_DecodeToEnd/chosen", HexDecodeToEnd, chosen)
      ->Apply(OnePassSizes);
  benchmark::RegisterBenchmark("Hex_Decode/chosen", HexDecodeKernel, chosen)->Arg(64 << 20);
}

// What buffer_write_hex spends finding the text's end before it decodes.
void Hex_Strlen(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = MixedCaseHex(size);
  for (auto _ : state) benchmark::DoNotOptimize(std::strlen(text.c_str()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(Hex_Strlen)->Apply(HexSizes);

void Hex_PerNibbleEncode(benchmark::State& state) {
  const std::string bytes = RandomBytes(kHexBytes, true);
  for (auto _ : state) {
    char* text = PerNibbleEncode(reinterpret_cast<const unsigned char*>(bytes.data()), kHexBytes);
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHexBytes));
}
BENCHMARK(Hex_PerNibbleEncode)->Unit(benchmark::kMillisecond);

void Hex_WriteHex(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = MixedCaseHex(size);
  const double id = lib.buffer_create();
  lib.buffer_setlength(id, static_cast<double>(size));
  for (auto _ : state) {
    lib.buffer_setpos(id, 0);
    benchmark::DoNotOptimize(lib.buffer_write_hex(id, text.c_str()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(id);
}
BENCHMARK(Hex_WriteHex)->Apply(HexSizes)->Arg(64 << 20);

// buffer_write_hex appended at the end of a content of twice the bytes, whose block has
// room for them: one pass over the text, against Hex_Decode/chosen of the same size.
void Hex_WriteHexAppended(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = MixedCaseHex(size);
  const double id = lib.buffer_create();
  for (auto _ : state) {
    lib.buffer_setlength(id, static_cast<double>(2 * size));  // keeps the block
    lib.buffer_setpos(id, static_cast<double>(2 * size));
    benchmark::DoNotOptimize(lib.buffer_write_hex(id, text.c_str()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(id);
}
BENCHMARK(Hex_WriteHexAppended)->Apply(OnePassSizes);

void Hex_PerNibbleDecode(benchmark::State& state) {
  const std::string text = MixedCaseHex(kHexBytes);
  std::vector<unsigned char> bytes(kHexBytes);
  for (auto _ : state) {
    // The library must find the text's length too.
    const std::size_t n = std::strlen(text.c_str()) / 2;
    PerNibbleDecode(text.c_str(), n, bytes.data());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHexBytes));
}
BENCHMARK(Hex_PerNibbleDecode)->Unit(benchmark::kMillisecond);

// --- Copy ---------------------------------------------------------------------------

void Copy_WriteBuffer(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const double source = FilledBuffer(RandomBytes(size, true));
  const double destination = lib.buffer_create();
  lib.buffer_setlength(destination, static_cast<double>(size));
  for (auto _ : state) {
    lib.buffer_setpos(destination, 0);
    lib.buffer_write_buffer(destination, source);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(source);
  lib.buffer_destroy(destination);
}
BENCHMARK(Copy_WriteBuffer)->Arg(1 << 20)->Arg(64 << 20);

void Copy_WriteData(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = RandomBytes(size, false);
  const double destination = lib.buffer_create();
  lib.buffer_setlength(destination, static_cast<double>(size));
  for (auto _ : state) {
    lib.buffer_setpos(destination, 0);
    lib.buffer_write_data(destination, text.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(destination);
}
BENCHMARK(Copy_WriteData)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20);

// buffer_write_data appended at the end of a content of twice the bytes, whose block has
// room for them: one pass over the text, against Copy_Memcpy of the same size.
void Copy_WriteDataAppended(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = RandomBytes(size, false);
  const double destination = lib.buffer_create();
  for (auto _ : state) {
    lib.buffer_setlength(destination, static_cast<double>(2 * size));  // keeps the block
    lib.buffer_setpos(destination, static_cast<double>(2 * size));
    lib.buffer_write_data(destination, text.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(destination);
}
BENCHMARK(Copy_WriteDataAppended)->Apply(OnePassSizes);

void Copy_Memcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = RandomBytes(size, true);
  std::vector<char> destination(size);
  for (auto _ : state) {
    std::memcpy(destination.data(), bytes.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(Copy_Memcpy)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20);

void Copy_StrlenMemcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = RandomBytes(size, false);
  std::vector<char> destination(size);
  for (auto _ : state) {
    std::memcpy(destination.data(), text.c_str(), std::strlen(text.c_str()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(Copy_StrlenMemcpy)->Arg(1 << 20)->Arg(64 << 20);

// A copy that finds the terminator as it copies, in one pass over the text: the C library's
// stpcpy, the one-pass reference for buffer_write_data (memcpy is given the length).
void Copy_Stpcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = RandomBytes(size, false);
  std::vector<char> destination(size + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(stpcpy(destination.data(), text.c_str()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(Copy_Stpcpy)->Apply(OnePassSizes);

// The copy kernels, called directly on the same text into the same place as Copy_Stpcpy,
// with room for the whole text: the work of buffer_write_data appended into a block's room.
void CopyToEnd(benchmark::State& state, const bufkit::text_copy_kernel* kernel) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = RandomBytes(size, false);
  std::vector<char> destination(size + 1);
  auto* raw = reinterpret_cast<std::uint8_t*>(destination.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel->copy_to_end(text.c_str(), size, raw, false));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Registered at start-up from the kernel table; kernels this processor cannot run are left
// out with a note.
void RegisterCopyKernels() {
  for (const bufkit::text_copy_kernel& kernel : bufkit::text_copy_kernel_table()) {
    if (!kernel.runs_here()) {
      std::fprintf(stderr, "Copy kernel %s skipped: this processor lacks %s\n", kernel.name,
                   kernel.needs);
      continue;
    }
    benchmark::RegisterBenchmark((std::string("Copy_ToEnd/") + kernel.name).c_str(), CopyToEnd,
                                 &kernel)
        ->Apply(OnePassSizes);
  }
}

// --- File ---------------------------------------------------------------------------
// Loads against fread of the same file. Saves of 4 KiB, 1 MiB and 256 MiB against the same
// safe sequence written by hand (the target opened and locked, checked in its held folder,
// a temporary file made beside it with the target's owner and bits, written, flushed and
// renamed over it; and that with the directory sync and the removal of a leftover backup
// the library adds), which shows what the library itself adds, and against a plain fopen,
// fwrite, fclose, which shows what the safety costs. Timed by the clock on the wall: a
// flush to the device waits without the processor.

const std::size_t kFileBytes = 256 * kMiB;

// The files FileOf made, removed when the run ends.
std::vector<std::string> made_files;

// A file of `size` random bytes, made once per size.
std::string FileOf(std::size_t size) {
  const std::string path = TempPath(("load-" + std::to_string(size)).c_str());
  if (std::find(made_files.begin(), made_files.end(), path) == made_files.end()) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::string bytes = RandomBytes(size, true);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    made_files.push_back(path);
  }
  return path;
}

void FileSizes(benchmark::internal::Benchmark* b) {
  b->Arg(4 << 10)->Arg(1 << 20)->Arg(256 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Loads also at 16, 24 and 31 MiB, whose 32 MiB blocks are just above the size the C
// library stops taking fresh from the system once such a block has been released, and at
// 32 and 48 MiB, whose blocks every side takes fresh.
void LoadSizes(benchmark::internal::Benchmark* b) {
  FileSizes(b);
  for (const std::int64_t mib : {16, 24, 31, 32, 48}) b->Arg(mib << 20);
}

// Page faults of this process so far: a block taken fresh from the system faults in each of
// its pages once as it is first written.
long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void CountFaultsPerLoad(benchmark::State& state, long faults_before) {
  state.counters["faults_per_load"] = benchmark::Counter(
      static_cast<double>(PageFaults() - faults_before), benchmark::Counter::kAvgIterations);
}

// One buffer loaded again and again, as a host reloads a file it watches.
void File_ReadFromFile(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string path = FileOf(size);
  const double id = lib.buffer_create();
  lib.buffer_readfromfile(id, path.c_str());  // warm: the buffer held the file already
  const long faults = PageFaults();
  for (auto _ : state) {
    if (lib.buffer_readfromfile(id, path.c_str()) != 1) state.SkipWithError("load failed");
  }
  CountFaultsPerLoad(state, faults);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(id);
}
BENCHMARK(File_ReadFromFile)->Apply(LoadSizes);

// The plain way: fopen, a block of the claimed size from malloc, fread, free.
bool Fread(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const auto claimed = static_cast<std::size_t>(std::ftell(f));
  std::fseek(f, 0, SEEK_SET);
  void* block = std::malloc(claimed + 1);
  const bool read = std::fread(block, 1, claimed, f) == claimed;
  std::fclose(f);
  benchmark::DoNotOptimize(block);
  std::free(block);
  return read;
}

void File_Fread(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string path = FileOf(size);
  Fread(path);  // warm, as the load
  const long faults = PageFaults();
  for (auto _ : state) {
    if (!Fread(path)) state.SkipWithError("read failed");
  }
  CountFaultsPerLoad(state, faults);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(File_Fread)->Apply(LoadSizes);

void File_WriteToFile(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const double id = FilledBuffer(RandomBytes(size, true));
  const std::string path = TempPath("written");
  for (auto _ : state) {
    if (lib.buffer_writetofile(id, path.c_str()) != 1) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(id);
  std::remove(path.c_str());
}
BENCHMARK(File_WriteToFile)->Apply(FileSizes);

bool CopyAll(int from, int to) {
  for (;;) {
    const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
    if (copied == 0) return true;
    if (copied < 0) return false;
  }
}

bool WriteAll(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The target held open under its lock, as a save holds it: its folder opened, the name
// there checked to be the opened file (itself, not a link), the lock taken and the name
// checked again. Closes all and answers false when any of it fails.
struct HeldTarget {
  int file = -1, folder = -1;
  struct stat info {};
  bool Open(const std::string& directory, const char* name) {
    file = open((directory + name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat here {};
    const auto names_it = [&] {
      return fstat(file, &info) == 0 && fstatat(folder, name, &here, AT_SYMLINK_NOFOLLOW) == 0 &&
             here.st_dev == info.st_dev && here.st_ino == info.st_ino;
    };
    if (file >= 0 && folder >= 0 && names_it() && flock(file, LOCK_EX | LOCK_NB) == 0 &&
        names_it()) {
      return true;
    }
    Close();
    return false;
  }
  void Close() {
    if (file >= 0) close(file);
    if (folder >= 0) close(folder);
    file = folder = -1;
  }
};

// One safe replace of the file `path` with `bytes`, written by hand. With sync_directory it
// also syncs the directory after the rename, as the library does, so that the rename itself
// survives a crash, and removes the target's backup left by a killed save (here none), as
// every good save of the library does.
bool HandReplaceOnce(const std::string& path, const std::string& bytes, bool sync_directory) {
  const std::string directory = path.substr(0, path.rfind('/') + 1);
  const char* name = path.c_str() + directory.size();
  const std::string temporary = "." + std::string(name) + ".tmp";
  const std::string backup = "." + std::string(name) + ".bak";
  HeldTarget target;
  if (!target.Open(directory, name)) return false;
  const int f = openat(target.folder, temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fchown(f, target.info.st_uid, target.info.st_gid) == 0;
  ok = fchmod(f, target.info.st_mode & 07777) == 0 && ok;
  ok = WriteAll(f, bytes) && ok;
  ok = fsync(f) == 0 && ok;
  ok = close(f) == 0 && ok;
  ok = renameat(target.folder, temporary.c_str(), target.folder, name) == 0 && ok;
  if (sync_directory) {
    ok = fsync(target.folder) == 0 && ok;
    ok = unlinkat(target.folder, backup.c_str(), 0) != 0 && ok;  // none there
  }
  target.Close();
  return ok;
}

// An existing file, replaced again and again.
void HandReplace(benchmark::State& state, bool sync_directory) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = RandomBytes(size, true);
  const std::string path = TempPath("written");
  std::FILE* first = std::fopen(path.c_str(), "wb");
  if (first == nullptr || std::fclose(first) != 0) state.SkipWithError("no file");
  for (auto _ : state) {
    if (!HandReplaceOnce(path, bytes, sync_directory)) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  std::remove(path.c_str());
}
void File_HandReplace(benchmark::State& state) { HandReplace(state, false); }
BENCHMARK(File_HandReplace)->Apply(FileSizes);
void File_HandReplaceSyncDir(benchmark::State& state) { HandReplace(state, true); }
BENCHMARK(File_HandReplaceSyncDir)->Apply(FileSizes);

void File_Fwrite(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = RandomBytes(size, true);
  const std::string path = TempPath("written");
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("");
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  std::remove(path.c_str());
}
BENCHMARK(File_Fwrite)->Apply(FileSizes);

// A file of `size` bytes with a second hard link, which makes the library rewrite it in
// place: its backup copy, the write over it, the cut, the flushes and the removal of the
// copy. The hand-written twin takes the same steps with the same calls.
std::string LinkedFile(std::size_t size, const char* name = "in-place") {
  const std::string path = TempPath(name), link = path + "-link";
  std::remove(path.c_str());
  std::remove(link.c_str());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const std::string bytes = RandomBytes(size, true);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (::link(path.c_str(), link.c_str()) != 0) return "";
  return path;
}

void RemoveLinkedFile(const std::string& path) {
  std::remove(path.c_str());
  std::remove((path + "-link").c_str());
}

void File_WriteToFileInPlace(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const double id = FilledBuffer(RandomBytes(size, true));
  const std::string path = LinkedFile(size);
  if (path.empty()) state.SkipWithError("no hard links here");
  for (auto _ : state) {
    if (lib.buffer_writetofile(id, path.c_str()) != 1) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(id);
  RemoveLinkedFile(path);
}
BENCHMARK(File_WriteToFileInPlace)->Apply(FileSizes);

// Copy, write, truncate, fsync, remove: the target held under its lock, the backup made
// exclusively beside it under a name that says it is unfinished, given the target's owner
// and bits, the old content read through the open file's own link in /proc and copied in
// the kernel, flushed, renamed to the backup's name and flushed in its folder; the new
// content written over the file from its start, the file cut and flushed, the backup
// removed and the folder flushed, and the check for a leftover backup.
bool HandInPlaceOnce(const std::string& path, const std::string& bytes) {
  const std::string directory = path.substr(0, path.rfind('/') + 1);
  const char* name = path.c_str() + directory.size();
  const std::string partial = "." + std::string(name) + ".tmp";
  const std::string backup = "." + std::string(name) + ".bak";
  HeldTarget target;
  if (!target.Open(directory, name)) return false;
  const std::string own_link = "/proc/self/fd/" + std::to_string(target.file);
  const int reader = open(own_link.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const int copy = openat(target.folder, partial.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fchown(copy, target.info.st_uid, target.info.st_gid) == 0;
  ok = fchmod(copy, target.info.st_mode & 0666) == 0 && ok;
  ok = ok && CopyAll(reader, copy) && fsync(copy) == 0;
  ok = ok && renameat(target.folder, partial.c_str(), target.folder, backup.c_str()) == 0;
  ok = ok && fsync(target.folder) == 0;
  ok = ok && lseek(target.file, 0, SEEK_SET) == 0 && WriteAll(target.file, bytes);
  ok = ok && ftruncate(target.file, static_cast<off_t>(bytes.size())) == 0 &&
       fsync(target.file) == 0;
  close(reader);
  close(copy);
  ok = unlinkat(target.folder, backup.c_str(), 0) == 0 && fsync(target.folder) == 0 && ok;
  ok = unlinkat(target.folder, backup.c_str(), 0) != 0 && ok;  // the leftover check: none
  target.Close();
  return ok;
}

void File_HandInPlace(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = RandomBytes(size, true);
  const std::string path = LinkedFile(size);
  if (path.empty()) state.SkipWithError("no hard links here");
  for (auto _ : state) {
    if (!HandInPlaceOnce(path, bytes)) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  RemoveLinkedFile(path);
}
BENCHMARK(File_HandInPlace)->Apply(FileSizes);

// Each iteration saves once through the library and once by hand with the same steps, in
// turn first (TimedInTurn), each into its own file: saves of separate runs drift by more
// than the difference measured (other work on a shared disk). The times are in
// milliseconds.
void PairedSaves(benchmark::State& state, bool in_place) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = RandomBytes(size, true);
  const double id = FilledBuffer(bytes);
  const std::string mine = in_place ? LinkedFile(size, "paired-bufkit") : TempPath("paired-bufkit");
  const std::string theirs = in_place ? LinkedFile(size, "paired-hand") : TempPath("paired-hand");
  if (mine.empty() || theirs.empty()) state.SkipWithError("no hard links here");
  for (const std::string& path : {mine, theirs}) {
    if (in_place) continue;
    std::FILE* f = std::fopen(path.c_str(), "wb");  // each save replaces an existing file
    if (f == nullptr || std::fclose(f) != 0) state.SkipWithError("no file");
  }
  const auto library_save = [&] {
    const auto start = std::chrono::steady_clock::now();
    if (lib.buffer_writetofile(id, mine.c_str()) != 1) state.SkipWithError("save failed");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  const auto hand_save = [&] {
    const auto start = std::chrono::steady_clock::now();
    if (!(in_place ? HandInPlaceOnce(theirs, bytes) : HandReplaceOnce(theirs, bytes, true))) {
      state.SkipWithError("failed");
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  TimedInTurn(state, library_save, hand_save, "ms", 1e-3);
  lib.buffer_destroy(id);
  if (in_place) {
    RemoveLinkedFile(mine);
    RemoveLinkedFile(theirs);
  } else {
    std::remove(mine.c_str());
    std::remove(theirs.c_str());
  }
}
void PairedSaveSizes(benchmark::internal::Benchmark* b) {
  b->Arg(4 << 10)->Arg(1 << 20)->Arg(256 << 20)->Unit(benchmark::kMillisecond)->UseManualTime();
}
void File_PairedReplace(benchmark::State& state) { PairedSaves(state, false); }
BENCHMARK(File_PairedReplace)->Apply(PairedSaveSizes);
void File_PairedInPlace(benchmark::State& state) { PairedSaves(state, true); }
BENCHMARK(File_PairedInPlace)->Apply(PairedSaveSizes);

// --- Md5 ----------------------------------------------------------------------------

const std::size_t kDigestBytes = 256 * kMiB;

// The sizes of the digest chart: one block to 256 MiB, by fours.
void Md5Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size = 64; size <= std::int64_t{256} << 20; size *= 4) b->Arg(size);
}

// A whole digest each iteration: begin, feed the buffer, end, fetch the text.
void Md5_ReadBuffer(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const double id = FilledBuffer(RandomBytes(size, true));
  for (auto _ : state) {
    lib.md5_begin();
    lib.md5_readbuffer(id);
    lib.md5_end();
    benchmark::DoNotOptimize(lib.md5_result());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  lib.buffer_destroy(id);
}
BENCHMARK(Md5_ReadBuffer)->Apply(Md5Sizes);

// OpenSSL at its cheapest: one context, made once and initialised for each digest.
void Md5_OpenSslEvp(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = RandomBytes(size, true);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digest_size = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    EVP_DigestUpdate(context, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(context, digest, &digest_size);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(Md5_OpenSslEvp)->Apply(Md5Sizes);

void Md5_ReadFile(benchmark::State& state) {
  const std::string path = FileOf(kFileBytes);
  for (auto _ : state) {
    lib.md5_begin();
    lib.md5_readfile(path.c_str());
    lib.md5_end();
    benchmark::DoNotOptimize(lib.md5_result());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(Md5_ReadFile)->Unit(benchmark::kMillisecond);

constexpr int kStringFeeds = 1000000;

void Md5_ReadString16(benchmark::State& state) {
  const std::string text = RandomBytes(16, false);
  for (auto _ : state) {
    lib.md5_begin();
    for (int i = 0; i < kStringFeeds; ++i) lib.md5_readstring(text.c_str());
    lib.md5_end();
  }
  state.SetItemsProcessed(state.iterations() * kStringFeeds);
}
BENCHMARK(Md5_ReadString16)->Unit(benchmark::kMillisecond);

void Md5_OpenSslUpdate16(benchmark::State& state) {
  const std::string text = RandomBytes(16, false);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  for (auto _ : state) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    for (int i = 0; i < kStringFeeds; ++i) EVP_DigestUpdate(context, text.data(), 16);
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
  }
  state.SetItemsProcessed(state.iterations() * kStringFeeds);
}
BENCHMARK(Md5_OpenSslUpdate16)->Unit(benchmark::kMillisecond);

// Each MD5 kernel compressing the blocks directly, from the kernel table: the digests
// above run the one the library picked.
void Md5Kernel(benchmark::State& state, const bufkit::md5_kernel* kernel) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = RandomBytes(size, true);
  const auto* blocks = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (auto _ : state) {
    std::uint32_t chaining[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    kernel->blocks(chaining, blocks, size / 64);
    benchmark::DoNotOptimize(chaining);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void RegisterMd5Kernels() {
  for (const bufkit::md5_kernel& kernel : bufkit::md5_kernel_table()) {
    if (!kernel.runs_here()) {
      std::fprintf(stderr, "MD5 kernel %s skipped: this processor lacks its instructions\n",
                   kernel.name);
      continue;
    }
    benchmark::RegisterBenchmark((std::string("Md5_Kernel/") + kernel.name).c_str(), Md5Kernel,
                                 &kernel)
        ->Arg(64 << 10)
        ->Arg(std::int64_t{256} << 20);
  }
}

// --- Stress ---------------------------------------------------------------------------

double ResidentKiB() {
  long pages_total = 0, pages_resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(pages_resident) * 4.0;
}

void Stress_ChurnAllSlots(benchmark::State& state) {
  constexpr int kOperations = 1000000;
  std::mt19937 random(7);
  double early_ns = 0, late_ns = 0, resident_before = 0, resident_after = 0;
  for (auto _ : state) {
    for (int id = 1; id <= 100; ++id) lib.buffer_create();
    resident_before = ResidentKiB();
    const auto started = std::chrono::steady_clock::now();
    auto tenth_started = started;
    for (int i = 0; i < kOperations; ++i) {
      const double id = 1 + random() % 100;
      switch (random() % 10) {
        case 0:
          lib.buffer_write_int32(id, i);
          break;
        case 1:
          lib.buffer_write_string(id, "some text to keep");
          break;
        case 2:
          lib.buffer_write_float64(id, i * 0.5);
          break;
        case 3:
          lib.buffer_setpos(id, 0);
          lib.buffer_read_int32(id);
          break;
        case 4:
          lib.buffer_read_hex(id, 8);
          break;
        case 5:
          lib.buffer_setlength(id, random() % 5000);
          break;
        case 6:
          lib.buffer_write_buffer(id, 1 + random() % 100);
          break;
        case 7:
          lib.buffer_clearerror(id);
          break;
        case 8:
          if (random() % 50 == 0) lib.buffer_clear(id);
          break;
        default:
          lib.buffer_destroy(id);
          lib.buffer_create();
          break;
      }
      if (i == kOperations / 10 - 1 || i == kOperations - 1) {
        const auto now = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(now - tenth_started).count() /
                          (kOperations / 10.0);
        (i < kOperations / 2 ? early_ns : late_ns) = ns;
      }
      if (i == kOperations - kOperations / 10 - 1) tenth_started = std::chrono::steady_clock::now();
      // Buffers that grow past a few MiB are cut back, as a script's would be.
      if (lib.buffer_getlength(id) > 4e6) lib.buffer_setlength(id, 0);
    }
    for (int id = 1; id <= 100; ++id) lib.buffer_destroy(id);
    resident_after = ResidentKiB();
  }
  state.counters["ns_per_op_first_tenth"] = early_ns;
  state.counters["ns_per_op_last_tenth"] = late_ns;
  state.counters["resident_KiB_before"] = resident_before;
  state.counters["resident_KiB_after"] = resident_after;
}
BENCHMARK(Stress_ChurnAllSlots)->Unit(benchmark::kMillisecond)->Iterations(3);

void Stress_GrowAndShrink(benchmark::State& state) {
  const double resident_before = ResidentKiB();
  double resident_peak = 0;
  const double id = lib.buffer_create();
  for (auto _ : state) {
    for (double size = 1 << 20; size <= 512.0 * kMiB; size *= 2) {
      lib.buffer_setlength(id, size);
      lib.buffer_setpos(id, size);
      lib.buffer_write_int64(id, -1);  // touch the end
      resident_peak = std::max(resident_peak, ResidentKiB());
    }
    lib.buffer_setlength(id, 10);
    lib.buffer_clear(id);
  }
  lib.buffer_destroy(id);
  state.counters["resident_KiB_before"] = resident_before;
  state.counters["resident_KiB_peak"] = resident_peak;
  state.counters["resident_KiB_after"] = ResidentKiB();
}
BENCHMARK(Stress_GrowAndShrink)->Unit(benchmark::kMillisecond)->Iterations(3);

void Stress_Md5FourGibibytes(benchmark::State& state) {
  const double id = FilledBuffer(RandomBytes(kDigestBytes, true));
  const double resident_before = ResidentKiB();
  for (auto _ : state) {
    lib.md5_begin();
    for (int i = 0; i < 16; ++i) lib.md5_readbuffer(id);
    lib.md5_end();
    benchmark::DoNotOptimize(lib.md5_result());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 16 * kDigestBytes));
  state.counters["resident_KiB_before"] = resident_before;
  state.counters["resident_KiB_after"] = ResidentKiB();
  lib.buffer_destroy(id);
}
BENCHMARK(Stress_Md5FourGibibytes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("BUFKIT_LIBRARY");
  const std::string problem =
      bufkit_loader::load(path != nullptr ? path : BUFKIT_BENCH_LIBRARY, lib);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  LoadReference();
  RegisterTypedCalls();
  RegisterAppends();
  RegisterHexKernels();
  RegisterMd5Kernels();
  RegisterCopyKernels();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& made : made_files) std::remove(made.c_str());
  bufkit_loader::close_library(lib);
  dlclose(ref.handle);
  return 0;
}
