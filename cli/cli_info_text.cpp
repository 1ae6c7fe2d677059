/*
 * Writes a text report on one source, a "name: value" pair to a line. The shorter cli_print_info
 * gives the facts of the source and of its render state; the longer one calls it first, then
 * appends the levels and, for padding or pieces, the sizes from a rom_plan. A "result:" line gives
 * the reason when there are no bits or when the plan carries a refusal.
 */
#include "cli/cli_info_text.h"

#include <cstdint>

#include "engine/rate_math.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/dmc_rate.h"
#include "export/rom_export.h"
#include "source/source_file.h"
#include "source/wav_format.h"

// The bit depth is named for PCM and float alone. A tag without a case here is printed as its
// number, so the line is never left empty.
void cli_describe_format(const SourceFile* source, char* out, size_t capacity) {
  switch (source->format.format_tag) {
    case kWavFormatPcm:
      snprintf(out, capacity, "%u-bit pcm", static_cast<unsigned>(source->format.bits_per_sample));
      break;
    case kWavFormatFloat:
      snprintf(out, capacity, "%u-bit float", static_cast<unsigned>(source->format.bits_per_sample));
      break;
    case kWavFormatMsAdpcm: snprintf(out, capacity, "ms adpcm"); break;
    case kWavFormatImaAdpcm: snprintf(out, capacity, "ima adpcm"); break;
    default: snprintf(out, capacity, "format %u", static_cast<unsigned>(source->format.format_tag)); break;
  }
}

void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state, const char* decoded_format) {
  char format[48];
  cli_describe_format(source, format, sizeof format);
  // The caller's name replaces the source's own in the same buffer, cut to 47 characters if it is
  // longer.
  if (decoded_format) snprintf(format, sizeof format, "%s", decoded_format);
  char rates[48];
  format_rate_header(rates, sizeof rates, state->params.encode, state->params.decode, state->params.region);
  // Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2. The sum is taken in 64 bits, so adding
  // 7 cannot overflow.
  int64_t dmc_bytes = (int64_t{state->total_bits} + 7) / 8;
  fprintf(out,
          "sample rate: %lu\n"
          "channels: %d\n"
          "format: %s\n"
          "frames: %lu\n"
          "bits: %ld\n"
          "dmc bytes: %lld\n"
          "output samples: %ld\n"
          "rates: %s\n",
          static_cast<unsigned long>(source->sample_rate), static_cast<int>(source->channels), format,
          static_cast<unsigned long>(source->frame_count), static_cast<long>(state->total_bits),
          static_cast<long long>(dmc_bytes), static_cast<long>(state->total_out), rates);
  if (state->total_bits < 1) fprintf(out, "result: %s\n", state->too_long ? kTextTooLong : kTextNothingToConvert);
}

namespace {

// The levels a player needs to know: where the sample starts (what it writes to
// $4011 first) and where its fill leaves the counter.
void print_levels(FILE* out, const RenderState* state, const RomOptions& rom) {
  // The start level appears three times, the last as at least two hex digits: 64 prints as "64
  // ($40)".
  fprintf(out, "region: %s\nstart level: %ld\nend level: %ld\n$4011 value: %ld ($%02lX)\n",
          state->params.region == kRegionPal ? "pal" : "ntsc", static_cast<long>(state->enc_level),
          static_cast<long>(rom_fill_level(rom)), static_cast<long>(state->enc_level),
          static_cast<unsigned long>(state->enc_level));
}

}  // namespace

void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state, const RomOptions& rom,
                    const char* format) {
  cli_print_info(out, source, state, format);
  print_levels(out, state, rom);
  // Without bits there is nothing to lay out, and the shorter report has already printed why.
  if (state->total_bits < 1 || (!rom.pad && !rom.split)) return;
  const RomPlan plan = rom_plan(*state, rom, kExportDmc);
  if (rom.pad)
    fprintf(out, "padded dmc bytes: %lld\npadded output samples: %llu\n",
            static_cast<long long>(plan.layout.total_bytes), static_cast<unsigned long long>(plan.model_out));
  if (rom.split)
    fprintf(out, "pieces: %ld\nlast piece bytes: %lld\n", static_cast<long>(plan.layout.pieces),
            static_cast<long long>(plan.layout.last_piece_bytes));
  // A refusal comes after the sizes and does not replace them.
  if (plan.refusal) fprintf(out, "result: %s\n", plan.refusal);
}
