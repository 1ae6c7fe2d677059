#pragma once
// Source conditioning: mono mix scaled to 2^23 full scale, three-band equaliser,
// overall gain and clip, one value per frame in order; interpolated reads at Q30
// positions. Defined inline because the encoder calls it for every bit.
#include <cstdint>

#include "engine/render_state.h"
#include "source/source_file.h"

constexpr int32_t kConditionedClip = 268435456;  // 2^28, 32 times full scale

// floor(g * x / 65536), taken as 32 bits. A gain of at most 1.0 needs only
// 32-bit products; both forms give the same result.
inline int32_t mul_q16(uint32_t g, int32_t x) {
  if (g <= 65536) {
    const uint32_t high = g * static_cast<uint32_t>(x >> 16);
    const uint32_t low = (g * (static_cast<uint32_t>(x) & 0xFFFFu)) >> 16;
    return static_cast<int32_t>(high + low);
  }
  return static_cast<int32_t>((static_cast<int64_t>(g) * x) >> 16);
}

// One step of a Q24 one-pole low-pass; the division truncates toward zero.
inline int32_t one_pole_step(int32_t state, int32_t x, int32_t coef) {
  return state + static_cast<int32_t>(static_cast<int64_t>(x - state) * coef / (int64_t{1} << 24));
}

// Conditions frame ring_count and advances ring_count.
inline void condition_next_frame(RenderState* state) {
  SourceFile* source = state->source;
  const int32_t n = state->ring_count;
  int32_t x;
  if (source->channels == 2) {
    const int32_t left = source_sample(source, 2 * n);
    const int32_t right = source_sample(source, 2 * n + 1);
    x = 128 * (left + right);
  } else {
    x = 256 * source_sample(source, n);
  }
  if (state->eq_on) {
    state->lp300 = one_pole_step(state->lp300, x, state->lp300_coef);
    state->lp3000 = one_pole_step(state->lp3000, x, state->lp3000_coef);
    x = mul_q16(state->gain_low, state->lp300) + mul_q16(state->gain_mid, state->lp3000 - state->lp300) +
        mul_q16(state->gain_high, x - state->lp3000);
  }
  x = mul_q16(state->gain_amp, x);
  if (x > kConditionedClip) x = kConditionedClip;
  if (x < -kConditionedClip) x = -kConditionedClip;
  state->ring[n & 3] = x;
  state->ring_count = n + 1;
}

// The value of frame n, clamped to the last frame; conditions the frames up to n
// first. n must not lie more than three frames behind ring_count - 1.
inline int32_t conditioned_frame(RenderState* state, int64_t n) {
  if (n >= state->frames) n = state->frames - 1;
  if (n < 0) n = 0;  // an empty source: the value of a silent frame
  while (state->ring_count <= n) condition_next_frame(state);
  return state->ring[n & 3];
}

// Linear interpolation between the two frames around a Q30 position.
inline int32_t conditioned_at(RenderState* state, uint64_t position) {
  const int64_t j = static_cast<int64_t>(position >> 30);
  const int32_t va = conditioned_frame(state, j);
  const int32_t vb = conditioned_frame(state, j + 1);
  const uint32_t g = static_cast<uint32_t>(position >> 14) & 0xFFFFu;  // top 16 fraction bits
  return va + mul_q16(g, vb - va);
}
