/*
 * Turns the shaping options into render parameters and a report of the choices made. cli_shape
 * settles the span first, then the offset, the gain, the rate and the final size, since each step
 * measures the source with what the earlier ones stored in the parameters. The first refusal ends
 * it, with the text in the caller's buffer and the parameters already partly changed.
 * cli_print_shape then prints the report of an accepted run.
 */
#include "cli/cli_shaping.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "engine/shaping.h"
#include "export/conversion.h"
#include "export/rate_fit.h"
#include "source/result_texts.h"
#include "source/source_file.h"

CliShaping cli_shaping_defaults() {
  CliShaping shaping{};
  shaping.trim_db = kDefaultTrimDb;
  shaping.normalize_db = kDefaultNormalizeDb;
  shaping.max_bytes = kDefaultMaxBytes;
  return shaping;
}

// Reads seconds with a decimal point, or whole frames ending in "f", as an integer and a count of
// decimals, so no floating point rounding enters. "1.25" gives value 125 with 2 decimals, and
// "4410f" gives 4410 in frames. Returns null on success; on an error *out is left as it was.
const char* parse_span_time(const char* text, SpanTime* out) {
  static constexpr const char* kExpected = kTextSpanTimeExpected;
  SpanTime time{true, false, 0, 0};
  bool point = false;
  int32_t digits = 0;
  const char* c = text;
  for (; (*c >= '0' && *c <= '9') || (*c == '.' && !point); ++c) {
    if (*c == '.') {
      point = true;
      continue;
    }
    if (point && time.decimals >= 9) return kTextSpanTimeDecimals;
    // Checked before the multiplication, so that value * 10 + 9 still fits in 64 bits.
    if (time.value > (INT64_MAX - 9) / 10) return kTextSpanTimeDigits;
    time.value = time.value * 10 + (*c - '0');
    ++digits;
    if (point) ++time.decimals;
  }
  if (digits == 0) return kExpected;
  if (c[0] == 'f' && c[1] == '\0' && !point) {
    // A bare "12" is refused because it names neither unit, while "12." and ".5" pass as seconds.
    // A second point stops the loop above and is refused here as trailing text.
    time.in_frames = true;
  } else if (c[0] != '\0' || !point) {
    return kExpected;
  }
  *out = time;
  return nullptr;
}

int64_t span_time_frame(const SpanTime& time, uint32_t rate) {
  if (time.in_frames) return time.value;
  int64_t scale = 1;
  for (int32_t i = 0; i < time.decimals; ++i) scale *= 10;
  // value < 10^18 and rate < 2^20 could pass 64 bits: divide first, keep the remainder.
  const int64_t whole = time.value / scale, part = time.value % scale;
  // A time too large to multiply becomes INT64_MAX, which cli_shape then treats as past the
  // source's end: a start is refused, an end is cut back.
  if (whole > INT64_MAX / 2 / (int64_t{rate} + 1)) return INT64_MAX;
  // Adding half the scale rounds to the nearest frame: 0.00002 s at 44100 Hz is (2 * 44100 +
  // 50000) / 100000 = 1. With at most nine decimals, part stays below 10^9, so the product fits
  // for a 32-bit rate.
  return whole * rate + (part * rate + scale / 2) / scale;
}

namespace {

// Returns the buffer it filled, so a caller can format and refuse in one return statement. The
// attribute lets the compiler check the arguments against the format.
[[gnu::format(printf, 3, 4)]] const char* fail(char* message, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(message, capacity, format, args);
  va_end(args);
  return message;
}

}  // namespace

void dbfs_text(int32_t level, char* out, size_t capacity) {
  // Converted to double before the sign is dropped, since negating the lowest int32_t would
  // overflow. A level of 4194304, half of full scale, gives -6.0 dBFS.
  const double magnitude = level < 0 ? -static_cast<double>(level) : level;
  if (magnitude == 0) {
    snprintf(out, capacity, "-inf dBFS");
  } else {
    snprintf(out, capacity, "%.1f dBFS", 20.0 * std::log10(magnitude / 8388608.0));
  }
}

