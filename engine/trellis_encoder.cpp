#include "engine/trellis_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KIV_TRELLIS_AVX2 1
#endif

#include "engine/conditioning.h"
#include "engine/dac_curve.h"
#include "engine/encoder.h"

// What is heard of level L is the DAC curve's value there, not L itself: the
// curve's steps are half again as tall at the bottom as at the centre and two
// thirds as tall at the top. So level L stands for c(L) = 2^9 d(L), its curve
// value in conditioned units, scaled so that the curve's slope at the centre is
// one counter unit (2^17) per level, and rounded to a multiple of 2^9; d runs
// from -21016 (level 0) to 13253 (level 127).
//
// The squared error of level L against target v is (2^9 d - v)^2 = 2^10 (2^8 d^2
// - d v) + v^2, and v^2 is the same for every path, so a step costs 2^8 d^2 - d v
// in units of 2^10: exact, one 32 x 32-bit product.
//
// Overflow. Conditioning clips targets to |v| <= 2^28 and |d| < 2^15, so a cost
// lies in [-v^2 / 2^10, (2^24 + 2^28)^2 / 2^10), within [-2^46, 2^47), and two
// states' costs at one step differ by |d1 - d2| |2^8 (d1 + d2) - v| < 2^43.2. The
// reachable states all descend from the decided one; any state reaches any other
// within 126 steps (down to the floor, resting there to fix the parity, up), so
// their metrics spread by at most 126 x 2^43.2 < 2^50.2. After a decision
// (prune) they are renormalised to [0, 2^50.2], and at most 2 x kTrellisMaxDelay
// < 2^13 steps pass before the next one. Meanwhile the best falls by at most
// 2^13 x 2^46 = 2^59 and rises by at most 63 x 2^47 + 2^13 x 2^24 < 2^53.1 (walk
// to the centre level, whose cost is at most 2^24), so every reachable metric
// stays in [-2^59, 2^53.2]. Unreachable ones start at kUnreached = 2^61 and move
// by at most 2^13 x 2^47 = 2^60: they stay in [1.5 x 2^60, 1.5 x 2^61], far from
// the reachable, above the kUnreached / 2 that tells the two apart, and below
// 2^63.

// The heard search (trellis_search_hear) measures what the output model makes
// of the levels instead: the error x = c(L) - v, in units of 2^9 (v rounded),
// through the model's 21.2 Hz high-pass, taken once per bit: D' = D + (x - D) a
// with a the coefficient per bit, and the step costs (x - D')^2. The high-pass
// is linear, so D, the DC estimate of the error, is all that a path needs to
// carry besides its metric; it is kept in 2^-8 units, its update and x - D'
// rounded down. One survivor per level, so the search is not exact: two paths
// into a level that differ in D keep the one of lower metric. Toward the end
// a path's metric also holds a growing share (the fade, squared) of what its D
// will still cost as it decays while the output matches the source, D^2 / 2a
// (the high-pass's step response squared): a step adds that of D' and takes
// back that of D, so a whole path's metric is its error plus the share of its
// last D, what the offset costs once the sample has ended. Without it, of two
// paths into a level the one that stepped there last would look cheaper, its
// step's cost being still to come, and a counter that had drifted from the
// centre would be walked back only in the last bits, a thump; with it all
// along, survivors would be chosen against any drift. The 15.4 kHz
// low-pass and the sub-samples within a bit are left out; the heard benchmark
// (tests/bench/engine/trellis) measures the loss against a search with all of
// them.
//
// Overflow. |c| < 2^15 and |v| <= 2^19 in these units, so |x| < 2^19.1, |D| as
// well (a mean of the x), |x - D| < 2^20.1 and a step costs below 2^40.2 (in
// 2^-8 units x - D stays below 2^28.1 and (x - D) a below 2^52.1). What D still
// costs, with a >= 2^12, is (t = (D >> 8) k >> 4, below 2^19.1 2^9.5 / 2^4 =
// 2^24.6)^2 < 2^49.2, so a path's metric, its error plus that, spreads by at
// most 126 x 2^40.2 + 2^49.2 < 2^49.5 over the reachable states after a decision
// and rises by at most 2^13 x 2^40.2 + 2^49.2 < 2^53.3 before the next, all far
// below kUnreached / 2 = 2^60.

