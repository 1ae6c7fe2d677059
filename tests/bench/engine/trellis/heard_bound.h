#pragma once
// A ceiling for the heard benchmark: the bits whose rendering by the output
// model is nearest the conditioned source after the output's high-pass, found
// by searching on the model's own output, sub-sample by sub-sample, rather than
// on one target per bit. For measuring only: slow, and
// in floating point.
#include <cstdint>
#include <vector>

#include "engine/render_state.h"

// The bytes of that search for the current source at params, bit 0 played
// first. The targets are the conditioned frames times
// target_scale (1: the volume the user chose).
std::vector<uint8_t> encode_heard_bound(const RenderParams& params, double target_scale);
