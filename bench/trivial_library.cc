// A library with one export that does almost nothing, to measure the cost of the call alone.
extern "C" __attribute__((visibility("default"))) double trivial_export(double id, double value) {
  return id + value;
}