namespace {

constexpr int32_t kTop = kTrellisStates - 1;
constexpr int64_t kUnreached = int64_t{1} << 61;  // far above any real metric, far below overflow
constexpr uint32_t kHistoryMask = kTrellisHistory - 1;
constexpr int32_t kBitCapacity = static_cast<int32_t>(sizeof(TrellisSearch::bits));

inline int32_t down_of(int32_t s) { return s - static_cast<int32_t>(s != 0); }
inline int32_t up_of(int32_t s) { return s + static_cast<int32_t>(s != kTop); }
// The state before s on its survivor path. Arithmetic rather than a select,
// which the compiler would turn into a branch: the traceback reads decisions
// that are as good as random.
inline int32_t pred_of(uint64_t decision, int32_t s) {
  const int32_t from_above = static_cast<int32_t>((decision >> s) & 1);
  return s + (from_above & static_cast<int32_t>(s != kTop)) - ((from_above ^ 1) & static_cast<int32_t>(s != 0));
}
// The bit that moves the counter from state `from` to state `to`; without a
// branch, as the bits are as good as random.
inline int32_t bit_between(int32_t from, int32_t to) {
  return static_cast<int32_t>(to > from) | static_cast<int32_t>((to & from) == kTop);
}
// The conditioned value that state s stands for, (2s + parity - 64) 2^17.
inline int32_t threshold_of(const TrellisSearch* search, int32_t s) {
  return (2 * s + search->parity - 64) * (1 << 17);
}

// d(L) of the comment above: curve[2L] x 2^18 / (curve[130] - curve[126]) / 2^9,
// rounded half away from zero. (2L is the curve index of level L at 6 to 8 bits.)
constexpr std::array<int32_t, 128> make_curve_values() {
  std::array<int32_t, 128> d{};
  const int64_t centre_span = int64_t{kDacCurve[130]} - kDacCurve[126];  // two levels
  for (int32_t level = 0; level < 128; ++level) {
    const int64_t scaled = int64_t{kDacCurve[2 * level]} * 512;
    const int64_t half = centre_span / 2;
    d[level] = static_cast<int32_t>(scaled >= 0 ? (scaled + half) / centre_span : -((-scaled + half) / centre_span));
  }
  return d;
}
constexpr std::array<int32_t, 128> kCurveValues = make_curve_values();
static_assert(kCurveValues[64] == 0 && kCurveValues[0] == -21016 && kCurveValues[127] == 13253);

void set_step_costs(TrellisSearch* search) {
  for (int32_t s = 0; s < kTrellisStates; ++s) {
    const int64_t d = kCurveValues[2 * s + search->parity];
    search->cost_slope[s] = d;
    search->cost_base[s] = d * d * (int64_t{1} << 8);
  }
}

// The oldest step whose decisions are still in the ring while step `now` is searched.
inline int64_t oldest_kept(int64_t now) { return now - kTrellisHistory + 1; }

// Whether the survivor path ending at state x after step i is preferred to the
// one ending at y (x != y), their metrics being equal: the two are followed back
// to where they meet, and the one that left that level with the greedy bit wins.
// Paths that do not meet within the ring (only unreachable ones) keep x.
bool path_preferred(const TrellisSearch* search, int32_t x, int32_t y, int64_t i) {
  const int64_t limit = oldest_kept(search->steps) > 0 ? oldest_kept(search->steps) : 0;
  int32_t x_after = x;
  while (x != y) {
    if (i < limit) return true;
    const uint64_t decision = search->decisions[static_cast<uint32_t>(i) & kHistoryMask];
    x_after = x;
    x = pred_of(decision, x);
    y = pred_of(decision, y);
    --i;
  }
  // They share the level 2x after step i and part at step i + 1.
  const int32_t target = search->targets[static_cast<uint32_t>(i + 1) & kHistoryMask];
  const int32_t greedy = target >= threshold_of(search, x) ? 1 : 0;
  return bit_between(x, x_after) == greedy;
}

// Settles the states of this step whose two predecessors in p tie; the kernels
// have taken the lower one for them.
[[gnu::noinline]] uint64_t settle_ties(TrellisSearch* search, const int64_t* p, uint64_t decision) {
  const int64_t previous = search->steps - 1;
  for (int32_t s = 0; s < kTrellisStates; ++s) {
    if (p[s] != p[s + 2] || p[s] >= kUnreached / 2) continue;  // both unreachable: keep the lower
    ++search->ties;
    if (!path_preferred(search, down_of(s), up_of(s), previous)) decision |= uint64_t{1} << s;
  }
  return decision;
}

// How many of count steps a kernel may take before bits are due to be decided.
inline int32_t steps_until_decision(const TrellisSearch* search, int32_t count) {
  const int64_t room = 2 * int64_t{search->delay} - (search->steps - search->decided);
  return room < count ? static_cast<int32_t>(room) : count;
}

// The end of a step whose new metrics are in the other buffer: the ends of the
// padding, the ties, and the step's entry in the ring.
inline void finish_step(TrellisSearch* search, const int64_t* p, int64_t* q, uint64_t decision, bool any_tie,
                        int32_t v) {
  q[0] = q[1];
  q[kTrellisStates + 1] = q[kTrellisStates];
  const uint32_t slot = static_cast<uint32_t>(search->steps) & kHistoryMask;
  search->targets[slot] = v;
  if (any_tie) decision = settle_ties(search, p, decision);
  search->decisions[slot] = decision;
  search->current ^= 1;
  ++search->steps;
}

// Add-compare-select over all states, one step per target: from padded metrics p
// to padded metrics q. State s comes from p[s] (the level below, or itself at
// 0) or p[s + 2] (the level above, or itself at the top); equal ones take the
// lower and are settled afterwards.
int32_t run_portable(TrellisSearch* search, const int32_t* targets, int32_t count) {
  const int32_t n = steps_until_decision(search, count);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = targets[i];
    const int64_t* p = search->metrics[search->current];
    int64_t* q = search->metrics[search->current ^ 1];
    uint64_t up_mask = 0;
    bool any_tie = false;
    for (int32_t s = 0; s < kTrellisStates; ++s) {
      const int64_t lower = p[s];
      const int64_t upper = p[s + 2];
      const bool up = upper < lower;
      up_mask |= static_cast<uint64_t>(up) << s;
      any_tie |= upper == lower;
      q[s + 1] = (up ? upper : lower) + search->cost_base[s] - search->cost_slope[s] * v;
    }
    finish_step(search, p, q, up_mask, any_tie, v);
  }
  return n;
}

