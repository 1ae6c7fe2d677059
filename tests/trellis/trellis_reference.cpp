/*
 * Computes reference bit sequences and their errors for a counter that moves one step per bit.
 * Each walk starts at level 64 and goes through step_level, and value_of puts levels on the scale
 * of the targets. greedy_bits decides one bit at a time, while exhaustive_bits scores whole
 * patterns and settles ties by the greedy rule. The error functions replay given bits through
 * levels_of. Nothing is kept between calls.
 */
#include "tests/trellis/trellis_reference.h"

#include <cstdlib>

namespace {

// From 64 the level stays even and within 0 to 126. At either end a bit that would leave the range
// is used up without moving: 124 goes to 126, and 126 stays.
int32_t step_level(int32_t level, int32_t bit) {
  if (bit) return level < 126 ? level + 2 : level;
  return level > 1 ? level - 2 : level;
}

// Level 64 is zero and each level is worth 131072, so one step up, to 66, gives 262144.
int64_t value_of(int32_t level) { return int64_t{level - 64} * (int64_t{1} << 17); }

// A tie goes to 1: at level 64 a target of 0 equals the current value and yields 1.
int32_t greedy_bit(int32_t level, int32_t target) { return target >= value_of(level) ? 1 : 0; }

// True when a is to be kept over b, their errors being equal: at the first bit
// where they differ, a takes the greedy bit from the level both have there.
bool first_difference_prefers(const std::vector<int32_t>& targets, uint32_t a, uint32_t b) {
  int32_t level = 64;
  for (size_t i = 0; i < targets.size(); ++i) {
    const int32_t bit_a = (a >> i) & 1;
    const int32_t bit_b = (b >> i) & 1;
    if (bit_a != bit_b) return bit_a == greedy_bit(level, targets[i]);
    // Up to the first difference both sequences have the same bits, so one level serves for both.
    level = step_level(level, bit_a);
  }
  return true;  // the same sequence
}

}  // namespace

std::vector<uint8_t> greedy_bits(const std::vector<int32_t>& targets) {
  std::vector<uint8_t> bits;
  int32_t level = 64;
  for (int32_t v : targets) {
    const int32_t bit = greedy_bit(level, v);
    bits.push_back(static_cast<uint8_t>(bit));
    level = step_level(level, bit);
  }
  return bits;
}

// Entry i is the level after bit i; the starting 64 itself is not in the result.
std::vector<int32_t> levels_of(const std::vector<uint8_t>& bits) {
  std::vector<int32_t> levels;
  int32_t level = 64;
  for (uint8_t bit : bits) {
    level = step_level(level, bit);
    levels.push_back(level);
  }
  return levels;
}

uint64_t squared_error(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits) {
  uint64_t sum = 0;
  const std::vector<int32_t> levels = levels_of(bits);
  for (size_t i = 0; i < targets.size(); ++i) {
    const int64_t d = value_of(levels[i]) - targets[i];
    sum += static_cast<uint64_t>(d * d);
  }
  return sum;
}

double squared_error_double(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits) {
  double sum = 0;
  const std::vector<int32_t> levels = levels_of(bits);
  for (size_t i = 0; i < targets.size(); ++i) {
    // The difference is taken in 64-bit integers and is exact; rounding can enter only in the
    // square and the sum.
    const double d = static_cast<double>(value_of(levels[i]) - targets[i]);
    sum += d * d;
  }
  return sum;
}

std::vector<uint8_t> exhaustive_bits(const std::vector<int32_t>& targets) {
  const size_t n = targets.size();
  // The search does 2^n walks of n steps, at most 1048576 walks at this limit.
  if (n > 20) std::abort();
  uint32_t best = 0;
  uint64_t best_error = 0;
  for (uint32_t pattern = 0; pattern < (1u << n); ++pattern) {
    uint64_t error = 0;
    int32_t level = 64;
    for (size_t i = 0; i < n; ++i) {
      // Bit i of the pattern is step i, lowest bit first, as in first_difference_prefers.
      level = step_level(level, (pattern >> i) & 1);
      const int64_t d = value_of(level) - targets[i];
      error += static_cast<uint64_t>(d * d);
    }
    // Pattern 0 sets the first best_error. On a tie the newcomer wins unless the current best is
    // preferred: for the single target 0, levels 62 and 66 both give an error of 2^36, and the
    // greedy bit 1 makes pattern 1 replace pattern 0.
    if (pattern == 0 || error < best_error ||
        (error == best_error && !first_difference_prefers(targets, best, pattern))) {
      best = pattern;
      best_error = error;
    }
  }
  std::vector<uint8_t> bits(n);
  for (size_t i = 0; i < n; ++i) bits[i] = static_cast<uint8_t>((best >> i) & 1);
  return bits;
}
