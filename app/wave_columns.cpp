// Both summaries read in blocks and ask whether to go on between blocks, so a
// newer request stops an old one within a few milliseconds.
#include "app/wave_columns.h"

#include "engine/output_model.h"
#include "engine/render_state.h"
#include "source/source_file.h"

namespace {

// Both the frames read between two questions to progress and the most samples asked of one
// render_samples call.
constexpr int32_t kBlock = 4096;

bool go_on(const WaveProgress& progress) { return !progress.keep_going || progress.keep_going(progress.context); }

}  // namespace

void wave_columns_clear(WaveColumns* columns) {
  for (int32_t c = 0; c < kWaveColumns; ++c) {
    columns->low[c] = 0;
    columns->high[c] = 0;
    columns->has[c] = false;
  }
}

// The first sample of a column sets both low and high, so the zeros left by clearing never widen
// it: 500 alone gives 500..500, not 0..500. A column out of range is ignored.
void wave_columns_add(WaveColumns* columns, int32_t column, int16_t sample) {
  if (column < 0 || column >= kWaveColumns) return;
  if (!columns->has[column]) {
    columns->has[column] = true;
    columns->low[column] = sample;
    columns->high[column] = sample;
    return;
  }
  if (sample < columns->low[column]) columns->low[column] = sample;
  if (sample > columns->high[column]) columns->high[column] = sample;
}

// The product is 64-bit because frame * 166 would leave 32 bits after about 12.9 million frames.
// Frame 500 of 1000 gives column 83; a frame at or past the end gives the last column.
int32_t wave_column_of(int64_t frame, int64_t frames) {
  if (frames <= 0 || frame <= 0) return 0;
  const int64_t column = frame * kWaveColumns / frames;
  return column >= kWaveColumns ? kWaveColumns - 1 : static_cast<int32_t>(column);
}

// Clamped first, so the row stays inside 0..51. Sample 0 gives row 25 and -1 gives row 26.
int32_t wave_row(int32_t sample) {
  if (sample > 32767) sample = 32767;
  if (sample < -32768) sample = -32768;
  // Rounded to the nearest row: 0 at the top for 32767, kWaveRows - 1 for -32768.
  return static_cast<int32_t>(((32767 - int64_t{sample}) * (kWaveRows - 1) * 2 + 65535) / (2 * 65535));
}

bool summarise_source(SourceFile* source, WaveColumns* out, const WaveProgress& progress) {
  wave_columns_clear(out);
  const int32_t channels = source->channels;
  if (source->sample_count <= 0 || channels <= 0) return false;
  // Samples left over after the last whole frame are not read.
  const int32_t frames = source->sample_count / channels;
  for (int32_t frame = 0; frame < frames; ++frame) {
    if (frame % kBlock == 0 && !go_on(progress)) return false;
    int32_t sum = 0;
    for (int32_t c = 0; c < channels; ++c) sum += source_sample(source, frame * channels + c);
    wave_columns_add(out, wave_column_of(frame, frames), static_cast<int16_t>(sum / channels));
  }
  // The failure flag is looked at once, after the loop, so out may already be filled when false is
  // returned.
  return !source->failed;
}

namespace {

// Renders state to its end into out, output sample k in column column_of(k).
template <typename ColumnOf>
bool summarise_samples(RenderState* state, WaveColumns* out, const WaveProgress& progress, ColumnOf column_of) {
  int16_t block[kBlock];
  int64_t done = 0;
  for (;;) {
    if (!go_on(progress)) return false;
    // A negative count is a failure and 0 is the end; only the end counts as a finished summary.
    const int32_t n = render_samples(state, block, kBlock);
    if (n < 0) return false;
    if (n == 0) break;
    for (int32_t i = 0; i < n; ++i) wave_columns_add(out, column_of(done + i), block[i]);
    done += n;
  }
  return true;
}

}  // namespace

// With first 1000, span 500 and total 2000, output sample 1000 lands on source frame 1250. Columns
// outside the span get no samples and stay empty.
bool summarise_rendering(RenderState* state, int32_t source_frames, WaveColumns* out, const WaveProgress& progress) {
  wave_columns_clear(out);
  if (source_frames <= 0 || state->total_out <= 0) return false;
  const int64_t first = state->first_frame, span = state->frames, total = state->total_out;
  // Output sample k plays source frame first + k * span / total.
  return summarise_samples(state, out, progress,
                           [&](int64_t k) { return wave_column_of(first + k * span / total, source_frames); });
}

bool summarise_output(RenderState* state, WaveColumns* out, const WaveProgress& progress) {
  wave_columns_clear(out);
  const int64_t total = state->total_out;
  if (total <= 0) return false;
  return summarise_samples(state, out, progress, [&](int64_t k) { return wave_column_of(k, total); });
}
