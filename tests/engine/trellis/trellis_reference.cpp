/*
 * Models a coder that turns each target value into one bit, where every bit moves a 0 to 127
 * counter two levels up or down, and finds by plain, slow means what a bit search should be
 * measured against. The bits, levels and errors all come from walking the same step rule from a
 * start level. Greedy choices compare the target with a straight line, while errors are measured
 * on the curved value of the level reached.
 */
#include "tests/engine/trellis/trellis_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A step that would leave the range is dropped, not clamped, so the level keeps its parity: from
// 64 it stays within 0 to 126, from 127 within 1 to 127.
int32_t step_level(int32_t level, int32_t bit) {
  if (bit) return level < 126 ? level + 2 : level;
  return level > 1 ? level - 2 : level;
}

// How far past one step (two levels) from the end asked for a path ending at
// level is.
int32_t end_distance(int32_t level, int32_t end_level) {
  // A negative end level asks for no end, so every path ties at distance 0.
  if (end_level < 0) return 0;
  return std::max(0, std::abs(level - std::min(end_level, 127)) - 2);
}

int64_t line_value(int32_t level) { return int64_t{level - 64} * (int64_t{1} << 17); }

int32_t greedy_bit(int32_t level, int32_t target) { return target >= line_value(level) ? 1 : 0; }

// True when a is to be kept over b, their errors being equal: at the first bit
// where they differ, a takes the greedy bit from the level both have there.
bool first_difference_prefers(const std::vector<int32_t>& targets, uint32_t a, uint32_t b, int32_t start_level) {
  int32_t level = start_level;
  for (size_t i = 0; i < targets.size(); ++i) {
    const int32_t bit_a = (a >> i) & 1;
    const int32_t bit_b = (b >> i) & 1;
    // All earlier bits agree, so one level serves both sequences here.
    if (bit_a != bit_b) return bit_a == greedy_bit(level, targets[i]);
    level = step_level(level, bit_a);
  }
  return true;  // the same sequence
}

}  // namespace

int64_t heard_value(int32_t level) {
  // The curve's formula at index 2 level, in doubles: (a - 128) 1814.875 2^24 / (50 a + 22638).
  auto curve = [](int32_t index) {
    const double a = index < 254 ? index : 254;
    return std::trunc((a - 128) * 30448549888.0 / (50 * a + 22638));
  };
  // Indices 126 and 130 are levels 63 and 65, two levels apart. Dividing by this slope gives the
  // curve the line's 2^17 per level around the centre.
  const double per_level = (curve(130) - curve(126)) / 2;
  return 512 * std::llround(curve(2 * level) / per_level * (1 << 17) / 512);
}

std::vector<uint8_t> greedy_bits(const std::vector<int32_t>& targets, int32_t start_level) {
  std::vector<uint8_t> bits;
  int32_t level = start_level;
  for (int32_t v : targets) {
    const int32_t bit = greedy_bit(level, v);
    bits.push_back(static_cast<uint8_t>(bit));
    level = step_level(level, bit);
  }
  return bits;
}

// Entry i is the level after bit i; the start level itself is not in the result.
std::vector<int32_t> levels_of(const std::vector<uint8_t>& bits, int32_t start_level) {
  std::vector<int32_t> levels;
  int32_t level = start_level;
  for (uint8_t bit : bits) {
    level = step_level(level, bit);
    levels.push_back(level);
  }
  return levels;
}

// Needs at least as many bits as targets. The integer sum is exact but wraps on very long inputs,
// which the double version does not.
uint64_t squared_error(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits, int32_t start_level) {
  uint64_t sum = 0;
  const std::vector<int32_t> levels = levels_of(bits, start_level);
  for (size_t i = 0; i < targets.size(); ++i) {
    const int64_t d = heard_value(levels[i]) - targets[i];
    sum += static_cast<uint64_t>(d * d);
  }
  return sum;
}

double squared_error_double(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits,
                            int32_t start_level) {
  double sum = 0;
  const std::vector<int32_t> levels = levels_of(bits, start_level);
  for (size_t i = 0; i < targets.size(); ++i) {
    const double d = static_cast<double>(heard_value(levels[i]) - targets[i]);
    sum += d * d;
  }
  return sum;
}

std::vector<uint8_t> exhaustive_bits(const std::vector<int32_t>& targets, int32_t start_level, int32_t end_level) {
  const size_t n = targets.size();
  if (n > 20) std::abort();
  uint32_t best = 0;
  uint64_t best_error = 0;
  int32_t best_distance = 0;
  int32_t best_end = 0;
  // Bit i of the pattern is the i-th bit played, lowest first.
  for (uint32_t pattern = 0; pattern < (1u << n); ++pattern) {
    uint64_t error = 0;
    int32_t level = start_level;
    for (size_t i = 0; i < n; ++i) {
      level = step_level(level, (pattern >> i) & 1);
      const int64_t d = heard_value(level) - targets[i];
      error += static_cast<uint64_t>(d * d);
    }
    const int32_t distance = end_distance(level, end_level);
    // Distance outranks error: a path ending nearer wins however large its error.
    bool better = pattern == 0 || distance < best_distance || (distance == best_distance && error < best_error);
    if (pattern != 0 && distance == best_distance && error == best_error) {
      if (end_level >= 0 && level != best_end) {
        // With end level 64, ends at 62 and 66 are both at distance 0, so on equal errors 62 wins.
        better = level < best_end;  // two ends as near and as good: the lower
      } else {
        better = !first_difference_prefers(targets, best, pattern, start_level);
      }
    }
    if (better) {
      best = pattern;
      best_error = error;
      best_distance = distance;
      best_end = level;
    }
  }
  std::vector<uint8_t> bits(n);
  for (size_t i = 0; i < n; ++i) bits[i] = static_cast<uint8_t>((best >> i) & 1);
  return bits;
}
