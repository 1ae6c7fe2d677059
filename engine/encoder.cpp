#include "engine/encoder.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "engine/conditioning.h"

// The fast paths below give exactly the bytes and the state of the algorithm
// one decision at a time (encode_edge_byte), which the tests check them against.

namespace {

constexpr int32_t kCounterUnit = 1 << 17;  // one counter step in conditioned units

inline int32_t threshold_of(int32_t level) { return (level - 64) * kCounterUnit; }
inline int32_t level_of(int32_t threshold) { return threshold / kCounterUnit + 64; }

inline bool within_clip(int32_t v) { return v >= -kConditionedClip && v <= kConditionedClip; }
constexpr char kClipReason[] = "conditioned values lie within the clip, so the differences stay in 32 bits";

// The interpolated value at a Q30 position from the values of frame j (va) and j + 1 (vb).
inline int32_t interpolated(uint64_t position, int32_t va, int32_t vb) {
  KIV_ASSERT(within_clip(va) && within_clip(vb), kClipReason);
  const uint32_t g = static_cast<uint32_t>(position >> 14) & 0xFFFFu;  // top 16 fraction bits
  return va + mul_q16_fast(g, vb - va);
}

// Eight decisions on the counter, held as its threshold (level - 64) x 2^17,
// the value it is compared with; equality gives 1. Both successors are ready
// before the comparison, so the chain is a compare and a select: the decisions
// are as good as random, and a branch on them would mispredict half the time.
inline uint32_t decide_byte_clamped(int32_t* threshold, const int32_t* targets) {
  int32_t t = *threshold;
  uint32_t byte = 0;
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t up = t > threshold_of(125) ? t : t + 2 * kCounterUnit;
    const int32_t down = t < threshold_of(2) ? t : t - 2 * kCounterUnit;
    const bool one = targets[i] >= t;
    t = one ? up : down;
    byte |= static_cast<uint32_t>(one) << i;
  }
  *threshold = t;
  return byte;
}

// The same from a level of 16 to 110, where eight steps of 2 reach neither edge.
inline uint32_t decide_byte_free(int32_t* threshold, const int32_t* targets) {
  int32_t t = *threshold;
  uint32_t byte = 0;
  for (int32_t i = 0; i < 8; ++i) {
    const bool one = targets[i] >= t;
    t = one ? t + 2 * kCounterUnit : t - 2 * kCounterUnit;
    byte |= static_cast<uint32_t>(one) << i;
  }
  *threshold = t;
  return byte;
}

[[gnu::always_inline]] inline uint8_t decide_byte(int32_t* threshold, const int32_t* targets, bool bit_reverse) {
  const bool free = static_cast<uint32_t>(*threshold - threshold_of(16)) <=
                    static_cast<uint32_t>(threshold_of(110) - threshold_of(16));
  const uint32_t byte = free ? decide_byte_free(threshold, targets) : decide_byte_clamped(threshold, targets);
  return bit_reverse ? reverse_bits(static_cast<uint8_t>(byte)) : static_cast<uint8_t>(byte);
}

// Every decision's target from the values of a run, positions from its first
// frame. No dependence between the targets, so it vectorises; the weight g takes
// the 32-bit product form, which the vector units have.
inline void interpolate_body(const int32_t* values, uint64_t position, uint64_t step, int32_t bits, int32_t* out) {
  for (int32_t i = 0; i < bits; ++i) {
    const int32_t at = static_cast<int32_t>(position >> 30);
    const uint32_t g = static_cast<uint32_t>(position >> 14) & 0xFFFFu;
    out[i] = values[at] + mul_q16_narrow(g, values[at + 1] - values[at]);
    position += step;
  }
}

// Values the interpolation may load past the last frame it reads (and ignore).
constexpr int32_t kInterpolateSlack = 16;

using InterpolatePass = void (*)(const int32_t*, uint64_t, uint64_t, int32_t, int32_t*);

