#pragma once
// The wave panel's picture in numbers: for each of its columns the lowest and the
// highest sample that falls there, of the source mixed to one channel or of the
// modelled output mapped back onto the source's time line.
#include <cstdint>

struct SourceFile;
struct RenderState;

constexpr int32_t kWaveColumns = 166;  // the track's width in UI units
constexpr int32_t kWaveRows = 52;      // its height

struct WaveColumns {
  int16_t low[kWaveColumns];
  int16_t high[kWaveColumns];
  bool has[kWaveColumns];  // some sample fell in the column
};

void wave_columns_clear(WaveColumns* columns);
void wave_columns_add(WaveColumns* columns, int32_t column, int16_t sample);
// The column of source frame `frame` of `frames` (> 0), 0..kWaveColumns - 1.
int32_t wave_column_of(int64_t frame, int64_t frames);
// The row of a sample: 32767 at the top row, -32768 at the bottom one.
int32_t wave_row(int32_t sample);

// Asked now and then during a long summary: false stops it.
struct WaveProgress {
  bool (*keep_going)(void* context);
  void* context;
};

// The source, its channels averaged, over its whole length. False when reading
// failed or progress said stop.
bool summarise_source(SourceFile* source, WaveColumns* out, const WaveProgress& progress);
// The rendering of a state render_setup prepared, whose span [first_frame,
// first_frame + frames) of a source of source_frames is spread over the columns it
// covers. False when there was nothing to render, the source failed, or progress
// said stop.
bool summarise_rendering(RenderState* state, int32_t source_frames, WaveColumns* out, const WaveProgress& progress);
// The rendering of a state with no source behind it (a .dmc's bytes), spread over
// the columns by its own samples.
bool summarise_output(RenderState* state, WaveColumns* out, const WaveProgress& progress);
