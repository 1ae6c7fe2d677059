#pragma once
// The DPCM encoder: one comparison per bit against the simulated 7-bit DAC
// counter, eight decisions to a byte, bit 0 played first.
#include <cstdint>

#include "engine/render_state.h"

// The console's counter rule: a 1 adds 2 while the level is below 126, a 0 subtracts 2
// while it is 2 or more; otherwise the level holds.
// Written as arithmetic on both successors so that it compiles without a
// branch: the bits are as good as random, and a branch on them mispredicts half
// the time.
inline int32_t dac_step(int32_t level, int32_t bit) {
  const int32_t up = level + (level <= 125 ? 2 : 0);
  const int32_t down = level - (level >= 2 ? 2 : 0);
  const int32_t take_up = -static_cast<int32_t>(bit != 0);  // all ones or zero
  return (up & take_up) | (down & ~take_up);
}

// The next DPCM byte; makes exactly eight decisions and advances position by
// eight steps. Past total_bits the decisions hover around the centre level.
uint8_t encode_byte(RenderState* state);
// count calls of encode_byte into out: the same bytes and the same state after
// them, with less work per byte. For the .dmc writer's chunks.
void encode_bytes(RenderState* state, uint8_t* out, int32_t count);

// Mirrors a byte (bit 0 with bit 7, 1 with 6, ...).
constexpr uint8_t reverse_bits(uint8_t byte) {
  uint32_t b = byte;
  b = ((b & 0xF0u) >> 4) | ((b & 0x0Fu) << 4);
  b = ((b & 0xCCu) >> 2) | ((b & 0x33u) << 2);
  b = ((b & 0xAAu) >> 1) | ((b & 0x55u) << 1);
  return static_cast<uint8_t>(b);
}
