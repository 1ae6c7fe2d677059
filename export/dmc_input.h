#pragma once
// An existing .dmc played back through the output model, as the window's .wav
// export plays the bytes it encodes: the same decoder, DAC resolution and analog
// model, at the decode rate of g_render_params. With bit_reverse the bytes are
// mirrored first, so a plain .dmc renders as the .wav export of the same
// settings does.
#include <cstdint>
#include <memory>

#include "source/source_file.h"

struct RenderParams;
struct RenderState;

// The longest stream that renders: the engine's bit limit.
constexpr int64_t kDmcInputMaxBytes = 125000000;

struct DmcInput {
  const uint8_t* bytes;
  int64_t count;
  int64_t next;      // the byte the model asks for next; zeros past the end
  bool bit_reverse;  // the file holds its bytes last bit first: mirror them before playing
  SourceFile empty;  // the state's source: no frames, and a read that never fails
  FileHandle file;   // the .dmc itself, open: the rendering must not replace it (kNoFile: no look)
};

// The whole .dmc file, or null with the reason in *why ("cannot open file",
// "nothing to convert", ...). The file stays open in *kept (closed on a
// failure), so that a rendering can tell it from its output.
std::unique_ptr<uint8_t[]> dmc_file_read(const char* path, int64_t* count, const char** why, FileHandle* kept);

// Sets state up to render input's bytes with g_render_params (or params) and
// model_output; the state's total_out is 0 when the rendering would pass the
// length limit.
void dmc_input_setup(RenderState* state, DmcInput* input, bool model_output);
void dmc_input_setup(RenderState* state, DmcInput* input, const RenderParams& params, bool model_output);
// Writes path as the .wav rendering of input with g_render_params and g_model_output.
const char* run_dmc_rendering(const char* path, DmcInput* input);
