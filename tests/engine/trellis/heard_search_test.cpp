// The heard search on plain target arrays, against a plain dynamic programme
// with the same cost (one survivor per level, each with its own DC estimate of
// the error, and with fades the share of what that estimate still costs), and
// its error after the output's high-pass against the greedy rule's and the
// plain trellis's.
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
// The filters at rate 15 and at rate 0 (a bit 8 times as long), and a high-pass
// far faster than the console's, where the DC estimate matters most.
constexpr HeardFilters kFilters[] = {{66918, 17600}, {535344, 2200}, {2000000, 30000}};

int32_t step_level(int32_t level, int32_t bit) {
  if (bit) return level < 126 ? level + 2 : level;
  return level > 1 ? level - 2 : level;
}

// What a level sounds after a step from `from`, in 2^9 units, as the search's
// comment describes it.
int64_t sounded(int32_t from, int32_t to, const HeardFilters& f) {
  const int64_t c = heard_value(to) / 512, c_from = heard_value(from) / 512;
  return c - (((c - c_from) * f.lag) >> 16);
}

// 16 sqrt(2^23 / a), the root of what a unit of DC estimate still costs.
int64_t pending_root(const HeardFilters& f) {
  return static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>((int64_t{1} << 31) / f.dc_coef))));
}

// What a DC estimate still costs with the fade's share.
int64_t pending_cost(int64_t dc, const HeardFilters& f, int32_t fade) {
  const int64_t t = ((dc >> 8) * ((pending_root(f) * fade) >> 8)) >> 4;
  return t * t;
}

// One step of a path's DC estimate and its cost, the fades before and of it.
struct Step {
  int64_t dc, cost;
};
Step heard_step(int64_t dc, int32_t from, int32_t to, int32_t target, const HeardFilters& f, int32_t fade_before = 0,
                int32_t fade = 0) {
  const int64_t x = (sounded(from, to, f) - ((int64_t{target} + 256) >> 9)) * 256;
  const int64_t next = dc + (((x - dc) * f.dc_coef) >> 24);
  const int64_t e = (x - next) >> 8;
  return {next, e * e + pending_cost(next, f, fade) - pending_cost(dc, f, fade_before)};
}

// The summed heard cost of bits.
int64_t heard_error(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits, const HeardFilters& f,
                    int32_t start = 64) {
  int64_t dc = 0, sum = 0;
  int32_t level = start;
  for (size_t i = 0; i < bits.size(); ++i) {
    const int32_t to = step_level(level, bits[i]);
    const Step s = heard_step(dc, level, to, targets[i], f);
    dc = s.dc;
    sum += s.cost;
    level = to;
  }
  return sum;
}

// The programme: per level the survivor of least metric, the one from below of
// two equal; at the end the best level (with an end level: within two levels
// of it if any, the lower of two equal), or with none the best path, the one
// that takes the greedy bit where two first differ of two equal.
std::vector<uint8_t> reference_bits(const std::vector<int32_t>& targets, const HeardFilters& f, int32_t start,
                                    int32_t end, const std::vector<int32_t>& fades) {
  struct Survivor {
    bool reached = false;
    int64_t metric = 0, dc = 0;
    std::vector<uint8_t> bits;
  };
  std::vector<Survivor> now(128);
  now[static_cast<size_t>(start)].reached = true;
  for (size_t i = 0; i < targets.size(); ++i) {
    std::vector<Survivor> next(128);
    for (int32_t to = start & 1; to < 128; to += 2) {
      // From below first: at the floor a held 0 comes from the level itself.
      const int32_t below = to >= 2 ? to - 2 : to, above = to <= 125 ? to + 2 : to;
      for (const int32_t from : {below, above}) {
        const Survivor& p = now[static_cast<size_t>(from)];
        if (!p.reached) continue;
        const Step s = heard_step(p.dc, from, to, targets[i], f, i > 0 ? fades[i - 1] : 0, fades[i]);
        Survivor& kept = next[static_cast<size_t>(to)];
        if (kept.reached && kept.metric <= p.metric + s.cost) continue;
        kept = {true, p.metric + s.cost, s.dc, p.bits};
        // The bit: up from below; at the top a held 1 (from == to); else 0.
        kept.bits.push_back(static_cast<uint8_t>(from < to || (from == to && to >= 126) ? 1 : 0));
      }
    }
    now = std::move(next);
  }
  auto overshoot = [&](int32_t level) { return end < 0 ? 0 : std::max(0, std::abs(level - end) - 2); };
  auto greedy_first = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int32_t level = start;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return a[i] == (targets[i] >= int64_t{level - 64} * kUnit ? 1 : 0);
      level = step_level(level, a[i]);
    }
    return true;
  };
  const Survivor* best = nullptr;
  int32_t best_level = -1;
  for (int32_t level = 0; level < 128; ++level) {
    const Survivor& s = now[static_cast<size_t>(level)];
    if (!s.reached) continue;
    bool better = !best || overshoot(level) < overshoot(best_level) ||
                  (overshoot(level) == overshoot(best_level) && s.metric < best->metric);
    if (best && end < 0 && s.metric == best->metric && !greedy_first(best->bits, s.bits)) better = true;
    if (better) best = &s, best_level = level;
  }
  return best ? best->bits : std::vector<uint8_t>{};
}