void interpolate_portable(const int32_t* values, uint64_t position, uint64_t step, int32_t bits, int32_t* out) {
  interpolate_body(values, position, step, bits, out);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight targets at a time. A run's positions are below 2^43, so each lane holds
// its position as a frame (32 bits) and a Q30 fraction (32 bits) and moves on
// by eight steps with a carry: 32-bit lanes throughout, where the 64-bit
// position would halve them. The two frames' values come by gathers; the
// product is mul_q16_narrow's, lane by lane.
__attribute__((target("avx2"))) void interpolate_avx2(const int32_t* values, uint64_t position, uint64_t step,
                                                      int32_t bits, int32_t* out) {
  constexpr uint64_t kFraction = (uint64_t{1} << 30) - 1;
  int32_t i = 0;
  if (bits >= 8) {
    alignas(32) int32_t frame0[8];
    alignas(32) uint32_t fraction0[8];
    for (int32_t j = 0; j < 8; ++j) {
      const uint64_t p = position + static_cast<uint64_t>(j) * step;
      frame0[j] = static_cast<int32_t>(p >> 30);
      fraction0[j] = static_cast<uint32_t>(p & kFraction);
    }
    __m256i frame = _mm256_load_si256(reinterpret_cast<const __m256i*>(frame0));
    __m256i fraction = _mm256_load_si256(reinterpret_cast<const __m256i*>(fraction0));
    const uint64_t eight = 8 * step;
    const __m256i frame_step = _mm256_set1_epi32(static_cast<int32_t>(eight >> 30));
    const __m256i fraction_step = _mm256_set1_epi32(static_cast<int32_t>(eight & kFraction));
    const __m256i fraction_mask = _mm256_set1_epi32(static_cast<int32_t>(kFraction));
    const __m256i low_mask = _mm256_set1_epi32(0xFFFF);
    // Where eight steps span at most 14 frames (up to 1.857 frames a step: a
    // 44.1 or 48 kHz source at the top rate), the lanes' frames and their
    // successors lie in the sixteen values from the first lane's frame, picked
    // by two permutes and a blend instead of the slower gathers.
    const bool near = 7 * step <= 13 * (uint64_t{1} << 30);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i one = _mm256_set1_epi32(1);
    for (; i + 8 <= bits; i += 8) {
      const __m256i g = _mm256_srli_epi32(fraction, 14);  // the top 16 fraction bits
      __m256i va, vb;
      if (near) {
        const int32_t first = _mm256_cvtsi256_si32(frame);
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + first));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + first + 8));
        const __m256i at = _mm256_sub_epi32(frame, _mm256_set1_epi32(first));
        const __m256i next = _mm256_add_epi32(at, one);
        va = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, at), _mm256_permutevar8x32_epi32(hi, at),
                                _mm256_cmpgt_epi32(at, seven));
        vb = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, next), _mm256_permutevar8x32_epi32(hi, next),
                                _mm256_cmpgt_epi32(next, seven));
      } else {
        va = _mm256_i32gather_epi32(values, frame, 4);
        vb = _mm256_i32gather_epi32(values + 1, frame, 4);
      }
      const __m256i d = _mm256_sub_epi32(vb, va);
      const __m256i high = _mm256_mullo_epi32(g, _mm256_srai_epi32(d, 16));
      const __m256i low = _mm256_srli_epi32(_mm256_mullo_epi32(g, _mm256_and_si256(d, low_mask)), 16);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_add_epi32(va, _mm256_add_epi32(high, low)));
      fraction = _mm256_add_epi32(fraction, fraction_step);
      frame = _mm256_add_epi32(frame, _mm256_add_epi32(frame_step, _mm256_srli_epi32(fraction, 30)));
      fraction = _mm256_and_si256(fraction, fraction_mask);
    }
  }
  interpolate_body(values, position + static_cast<uint64_t>(i) * step, step, bits - i, out + i);
}
#endif

