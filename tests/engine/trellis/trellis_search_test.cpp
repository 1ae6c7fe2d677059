// The search on plain target arrays, against an exhaustive search, a full-path
// dynamic programme and the greedy rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/trellis_encoder.h"
#include "tests/engine/trellis/trellis_reference.h"

namespace {

constexpr int32_t kUnit = 1 << 17;  // one counter unit in conditioned units

std::vector<uint8_t> search_bits(const std::vector<int32_t>& targets, int32_t delay = kTrellisDefaultDelay,
                                 TrellisKernel kernel = TrellisKernel::Best, int32_t batch = 300,
                                 int32_t start_level = 64, int32_t end_level = -1) {
  auto search = std::make_unique<TrellisSearch>();
  trellis_search_start(search.get(), delay, kernel, start_level);
  std::vector<uint8_t> bits;
  uint8_t taken[64];
  for (size_t at = 0; at < targets.size(); at += static_cast<size_t>(batch)) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(batch), targets.size() - at));
    // Never more than delay at a time while bits wait, as the encoder pushes.
    for (int32_t part = 0; part < n; part += delay) {
      trellis_search_push(search.get(), targets.data() + at + part, std::min(delay, n - part));
      int32_t got;
      while ((got = trellis_search_take(search.get(), taken, 64)) > 0) bits.insert(bits.end(), taken, taken + got);
    }
  }
  trellis_search_finish(search.get(), end_level);
  int32_t got;
  while ((got = trellis_search_take(search.get(), taken, 64)) > 0) bits.insert(bits.end(), taken, taken + got);
  if (!bits.empty()) {
    EXPECT_EQ(trellis_search_level(search.get()), levels_of(bits, start_level).back());
  }
  return bits;
}

std::string show(const std::vector<uint8_t>& bits) {
  std::string text;
  for (uint8_t b : bits) text += static_cast<char>('0' + b);
  return text;
}

// Target sets, each a generator of n targets from a random source.
struct TargetKind {
  const char* name;
  int32_t (*make)(std::mt19937* random, int32_t i);
};

int32_t uniform(std::mt19937* r, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(*r); }

const TargetKind kKinds[] = {
    {"full scale", [](std::mt19937* r, int32_t) { return uniform(r, -(1 << 23), 1 << 23); }},
    {"clipped extremes", [](std::mt19937* r, int32_t) { return uniform(r, -(1 << 28), 1 << 28); }},
    {"near the centre", [](std::mt19937* r, int32_t) { return uniform(r, -4 * kUnit, 4 * kUnit); }},
    {"silence", [](std::mt19937*, int32_t) { return 0; }},
    // Exactly on levels and halfway between them: equal errors everywhere.
    {"on levels", [](std::mt19937* r, int32_t) { return uniform(r, -3, 3) * 2 * kUnit; }},
    {"between levels", [](std::mt19937* r, int32_t) { return uniform(r, -3, 3) * 2 * kUnit + kUnit; }},
    {"small integers", [](std::mt19937* r, int32_t) { return uniform(r, -2, 2); }},
    {"slow sine", [](std::mt19937*, int32_t i) { return static_cast<int32_t>(3000000 * std::sin(i * 0.3)); }},
    {"steps", [](std::mt19937*, int32_t i) { return (i / 5) % 2 ? 5 * kUnit : -3 * kUnit; }},
};

TEST(TrellisSearch, ShortInputsMatchTheExhaustiveSearch) {
  std::mt19937 random(12345);
  for (const TargetKind& kind : kKinds) {
    for (int32_t n = 1; n <= 16; ++n) {
      for (int32_t trial = 0; trial < 6; ++trial) {
        std::vector<int32_t> targets;
        for (int32_t i = 0; i < n; ++i) targets.push_back(kind.make(&random, i));
        const std::vector<uint8_t> expected = exhaustive_bits(targets);
        SCOPED_TRACE(std::string(kind.name) + " n=" + std::to_string(n) + " expected " + show(expected));
        EXPECT_EQ(show(search_bits(targets)), show(expected));
        EXPECT_EQ(show(search_bits(targets, kTrellisDefaultDelay, TrellisKernel::Portable)), show(expected));
      }
    }
  }
}