#ifdef KIV_TRELLIS_AVX2
// The same four states at a time. Unaligned loads and stores only, so that no
// spill needs a 32-byte aligned stack.
__attribute__((target("avx2"))) int32_t run_avx2(TrellisSearch* search, const int32_t* targets, int32_t count) {
  const int32_t n = steps_until_decision(search, count);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = targets[i];
    const int64_t* p = search->metrics[search->current];
    int64_t* q = search->metrics[search->current ^ 1];
    const __m256i vv = _mm256_set1_epi64x(v);
    uint64_t up_mask = 0;
    __m256i ties = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int32_t g = 0; g < kTrellisStates; g += 4) {
      const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + g));
      const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + g + 2));
      const __m256i up = _mm256_cmpgt_epi64(lower, upper);
      ties = _mm256_or_si256(ties, _mm256_cmpeq_epi64(lower, upper));
      const __m256i best = _mm256_blendv_epi8(lower, upper, up);
      const __m256i base = _mm256_load_si256(reinterpret_cast<const __m256i*>(search->cost_base + g));
      const __m256i slope = _mm256_load_si256(reinterpret_cast<const __m256i*>(search->cost_slope + g));
      // mul_epi32 reads the low 32 bits of each lane: the slopes fit them.
      const __m256i cost = _mm256_sub_epi64(base, _mm256_mul_epi32(slope, vv));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + g + 1), _mm256_add_epi64(best, cost));
      up_mask |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_castsi256_pd(up))) << g;
    }
    finish_step(search, p, q, up_mask, !_mm256_testz_si256(ties, ties), v);
  }
  return n;
}
#endif

// The heard step: state s from the level below (p[s], D d[s]) or above (p[s + 2],
// d[s + 2]), each candidate's D updated on its own, the lower of equal totals.
inline int32_t heard_error(int32_t v) { return (v + 256) >> 9; }

// What a DC estimate d still costs: ((d >> 8) k >> 4)^2, k the Q4 root.
inline int64_t pending(int64_t d, int64_t k) {
  const int64_t t = ((d >> 8) * k) >> 4;
  return t * t;
}

int32_t run_heard_portable(TrellisSearch* search, const int32_t* targets, int32_t count) {
  const int32_t n = steps_until_decision(search, count);
  const int64_t a = search->dc_coef;
  const int64_t k = search->pending;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = targets[i];
    const int64_t vq = heard_error(v);
    const int32_t fade = search->fades ? search->fades[i] : 0;
    const int64_t k_before = (k * search->last_fade) >> 8, k_after = (k * fade) >> 8;
    const bool faded = k_before != 0 || k_after != 0;  // before the fade both shares are 0
    search->last_fade = fade;
    const int64_t* p = search->metrics[search->current];
    const int64_t* d = search->dc[search->current];
    int64_t* q = search->metrics[search->current ^ 1];
    int64_t* dq = search->dc[search->current ^ 1];
    uint64_t up_mask = 0;
    for (int32_t s = 0; s < kTrellisStates; ++s) {
      const int64_t x_lower = (search->heard_rise[s] - vq) * 256;
      const int64_t x_upper = (search->heard_fall[s] - vq) * 256;
      const int64_t d_lower = d[s] + (((x_lower - d[s]) * a) >> 24);
      const int64_t d_upper = d[s + 2] + (((x_upper - d[s + 2]) * a) >> 24);
      const int64_t e_lower = (x_lower - d_lower) >> 8;
      const int64_t e_upper = (x_upper - d_upper) >> 8;
      int64_t lower = p[s] + e_lower * e_lower;
      int64_t upper = p[s + 2] + e_upper * e_upper;
      if (faded) {
        lower += pending(d_lower, k_after) - pending(d[s], k_before);
        upper += pending(d_upper, k_after) - pending(d[s + 2], k_before);
      }
      const bool up = upper < lower;
      up_mask |= static_cast<uint64_t>(up) << s;
      q[s + 1] = up ? upper : lower;
      dq[s + 1] = up ? d_upper : d_lower;
    }
    dq[0] = dq[1];
    dq[kTrellisStates + 1] = dq[kTrellisStates];
    finish_step(search, p, q, up_mask, false, v);
  }
  return n;
}

