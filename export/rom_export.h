#pragma once
// The conversion job with kiv-convert's choices beyond the window's: the search
// encoders (trellis, heard), padding to a length the console can play, and pieces for a ROM. The
// defaults are run_conversion itself, so they write the window's bytes.
//
// A .wav always renders the bytes that the same options write as .dmc, played
// back to back: with pad it sounds the fill that walks the counter to the centre.
//
// Pieces are written like one file: every piece to a temporary file first, then
// each old piece moved aside to a backup and the new one moved in; pieces that an
// earlier, longer split left after the new last one are moved aside too. A
// failure at any step puts the old pieces back and removes the new ones, so the
// set is all old or all new. Only a failing platform call during that undoing
// (or the process ending half-way) can leave a mixed set, an old piece under its
// backup name ("KIB...") or a temporary file ("KIV...").
#include <cstdint>
#include <vector>

#include "engine/dmc_encoders.h"
#include "export/rom_layout.h"
#include "source/result_texts.h"

struct RenderParams;
struct RenderState;
struct SourceFile;

struct RomOptions {
  DmcEncoder encoder;
  bool pad;    // the last (or only) piece padded to 16n + 1 bytes with fill bits
  bool split;  // OUTPUT.000, OUTPUT.001, ... of at most kRomPieceMaxBytes each
  // 0..127: the level the fill after the source's bits (the padding with pad)
  // walks to, and the trellis's path ends within one step of; -1: the fill walks
  // to 64 and the path ends where it likes.
  int32_t end_level = -1;
  // Include files only: the segment of the bytes (none: "DPCM"), and the name the
  // label is made from (none: the output's), or the label itself as
  // include_labels_unique chose it among others.
  const char* segment = nullptr;
  const char* label_name = nullptr;
  const char* label = nullptr;
  bool loop = false;  // one stream of 16n + 1 bytes whose end walks the counter back to its start
};
inline constexpr RomOptions kRomOptionsDefaults = {DmcEncoder::Greedy, false, false, -1};
// The options are the window's own output (greedy, no padding, pieces, end level or loop).
bool rom_options_are_default(const RomOptions& options);
// The level the fill walks to with these options.
int32_t rom_fill_level(const RomOptions& options);

// What the options make of a state that render_setup prepared.
struct RomPlan {
  RomLayout layout;
  int32_t model_bits;        // bits the .wav rendering plays
  uint64_t model_out;        // its 44100 Hz samples
  const char* refusal;       // none, or why nothing can be written
  int32_t source_end_level;  // loop: the counter after the source's bits
};
// kind as in export/conversion.h: a .wav is refused when its rendering is too long.
RomPlan rom_plan(const RenderState& state, const RomOptions& options, int32_t kind);

// The .wav rendering of the options as a state to play from: its model takes
// the bytes from the options' encoder, with the padding or the loop's tail, as
// the .wav export plays them. For the window's preview and picture; no file is
// touched. The rendering reads source while it plays.
struct RomRendering;
// None, with *refusal, when nothing can be rendered or memory is short.
RomRendering* rom_rendering_start(SourceFile* source, const RenderParams& params, const RomOptions& options,
                                  bool model_output, const char** refusal);
// The state render_samples plays; it lives as long as the rendering.
RenderState* rom_rendering_model(RomRendering* rendering);
void rom_rendering_end(RomRendering* rendering);  // none is nothing

// run_conversion with options: the current source, g_render_params, g_model_output
// (run_conversion_job in export/conversion_job.h takes them from a record).
const char* run_conversion_with(const char* path, int32_t kind, const RomOptions& options);

struct ConversionJob;
// The bytes run_conversion_job writes as a .dmc of one piece with job's options,
// made in memory, with the $4010 rate index and the $4011 level they start from.
struct DmcRender {
  std::vector<uint8_t> bytes;
  int32_t rate_index;
  int32_t start_level;
};
// None, or the job's result text (a split is refused: one stream only).
const char* render_dmc_bytes(const ConversionJob& job, DmcRender* out);