TEST(TrellisSearch, ShortInputsFromAnyStartToAnyEndMatchTheExhaustiveSearch) {
  std::mt19937 random(3);
  const int32_t starts[] = {0, 1, 37, 64, 126, 127};
  const int32_t ends[] = {-1, 0, 5, 64, 65, 127};
  for (const TargetKind& kind : kKinds) {
    for (const int32_t start : starts) {
      for (const int32_t end : ends) {
        for (int32_t n : {1, 2, 7, 12}) {
          std::vector<int32_t> targets;
          for (int32_t i = 0; i < n; ++i) targets.push_back(kind.make(&random, i));
          SCOPED_TRACE(std::string(kind.name) + " n=" + std::to_string(n) + " start " + std::to_string(start) +
                       " end " + std::to_string(end));
          const std::vector<uint8_t> expected = exhaustive_bits(targets, start, end);
          EXPECT_EQ(show(search_bits(targets, kTrellisDefaultDelay, TrellisKernel::Best, 300, start, end)),
                    show(expected));
          EXPECT_EQ(show(search_bits(targets, kTrellisDefaultDelay, TrellisKernel::Portable, 5, start, end)),
                    show(expected));
        }
      }
    }
  }
}

// A forced end is reached after decisions made long before the end, when the
// bits still open can walk there (at least 64 of them), or a neighbour of it
// when the parity of the steps since the counter last rested at an end does not
// land on it.
TEST(TrellisSearch, LongInputsEndAtTheForcedLevel) {
  std::mt19937 random(9);
  for (const int32_t end : {0, 20, 64, 126}) {
    for (const int32_t delay : {100, kTrellisDefaultDelay}) {
      for (const int32_t n : {3000, 3001}) {  // both parities
        std::vector<int32_t> targets;
        for (int32_t i = 0; i < n; ++i) targets.push_back(uniform(&random, -(1 << 23), 1 << 23));
        SCOPED_TRACE("end " + std::to_string(end) + " delay " + std::to_string(delay) + " n " + std::to_string(n));
        for (const int32_t start : {64, 127}) {
          const int32_t asked = end + (start & 1);
          const std::vector<uint8_t> bits = search_bits(targets, delay, TrellisKernel::Best, 300, start, asked);
          ASSERT_EQ(bits.size(), targets.size());
          EXPECT_LE(std::abs(levels_of(bits, start).back() - asked), 2) << "start " << start;
        }
      }
    }
  }
}

// The optimum by a dynamic programme that keeps every survivor's whole bit
// sequence and compares them with the same rule as the exhaustive search.
std::vector<uint8_t> full_path_bits(const std::vector<int32_t>& targets) {
  struct Survivor {
    bool reached = false;
    uint64_t error = 0;
    std::vector<uint8_t> bits;
  };
  auto line_value = [](int32_t level) { return int64_t{level - 64} * kUnit; };
  auto step = [](int32_t level, int32_t bit) {
    return bit ? (level < 126 ? level + 2 : level) : (level > 1 ? level - 2 : level);
  };
  // a before b where their errors are equal: the greedy bit at the first difference.
  auto before = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int32_t level = 64;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return a[i] == (targets[i] >= line_value(level) ? 1 : 0);
      level = step(level, a[i]);
    }
    return true;
  };
  std::vector<Survivor> now(128);
  now[64].reached = true;
  for (size_t i = 0; i < targets.size(); ++i) {
    std::vector<Survivor> next(128);
    for (int32_t level = 0; level < 128; level += 2) {
      if (!now[level].reached) continue;
      for (int32_t bit = 0; bit < 2; ++bit) {
        const int32_t to = step(level, bit);
        const int64_t d = heard_value(to) - targets[i];
        Survivor candidate{true, now[level].error + static_cast<uint64_t>(d * d), now[level].bits};
        candidate.bits.push_back(static_cast<uint8_t>(bit));
        Survivor& kept = next[to];
        if (!kept.reached || candidate.error < kept.error ||
            (candidate.error == kept.error && !before(kept.bits, candidate.bits)))
          kept = std::move(candidate);
      }
    }
    now = std::move(next);
  }
  const Survivor* best = nullptr;
  for (const Survivor& s : now) {
    if (!s.reached) continue;
    if (!best || s.error < best->error || (s.error == best->error && !before(best->bits, s.bits))) best = &s;
  }
  return best ? best->bits : std::vector<uint8_t>{};
}

