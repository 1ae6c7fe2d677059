#include "engine/conditioning.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {

// What a frame's conditioning needs, fixed for the pass.
enum class FrameWork {
  kCopy,  // flat equaliser, gain exactly 1.0: the mixed value as it is
  kGain,  // flat equaliser, another gain: without the equaliser a gain of at most 1.0 cannot clip
  kFull,  // equaliser on, or a gain above 1.0 that may clip
};

template <int32_t kChannels>
inline int32_t mixed_at(const int16_t* samples, int32_t i) {
  if constexpr (kChannels == 2) return 128 * (samples[2 * i] + samples[2 * i + 1]);
  return 256 * samples[i];
}

template <int32_t kChannels, FrameWork kWork>
inline int32_t conditioned_at_span(const int16_t* samples, int32_t i, const ConditionSettings& settings, int32_t* lp300,
                                   int32_t* lp3000) {
  const int32_t x = mixed_at<kChannels>(samples, i) - settings.dc_offset;  // as span_frame
  if constexpr (kWork == FrameWork::kCopy) return x;
  if constexpr (kWork == FrameWork::kGain) return mul_q16_fast(settings.gain_amp, x);
  return condition_value(settings, lp300, lp3000, x);
}

// Stereo frames [i, m) with neither equaliser nor gain, as conditioned_at_span
// gives them, into target[k - first_out]; returns the frame it stopped at. In
// WebAssembly four frames at a time: a pairwise add widens each frame's two
// samples into one 32-bit lane. Elsewhere the compiler's own loop does them all.
#if defined(__wasm_simd128__)
inline int32_t copy_stereo_frames(const int16_t* samples, int32_t i, int32_t m, int32_t dc_offset, int32_t* target,
                                  int32_t first_out) {
  const v128_t dc = wasm_i32x4_splat(dc_offset);
  for (; i + 4 <= m; i += 4) {
    const v128_t sums = wasm_i32x4_extadd_pairwise_i16x8(wasm_v128_load(samples + 2 * i));
    wasm_v128_store(target + (i - first_out), wasm_i32x4_sub(wasm_i32x4_shl(sums, 7), dc));
  }
  return i;
}
#else
inline int32_t copy_stereo_frames(const int16_t*, int32_t i, int32_t, int32_t, int32_t*, int32_t) { return i; }
#endif

template <int32_t kChannels, FrameWork kWork>
void condition_run(RenderState* state, int32_t end, int32_t* out, int32_t out_first) {
  SourceFile* const source = state->source;
  const ConditionSettings settings = condition_settings(state);
  int32_t lp300 = state->lp300;
  int32_t lp3000 = state->lp3000;
  int32_t f = state->ring_count;
  // Without filters a frame that is neither returned nor among the last four
  // needs no work at all.
  if constexpr (kWork != FrameWork::kFull) {
    const int32_t needed = out_first < end - 4 ? out_first : end - 4;
    if (f < needed) f = needed;
  }
  while (f < end) {
    int32_t available = 0;
    const int16_t* samples = source_span(source, (settings.first_frame + f) * kChannels, &available);  // as span_frame
    int32_t m = available / kChannels;
    if (m > end - f) m = end - f;
    if (m <= 0) break;  // past the source: end never is
    int32_t i = 0;
    // Frames before out_first: only the ring and the filters see them.
    for (; i < m && f + i < out_first; ++i)
      state->ring[(f + i) & 3] = conditioned_at_span<kChannels, kWork>(samples, i, settings, &lp300, &lp3000);
    int32_t* target = out + (f + i - out_first);
    const int32_t first_out = i;
    if constexpr (kWork == FrameWork::kFull) {
      for (; i < m; ++i)
        target[i - first_out] = conditioned_at_span<kChannels, kWork>(samples, i, settings, &lp300, &lp3000);
    } else {
      if constexpr (kChannels == 2 && kWork == FrameWork::kCopy)
        i = copy_stereo_frames(samples, i, m, settings.dc_offset, target, first_out);
      for (; i < m; ++i)
        target[i - first_out] = conditioned_at_span<kChannels, kWork>(samples, i, settings, nullptr, nullptr);
    }
    f += m;
  }
  for (int32_t g = end - 4 > out_first ? end - 4 : out_first; g < end; ++g)
    if (g >= state->ring_count) state->ring[g & 3] = out[g - out_first];
  state->lp300 = lp300;
  state->lp3000 = lp3000;
  if (end > state->ring_count) state->ring_count = end;
}

template <int32_t kChannels>
void condition_run_for(RenderState* state, int32_t end, int32_t* out, int32_t out_first) {
  if (state->eq_on || state->gain_amp > 65536) {
    condition_run<kChannels, FrameWork::kFull>(state, end, out, out_first);
  } else if (state->gain_amp == 65536) {
    condition_run<kChannels, FrameWork::kCopy>(state, end, out, out_first);
  } else {
    condition_run<kChannels, FrameWork::kGain>(state, end, out, out_first);
  }
}

}  // namespace

void condition_frames(RenderState* state, int32_t end, int32_t* out, int32_t out_first) {
  if (end <= state->ring_count) return;
  if (state->source->channels == 2) {
    condition_run_for<2>(state, end, out, out_first);
  } else {
    condition_run_for<1>(state, end, out, out_first);
  }
}
