#include "engine/model_segments.h"

#include <bit>
#include <cstddef>

#include "engine/encoder.h"
#include "engine/output_model.h"
#include "source/kiv_assert.h"

namespace {

// Units of the model clock per advance: a sub-sample with the analog model, a
// whole sample without.
int64_t units_per_advance(const RenderState& state) {
  return state.model_output ? state.sub_sample_units : int64_t{4} * state.sub_sample_units;
}

int64_t units_per_sample(const RenderState& state) { return int64_t{4} * state.sub_sample_units; }

int64_t bit_at(const RenderState& state, int64_t units) {
  const int64_t bit = units / state.bit_length;
  return bit < state.total_bits - 1 ? bit : state.total_bits - 1;
}

uint8_t cursor_next_byte(void* context) {
  ModelByteCursor* cursor = static_cast<ModelByteCursor*>(context);
  const int64_t at = cursor->next++ - cursor->bytes->first;
  // The model asks for no byte past its last bit, nor before the seek's.
  return at >= 0 && at < static_cast<int64_t>(cursor->bytes->bytes.size()) ? cursor->bytes->bytes[at] : 0;
}

}  // namespace

int32_t byte_end_level(int32_t level, uint8_t byte) {
  // From 16 to 110 eight steps reach neither edge: four per 1 bit, less 16.
  if (level >= 16 && level <= 110) return level + 4 * std::popcount(byte) - 16;
  for (int32_t e = 0; e < 8; ++e) level = dac_step(level, (byte >> e) & 1);
  return level;
}

int64_t model_byte_at(const RenderState& state, int64_t units) {
  if (units < 0) return -1;
  return bit_at(state, units) >> 3;
}

void model_bytes_extend(ModelBytes* bytes, RenderState* encoder, int64_t end) {
  const int64_t have = bytes->first + static_cast<int64_t>(bytes->bytes.size());
  if (end <= have) return;
  const size_t old = bytes->bytes.size();
  const size_t count = static_cast<size_t>(end - have);
  bytes->bytes.resize(old + count);
  uint8_t* out = bytes->bytes.data() + old;
  if (encoder->next_byte) {
    for (size_t i = 0; i < count; ++i) out[i] = encoder->next_byte(encoder->next_byte_context);
  } else {
    encode_bytes(encoder, out, static_cast<int32_t>(count));
  }
  // The decoder's counter, played from bit 0 upward as the console plays it.
  int32_t level = bytes->next_level;
  for (size_t i = 0; i < count; ++i) {
    const int64_t index = have + static_cast<int64_t>(i);
    if (index % kModelLevelSpacing == 0) {
      if (bytes->levels.empty()) bytes->level_first = index / kModelLevelSpacing;
      bytes->levels.push_back(static_cast<uint8_t>(level));
    }
    level = byte_end_level(level, out[i]);
  }
  bytes->next_level = level;
}

void model_bytes_tail(ModelBytes* to, const ModelBytes& from, int64_t first) {
  // From the kept level at or before first, so that a seek there finds it.
  int64_t start = first / kModelLevelSpacing * kModelLevelSpacing;
  if (start < from.first) start = from.first;
  const int64_t have = from.first + static_cast<int64_t>(from.bytes.size());
  if (start > have) start = have;
  to->bytes.assign(from.bytes.begin() + (start - from.first), from.bytes.end());
  to->first = start;
  to->levels.clear();
  to->level_first = (start + kModelLevelSpacing - 1) / kModelLevelSpacing;
  for (int64_t k = to->level_first; k * kModelLevelSpacing < have; ++k)
    to->levels.push_back(from.levels[static_cast<size_t>(k - from.level_first)]);
  to->next_level = from.next_level;
}

void model_seek(RenderState* state, const RenderState& start, int64_t sample, int32_t dc, int32_t lp,
                ModelByteCursor* cursor) {
  *state = start;
  state->next_byte = cursor_next_byte;
  state->next_byte_context = cursor;
  state->dc_estimate = dc;
  state->lp_out = lp;
  cursor->next = 0;
  if (sample <= 0) return;
  const int64_t units = sample * units_per_sample(*state);
  state->play_bit = static_cast<int32_t>(units / state->bit_length);
  state->play_phase = static_cast<int32_t>(units % state->bit_length);
  state->out_done = static_cast<int32_t>(sample);
  // The last advance before the sample decoded up to its bit, a whole byte at a time.
  const int64_t last_bit = bit_at(*state, units - units_per_advance(*state));
  const int64_t byte = last_bit >> 3;
  const ModelBytes& b = *cursor->bytes;
  const int64_t kept = byte / kModelLevelSpacing;
  KIV_ASSERT(kept >= b.level_first && kept - b.level_first < static_cast<int64_t>(b.levels.size()) &&
                 kept * kModelLevelSpacing >= b.first && byte - b.first < static_cast<int64_t>(b.bytes.size()),
             "the cursor's bytes must hold the one sounding before the sample and the kept level before it");
  int32_t level = b.levels[static_cast<size_t>(kept - b.level_first)];
  for (int64_t i = kept * kModelLevelSpacing; i < byte; ++i)
    level = byte_end_level(level, b.bytes[static_cast<size_t>(i - b.first)]);
  state->cur_byte = b.bytes[static_cast<size_t>(byte - b.first)];
  for (int32_t e = 0; e < 8; ++e) {
    level = dac_step(level, (state->cur_byte >> e) & 1);
    state->byte_levels[e] = quantise_level(level, state->params.bits);
  }
  state->dec_level = level;
  state->dec_bits = static_cast<int32_t>(last_bit + 1);
  state->out_level = state->byte_levels[last_bit & 7];
  cursor->next = byte + 1;
}

// The model's part of RenderState, from play_bit to lp_coef: a field added there
// changes this size, and the copy below must then take it too.
static_assert(offsetof(RenderState, lp_coef) + sizeof(RenderState::lp_coef) - offsetof(RenderState, play_bit) == 68,
              "a field of the model's part of RenderState that model_state_take does not copy");

void model_state_take(RenderState* state, const RenderState& segment) {
  state->play_bit = segment.play_bit;
  state->play_phase = segment.play_phase;
  state->dec_level = segment.dec_level;
  state->dec_bits = segment.dec_bits;
  state->cur_byte = segment.cur_byte;
  for (int32_t e = 0; e < 8; ++e) state->byte_levels[e] = segment.byte_levels[e];
  state->out_level = segment.out_level;
  state->out_done = segment.out_done;
  state->dc_estimate = segment.dc_estimate;
  state->lp_out = segment.lp_out;
  // bit_length, sub_sample_units, total_out and the filter coefficients are the
  // setup's: a seek copies them from the state it starts from.
}