TEST(TrellisSearch, TheReferencesAgreeWithEachOther) {
  std::mt19937 random(99);
  for (const TargetKind& kind : kKinds) {
    for (int32_t n : {3, 9, 14}) {
      std::vector<int32_t> targets;
      for (int32_t i = 0; i < n; ++i) targets.push_back(kind.make(&random, i));
      SCOPED_TRACE(std::string(kind.name) + " n=" + std::to_string(n));
      EXPECT_EQ(show(full_path_bits(targets)), show(exhaustive_bits(targets)));
    }
  }
}

// Inputs that drive the counter against both ends, where a bit can leave the
// level as it is; within the delay, so the search is exact.
TEST(TrellisSearch, InputsWithinTheDelayAreOptimalAlsoAtTheEnds) {
  std::mt19937 random(7);
  const struct {
    const char* name;
    int32_t (*make)(std::mt19937*, int32_t);
  } kLong[] = {
      {"square beyond both ends", [](std::mt19937*, int32_t i) { return (i / 90) % 2 ? (1 << 24) : -(1 << 24); }},
      {"ramp through the top", [](std::mt19937*, int32_t i) { return -(1 << 23) + i * 40000; }},
      {"noise at twice full scale", [](std::mt19937* r, int32_t) { return uniform(r, -(1 << 24), 1 << 24); }},
      {"held at the top level", [](std::mt19937*, int32_t) { return 62 * kUnit; }},
      {"held at the bottom level", [](std::mt19937*, int32_t) { return -64 * kUnit; }},
      {"silence", [](std::mt19937*, int32_t) { return 0; }},
  };
  for (const auto& kind : kLong) {
    std::vector<int32_t> targets;
    for (int32_t i = 0; i < 600; ++i) targets.push_back(kind.make(&random, i));
    SCOPED_TRACE(kind.name);
    const std::vector<uint8_t> expected = full_path_bits(targets);
    EXPECT_EQ(show(search_bits(targets)), show(expected));
    EXPECT_EQ(show(search_bits(targets, kTrellisDefaultDelay, TrellisKernel::Portable, 7)), show(expected));
  }
}

// Where the best path is clear-cut its survivors meet within a few steps, so
// even short delays find it: the decisions, and the pruning after each, carry
// the search across the ends of the counter.
TEST(TrellisSearch, ShortDelaysFindClearCutOptimaAcrossTheEnds) {
  const struct {
    const char* name;
    int32_t (*make)(int32_t);
  } kClear[] = {
      {"sine at three times full scale",
       [](int32_t i) { return static_cast<int32_t>(3.0 * (1 << 23) * std::sin(i * 0.01)); }},
      {"square beyond both ends", [](int32_t i) { return (i / 150) % 2 ? (1 << 24) : -(1 << 24); }},
      {"resting on the floor", [](int32_t i) { return i < 40 ? 0 : -(1 << 23); }},
      {"resting on the top", [](int32_t i) { return i < 40 ? 0 : 62 * kUnit; }},
  };
  for (const auto& kind : kClear) {
    std::vector<int32_t> targets;
    for (int32_t i = 0; i < 1200; ++i) targets.push_back(kind.make(i));
    const std::vector<uint8_t> expected = full_path_bits(targets);
    for (int32_t delay : {64, 96, 128}) {
      SCOPED_TRACE(std::string(kind.name) + " delay " + std::to_string(delay));
      EXPECT_EQ(show(search_bits(targets, delay)), show(expected));
    }
  }
}

std::vector<int32_t> long_signal(int32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int32_t> targets;
  double low = 0;
  for (int32_t i = 0; i < n; ++i) {
    low += 0.05 * (uniform(&random, -(1 << 23), 1 << 23) - low);
    const double tone = 0.4 * (1 << 23) * std::sin(i * 0.0137 * (1 + (i % 20000) / 20000.0));
    double v = 3 * low + tone;
    if (i % 7000 < 300) v = 0;             // stretches of silence: ties
    if (i % 11000 > 10600) v = (1 << 24);  // and beyond the top
    targets.push_back(static_cast<int32_t>(v));
  }
  return targets;
}