#ifdef KIV_TRELLIS_AVX2
// Shifts of signed 64-bit lanes that AVX2 lacks, rounding down: by a bias that
// makes them positive. Exact for |x| < 2^62.
__attribute__((target("avx2"))) inline __m256i floor_shift_24(__m256i x) {
  const __m256i bias = _mm256_set1_epi64x(int64_t{1} << 62);
  return _mm256_sub_epi64(_mm256_srli_epi64(_mm256_add_epi64(x, bias), 24), _mm256_set1_epi64x(int64_t{1} << 38));
}

// The same four at a time: d >> 8 fits the low 32 bits of a logical shift, and
// its product with k shifted by 4 with a bias fits them again.
__attribute__((target("avx2"))) inline __m256i pending_avx2(__m256i d, __m256i k) {
  const __m256i bias = _mm256_set1_epi64x(int64_t{1} << 62);
  const __m256i t =
      _mm256_sub_epi64(_mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(d, 8), k), bias), 4),
                       _mm256_set1_epi64x(int64_t{1} << 58));
  return _mm256_mul_epi32(t, t);
}

// One heard step: with kFaded the shares of what the DC estimates still cost
// (before the fade, and where it is 0, they are 0 and left out).
template <bool kFaded>
__attribute__((target("avx2"))) inline void heard_step_avx2(TrellisSearch* search, int32_t v, __m256i k_before,
                                                            __m256i k_after) {
  const __m256i a = _mm256_set1_epi64x(search->dc_coef);
  const __m256i vq = _mm256_set1_epi64x(heard_error(v));
  const int64_t* p = search->metrics[search->current];
  const int64_t* d = search->dc[search->current];
  int64_t* q = search->metrics[search->current ^ 1];
  int64_t* dq = search->dc[search->current ^ 1];
  uint64_t up_mask = 0;
#pragma GCC unroll 16
  for (int32_t g = 0; g < kTrellisStates; g += 4) {
    const __m256i rise = _mm256_load_si256(reinterpret_cast<const __m256i*>(search->heard_rise + g));
    const __m256i fall = _mm256_load_si256(reinterpret_cast<const __m256i*>(search->heard_fall + g));
    const __m256i x_lower = _mm256_slli_epi64(_mm256_sub_epi64(rise, vq), 8);
    const __m256i x_upper = _mm256_slli_epi64(_mm256_sub_epi64(fall, vq), 8);
    const __m256i d_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + g));
    const __m256i d_up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + g + 2));
    // mul_epi32 reads the low 32 bits of each lane: x - D and a fit them.
    const __m256i d_lower =
        _mm256_add_epi64(d_low, floor_shift_24(_mm256_mul_epi32(_mm256_sub_epi64(x_lower, d_low), a)));
    const __m256i d_upper =
        _mm256_add_epi64(d_up, floor_shift_24(_mm256_mul_epi32(_mm256_sub_epi64(x_upper, d_up), a)));
    // x - D' >> 8 fits 32 bits, so the low half of a logical shift is the floor.
    const __m256i e_lower = _mm256_srli_epi64(_mm256_sub_epi64(x_lower, d_lower), 8);
    const __m256i e_upper = _mm256_srli_epi64(_mm256_sub_epi64(x_upper, d_upper), 8);
    __m256i cost_lower = _mm256_mul_epi32(e_lower, e_lower);
    __m256i cost_upper = _mm256_mul_epi32(e_upper, e_upper);
    if constexpr (kFaded) {
      cost_lower =
          _mm256_add_epi64(cost_lower, _mm256_sub_epi64(pending_avx2(d_lower, k_after), pending_avx2(d_low, k_before)));
      cost_upper =
          _mm256_add_epi64(cost_upper, _mm256_sub_epi64(pending_avx2(d_upper, k_after), pending_avx2(d_up, k_before)));
    }
    const __m256i lower = _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + g)), cost_lower);
    const __m256i upper = _mm256_add_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + g + 2)), cost_upper);
    const __m256i up = _mm256_cmpgt_epi64(lower, upper);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + g + 1), _mm256_blendv_epi8(lower, upper, up));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dq + g + 1), _mm256_blendv_epi8(d_lower, d_upper, up));
    up_mask |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_castsi256_pd(up))) << g;
  }
  dq[0] = dq[1];
  dq[kTrellisStates + 1] = dq[kTrellisStates];
  finish_step(search, p, q, up_mask, false, v);
}

