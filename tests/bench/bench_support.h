#pragma once
// What the benchmarks share: a clock, the median of repeated runs, and a file's
// name without its folders for the rows they print.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

inline double now_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The middle run: a noisy machine slows some runs down, none speeds them up.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}
