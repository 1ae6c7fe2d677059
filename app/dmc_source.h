#pragma once
// A .dmc opened in the window instead of a WAV: its bytes are kept in memory and
// played through the output model at the decode rate, as kiv-convert IN.dmc
// OUT.wav renders them. While one is open the WAV source is closed; opening a
// WAV closes it again. The controls that shape or encode a source do not apply
// to it and are disabled (control_applies in app/main_panels.h).
#include <cstdint>

#include "engine/render_state.h"
#include "export/dmc_input.h"

// The name ends in .dmc, in any case.
bool path_is_dmc(const char* path);
// Reads the file; on success the WAV source is closed and the .dmc is the one
// open. A failure shows its text and leaves everything as it was.
bool dmc_source_open(const char* path);
void dmc_source_close();
bool dmc_source_is_open();
DmcInput* dmc_source_input();  // none when closed
const char* dmc_source_path();
int64_t dmc_source_bytes();
// A state set up to render the .dmc with params on input (the 44100 Hz samples,
// too_long): the preview's own input, or a view for a count that must not
// disturb a preview playing from it.
void dmc_source_setup(RenderState* state, DmcInput* input, const RenderParams& params, bool model_output);
// Another input on the same bytes, read from its start.
DmcInput dmc_source_view();