__attribute__((target("avx2"))) int32_t run_heard_avx2(TrellisSearch* search, const int32_t* targets, int32_t count) {
  const int32_t n = steps_until_decision(search, count);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t fade = search->fades ? search->fades[i] : 0;
    const int64_t k_before = (int64_t{search->pending} * search->last_fade) >> 8;
    const int64_t k_after = (int64_t{search->pending} * fade) >> 8;
    search->last_fade = fade;
    if (k_before == 0 && k_after == 0) {
      heard_step_avx2<false>(search, targets[i], _mm256_setzero_si256(), _mm256_setzero_si256());
    } else {
      heard_step_avx2<true>(search, targets[i], _mm256_set1_epi64x(k_before), _mm256_set1_epi64x(k_after));
    }
  }
  return n;
}
#endif

using StepRun = int32_t (*)(TrellisSearch*, const int32_t*, int32_t);

[[maybe_unused]] bool has_avx2() {  // unused where the AVX2 kernels are not built (WebAssembly)
#ifdef KIV_TRELLIS_AVX2
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

StepRun best_kernel() {
#ifdef KIV_TRELLIS_AVX2
  if (has_avx2()) return run_avx2;
#endif
  return run_portable;
}

StepRun best_heard_kernel() {
#ifdef KIV_TRELLIS_AVX2
  if (has_avx2()) return run_heard_avx2;
#endif
  return run_heard_portable;
}

// The state whose path is best after the last step.
int32_t best_state(const TrellisSearch* search) {
  const int64_t* m = search->metrics[search->current] + 1;
  int32_t best = 0;
  for (int32_t s = 1; s < kTrellisStates; ++s) {
    if (m[s] < m[best]) {
      best = s;
    } else if (m[s] == m[best] && m[s] < kUnreached / 2 && !path_preferred(search, best, s, search->steps - 1)) {
      best = s;
    }
  }
  return best;
}

// How far past one step (two levels) from end_level the path ending at state s
// is: 0 for every level within one step.
inline int32_t end_overshoot(const TrellisSearch* search, int32_t s, int32_t end_level) {
  const int32_t level = 2 * s + search->parity;
  const int32_t distance = level > end_level ? level - end_level : end_level - level;
  return distance > 2 ? distance - 2 : 0;
}

// The best state within one step of end_level that the path can reach, the
// lower of two as good; when none is, the nearest reachable one. Landing exactly
// on the level can take a walk to an end of the range and back (every bit moves
// the counter, except held at the ends), a thump: the fill walks the last step.
int32_t end_state(const TrellisSearch* search, int32_t end_level) {
  const int64_t* m = search->metrics[search->current] + 1;
  int32_t best = -1;
  int32_t best_overshoot = 0;
  for (int32_t s = 0; s < kTrellisStates; ++s) {
    if (m[s] >= kUnreached / 2) continue;
    const int32_t overshoot = end_overshoot(search, s, end_level);
    if (best < 0 || overshoot < best_overshoot || (overshoot == best_overshoot && m[s] < m[best])) {
      best = s;
      best_overshoot = overshoot;
    }
  }
  return best;
}

// Makes the bits of steps decided .. last final, along the path that ends at
// state `end` after the last step.
void decide_through(TrellisSearch* search, int64_t last, int32_t end) {
  const int64_t count = last - search->decided + 1;
  if (search->bit_head + search->bit_count + count > kBitCapacity) {
    std::memmove(search->bits, search->bits + search->bit_head, static_cast<size_t>(search->bit_count));
    search->bit_head = 0;
  }
  KIV_ASSERT(search->bit_count + count <= kBitCapacity, "more final bits waiting than the buffer holds");
  int32_t s = end;
  for (int64_t i = search->steps - 1; i > last; --i)
    s = pred_of(search->decisions[static_cast<uint32_t>(i) & kHistoryMask], s);
  search->decided_state = s;
  // Backwards along the path; pruning keeps it on the bits already given out, so
  // it arrives at the state they left.
  uint8_t* out = search->bits + search->bit_head + search->bit_count;
  for (int64_t i = last; i >= search->decided; --i) {
    const int32_t before = pred_of(search->decisions[static_cast<uint32_t>(i) & kHistoryMask], s);
    out[i - search->decided] = static_cast<uint8_t>(bit_between(before, s));
    s = before;
  }
  search->bit_count += static_cast<int32_t>(count);
  search->decided = last + 1;
}

// After a decision: metrics relative to the best again, and every state whose
// path does not pass through the decided level made unreachable, so that later
// decisions continue the bits already given out.
void prune(TrellisSearch* search) {
  int64_t* m = search->metrics[search->current] + 1;
  int64_t best = m[0];
  for (int32_t s = 1; s < kTrellisStates; ++s) best = m[s] < best ? m[s] : best;
  uint64_t reached = uint64_t{1} << search->decided_state;
  for (int64_t i = search->decided; i < search->steps; ++i) {
    const uint64_t decision = search->decisions[static_cast<uint32_t>(i) & kHistoryMask];
    const uint64_t from_lower = (reached << 1) | (reached & 1);
    const uint64_t from_upper = (reached >> 1) | (reached & (uint64_t{1} << kTop));
    reached = (from_lower & ~decision) | (from_upper & decision);
  }
  for (int32_t s = 0; s < kTrellisStates; ++s) {
    const int64_t relative = m[s] - best;
    m[s] = ((reached >> s) & 1) != 0 && relative < kUnreached ? relative : kUnreached;
  }
  m[-1] = m[0];
  m[kTrellisStates] = m[kTop];
}

}  // namespace

