#include "engine/encoder.h"

#include "engine/conditioning.h"

uint8_t encode_byte(RenderState* state) {
  uint32_t byte = 0;
  int32_t level = state->enc_level;
  uint64_t position = state->position;
  const uint64_t step = state->step;
  for (int32_t i = 0; i < 8; ++i) {
    int32_t bit;
    if (state->enc_bits < state->total_bits) {
      const int32_t v = conditioned_at(state, position);
      bit = v >= (level - 64) * 131072 ? 1 : 0;  // one counter unit is 2^17; equality gives 1
    } else {
      bit = level < 64 ? 1 : 0;  // fill: keep the counter at the centre
    }
    byte |= static_cast<uint32_t>(bit) << i;
    level = dac_step(level, bit);
    // Calls past the end only make fill decisions; stop counting before the count wraps.
    if (state->enc_bits < INT32_MAX) ++state->enc_bits;
    position += step;
  }
  state->enc_level = level;
  state->position = position;
  const uint8_t result = static_cast<uint8_t>(byte);
  return state->params.bit_reverse ? reverse_bits(result) : result;
}
