#pragma once
// The model of the console's DMC output: decodes the encoder's bytes with the
// counter rule, reduces the level to the chosen DAC resolution and renders
// 16-bit mono at 44100 Hz, either directly or through the analog model.
#include <cstdint>

#include "engine/render_state.h"

// The 16-bit output level of counter level L at bits of resolution (2..8; clamped).
int16_t quantise_level(int32_t level, int32_t bits);
// Brings out_level to the level after bit min(play_bit, total_bits - 1).
void decoder_advance(RenderState* state);
// Writes up to max samples; returns how many, 0 once the rendering is complete,
// -1 when there is nothing to render or the source failed during the call.
int32_t render_samples(RenderState* state, int16_t* out, int32_t max);