// Returns null when the source can be converted with these settings, else message. Both params and
// rom are written to, so a caller with several inputs needs a new copy of each for every source.
const char* cli_shape(const CliShaping& shaping, SourceFile* source, RenderParams* params, RomOptions* rom,
                      bool model_output, ShapeReport* report, char* message, size_t capacity) {
  *report = ShapeReport{};
  report->peak_after = -1;  // what a refusal did not reach stays unset
  report->dmc_bytes = -1;
  // sample_count covers all channels together, so 88200 stereo samples are 44100 frames. With no
  // frames, even the default start of 0 is refused below.
  const int32_t frames = source->channels > 0 ? source->sample_count / source->channels : 0;
  report->source_frames = frames;
  report->fit_rate = -1;
  rom->loop = shaping.loop;

  // The span: --start and --end, then --trim inside it.
  int64_t first = shaping.start.given ? span_time_frame(shaping.start, source->sample_rate) : 0;
  int64_t end = shaping.end.given ? span_time_frame(shaping.end, source->sample_rate) : frames;
  if (first >= frames)
    return fail(message, capacity, "--start is at frame %lld, past the source's end at frame %ld",
                static_cast<long long>(first), static_cast<long>(frames));
  if (end > frames) end = frames;  // --end past the end keeps the rest
  if (end <= first)
    return fail(message, capacity, "--end (frame %lld) is not after --start (frame %lld)", static_cast<long long>(end),
                static_cast<long long>(first));
  // The checks above leave 0 <= first < end <= frames, so both values fit in 32 bits.
  FrameSpan span{static_cast<int32_t>(first), static_cast<int32_t>(end)};
  if (shaping.trim) {
    span = shaping_trim(source, span, db_level(shaping.trim_db));
    // Tested before the empty span, so that a failed read is not reported as a source too quiet to
    // keep.
    if (source->failed) return fail(message, capacity, "%s", kTextSourceReadFailed);
    if (span.first == span.end)
      return fail(message, capacity, "nothing to keep: --trim finds no frame at %ld dBFS or louder",
                  static_cast<long>(shaping.trim_db));
  }
  params->span_first = span.first;
  params->span_end = span.end;
  report->first = span.first;
  report->end = span.end;

  // The mean of the kept span rather than a high-pass below the audible band: a
  // high-pass slow enough not to touch the sound needs longer to settle than a
  // whole sample of 4081 bytes lasts, so the offset would leak into the start,
  // and its phase shift would move the first frame and a loop's seam. The mean
  // is exact, is removed from the first frame on, and leaves the shape alone.
  if (shaping.dc_block) {
    params->dc_offset = shaping_mean(source, span);
    report->dc_offset = params->dc_offset;
  }
  if (shaping.normalize) {
    // The peak is taken with params, which already hold the span and the offset, so those must be
    // set first.
    const ConditionedPeak peak = shaping_peak(source, *params);
    const int32_t gain = normalize_gain(peak, db_level(shaping.normalize_db));
    if (source->failed) return fail(message, capacity, "%s", kTextSourceReadFailed);
    if (gain < 0) return fail(message, capacity, "nothing to normalize: the kept span is silent");
    params->gain_override = gain;
    // The larger of the two swings counts: a maximum of 3000 and a minimum of -5000 give a peak of
    // 5000.
    report->peak = peak.max > -peak.min ? peak.max : -peak.min;
    report->peak_after = peak_after_gain(peak, static_cast<uint32_t>(gain));
  }
  // In units of 1/65536, so 65536 leaves the level unchanged. A negative override means none is
  // set, and the gain then comes from amp.
  report->gain_q16 =
      params->gain_override >= 0 ? params->gain_override : static_cast<int32_t>(amp_to_gain(params->amp));

  const char* refusal = nullptr;
  if (shaping.fit) {
    // Takes params by pointer, so the size measured further down uses whatever rate settings the
    // fit leaves there.
    const RateFit fit = rom_fit_rate(source, params, *rom, model_output, shaping.max_bytes, !shaping.decode_given);
    if (source->failed) return fail(message, capacity, "%s", kTextSourceReadFailed);
    report->fit_rate = fit.rate;
    if (fit.rate < 0) {
      // A negative smallest means there was no size to compare at all, so the text gives the fit's
      // own refusal instead of a byte count.
      if (fit.smallest < 0) return fail(message, capacity, "%s", fit.refusal ? fit.refusal : kTextNothingToConvert);
      return fail(message, capacity, "no rate fits %ld bytes: the smallest .dmc is %lld bytes, at rate %ld",
                  static_cast<long>(shaping.max_bytes), static_cast<long long>(fit.smallest),
                  static_cast<long>(fit.smallest_rate));
    }
  }
  // Measured with or without --fit, because the loop line and the caller's note on the byte limit
  // use it too.
  report->dmc_bytes = rom_dmc_bytes(source, *params, *rom, model_output, &refusal);
  if (source->failed) return fail(message, capacity, "%s", kTextSourceReadFailed);
  return nullptr;
}

// Prints lines only for the steps that were asked for, which keeps the -1 of an unset field out of
// the text. The end frame is exclusive: 100..350 is 250 frames.
void cli_print_shape(FILE* out, const CliShaping& shaping, const ShapeReport& report, uint32_t rate) {
  if (shaping.start.given || shaping.end.given || shaping.trim)
    fprintf(out, "kept frames: %ld..%ld (%ld of %ld, %.3f s)\n", static_cast<long>(report.first),
            static_cast<long>(report.end), static_cast<long>(report.end - report.first),
            static_cast<long>(report.source_frames), static_cast<double>(report.end - report.first) / rate);
  // Levels are in units of which 2^23 is full scale, with their dBFS beside them.
  char db[2][24];
  if (shaping.dc_block) {
    dbfs_text(report.dc_offset, db[0], sizeof db[0]);
    fprintf(out, "dc offset removed: %ld (%s)\n", static_cast<long>(report.dc_offset), db[0]);
  }
  if (shaping.normalize) {
    // Each level needs its own buffer, as both texts are read by the same fprintf.
    dbfs_text(report.peak, db[0], sizeof db[0]);
    dbfs_text(report.peak_after, db[1], sizeof db[1]);
    fprintf(out, "normalize: peak %ld (%s), gain %ld/65536 (%.4f), peak after %ld (%s)\n",
            static_cast<long>(report.peak), db[0], static_cast<long>(report.gain_q16), report.gain_q16 / 65536.0,
            static_cast<long>(report.peak_after), db[1]);
  }
  if (shaping.fit)
    fprintf(out, "fit: rate %ld, %lld of %ld bytes\n", static_cast<long>(report.fit_rate),
            static_cast<long long>(report.dmc_bytes), static_cast<long>(shaping.max_bytes));
  if (shaping.loop) fprintf(out, "loop dmc bytes: %lld\n", static_cast<long long>(report.dmc_bytes));
}
