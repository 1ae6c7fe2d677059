#include "engine/output_model.h"

#include <array>

#include "engine/dac_curve.h"
#include "engine/encoder.h"
#include "source/source_file.h"

namespace {

constexpr int32_t clamp_bits(int32_t bits) { return bits < 2 ? 2 : (bits > 8 ? 8 : bits); }

constexpr int16_t quantise_formula(int32_t level, int32_t bits) {
  const int32_t h = 1 << (clamp_bits(bits) - 1);
  int32_t d = (h * (level - 64) + 32) >> 6;
  if (d >= h) d = h - 1;
  if (d < -h) d = -h;
  return static_cast<int16_t>((32768 / h) * d);
}

// Every counter level at every resolution, so that decoding a byte is eight
// look-ups.
using QuantiseTable = std::array<std::array<int16_t, 128>, 7>;
constexpr QuantiseTable make_quantise_table() {
  QuantiseTable table{};
  for (int32_t bits = 2; bits <= 8; ++bits)
    for (int32_t level = 0; level < 128; ++level) table[bits - 2][level] = quantise_formula(level, bits);
  return table;
}
constexpr QuantiseTable kQuantised = make_quantise_table();

// From a level of 16 to 110 eight steps of 2 reach neither edge of the counter,
// so a byte's levels are the start level plus offsets that depend on the byte
// alone: decoding it is then sixteen look-ups, with no chain of steps.
constexpr int32_t kFreeLow = 16;
constexpr int32_t kFreeHigh = 110;
using ByteOffsets = std::array<std::array<int8_t, 8>, 256>;
constexpr ByteOffsets make_byte_offsets() {
  ByteOffsets table{};
  for (int32_t byte = 0; byte < 256; ++byte) {
    int32_t offset = 0;
    for (int32_t e = 0; e < 8; ++e) {
      offset += (byte >> e) & 1 ? 2 : -2;
      table[byte][e] = static_cast<int8_t>(offset);
    }
  }
  return table;
}
constexpr ByteOffsets kByteOffsets = make_byte_offsets();

}  // namespace

int16_t quantise_level(int32_t level, int32_t bits) {
  if (static_cast<uint32_t>(level) < 128) return kQuantised[clamp_bits(bits) - 2][level];
  return quantise_formula(level, bits);
}