TEST(TrellisSearch, ErrorIsNeverAboveGreedys) {
  for (int32_t delay : {1, 2, 5, 16, 64, 1024}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      const std::vector<int32_t> targets = long_signal(30000, seed);
      SCOPED_TRACE("delay " + std::to_string(delay) + " seed " + std::to_string(seed));
      const std::vector<uint8_t> bits = search_bits(targets, delay);
      ASSERT_EQ(bits.size(), targets.size());
      EXPECT_LE(squared_error_double(targets, bits), squared_error_double(targets, greedy_bits(targets)));
    }
  }
  std::mt19937 random(5);
  for (const TargetKind& kind : kKinds) {
    for (int32_t n = 1; n <= 40; ++n) {
      std::vector<int32_t> targets;
      for (int32_t i = 0; i < n; ++i) targets.push_back(kind.make(&random, i));
      SCOPED_TRACE(std::string(kind.name) + " n=" + std::to_string(n));
      EXPECT_LE(squared_error(targets, search_bits(targets)), squared_error(targets, greedy_bits(targets)));
    }
  }
}

// A sum of squared errors in 128 bits, high and low words: a long run at the
// clip passes 2^64, and the 32-bit build has no 128-bit integer.
struct WideSum {
  uint64_t high = 0, low = 0;
  void add(uint64_t term) {
    low += term;
    high += low < term ? 1 : 0;
  }
  bool operator==(const WideSum&) const = default;
  bool operator<(const WideSum& o) const { return high != o.high ? high < o.high : low < o.low; }
};

// The square of one error: |heard value - target| < 2^29, so it fits 64 bits.
uint64_t squared(int64_t d) { return static_cast<uint64_t>(d * d); }

// The least summed error over all paths: no tie rule, no delay.
WideSum optimal_error(const std::vector<int32_t>& targets) {
  std::vector<WideSum> now(128);
  std::vector<bool> reached(128, false);
  reached[64] = true;
  for (const int32_t v : targets) {
    std::vector<WideSum> next(128);
    std::vector<bool> next_reached(128, false);
    for (int32_t level = 0; level < 128; level += 2) {
      if (!reached[level]) continue;
      for (const int32_t to : {level < 126 ? level + 2 : level, level > 1 ? level - 2 : level}) {
        WideSum e = now[level];
        e.add(squared(heard_value(to) - v));
        if (!next_reached[to] || e < next[to]) next[to] = e, next_reached[to] = true;
      }
    }
    now = std::move(next);
    reached = std::move(next_reached);
  }
  WideSum best;
  bool any = false;
  for (int32_t level = 0; level < 128; ++level) {
    if (reached[level] && (!any || now[level] < best)) best = now[level], any = true;
  }
  return best;
}

WideSum error_wide(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits) {
  WideSum sum;
  const std::vector<int32_t> levels = levels_of(bits);
  for (size_t i = 0; i < targets.size(); ++i) sum.add(squared(heard_value(levels[i]) - targets[i]));
  return sum;
}

// The overflow argument of trellis_encoder.cpp at the extremes: targets at the
// clip (2^28, 32 times full scale, as amp 400 with +24 dB of equaliser gives)
// for many times the longest delay. No metric leaves [-2^59, 2^54) (where the
// reachable ones stay) but to 1.5 x 2^60 or above (where the unreachable ones
// are), and the bits are still the optimum.
TEST(TrellisSearch, MetricsStayInRangeAtTheExtremeGains) {
  constexpr int32_t kClip = 1 << 28;
  constexpr int64_t kReachableTop = int64_t{1} << 54;
  constexpr int64_t kUnreachedBottom = (int64_t{1} << 60) + (int64_t{1} << 59);
  const struct {
    const char* name;
    int32_t (*make)(std::mt19937*, int32_t);
  } kExtremes[] = {
      {"held at the top", [](std::mt19937*, int32_t) { return kClip; }},
      {"held at the bottom", [](std::mt19937*, int32_t) { return -kClip; }},
      {"square at the clip", [](std::mt19937*, int32_t i) { return (i / 700) % 2 ? kClip : -kClip; }},
      {"noise at the clip", [](std::mt19937* r, int32_t) { return uniform(r, 0, 1) ? kClip : -kClip; }},
  };
  std::mt19937 random(17);
  // The longest delay lets the most steps pass between renormalisations; a short
  // one leaves states unreachable after every decision.
  for (const int32_t delay : {kTrellisMaxDelay, 6}) {
    for (const auto& kind : kExtremes) {
      SCOPED_TRACE(std::string(kind.name) + " delay " + std::to_string(delay));
      std::vector<int32_t> targets;
      for (int32_t i = 0; i < 5 * kTrellisHistory; ++i) targets.push_back(kind.make(&random, i));
      auto search = std::make_unique<TrellisSearch>();
      trellis_search_start(search.get(), delay);
      std::vector<uint8_t> bits;
      uint8_t taken[256];
      int64_t lowest = 0, highest = 0, lowest_unreached = INT64_MAX;
      for (size_t at = 0; at < targets.size(); at += static_cast<size_t>(delay)) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(delay), targets.size() - at));
        trellis_search_push(search.get(), targets.data() + at, n);
        for (const int64_t m : search->metrics[search->current]) {
          if (m < kUnreachedBottom) {
            lowest = std::min(lowest, m), highest = std::max(highest, m);
          } else {
            lowest_unreached = std::min(lowest_unreached, m);
          }
        }
        int32_t got;
        while ((got = trellis_search_take(search.get(), taken, 256)) > 0) bits.insert(bits.end(), taken, taken + got);
      }
      trellis_search_finish(search.get());
      int32_t got;
      while ((got = trellis_search_take(search.get(), taken, 256)) > 0) bits.insert(bits.end(), taken, taken + got);
      EXPECT_GE(lowest, -(int64_t{1} << 59));
      EXPECT_LT(highest, kReachableTop);
      EXPECT_GE(lowest_unreached, kUnreachedBottom);
      if (delay == 6) {
        EXPECT_LT(lowest_unreached, INT64_MAX);  // some were met
      }
      ASSERT_EQ(bits.size(), targets.size());
      if (delay == kTrellisMaxDelay) {
        EXPECT_TRUE(error_wide(targets, bits) == optimal_error(targets));
      }
    }
  }
}