std::vector<uint8_t> heard_bits(const std::vector<int32_t>& targets, const HeardFilters& f, int32_t delay,
                                TrellisKernel kernel, int32_t batch, int32_t start = 64, int32_t end = -1,
                                const std::vector<int32_t>& fades = {}) {
  auto search = std::make_unique<TrellisSearch>();
  trellis_search_start(search.get(), delay, kernel, start);
  trellis_search_hear(search.get(), f);
  std::vector<uint8_t> bits;
  uint8_t taken[64];
  int32_t got;
  for (size_t at = 0; at < targets.size(); at += static_cast<size_t>(batch)) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(batch), targets.size() - at));
    for (int32_t part = 0; part < n; part += delay) {
      trellis_search_push(search.get(), targets.data() + at + part, std::min(delay, n - part),
                          fades.empty() ? nullptr : fades.data() + at + part);
      while ((got = trellis_search_take(search.get(), taken, 64)) > 0) bits.insert(bits.end(), taken, taken + got);
    }
  }
  trellis_search_finish(search.get(), end);
  while ((got = trellis_search_take(search.get(), taken, 64)) > 0) bits.insert(bits.end(), taken, taken + got);
  return bits;
}

std::string show(const std::vector<uint8_t>& bits) {
  std::string text;
  for (uint8_t b : bits) text += static_cast<char>('0' + b);
  return text;
}

int32_t uniform(std::mt19937* r, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(*r); }

const struct {
  const char* name;
  int32_t (*make)(std::mt19937*, int32_t);
} kKinds[] = {
    {"full scale", [](std::mt19937* r, int32_t) { return uniform(r, -(1 << 23), 1 << 23); }},
    {"clipped extremes", [](std::mt19937* r, int32_t) { return uniform(r, -(1 << 28), 1 << 28); }},
    {"silence", [](std::mt19937*, int32_t) { return 0; }},
    {"slow sine", [](std::mt19937*, int32_t i) { return static_cast<int32_t>(3000000 * std::sin(i * 0.03)); }},
    {"square beyond both ends", [](std::mt19937*, int32_t i) { return (i / 90) % 2 ? (1 << 24) : -(1 << 24); }},
    {"held low", [](std::mt19937*, int32_t) { return -40 * kUnit; }},
};

// Within the delay nothing is decided before the end: the search is the
// programme, from any start to any end, in any batches, with either kernel.
TEST(HeardSearch, InputsWithinTheDelayAreTheProgrammesPath) {
  std::mt19937 random(5);
  for (const auto& kind : kKinds) {
    for (const HeardFilters& f : kFilters) {
      for (const int32_t n : {1, 9, 160}) {
        std::vector<int32_t> targets;
        for (int32_t i = 0; i < n; ++i) targets.push_back(kind.make(&random, i));
        for (const int32_t start : {0, 64, 127}) {
          for (const int32_t end : {-1, 0, 65, 127}) {
            SCOPED_TRACE(std::string(kind.name) + " n " + std::to_string(n) + " coef " + std::to_string(f.dc_coef) +
                         " start " + std::to_string(start) + " end " + std::to_string(end));
            // Fades that rise over the second half, as toward a sample's end.
            std::vector<int32_t> fades(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) fades[static_cast<size_t>(i)] = std::max(0, 512 * i / n - 256);
            for (const bool faded : {false, true}) {
              SCOPED_TRACE(faded ? "faded" : "not faded");
              const std::vector<int32_t> used = faded ? fades : std::vector<int32_t>(static_cast<size_t>(n), 0);
              const std::string expected = show(reference_bits(targets, f, start, end, used));
              EXPECT_EQ(show(heard_bits(targets, f, kTrellisDefaultDelay, TrellisKernel::Best, 300, start, end,
                                        faded ? fades : std::vector<int32_t>{})),
                        expected);
              EXPECT_EQ(
                  show(heard_bits(targets, f, kTrellisDefaultDelay, TrellisKernel::Portable, 7, start, end, used)),
                  expected);
            }
          }
        }
      }
    }
  }
}

