// The tail of a looping stream: for every start level, every level the source's
// bits can leave the counter at and every count of them modulo 128 (the length
// grows in steps of 128 bits), the shortest 16n + 1 length whose tail ends on the
// start level, found by a search over the reachable levels, against the length
// and the tail the module makes.
#include "export/loop_tail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <vector>

#include "engine/encoder.h"

namespace {

// The longest tail a search needs: a walk to a rail and back to the start
// level, then up to 128 bits to the next 16n + 1 length.
constexpr int32_t kLongestTail = 63 + 1 + 63 + 128 + 8;

// ends_at[t]: the levels from which some walk of exactly t bits ends on start,
// grown backwards from the start level one bit at a time.
std::vector<std::bitset<128>> levels_reaching(int32_t start) {
  std::vector<std::bitset<128>> ends_at(kLongestTail + 1);
  ends_at[0].set(static_cast<size_t>(start));
  for (int32_t t = 0; t < kLongestTail; ++t) {
    for (int32_t l = 0; l < 128; ++l) {
      if (ends_at[t].test(static_cast<size_t>(dac_step(l, 0))) || ends_at[t].test(static_cast<size_t>(dac_step(l, 1))))
        ends_at[t + 1].set(static_cast<size_t>(l));
    }
  }
  return ends_at;
}

// The shortest stream length (16n + 1 bytes) after source_bits bits at level
// whose tail can reach the start level.
int64_t searched_bytes(const std::vector<std::bitset<128>>& ends_at, int32_t level, int32_t source_bits) {
  for (int64_t bytes = 1;; bytes += 16) {
    const int64_t tail = 8 * bytes - source_bits;
    if (tail < 0) continue;
    if (tail > kLongestTail) return -1;
    if (ends_at[static_cast<size_t>(tail)].test(static_cast<size_t>(level))) return bytes;
  }
}

TEST(LoopTail, ShortestTailEndsOnTheStartLevel) {
  for (int32_t start = 0; start < 128; ++start) {
    const std::vector<std::bitset<128>> ends_at = levels_reaching(start);
    for (int32_t level = start & 1; level < 128; level += 2) {
      for (int32_t base : {0, 32640}) {
        for (int32_t source_bits = base + 1; source_bits <= base + 128; ++source_bits) {
          const int64_t bytes = loop_stream_bytes(level, start, source_bits);
          ASSERT_EQ(bytes, searched_bytes(ends_at, level, source_bits))
              << "start " << start << " level " << level << " bits " << source_bits;
          if (base != 0) continue;  // the tail depends on the count modulo 128 only
          const int32_t tail_bits = static_cast<int32_t>(8 * bytes - source_bits);
          LoopTail tail = loop_tail_start(level, start, tail_bits);
          int32_t l = level;
          int32_t largest_step = 0;
          bool followed = true;  // the tail's own counter agrees with the bits it gave
          for (int32_t i = 0; i < tail_bits; ++i) {
            const int32_t before = l;
            l = dac_step(l, loop_tail_next(&tail));
            followed = followed && l == tail.level;
            largest_step = std::max(largest_step, std::abs(l - before));
          }
          ASSERT_TRUE(followed && l == start && largest_step <= 2)
              << "start " << start << " level " << level << " bits " << source_bits << " ends at " << l;
        }
      }
    }
  }
}

// The stream rewriter keeps the source's bits, mirrored or not, and replaces the
// rest with the tail.
TEST(LoopTail, StreamKeepsTheSourceBitsAndEndsOnTheStart) {
  for (bool reverse : {false, true}) {
    for (int32_t source_bits : {5, 8, 100, 131}) {
      uint8_t bytes[49];
      for (int32_t i = 0; i < 49; ++i) bytes[i] = static_cast<uint8_t>(0xFF - i * 3);  // climbs to the top
      uint8_t original[49];
      std::copy(bytes, bytes + 49, original);
      const int32_t start = 64;
      LoopStream stream = loop_stream_start(source_bits, 49, start, reverse);
      loop_stream_rewrite(&stream, bytes, 20);
      loop_stream_rewrite(&stream, bytes + 20, 29);  // in two calls, as in chunks
      int32_t level = start;
      for (int32_t k = 0; k < 8 * 49; ++k) {
        const uint8_t b = reverse ? reverse_bits(bytes[k / 8]) : bytes[k / 8];
        const uint8_t o = reverse ? reverse_bits(original[k / 8]) : original[k / 8];
        const int32_t bit = (b >> (k % 8)) & 1;
        if (k < source_bits) {
          ASSERT_EQ(bit, (o >> (k % 8)) & 1) << k;
        }
        level = dac_step(level, bit);
      }
      EXPECT_EQ(level, start) << source_bits << (reverse ? " reversed" : "");
    }
  }
}

// A held bit leaves the counter where it is, so it flips the parity of the moves
// still to come. A tail that ends on the start level holds as often as that
// parity needs and no more: once, at a rail, or not at all; the bits to spare go
// away from the start level and back. Whichever rail it goes by, its first
// arrival on the start level after the hold is the length loop_tail_min_bits gives.
TEST(LoopTail, HoldsOnlyWhereTheParityNeedsIt) {
  for (int32_t start = 0; start < 128; ++start) {
    for (int32_t level = start & 1; level < 128; level += 2) {
      for (int32_t source_bits : {1, 2, 7, 8, 130, 131}) {
        const int32_t tail_bits = static_cast<int32_t>(8 * loop_stream_bytes(level, start, source_bits) - source_bits);
        const int32_t moves_to_start = std::abs(level - start) / 2;
        const int32_t holds_needed = (tail_bits - moves_to_start) & 1;
        LoopTail tail = loop_tail_start(level, start, tail_bits);
        int32_t l = level, holds = 0, arrival = level == start && holds_needed == 0 ? 0 : -1;
        for (int32_t i = 0; i < tail_bits; ++i) {
          const int32_t before = l;
          l = dac_step(l, loop_tail_next(&tail));
          if (l == before) holds++;
          if (arrival < 0 && l == start && holds == holds_needed) arrival = i + 1;
        }
        SCOPED_TRACE(testing::Message() << "start " << start << " level " << level << " bits " << source_bits);
        ASSERT_EQ(holds, holds_needed);
        ASSERT_EQ(arrival, loop_tail_min_bits(level, start, source_bits));
      }
    }
  }
}

}  // namespace
