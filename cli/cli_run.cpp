#include "cli/cli_run.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "cli/cli_batch.h"
#include "cli/cli_console.h"
#include "cli/cli_dmc_input.h"
#include "cli/cli_options.h"
#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/dmc_rate.h"
#include "export/rom_export.h"
#include "source/platform_error.h"
#include "source/source_file.h"
#include "source/wav_format.h"

#ifndef KIV_VERSION
#define KIV_VERSION "0"
#endif

namespace {

void describe_format(const SourceFile* source, char* out, size_t capacity) {
  switch (source->format.format_tag) {
    case kWavFormatPcm:
      snprintf(out, capacity, "%u-bit pcm", static_cast<unsigned>(source->format.bits_per_sample));
      break;
    case kWavFormatFloat:
      snprintf(out, capacity, "%u-bit float", static_cast<unsigned>(source->format.bits_per_sample));
      break;
    case kWavFormatMsAdpcm:
      snprintf(out, capacity, "ms adpcm");
      break;
    case kWavFormatImaAdpcm:
      snprintf(out, capacity, "ima adpcm");
      break;
    default:
      snprintf(out, capacity, "format %u", static_cast<unsigned>(source->format.format_tag));
      break;
  }
}

struct ProgressJob {
  const char* path;
  int32_t kind;
  RomOptions rom;
  const char* result;
  bool done;
  std::mutex lock;
  std::condition_variable finished;
};

// The job runs on a worker, as in the window, while this thread draws the bar
// from the shared per-mille counter.
const char* run_with_progress(const char* path, int32_t kind, const RomOptions& rom, FILE* err) {
  ProgressJob job;
  job.path = path;
  job.kind = kind;
  job.rom = rom;
  job.result = nullptr;
  job.done = false;
  std::thread worker([&job] {
    const char* result = run_conversion_with(job.path, job.kind, job.rom);
    std::lock_guard<std::mutex> hold(job.lock);
    job.result = result;
    job.done = true;
    job.finished.notify_one();
  });
  int32_t shown = -1;
  {
    std::unique_lock<std::mutex> hold(job.lock);
    while (!job.done) {
      int32_t permille = g_conversion_counters.progress_permille.load();
      if (permille != shown) {
        cli_draw_progress(err, permille);
        shown = permille;
      }
      job.finished.wait_for(hold, std::chrono::milliseconds(100));
    }
  }
  worker.join();
  if (!job.result) cli_draw_progress(err, 1000);
  fputc('\n', err);
  return job.result;
}

// What --info, --help and --version wrote must have reached standard output: a
// full disk or a closed pipe is a failure, not a report.
int finish_report(FILE* out, FILE* err) {
  errno = 0;
  const bool flushed = fflush(out) == 0;
  if (flushed && !ferror(out)) return kExitOk;
  const int reason = errno;
  if (reason != 0) {
    fprintf(err, "kiv-convert: cannot write to standard output (%s)\n", strerror(reason));
  } else {
    fprintf(err, "kiv-convert: cannot write to standard output\n");
  }
  return kExitFailed;
}

}  // namespace

void cli_print_failure(FILE* err, const char* file, const char* text, const char* reason) {
  if (reason && reason[0] != '\0') {
    fprintf(err, "kiv-convert: %s: %s (%s)\n", file, text, reason);
  } else {
    fprintf(err, "kiv-convert: %s: %s\n", file, text);
  }
}

void cli_draw_progress(FILE* err, int32_t permille) {
  constexpr int32_t kWidth = 40;
  if (permille < 0) permille = 0;
  if (permille > 1000) permille = 1000;
  char bar[kWidth + 1];
  int32_t filled = permille * kWidth / 1000;
  for (int32_t i = 0; i < kWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  fprintf(err, "\r[%s] %3d%%", bar, static_cast<int>(permille / 10));
  fflush(err);
}

void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state) {
  char format[32];
  describe_format(source, format, sizeof format);
  char rates[48];
  format_rate_header(rates, sizeof rates, state->params.encode, state->params.decode, state->params.region);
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
  fprintf(out, "region: %s\nstart level: %ld\nend level: %ld\n$4011 value: %ld ($%02lX)\n",
          state->params.region == kRegionPal ? "pal" : "ntsc", static_cast<long>(state->enc_level),
          static_cast<long>(rom_fill_level(rom)), static_cast<long>(state->enc_level),
          static_cast<unsigned long>(state->enc_level));
}

}  // namespace

