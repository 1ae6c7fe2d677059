#pragma once
// Setting up one pass of the engine: a fresh working record, then one bound to a
// source and the settings, with the pass's lengths and coefficients.
#include "engine/render_state.h"

// Construction: no source, default params, nothing to render, the two output
// filter coefficients of the fixed model rate.
void render_state_init(RenderState* state);
// Binds state to source and computes the pass. Afterwards total_bits >= 1 means
// it can run; total_bits 0 with too_long means the output would pass the limit;
// total_bits 0 without too_long means there is nothing to render.
void render_setup(RenderState* state, SourceFile* source, const RenderParams* params, bool model_output);