void trellis_search_start(TrellisSearch* search, int32_t delay, TrellisKernel kernel, int32_t start_level) {
  static const StepRun kBest = best_kernel();
  search->delay = delay < 1 ? 1 : (delay > kTrellisMaxDelay ? kTrellisMaxDelay : delay);
  search->run_steps = kernel == TrellisKernel::Portable ? run_portable : kBest;
  const int32_t start = start_level < 0 ? 0 : (start_level > 127 ? 127 : start_level);
  search->parity = start & 1;
  set_step_costs(search);
  for (int64_t& m : search->metrics[0]) m = kUnreached;
  search->metrics[0][start / 2 + 1] = 0;
  search->metrics[0][0] = search->metrics[0][1];  // the padding repeats the ends
  search->metrics[0][kTrellisStates + 1] = search->metrics[0][kTrellisStates];
  for (int64_t& d : search->dc[0]) d = 0;
  search->dc_coef = 0;
  search->kernel = kernel;
  search->fades = nullptr;
  search->last_fade = 0;
  search->current = 0;
  search->steps = 0;
  search->decided = 0;
  search->decided_state = start / 2;
  search->bit_head = 0;
  search->bit_count = 0;
  search->ties = 0;
}

HeardFilters heard_filters(const RenderState& state) {
  HeardFilters f;
  const int64_t units = state.sub_sample_units > 0 ? state.sub_sample_units : 1;
  const int64_t bit = state.bit_length > units ? state.bit_length : units;
  const int64_t coef = int64_t{state.dc_coef} * bit / units;
  f.dc_coef = static_cast<int32_t>(coef < 1 ? 1 : (coef < (1 << 24) ? coef : 1 << 24));
  // After a step the low-pass leaves r^j of it behind in sub-sample j (r its
  // retention per sub-sample): the lag is the mean of r^j over the bit's sub-samples.
  const int64_t r = (int64_t{1} << 24) - state.lp_coef;
  const int64_t subs = (bit + units / 2) / units;
  int64_t power = r, sum = 0;
  for (int64_t j = 0; j < subs; ++j) {
    sum += power;
    power = power * r >> 24;
  }
  f.lag = static_cast<int32_t>((sum * units / bit) >> 8);
  return f;
}

void trellis_search_hear(TrellisSearch* search, HeardFilters filters) {
  static const StepRun kBest = best_heard_kernel();
  search->dc_coef = filters.dc_coef < (1 << 12) ? 1 << 12 : (filters.dc_coef > (1 << 24) ? 1 << 24 : filters.dc_coef);
  // 16 sqrt(2^23 / a), counted up: integers only.
  const int64_t bits = (int64_t{1} << 31) / search->dc_coef;  // 2^23 / a x 256
  int64_t root = 0;
  while ((root + 1) * (root + 1) <= bits) ++root;
  search->pending = static_cast<int32_t>(root);
  const int64_t lag = filters.lag < 0 ? 0 : (filters.lag > (1 << 16) ? 1 << 16 : filters.lag);
  for (int32_t s = 0; s < kTrellisStates; ++s) {
    const int64_t c = search->cost_slope[s];
    const int64_t below = search->cost_slope[down_of(s)], above = search->cost_slope[up_of(s)];
    search->heard_rise[s] = c - (((c - below) * lag) >> 16);
    search->heard_fall[s] = c - (((c - above) * lag) >> 16);
  }
  search->run_steps = search->kernel == TrellisKernel::Portable ? run_heard_portable : kBest;
}

