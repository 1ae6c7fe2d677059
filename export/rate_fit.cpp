/*
 * Sizes a .dmc by planning it on a fresh render state, without writing a file, and steps down
 * through the encode rates with that size as the test. With the loop option each plan encodes the
 * source once, so a search can cost one encoding per rate tried.
 */
#include "export/rate_fit.h"

#include "engine/render_setup.h"
#include "export/conversion.h"
#include "source/source_file.h"

int64_t rom_dmc_bytes(SourceFile* source, const RenderParams& params, const RomOptions& rom, bool model_output,
                      const char** refusal) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, source, &params, model_output);
  const RomPlan plan = rom_plan(state, rom, kExportDmc);
  *refusal = plan.refusal;
  return plan.refusal ? -1 : plan.layout.total_bytes;
}

RateFit rom_fit_rate(SourceFile* source, RenderParams* params, const RomOptions& rom, bool model_output,
                     int64_t max_bytes, bool decode_follows) {
  RateFit fit{-1, -1, -1, 0, nullptr};
  for (int32_t rate = kRateIndexRange.max; rate >= kRateIndexRange.min; --rate) {
    RenderParams tried = *params;
    tried.encode = rate;
    if (decode_follows) tried.decode = rate;
    const int64_t bytes = rom_dmc_bytes(source, tried, rom, model_output, &fit.refusal);
    // Planning a loop reads the source, so after a failed read the length means nothing: leave
    // before comparing it, with *params untouched.
    if (source->failed) return fit;
    if (bytes < 0) continue;
    // Strictly less, so of two rates with equal lengths the higher one, tried first, is kept.
    if (fit.smallest < 0 || bytes < fit.smallest) {
      fit.smallest = bytes;
      fit.smallest_rate = rate;
    }
    if (bytes <= max_bytes) {
      *params = tried;
      fit.rate = rate;
      fit.bytes = bytes;
      return fit;
    }
  }
  return fit;
}
