#include "engine/output_model.h"

#include "engine/dac_curve.h"
#include "engine/encoder.h"
#include "source/source_file.h"

int16_t quantise_level(int32_t level, int32_t bits) {
  if (bits < 2) bits = 2;
  if (bits > 8) bits = 8;
  const int32_t h = 1 << (bits - 1);
  int32_t d = (h * (level - 64) + 32) >> 6;
  if (d >= h) d = h - 1;
  if (d < -h) d = -h;
  return static_cast<int16_t>((32768 / h) * d);
}

namespace {

void decode_next_byte(RenderState* state) {
  state->cur_byte = encode_byte(state);
  int32_t level = state->dec_level;
  for (int32_t e = 0; e < 8; ++e) {
    level = dac_step(level, (state->cur_byte >> e) & 1);
    state->byte_levels[e] = quantise_level(level, state->params.bits);
  }
  state->dec_level = level;
}

inline void advance(RenderState* state) {
  const int32_t last = state->total_bits - 1;
  const int32_t target = state->play_bit < last ? state->play_bit : last;
  while (state->dec_bits <= target) {
    if ((state->dec_bits & 7) == 0) decode_next_byte(state);
    state->out_level = state->byte_levels[state->dec_bits & 7];
    ++state->dec_bits;
  }
}

// Moves the play clock on by units; no sample spans two bit boundaries.
inline void clock(RenderState* state, int32_t units) {
  state->play_phase += units;
  if (state->play_phase >= state->bit_length) {
    state->play_phase -= state->bit_length;
    ++state->play_bit;
  }
}

inline int16_t model_sample(RenderState* state) {
  int64_t sum = 0;
  for (int32_t k = 0; k < 4; ++k) {
    advance(state);
    const int32_t y = kDacCurve[static_cast<uint32_t>(state->out_level + 32768) >> 8];
    // Both products in 64 bits, both divisions truncating toward zero.
    state->dc_estimate += static_cast<int32_t>(static_cast<int64_t>(y - state->dc_estimate) * state->dc_coef /
                                               (int64_t{1} << 24));
    state->lp_out += static_cast<int32_t>(static_cast<int64_t>(y - state->dc_estimate - state->lp_out) *
                                          state->lp_coef / (int64_t{1} << 24));
    sum += state->lp_out;
    clock(state, kUnitsPerSubSample);
  }
  int64_t sample = (sum + 8192) >> 14;  // floor: the mean of four, scaled down by 4096
  if (sample > 32767) sample = 32767;
  if (sample < -32768) sample = -32768;
  return static_cast<int16_t>(sample);
}

}  // namespace

void decoder_advance(RenderState* state) { advance(state); }

int32_t render_samples(RenderState* state, int16_t* out, int32_t max) {
  if (state->total_bits <= 0) return -1;
  const int32_t left = state->total_out - state->out_done;
  const int32_t n = max < left ? max : left;
  if (n <= 0) return 0;
  const SourceFile* source = state->source;
  if (state->model_output) {
    for (int32_t i = 0; i < n; ++i) {
      out[i] = model_sample(state);
      if (source->failed) return -1;
      ++state->out_done;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      advance(state);
      out[i] = state->out_level;
      clock(state, kUnitsPerOutputSample);
      if (source->failed) return -1;
      ++state->out_done;
    }
  }
  return n;
}