namespace {

// The model's part of the state, held in locals while rendering so that the
// compiler keeps it in registers across the calls into the encoder (which only
// touches the encoder's and the conditioning's fields).
struct Player {
  int32_t play_bit;
  int32_t play_phase;
  int32_t dec_bits;
  int32_t out_level;
  int32_t curve;  // DAC curve value of out_level
  int32_t dc_estimate;
  int32_t lp_out;
  int32_t last_bit;    // total_bits - 1
  int32_t bit_length;  // units per bit
  int32_t sub_units;   // units per sub-sample
};

inline int32_t curve_of(int32_t out_level) { return kDacCurve[static_cast<uint32_t>(out_level + 32768) >> 8]; }

Player load_player(const RenderState* state) {
  return {state->play_bit,    state->play_phase, state->dec_bits,       state->out_level,  curve_of(state->out_level),
          state->dc_estimate, state->lp_out,     state->total_bits - 1, state->bit_length, state->sub_sample_units};
}

void store_player(RenderState* state, const Player& p) {
  state->play_bit = p.play_bit;
  state->play_phase = p.play_phase;
  state->dec_bits = p.dec_bits;
  state->out_level = static_cast<int16_t>(p.out_level);
  state->dc_estimate = p.dc_estimate;
  state->lp_out = p.lp_out;
}

// The decoder as the algorithm reads, on the state's own fields: asks the
// encoder for a byte at every byte boundary and plays it from bit 0 upward, as
// the console does.
void advance_state(RenderState* state) {
  const int32_t last = state->total_bits - 1;
  const int32_t target = state->play_bit < last ? state->play_bit : last;
  while (state->dec_bits <= target) {
    if ((state->dec_bits & 7) == 0) {
      state->cur_byte = state->next_byte ? state->next_byte(state->next_byte_context) : encode_byte(state);
      int32_t level = state->dec_level;
      const std::array<int16_t, 128>& levels = kQuantised[clamp_bits(state->params.bits) - 2];
      if (level >= kFreeLow && level <= kFreeHigh) {
        const std::array<int8_t, 8>& offsets = kByteOffsets[state->cur_byte];
        for (int32_t e = 0; e < 8; ++e) state->byte_levels[e] = levels[level + offsets[e]];
        state->dec_level = level + offsets[7];
      } else {
        for (int32_t e = 0; e < 8; ++e) {
          level = dac_step(level, (state->cur_byte >> e) & 1);
          // dac_step keeps a level inside 0..127
          state->byte_levels[e] =
              static_cast<uint32_t>(level) < 128 ? levels[level] : quantise_formula(level, state->params.bits);
        }
        state->dec_level = level;
      }
    }
    state->out_level = state->byte_levels[state->dec_bits & 7];
    ++state->dec_bits;
  }
}

// advance_state on the locals. The common case, the next bit inside the
// current byte or no new bit at all, stays in registers and has no branch on
// the bit clock, whose pattern is too irregular to predict; a byte boundary
// goes through the state.
template <bool kCurve>
inline void advance(RenderState* state, Player* p) {
  const int32_t target = p->play_bit < p->last_bit ? p->play_bit : p->last_bit;
  const bool next_bit = p->dec_bits == target;
  if (p->dec_bits < target || (next_bit && (p->dec_bits & 7) == 0)) {
    store_player(state, *p);
    advance_state(state);
    *p = load_player(state);
    return;
  }
  const int32_t level = state->byte_levels[p->dec_bits & 7];
  p->out_level = next_bit ? level : p->out_level;
  if constexpr (kCurve) {
    const int32_t curve = curve_of(level);
    p->curve = next_bit ? curve : p->curve;
  }
  p->dec_bits += next_bit ? 1 : 0;
}

// Moves the play clock on by units; a sample never spans two bit boundaries.
// Branch-free for the same reason as advance.
inline void clock(Player* p, int32_t units) {
  p->play_phase += units;
  const int32_t wrap = (p->bit_length - 1 - p->play_phase) >> 31;  // -1 once the bit is over
  p->play_phase -= p->bit_length & wrap;
  p->play_bit -= wrap;
}

// A one-pole step in Q24, state + trunc((in - state) coef / 2^24), written as
// (state (2^24 - coef) + in coef + bias) >> 24 with the bias that turns the floor
// into a truncation when in - state is negative (coef is positive). The same
// value, but the state's own chain is one product, one add and a shift: the
// filters' latency is what bounds the model.
inline int32_t one_pole(int32_t state, int32_t in, int32_t coef, int64_t keep) {
  const int64_t bias = (in - state) < 0 ? (int64_t{1} << 24) - 1 : 0;
  return static_cast<int32_t>((state * keep + (static_cast<int64_t>(in) * coef + bias)) >> 24);
}

int32_t render_modelled(RenderState* state, int16_t* out, int32_t n) {
  const SourceFile* source = state->source;
  const int32_t dc_coef = state->dc_coef;
  const int32_t lp_coef = state->lp_coef;
  const int64_t dc_keep = (int64_t{1} << 24) - dc_coef;
  const int64_t lp_keep = (int64_t{1} << 24) - lp_coef;
  Player p = load_player(state);
  int32_t done = state->out_done;
  int32_t result = n;
  for (int32_t i = 0; i < n; ++i) {
    int64_t sum = 0;
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
      advance<true>(state, &p);
      const int32_t y = p.curve;
      p.dc_estimate = one_pole(p.dc_estimate, y, dc_coef, dc_keep);
      p.lp_out = one_pole(p.lp_out, y - p.dc_estimate, lp_coef, lp_keep);  // with the DC just updated
      sum += p.lp_out;
      clock(&p, p.sub_units);
    }
    int64_t sample = (sum + 8192) >> 14;  // floor: the mean of four, scaled down by 4096
    if (sample > 32767) sample = 32767;
    if (sample < -32768) sample = -32768;
    out[i] = static_cast<int16_t>(sample);
    if (source->failed) {
      result = -1;
      break;
    }
    ++done;
  }
  state->out_done = done;
  store_player(state, p);
  return result;
}

int32_t render_plain(RenderState* state, int16_t* out, int32_t n) {
  const SourceFile* source = state->source;
  Player p = load_player(state);
  int32_t done = state->out_done;
  int32_t result = n;
  for (int32_t i = 0; i < n; ++i) {
    advance<false>(state, &p);
    out[i] = static_cast<int16_t>(p.out_level);
    clock(&p, 4 * p.sub_units);
    if (source->failed) {
      result = -1;
      break;
    }
    ++done;
  }
  state->out_done = done;
  store_player(state, p);
  return result;
}

}  // namespace

void decoder_advance(RenderState* state) { advance_state(state); }

int32_t render_samples(RenderState* state, int16_t* out, int32_t max) {
  if (state->total_bits <= 0) return -1;
  const int32_t left = state->total_out - state->out_done;
  const int32_t n = max < left ? max : left;
  if (n <= 0) return 0;
  return state->model_output ? render_modelled(state, out, n) : render_plain(state, out, n);
}
