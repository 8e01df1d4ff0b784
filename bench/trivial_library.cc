// The other library the benchmarks measure bufkit against, loaded and called the same way:
// the least a library of the same shape can do. An export that does almost nothing gives
// the cost of the call alone. Positioned reads and writes over a table of 100 byte arrays
// check the id and the bounds and move the bytes; the value is cast straight to its type,
// so its caller must pass values in range (the benchmarks do). A growable array's push
// checks the id, doubles the block when full and stores the byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Each export starts at a cache line, as bufkit's typed exports do.
#define REFERENCE_EXPORT extern "C" __attribute__((visibility("default"), aligned(64)))

REFERENCE_EXPORT double trivial_export(double id, double value) { return id + value; }

namespace {

struct array {
  unsigned char* data;
  std::uint32_t length;  // bytes in use
  std::uint32_t capacity;
  std::uint32_t position;
};

array arrays[100];

// The array that `id` names, or null.
array* find(double id) {
  if (!(id >= 1.0 && id < 101.0)) return nullptr;
  return &arrays[static_cast<int>(id) - 1];
}

template <typename T, typename Cast>
double write_at(double id, double value, Cast cast) {
  array* a = find(id);
  if (a == nullptr) return -1;
  if (a->length - a->position < sizeof(T)) return 0;
  const T v = cast(value);
  std::memcpy(a->data + a->position, &v, sizeof v);
  a->position += sizeof(T);
  return 1;
}

template <typename T>
double read_at(double id) {
  array* a = find(id);
  if (a == nullptr) return -1;
  if (a->length - a->position < sizeof(T)) return 0;
  T v;
  std::memcpy(&v, a->data + a->position, sizeof v);
  a->position += sizeof(T);
  return static_cast<double>(v);
}

__attribute__((noinline)) bool grow(array& a) {
  const std::uint32_t capacity = a.capacity != 0 ? 2 * a.capacity : 64;
  void* block = std::realloc(a.data, capacity);
  if (block == nullptr) return false;
  a.data = static_cast<unsigned char*>(block);
  a.capacity = capacity;
  return true;
}

}  // namespace

// Gives array `id` `length` zero bytes, position 0.
REFERENCE_EXPORT double reference_open(double id, double length) {
  array* a = find(id);
  if (a == nullptr) return -1;
  std::free(a->data);
  const auto n = static_cast<std::uint32_t>(length);
  a->data = static_cast<unsigned char*>(std::calloc(n != 0 ? n : 1, 1));
  *a = {a->data, n, n, 0};
  return 1;
}

REFERENCE_EXPORT double reference_close(double id) {
  array* a = find(id);
  if (a == nullptr) return -1;
  std::free(a->data);
  *a = {};
  return 1;
}

REFERENCE_EXPORT double reference_setpos(double id, double pos) {
  array* a = find(id);
  if (a == nullptr) return -1;
  const auto p = static_cast<std::uint32_t>(pos);
  a->position = p < a->length ? p : a->length;
  return 1;
}

REFERENCE_EXPORT double reference_push(double id, double value) {
  array* a = find(id);
  if (a == nullptr) return -1;
  if (a->length == a->capacity && !grow(*a)) return 0;
  a->data[a->length++] = static_cast<unsigned char>(static_cast<int>(value));
  return 1;
}

#define REFERENCE_INTEGER(name, type)                                                              \
  REFERENCE_EXPORT double reference_write_##name(double id, double value) {                        \
    return write_at<type>(id, value, [](double v) { return static_cast<type>(std::int64_t(v)); }); \
  }                                                                                                \
  REFERENCE_EXPORT double reference_read_##name(double id) { return read_at<type>(id); }

REFERENCE_INTEGER(int8, std::int8_t)
REFERENCE_INTEGER(uint8, std::uint8_t)
REFERENCE_INTEGER(int16, std::int16_t)
REFERENCE_INTEGER(uint16, std::uint16_t)
REFERENCE_INTEGER(int32, std::int32_t)
REFERENCE_INTEGER(uint32, std::uint32_t)
REFERENCE_INTEGER(int64, std::int64_t)
REFERENCE_INTEGER(uint64, std::uint64_t)

REFERENCE_EXPORT double reference_write_float32(double id, double value) {
  return write_at<float>(id, value, [](double v) { return static_cast<float>(v); });
}
REFERENCE_EXPORT double reference_read_float32(double id) { return read_at<float>(id); }
REFERENCE_EXPORT double reference_write_float64(double id, double value) {
  return write_at<double>(id, value, [](double v) { return v; });
}
REFERENCE_EXPORT double reference_read_float64(double id) { return read_at<double>(id); }