std::vector<int32_t> long_signal(int32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int32_t> targets;
  double low = 0;
  for (int32_t i = 0; i < n; ++i) {
    low += 0.05 * (uniform(&random, -(1 << 23), 1 << 23) - low);
    double v = 3 * low + 0.4 * (1 << 23) * std::sin(i * 0.0137 * (1 + (i % 20000) / 20000.0));
    if (i % 7000 < 300) v = 0;
    if (i % 11000 > 10600) v = (1 << 24);
    targets.push_back(static_cast<int32_t>(v));
  }
  return targets;
}

// Past the delay, decisions and the pruning after them: both kernels alike, in
// any batches, and the heard error well below the greedy rule's and the plain
// trellis's, whose searches do not see the high-pass.
TEST(HeardSearch, LongInputsBeatTheSearchesThatDoNotHear) {
  for (const HeardFilters& f : kFilters) {
    const std::vector<int32_t> targets = long_signal(40000, 3);
    const std::vector<uint8_t> bits = heard_bits(targets, f, 300, TrellisKernel::Best, 1000);
    ASSERT_EQ(bits.size(), targets.size());
    EXPECT_EQ(bits, heard_bits(targets, f, 300, TrellisKernel::Portable, 77));
    const int64_t heard = heard_error(targets, bits, f);
    EXPECT_LT(heard, heard_error(targets, greedy_bits(targets), f) * 0.9) << f.dc_coef;
    std::vector<uint8_t> plain;
    auto search = std::make_unique<TrellisSearch>();
    trellis_search_start(search.get());
    for (size_t at = 0; at < targets.size(); at += 1000) {
      trellis_search_push(search.get(), targets.data() + at, 1000);
      uint8_t taken[4096];
      const int32_t got = trellis_search_take(search.get(), taken, 4096);
      plain.insert(plain.end(), taken, taken + got);
    }
    trellis_search_finish(search.get());
    uint8_t taken[4096];
    int32_t got;
    while ((got = trellis_search_take(search.get(), taken, 4096)) > 0) plain.insert(plain.end(), taken, taken + got);
    EXPECT_LT(heard, heard_error(targets, plain, f)) << f.dc_coef;
  }
}

// The filters of a render state: the high-pass's coefficient grows with the
// bit's length, the low-pass's lag shrinks.
TEST(HeardSearch, FiltersFollowTheBitLength) {
  RenderState fast{}, slow{};
  fast.dc_coef = slow.dc_coef = 12667;
  fast.lp_coef = slow.lp_coef = 7079000;
  fast.sub_sample_units = slow.sub_sample_units = 3125;
  fast.bit_length = 54 * 308;
  slow.bit_length = 428 * 308;
  const HeardFilters f = heard_filters(fast), s = heard_filters(slow);
  EXPECT_NEAR(f.dc_coef, 12667 * 54 * 308 / 3125, 1);
  EXPECT_NEAR(s.dc_coef, 12667 * 428 * 308 / 3125, 1);
  EXPECT_GT(f.lag, s.lag);
  EXPECT_GT(f.lag, 0);
  // The mean of r^j over a bit: r = 1 - 7079000 / 2^24 = 0.578, 5.3 sub-samples.
  EXPECT_NEAR(f.lag / 65536.0, 0.578 * (1 - std::pow(0.578, 5)) / (1 - 0.578) / 5.32, 0.01);
}

}  // namespace