void trellis_search_push(TrellisSearch* search, const int32_t* targets, int32_t count, const int32_t* fades) {
  KIV_ASSERT(search->bit_count <= 2 * search->delay + 7, "final bits must be taken before more targets come");
  if constexpr (kKivChecks) {
    for (int32_t i = 0; i < count; ++i)
      KIV_ASSERT(targets[i] >= -kConditionedClip && targets[i] <= kConditionedClip,
                 "targets are conditioned values, within the clip that bounds the metrics");
  }
  while (count > 0) {
    search->fades = fades;
    const int32_t done = search->run_steps(search, targets, count);
    search->fades = nullptr;
    targets += done;
    if (fades) fades += done;
    count -= done;
    if (search->steps - search->decided >= 2 * int64_t{search->delay}) {
      decide_through(search, search->decided + search->delay - 1, best_state(search));
      prune(search);
    }
  }
}

void trellis_search_finish(TrellisSearch* search, int32_t end_level) {
  if (search->steps <= search->decided) return;
  if (end_level < 0) {
    decide_through(search, search->steps - 1, best_state(search));
    return;
  }
  decide_through(search, search->steps - 1, end_state(search, end_level > 127 ? 127 : end_level));
}

int32_t trellis_search_take(TrellisSearch* search, uint8_t* out, int32_t max) {
  const int32_t n = max < search->bit_count ? max : search->bit_count;
  std::memcpy(out, search->bits + search->bit_head, static_cast<size_t>(n));
  search->bit_head += n;
  search->bit_count -= n;
  if (search->bit_count == 0) search->bit_head = 0;
  return n;
}

int32_t trellis_search_level(const TrellisSearch* search) { return 2 * search->decided_state + search->parity; }

void trellis_encoder_start(TrellisEncoder* encoder, RenderState* state, int32_t delay, TrellisKernel kernel) {
  trellis_search_start(&encoder->search, delay, kernel, state->params.start_level);
  encoder->state = state;
  encoder->position = 0;
  encoder->read_bits = 0;
  encoder->level = -1;  // no fill yet
  encoder->end_level = -1;
  encoder->heard = false;
  encoder->bytes_out = 0;
}

void heard_encoder_start(TrellisEncoder* encoder, RenderState* state, int32_t delay, TrellisKernel kernel) {
  trellis_encoder_start(encoder, state, delay, kernel);
  trellis_search_hear(&encoder->search, heard_filters(*state));
  encoder->heard = true;
}

