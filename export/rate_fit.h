#pragma once
// The highest encode rate whose .dmc fits a byte budget, padded, looped or split
// as the options ask: kiv-convert's --fit and the window's fit box search alike.
#include <cstdint>

#include "engine/render_state.h"
#include "export/rom_export.h"

struct SourceFile;

// The .dmc's length (all pieces) with these settings; -1 with *refusal set when
// nothing can be written.
int64_t rom_dmc_bytes(SourceFile* source, const RenderParams& params, const RomOptions& rom, bool model_output,
                      const char** refusal);

struct RateFit {
  int32_t rate;           // the index chosen; -1 when none fits
  int64_t bytes;          // its .dmc's length
  int64_t smallest;       // none fits: the smallest .dmc of any rate, -1 when none can be written
  int32_t smallest_rate;  // and its rate
  const char* refusal;    // the last rate's refusal, for when none can be written
};

// Tries the rates from 15 down and takes the first whose .dmc has at most
// max_bytes; *params gets it as its encode rate (and its decode rate too when
// decode_follows). Check source->failed after it.
RateFit rom_fit_rate(SourceFile* source, RenderParams* params, const RomOptions& rom, bool model_output,
                     int64_t max_bytes, bool decode_follows);