TEST(TrellisSearch, LongerDelaysDoNotLoseQuality) {
  const std::vector<int32_t> targets = long_signal(40000, 11);
  double previous = 0;
  for (int32_t delay : {4, 32, 256}) {
    const double error = squared_error_double(targets, search_bits(targets, delay));
    if (previous > 0) {
      EXPECT_LE(error, previous * 1.0001) << "delay " << delay;
    }
    previous = error;
  }
}

// A bit is final once `delay` later targets have been searched past its block:
// targets after that cannot change it.
TEST(TrellisSearch, DecisionsDependOnlyOnTargetsWithinTheDelay) {
  for (int32_t delay : {3, 40, 1024}) {
    const std::vector<int32_t> base = long_signal(8000, 21);
    for (int32_t cut : {2500, 5001, 7000}) {
      std::vector<int32_t> other = base;
      std::mt19937 random(static_cast<uint32_t>(cut));
      for (size_t i = static_cast<size_t>(cut); i < other.size(); ++i) other[i] = uniform(&random, -(1 << 26), 1 << 26);
      const std::vector<uint8_t> a = search_bits(base, delay);
      const std::vector<uint8_t> b = search_bits(other, delay);
      const int32_t fixed = cut - 2 * delay;
      SCOPED_TRACE("delay " + std::to_string(delay) + " cut " + std::to_string(cut));
      ASSERT_GT(fixed, 0);
      EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + fixed), std::vector<uint8_t>(b.begin(), b.begin() + fixed));
    }
  }
}

TEST(TrellisSearch, BothKernelsGiveTheSameBits) {
  for (uint32_t seed : {4u, 5u}) {
    const std::vector<int32_t> targets = long_signal(50000, seed);
    EXPECT_EQ(search_bits(targets, 100, TrellisKernel::Best), search_bits(targets, 100, TrellisKernel::Portable));
  }
}

TEST(TrellisSearch, SilenceIsTheGreedyPattern) {
  const std::vector<int32_t> silence(5000, 0);
  EXPECT_EQ(search_bits(silence), greedy_bits(silence));
  EXPECT_EQ(search_bits(silence, 5), greedy_bits(silence));
}

TEST(TrellisSearch, TheSameTargetsInAnyBatchesGiveTheSameBits) {
  const std::vector<int32_t> targets = long_signal(20000, 8);
  const std::vector<uint8_t> whole = search_bits(targets, 700, TrellisKernel::Best, 20000);
  for (int32_t batch : {1, 13, 256})
    EXPECT_EQ(search_bits(targets, 700, TrellisKernel::Best, batch), whole) << "batch " << batch;
}

TEST(TrellisSearch, NothingSearchedGivesNoBits) {
  EXPECT_TRUE(search_bits({}).empty());
  auto search = std::make_unique<TrellisSearch>();
  trellis_search_start(search.get());
  trellis_search_finish(search.get());
  EXPECT_EQ(trellis_search_level(search.get()), 64);
}

}  // namespace