namespace {

constexpr int32_t kBatchBits = 256;
constexpr int32_t kHeardFadeConstants = 30;
constexpr int32_t kBatchFrames = 2048;  // more than the widest step (768 kHz, pitch +240, rate 0) spans

// Reads up to kBatchBits more targets, the values conditioned_at gives at their
// positions, and searches them; or ends the search after the last. The frames
// are conditioned first, in order, as a run; the state's conditioning ring and
// filters are left as conditioned_at would leave them.
void search_more(TrellisEncoder* encoder) {
  RenderState* state = encoder->state;
  const int32_t left = state->total_bits - encoder->read_bits;
  if (left <= 0) {
    const bool to_fill = encoder->heard && encoder->end_level < 0;
    trellis_search_finish(&encoder->search, to_fill ? state->fill_level : encoder->end_level);
    return;
  }
  int32_t n = left < kBatchBits ? left : kBatchBits;
  n = n < encoder->search.delay ? n : encoder->search.delay;  // at most one decision per batch
  const uint64_t step = state->step;
  const uint64_t position = encoder->position;
  const int64_t last_frame = state->frames - 1;
  auto frame_at = [last_frame](uint64_t q30) {
    const int64_t j = static_cast<int64_t>(q30 >> 30);
    return j < last_frame ? j : last_frame;
  };
  const int64_t first = frame_at(position);
  // A heard search's target is the mean of four values across the bit's span.
  const uint64_t span = encoder->heard ? step - step / 8 : 0;
  auto needed_through = [&](int32_t bits) {
    const int64_t j = frame_at(position + static_cast<uint64_t>(bits - 1) * step + span) + 1;
    return j < last_frame ? j : last_frame;
  };
  while (n > 1 && needed_through(n) - first >= kBatchFrames) n /= 2;
  const int64_t through = needed_through(n);

  int32_t values[kBatchFrames];
  const int32_t conditioned = state->ring_count;  // first holds frames before this one at most 4 back
  for (int64_t f = first; f < conditioned && f <= through; ++f) values[f - first] = state->ring[f & 3];
  if (through >= conditioned) {
    SourceFile* const source = state->source;
    const int32_t channels = source->channels;
    const ConditionSettings settings = condition_settings(state);
    int32_t lp300 = state->lp300;
    int32_t lp3000 = state->lp3000;
    // Frames that a wide step passes over are conditioned too, for the filters.
    for (int64_t f = conditioned; f <= through; ++f) {
      const int32_t x = span_frame(settings, source, channels, static_cast<int32_t>(f));
      const int32_t v = condition_value(settings, &lp300, &lp3000, x);
      if (f >= first) values[f - first] = v;
      if (f > through - 4) state->ring[f & 3] = v;
    }
    state->lp300 = lp300;
    state->lp3000 = lp3000;
    state->ring_count = static_cast<int32_t>(through + 1);
  }

  auto value_at = [&](uint64_t q30) {
    const int64_t j = frame_at(q30);
    const int64_t j_next = j < last_frame ? j + 1 : last_frame;
    const int32_t va = values[j - first];
    const int32_t vb = values[j_next - first];
    const uint32_t g = static_cast<uint32_t>(q30 >> 14) & 0xFFFFu;  // top 16 fraction bits
    return va + mul_q16_fast(g, vb - va);
  };
  int32_t targets[kBatchBits];
  uint64_t at = position;
  if (encoder->heard) {
    const uint64_t eighth = step / 8;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t sum = int64_t{value_at(at + eighth)} + value_at(at + 3 * eighth) + value_at(at + 5 * eighth) +
                          value_at(at + 7 * eighth);
      targets[i] = static_cast<int32_t>(sum >> 2);
      at += step;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      targets[i] = value_at(at);
      at += step;
    }
  }
  // The heard search's fade: over the last 30 time constants of the high-pass
  // (225 ms), rising to 256 at the last bit.
  int32_t fades[kBatchBits];
  const int32_t* fade = nullptr;
  if (encoder->heard) {
    const int64_t span_bits = std::min<int64_t>(
        int64_t{kHeardFadeConstants} * (int64_t{1} << 24) / encoder->search.dc_coef, state->total_bits);
    const int64_t fade_start = state->total_bits - span_bits;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t into = encoder->read_bits + i - fade_start;
      fades[i] = into < 0 ? 0 : static_cast<int32_t>(256 * (into + 1) / span_bits);
    }
    fade = fades;
  }
  encoder->position = at;
  encoder->read_bits += n;
  trellis_search_push(&encoder->search, targets, n, fade);
}

}  // namespace

void trellis_encode_bytes(TrellisEncoder* encoder, uint8_t* out, int32_t count) {
  TrellisSearch* search = &encoder->search;
  const RenderState* state = encoder->state;
  const bool bit_reverse = state->params.bit_reverse;
  for (int32_t b = 0; b < count; ++b) {
    while (search->bit_count < 8 && (encoder->read_bits < state->total_bits || search->decided < search->steps))
      search_more(encoder);
    const uint8_t* bits = search->bits + search->bit_head;
    uint32_t byte = 0;
    if (search->bit_count >= 8) {
      for (int32_t i = 0; i < 8; ++i) byte |= static_cast<uint32_t>(bits[i]) << i;
      search->bit_head += 8;
      search->bit_count -= 8;
    } else {
      // The search has ended and given out all but these: the fill continues from
      // the level its path ends at, then from where the fill left it.
      const int32_t got = search->bit_count;
      int32_t level = got > 0 || encoder->level < 0 ? trellis_search_level(search) : encoder->level;
      for (int32_t i = 0; i < 8; ++i) {
        const int32_t bit = i < got ? bits[i] : (level < state->fill_level ? 1 : 0);  // fill: to the end level
        byte |= static_cast<uint32_t>(bit) << i;
        if (i >= got) level = dac_step(level, bit);
      }
      encoder->level = level;
      search->bit_count = 0;
    }
    if (search->bit_count == 0) search->bit_head = 0;
    out[b] = bit_reverse ? reverse_bits(static_cast<uint8_t>(byte)) : static_cast<uint8_t>(byte);
    ++encoder->bytes_out;
  }
}

uint8_t trellis_encode_byte(TrellisEncoder* encoder) {
  uint8_t byte;
  trellis_encode_bytes(encoder, &byte, 1);
  return byte;
}

uint8_t trellis_next_byte(void* context) { return trellis_encode_byte(static_cast<TrellisEncoder*>(context)); }
