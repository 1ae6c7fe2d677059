/*
 * Measures a source by scanning its frames one at a time. Trimming and the mean read the raw mixed
 * frames, while the peak comes from a private RenderState run through the engine's own
 * conditioning. That peak then feeds the gain arithmetic, which needs no further pass over the
 * source.
 */
#include "engine/shaping.h"

#include <algorithm>
#include <climits>

#include "engine/conditioning.h"
#include "engine/render_setup.h"
#include "source/source_file.h"

int32_t db_level(int32_t db) {
  int64_t v = int64_t{1} << 30;
  // Zero or positive db skips the loop and yields kFullScale; -20 yields 838861.
  for (int32_t i = 0; i < -db; ++i) v = (v * 956973408 + (int64_t{1} << 29)) >> 30;  // 10^(-1/20) in Q30
  return static_cast<int32_t>((v * kFullScale + (int64_t{1} << 29)) >> 30);
}

namespace {

bool loud(SourceFile* source, int32_t frame, int32_t threshold) {
  const int32_t x = mixed_frame(source, source->channels, frame);
  return x >= threshold || -x >= threshold;
}

}  // namespace

FrameSpan shaping_trim(SourceFile* source, FrameSpan span, int32_t threshold) {
  int32_t first = span.first;
  while (first < span.end && !loud(source, first, threshold)) ++first;
  // Stops at the trimmed first, so an all-quiet span collapses to an empty one at span.end.
  int32_t end = span.end;
  while (end > first && !loud(source, end - 1, threshold)) --end;
  return FrameSpan{first, end};
}

int32_t shaping_mean(SourceFile* source, FrameSpan span) {
  const int64_t n = span.end - span.first;
  if (n <= 0) return 0;
  int64_t sum = 0;  // at most 2^31 frames of 2^23: far inside 64 bits
  for (int32_t f = span.first; f < span.end; ++f) sum += mixed_frame(source, source->channels, f);
  // Division truncates toward zero, hence the correction below: sum -8 over 3 frames shifts to -7,
  // giving q -2 with remainder -1, so -3.
  const int64_t shifted = sum + n / 2;
  const int64_t q = shifted / n;
  return static_cast<int32_t>(shifted % n < 0 ? q - 1 : q);  // floor division
}

ConditionedPeak shaping_peak(SourceFile* source, const RenderParams& params) {
  RenderParams unity = params;
  unity.gain_override = 65536;
  RenderState state;
  render_state_init(&state);
  render_setup(&state, source, &unity, false);
  // Starting from zero, an empty span reports {0, 0}, which normalize_gain takes as silent.
  ConditionedPeak peak{0, 0};
  for (int32_t n = 0; n < state.frames; ++n) {
    condition_next_frame(&state);
    const int32_t v = state.ring[n & 3];
    peak.max = std::max(peak.max, v);
    peak.min = std::min(peak.min, v);
  }
  return peak;
}

int32_t normalize_gain(ConditionedPeak peak, int32_t target) {
  if (peak.max <= 0 && peak.min >= 0) return -1;
  // The ceiling keeps very quiet peaks within the int32_t result.
  int64_t gain = INT32_MAX;
  // floor(g max / 65536) <= target
  if (peak.max > 0) gain = std::min<int64_t>(gain, ((int64_t{target} + 1) * 65536 - 1) / peak.max);
  // floor(g min / 65536) >= -target, that is g |min| <= target x 65536
  if (peak.min < 0) gain = std::min<int64_t>(gain, int64_t{target} * 65536 / -int64_t{peak.min});
  return static_cast<int32_t>(gain);
}

int32_t peak_after_gain(ConditionedPeak peak, uint32_t gain) {
  const int32_t high = mul_q16(gain, peak.max);
  const int32_t low = mul_q16(gain, peak.min);
  return std::max(high, -low);
}
