#pragma once
// Source conditioning: mono mix scaled to 2^23 full scale, three-band equaliser,
// overall gain and clip, one value per frame in order; interpolated reads at Q30
// positions. Defined inline because the encoder calls it for every bit.
#include <cstdint>

#include "engine/render_state.h"
#include "source/kiv_assert.h"
#include "source/source_file.h"

constexpr int32_t kConditionedClip = 268435456;  // 2^28, 32 times full scale

// floor(g * x / 65536) with two 32-bit products, the second unsigned: exact
// for g up to 65536 (1.0).
inline int32_t mul_q16_narrow(uint32_t g, int32_t x) {
  const uint32_t high = g * static_cast<uint32_t>(x >> 16);
  const uint32_t low = (g * (static_cast<uint32_t>(x) & 0xFFFFu)) >> 16;
  return static_cast<int32_t>(high + low);
}

// floor(g * x / 65536) with one 64-bit product, taken as 32 bits.
inline int32_t mul_q16_wide(uint32_t g, int32_t x) { return static_cast<int32_t>((static_cast<int64_t>(g) * x) >> 16); }

// floor(g * x / 65536): a gain of at most 1.0 needs only 32-bit products.
inline int32_t mul_q16(uint32_t g, int32_t x) { return g <= 65536 ? mul_q16_narrow(g, x) : mul_q16_wide(g, x); }

// The same value by the form that is cheapest here: one product where the
// machine multiplies 64 bits natively, mul_q16 elsewhere.
inline int32_t mul_q16_fast(uint32_t g, int32_t x) {
  if constexpr (sizeof(void*) >= 8) {
    return mul_q16_wide(g, x);
  } else {
    return mul_q16(g, x);
  }
}

// One step of a Q24 one-pole low-pass; the division truncates toward zero.
inline int32_t one_pole_step(int32_t state, int32_t x, int32_t coef) {
  return state + static_cast<int32_t>(static_cast<int64_t>(x - state) * coef / (int64_t{1} << 24));
}

// Mixes frame n to mono at 2^23 full scale: 256 x s, or 128 x (left + right).
inline int32_t mixed_frame(SourceFile* source, int32_t channels, int32_t n) {
  if (channels == 2) return 128 * (source_sample(source, 2 * n) + source_sample(source, 2 * n + 1));
  return 256 * source_sample(source, n);
}

// The set-up values that conditioning reads, copied so that a caller can keep
// them in registers across calls into the source cache.
struct ConditionSettings {
  int32_t first_frame;  // source frame of frame 0
  int32_t dc_offset;    // removed from the mixed value
  bool eq_on;
  int32_t lp300_coef, lp3000_coef;                   // Q24
  uint32_t gain_low, gain_mid, gain_high, gain_amp;  // Q16
};

inline ConditionSettings condition_settings(const RenderState* state) {
  return {state->first_frame, state->params.dc_offset, state->eq_on,     state->lp300_coef, state->lp3000_coef,
          state->gain_low,    state->gain_mid,         state->gain_high, state->gain_amp};
}

// Frame n of the rendered span, mixed, without its DC offset. Every reader of
// frames goes through it, or (the block reads of conditioning.cpp) applies the
// same span and offset, so they all agree. The offset is
// at most full scale, so the difference stays far inside the clip.
inline int32_t span_frame(const ConditionSettings& c, SourceFile* source, int32_t channels, int32_t n) {
  return mixed_frame(source, channels, c.first_frame + n) - c.dc_offset;
}

// Equaliser, gain and clip of one mixed value.
inline int32_t condition_value(const ConditionSettings& c, int32_t* lp300, int32_t* lp3000, int32_t x) {
  if (c.eq_on) {
    *lp300 = one_pole_step(*lp300, x, c.lp300_coef);
    *lp3000 = one_pole_step(*lp3000, x, c.lp3000_coef);
    x = mul_q16_fast(c.gain_low, *lp300) + mul_q16_fast(c.gain_mid, *lp3000 - *lp300) +
        mul_q16_fast(c.gain_high, x - *lp3000);
  }
  x = mul_q16_fast(c.gain_amp, x);
  if (x > kConditionedClip) x = kConditionedClip;
  if (x < -kConditionedClip) x = -kConditionedClip;
  return x;
}

// Conditions the frames from ring_count up to end - 1 (end at most frames) in
// order, a source page at a time, storing frame f at out[f - out_first] for f
// from out_first on; leaves ring, ring_count and the filters as that many
// condition_next_frame calls would. out may be none when out_first >= end.
void condition_frames(RenderState* state, int32_t end, int32_t* out, int32_t out_first);

// Conditions frame ring_count and advances ring_count.
inline void condition_next_frame(RenderState* state) {
  const int32_t n = state->ring_count;
  const ConditionSettings settings = condition_settings(state);
  const int32_t x = span_frame(settings, state->source, state->source->channels, n);
  state->ring[n & 3] = condition_value(settings, &state->lp300, &state->lp3000, x);
  state->ring_count = n + 1;
}

// The value of frame n, clamped to the last frame; conditions the frames up to n
// first. n must not lie more than three frames behind ring_count - 1.
inline int32_t conditioned_frame(RenderState* state, int64_t n) {
  if (n >= state->frames) n = state->frames - 1;
  if (n < 0) n = 0;  // an empty source: the value of a silent frame
  KIV_ASSERT(n >= int64_t{state->ring_count} - 4, "the ring holds only the last four conditioned frames");
  while (state->ring_count <= n) condition_next_frame(state);
  return state->ring[n & 3];
}

// Linear interpolation between the two frames around a Q30 position.
inline int32_t conditioned_at(RenderState* state, uint64_t position) {
  const int64_t j = static_cast<int64_t>(position >> 30);
  const int32_t va = conditioned_frame(state, j);
  const int32_t vb = conditioned_frame(state, j + 1);
  const uint32_t g = static_cast<uint32_t>(position >> 14) & 0xFFFFu;  // top 16 fraction bits
  return va + mul_q16_fast(g, vb - va);
}