void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state, const RomOptions& rom) {
  cli_print_info(out, source, state);
  print_levels(out, state, rom);
  if (state->total_bits < 1 || (!rom.pad && !rom.split)) return;
  const RomPlan plan = rom_plan(*state, rom, kExportDmc);
  if (rom.pad)
    fprintf(out, "padded dmc bytes: %lld\npadded output samples: %llu\n",
            static_cast<long long>(plan.layout.total_bytes), static_cast<unsigned long long>(plan.model_out));
  if (rom.split)
    fprintf(out, "pieces: %ld\nlast piece bytes: %lld\n", static_cast<long>(plan.layout.pieces),
            static_cast<long long>(plan.layout.last_piece_bytes));
  if (plan.refusal) fprintf(out, "result: %s\n", plan.refusal);
}

int cli_main(int argc, char** argv, FILE* out, FILE* err) {
  CliOptions options = cli_options_defaults();
  ParseResult parsed = cli_parse(argc, argv, &options);
  if (parsed.status != ParseStatus::Ok) {
    fprintf(err, "%s\n", parsed.message);
    return kExitUsage;
  }
  if (options.help) {
    cli_print_help(out);
    return finish_report(out, err);
  }
  if (options.version) {
    fprintf(out, "kiv-convert %s\n", KIV_VERSION);
    return finish_report(out, err);
  }
  if (options.output_dir) return cli_run_batch(options, err);

  if (cli_is_dmc_input(options)) return cli_run_dmc_input(options, out, err);

  SourceFile* source = current_source();
  platform_error_clear();
  if (!source_open(source, options.input)) {
    char reason[192];
    platform_error_text(reason, sizeof reason);
    cli_print_failure(err, options.input, source->message, reason);
    return kExitFailed;
  }
  g_render_params = options.params;
  g_model_output = options.model_output;
  ShapeReport shape;
  char refusal[256];
  if (cli_shape(options.shaping, source, &g_render_params, &options.rom, g_model_output, &shape, refusal,
                sizeof refusal)) {
    cli_print_failure(err, options.input, refusal, nullptr);
    source_close(source);
    return kExitFailed;
  }

  if (options.info) {
    RenderState state;
    render_state_init(&state);
    render_setup(&state, source, &g_render_params, g_model_output);
    cli_print_info(out, source, &state, options.rom);
    cli_print_shape(out, options.shaping, shape, source->sample_rate);
    source_close(source);
    return finish_report(out, err);
  }

  int32_t kind = cli_export_kind(options);
  conversion_counters_reset();
  console_cancel_on_interrupt();
  const char* result = !options.quiet && console_is_terminal(err)
                           ? run_with_progress(options.output, kind, options.rom, err)
                           : run_conversion_with(options.output, kind, options.rom);
  console_default_interrupt();
  source_close(source);
  if (result && strcmp(result, kTextCancelled) == 0) {
    if (!options.quiet) fprintf(err, "kiv-convert: %s\n", result);
    return kExitSignalBase + console_interrupt_signal();
  }
  if (result) {
    // Texts about the source or its length name the input; the file handling names
    // the output (or the piece) it failed on.
    const ConversionFailure& failure = conversion_failure();
    const bool source_failed = strcmp(result, kTextSourceReadFailed) == 0;
    const char* file = source_failed || failure.file[0] == '\0' ? options.input : failure.file;
    cli_print_failure(err, file, result, source_failed ? nullptr : failure.reason);
    return kExitFailed;
  }
  if (kind == kExportDmc && !options.shaping.fit && !options.rom.split && shape.dmc_bytes > options.shaping.max_bytes)
    fprintf(err, "kiv-convert: note: the .dmc is %lld bytes, more than %ld (--fit lowers the rate, --split cuts pieces)\n",
            static_cast<long long>(shape.dmc_bytes), static_cast<long>(options.shaping.max_bytes));
  return kExitOk;
}