#if defined(__wasm_simd128__)
// WebAssembly's 128-bit vectors: four targets at a time, as interpolate_avx2 does
// eight, with each lane's position as a frame and a Q30 fraction. Where four
// steps span at most six frames (steps of up to two frames), the lanes' frames
// and their successors lie in the eight values from the first lane's frame,
// picked byte by byte from two rows by swizzles (an index past 15 gives 0); wider
// steps, which would need gathers, take the portable pass.
void interpolate_simd128(const int32_t* values, uint64_t position, uint64_t step, int32_t bits, int32_t* out) {
  constexpr uint64_t kFraction = (uint64_t{1} << 30) - 1;
  int32_t i = 0;
  if (bits >= 4 && 3 * step <= 6 * (uint64_t{1} << 30)) {
    int32_t frame0[4];
    uint32_t fraction0[4];
    for (int32_t j = 0; j < 4; ++j) {
      const uint64_t p = position + static_cast<uint64_t>(j) * step;
      frame0[j] = static_cast<int32_t>(p >> 30);
      fraction0[j] = static_cast<uint32_t>(p & kFraction);
    }
    v128_t frame = wasm_v128_load(frame0);
    v128_t fraction = wasm_v128_load(fraction0);
    const uint64_t four = 4 * step;
    const v128_t frame_step = wasm_i32x4_splat(static_cast<int32_t>(four >> 30));
    const v128_t fraction_step = wasm_i32x4_splat(static_cast<int32_t>(four & kFraction));
    const v128_t fraction_mask = wasm_i32x4_splat(static_cast<int32_t>(kFraction));
    const v128_t low_mask = wasm_i32x4_splat(0xFFFF);
    // Byte k of lane l takes byte 4 x (frame_l - first) + k of the rows.
    const v128_t spread = wasm_i8x16_const(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const v128_t within = wasm_i8x16_const(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    const v128_t next_value = wasm_i8x16_splat(4);
    const v128_t row = wasm_i8x16_splat(16);
    for (; i + 4 <= bits; i += 4) {
      const int32_t first = wasm_i32x4_extract_lane(frame, 0);
      const v128_t lo = wasm_v128_load(values + first);
      const v128_t hi = wasm_v128_load(values + first + 4);
      const v128_t offset = wasm_i32x4_shl(wasm_i32x4_sub(frame, wasm_i32x4_splat(first)), 2);
      const v128_t at = wasm_i8x16_add(wasm_i8x16_swizzle(offset, spread), within);
      const v128_t next = wasm_i8x16_add(at, next_value);
      const v128_t va = wasm_v128_or(wasm_i8x16_swizzle(lo, at), wasm_i8x16_swizzle(hi, wasm_i8x16_sub(at, row)));
      const v128_t vb = wasm_v128_or(wasm_i8x16_swizzle(lo, next), wasm_i8x16_swizzle(hi, wasm_i8x16_sub(next, row)));
      const v128_t g = wasm_u32x4_shr(fraction, 14);  // the top 16 fraction bits
      const v128_t d = wasm_i32x4_sub(vb, va);
      const v128_t high = wasm_i32x4_mul(g, wasm_i32x4_shr(d, 16));
      const v128_t low = wasm_u32x4_shr(wasm_i32x4_mul(g, wasm_v128_and(d, low_mask)), 16);
      wasm_v128_store(out + i, wasm_i32x4_add(va, wasm_i32x4_add(high, low)));
      fraction = wasm_i32x4_add(fraction, fraction_step);
      frame = wasm_i32x4_add(frame, wasm_i32x4_add(frame_step, wasm_u32x4_shr(fraction, 30)));
      fraction = wasm_v128_and(fraction, fraction_mask);
    }
  }
  interpolate_body(values, position + static_cast<uint64_t>(i) * step, step, bits - i, out + i);
}
#endif

InterpolatePass best_interpolate() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return interpolate_avx2;
#endif
#if defined(__wasm_simd128__)
  return interpolate_simd128;
#endif
  return interpolate_portable;
}

const InterpolatePass g_interpolate = best_interpolate();

// Frames that one run may condition ahead of its decisions, and decisions per run.
constexpr int32_t kRunFrames = 4096;
constexpr int32_t kRunBits = 4096;

// Bytes whose frames all fit one run: conditions the frames first, in order,
// then interpolates every decision's target, then runs the counter over them.
// end_frame is the frame after the last successor the decisions read.
void encode_run_bytes(RenderState* state, uint8_t* out, int32_t count, int32_t end_frame) {
  const int32_t ring_count = state->ring_count;
  const int32_t base = ring_count - 4;  // frame of values[0]
  // Sixteen past the run's frames: the vector pass loads whole rows of them.
  int32_t values[4 + kRunFrames + kInterpolateSlack];
  for (int32_t k = 0; k < 4; ++k) values[k] = state->ring[(base + k) & 3];
  condition_frames(state, end_frame, values + 4, ring_count);
  if constexpr (kKivChecks) {
    for (int32_t k = 0; k < 4 + end_frame - ring_count; ++k) KIV_ASSERT(within_clip(values[k]), kClipReason);
  }

  int32_t targets[kRunBits];
  const uint64_t step = state->step;
  const int32_t bits = 8 * count;
  // Positions from the run's first frame, so that the frame index is the offset into values.
  const uint64_t start = state->position - (static_cast<uint64_t>(base) << 30);
  g_interpolate(values, start, step, bits, targets);
  const uint64_t position = state->position + static_cast<uint64_t>(bits) * step;
  const bool bit_reverse = state->params.bit_reverse;
  int32_t threshold = threshold_of(state->enc_level);
  for (int32_t b = 0; b < count; ++b) out[b] = decide_byte(&threshold, targets + 8 * b, bit_reverse);
  state->position = position;
  state->enc_level = level_of(threshold);
  state->enc_bits += bits;
}

// A byte whose steps are too wide for a run: conditions up to each decision's
// frames, keeping only the ring.
uint8_t encode_long_byte(RenderState* state) {
  uint64_t position = state->position;
  int32_t targets[8];
  for (int32_t i = 0; i < 8; ++i) {
    const int64_t j = static_cast<int64_t>(position >> 30);
    condition_frames(state, static_cast<int32_t>(j + 2), nullptr, static_cast<int32_t>(j + 2));
    targets[i] = interpolated(position, state->ring[j & 3], state->ring[(j + 1) & 3]);
    position += state->step;
  }
  int32_t threshold = threshold_of(state->enc_level);
  const uint8_t byte = decide_byte(&threshold, targets, state->params.bit_reverse);
  state->position = position;
  state->enc_level = level_of(threshold);
  state->enc_bits += 8;
  return byte;
}

// The next stored byte by a fast path, when its conditions hold: all eight
// decisions from the source, none reading past the last frame, and the first
// frame still in the ring.
bool encode_inner_byte(RenderState* state, uint8_t* out) {
  if (state->enc_bits > state->total_bits - 8) return false;
  const uint64_t position = state->position;
  if (static_cast<int64_t>(position >> 30) < static_cast<int64_t>(state->ring_count) - 4) return false;
  const int64_t end_frame = static_cast<int64_t>((position + 7 * state->step) >> 30) + 2;
  if (end_frame > state->frames) return false;
  if (end_frame - state->ring_count <= kRunFrames) {
    encode_run_bytes(state, out, 1, static_cast<int32_t>(end_frame));
  } else {
    *out = encode_long_byte(state);  // steps wider than a run
  }
  return true;
}

// Up to count stored bytes by the fast paths, as many as fit one run; 0 when
// not even the next byte can take a fast path.
int32_t encode_inner_bytes(RenderState* state, uint8_t* out, int32_t count) {
  if (count <= 0 || state->enc_bits > state->total_bits - 8) return 0;
  const uint64_t position = state->position;
  const uint64_t step = state->step;
  if (static_cast<int64_t>(position >> 30) < static_cast<int64_t>(state->ring_count) - 4) return 0;
  // The last decision of k bytes reads up to frame ((position + (8k - 1) step) >> 30) + 1,
  // which must stay below limit_frame.
  const int64_t limit_frame = std::min<int64_t>(state->frames, static_cast<int64_t>(state->ring_count) + kRunFrames);
  const int64_t room = (limit_frame - 1) * (int64_t{1} << 30) - static_cast<int64_t>(position);
  int64_t fits = room > 0 ? ((room - 1) / static_cast<int64_t>(step) + 1) / 8 : 0;
  fits = std::min(fits, std::min<int64_t>(std::min(count, kRunBits / 8), (state->total_bits - state->enc_bits) / 8));
  if (fits == 0) return encode_inner_byte(state, out) ? 1 : 0;
  const int32_t k = static_cast<int32_t>(fits);
  const int32_t end_frame = static_cast<int32_t>(((position + (8 * static_cast<uint64_t>(k) - 1) * step) >> 30) + 2);
  encode_run_bytes(state, out, k, end_frame);
  return k;
}

// Any byte, one decision at a time: the bits at the source's end and the fill
// after them. Kept out of line so that encode_byte itself stays a small dispatch.
[[gnu::noinline]] uint8_t encode_edge_byte(RenderState* state) {
  uint32_t byte = 0;
  for (int32_t i = 0; i < 8; ++i) {
    int32_t bit;
    if (state->enc_bits < state->total_bits) {
      const int32_t v = conditioned_at(state, state->position);
      bit = v >= (state->enc_level - 64) * kCounterUnit ? 1 : 0;  // equality gives 1
    } else {
      bit = state->enc_level < state->fill_level ? 1 : 0;  // fill: keep the counter at its end level
    }
    byte |= static_cast<uint32_t>(bit) << i;
    state->enc_level = dac_step(state->enc_level, bit);
    // Calls past the end make fill decisions only; stop counting before the count wraps.
    if (state->enc_bits < INT32_MAX) ++state->enc_bits;
    state->position += state->step;
  }
  return static_cast<uint8_t>(byte);
}

}  // namespace

uint8_t encode_byte(RenderState* state) {
  uint8_t byte;
  if (encode_inner_byte(state, &byte)) return byte;
  byte = encode_edge_byte(state);
  return state->params.bit_reverse ? reverse_bits(byte) : byte;
}

void encode_bytes(RenderState* state, uint8_t* out, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const int32_t got = encode_inner_bytes(state, out + done, count - done);
    if (got > 0) {
      done += got;
    } else {
      out[done++] = encode_byte(state);
    }
  }
}
