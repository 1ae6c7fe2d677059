#pragma once
// Measurements that shape a sample before it is rendered: where the sound starts
// and ends, the source's DC offset, and the peak that a normalising gain aims
// at. Integer only, like the rest of the engine, so every machine picks the same
// span, offset and gain.
#include <cstdint>

#include "engine/render_state.h"

struct SourceFile;

constexpr int32_t kFullScale = 1 << 23;  // a full-scale sample, mixed

// kFullScale x 10^(db/20) for db <= 0, rounded: the level of db dBFS.
int32_t db_level(int32_t db);

struct FrameSpan {
  int32_t first, end;  // end exclusive; first == end when empty
};
// The part of [first, end) from the first to the last frame whose mixed value
// reaches threshold in magnitude; empty when none does.
FrameSpan shaping_trim(SourceFile* source, FrameSpan span, int32_t threshold);
// The mean of the mixed frames of a non-empty span, rounded to the nearest
// (halves up).
int32_t shaping_mean(SourceFile* source, FrameSpan span);

struct ConditionedPeak {
  int32_t max, min;  // the largest and smallest conditioned value
};
// The conditioned values of the span params chooses, at a gain of exactly 1.0.
ConditionedPeak shaping_peak(SourceFile* source, const RenderParams& params);
// The largest Q16 gain that keeps the conditioned values of a peak measured at
// gain 1.0 within -target..target (the gain rounds products down); -1 for a
// silent peak.
int32_t normalize_gain(ConditionedPeak peak, int32_t target);
// The peak's magnitude after gain, as the engine computes it.
int32_t peak_after_gain(ConditionedPeak peak, uint32_t gain);
