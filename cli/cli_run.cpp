#include "cli/cli_run.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "cli/cli_bank.h"
#include "cli/cli_batch.h"
#include "cli/cli_console.h"
#include "cli/cli_dmc_input.h"
#include "cli/cli_imported_files.h"
#include "cli/cli_info_json.h"
#include "cli/cli_options.h"
#include "cli/cli_set_repair.h"
#include "cli/cli_shaping.h"
#include "cli/cli_streams.h"
#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/conversion_job.h"
#include "export/dmc_rate.h"
#include "export/rom_export.h"
#include "source/platform_error.h"
#include "source/source_file.h"
#include "source/wav_format.h"

#ifndef KIV_VERSION
#define KIV_VERSION "0"
#endif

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

namespace {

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

void cli_open_failure_reason(const SourceFile* source, char* out, size_t capacity) {
  if (source->reason[0] != '\0') {
    snprintf(out, capacity, "%s", source->reason);
  } else {
    platform_error_text(out, capacity);
  }
}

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

void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state, const char* decoded_format) {
  char format[48];
  cli_describe_format(source, format, sizeof format);
  if (decoded_format) snprintf(format, sizeof format, "%s", decoded_format);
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

void cli_print_info(FILE* out, const SourceFile* source, const RenderState* state, const RomOptions& rom,
                    const char* format) {
  cli_print_info(out, source, state, format);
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

int cli_main(int argc, char** argv, FILE* out, FILE* err) { return cli_main(argc, argv, stdin, out, err); }

namespace {

// How the messages name an input: "-" is standard input.
const char* input_name(const char* path) { return strcmp(path, "-") == 0 ? "standard input" : path; }

// path opened into source, from standard input for "-"; false when it cannot be,
// with the line that says why on err and the text in *refused.
bool open_input(const StdStreams& streams, ImportedFiles& imported, const char* path, SourceFile* source, FILE* err,
                const char** refused = nullptr) {
  platform_error_clear();
  const char* text = nullptr;
  char reason[192] = "";
  bool decoded = false;
  if (!imported.open(source, path, &decoded)) {
    text = streams.open_failure(path, source);
    if (text == source->message) cli_open_failure_reason(source, reason, sizeof reason);
  } else if (!decoded && (text = streams.cut(path, source)) != nullptr) {
    source_close(source);
  }
  if (refused) *refused = text;
  if (text) cli_print_failure(err, input_name(path), text, reason);
  return text == nullptr;
}

// --info over every INPUT in order: a report each (several are headed by their
// names), or with --json an object on a line each. An input that cannot be opened
// is named on err (and in its object, in `error`); settings that cannot be
// converted are named on err and in `result` beside the other fields. Either way
// the others are still described. stdin_refused: why standard input gave no bytes.
int describe_inputs(const CliOptions& options, const StdStreams& streams, const char* stdin_refused, FILE* out,
                    FILE* err) {
  ImportedFiles imported;
  const bool several = options.inputs.size() > 1;
  bool any_failed = false;
  size_t described = 0;
  SourceFile* source = current_source();
  for (const char* input : options.inputs) {
    const char* error = nullptr;  // the input cannot be opened
    bool refused = false;         // its settings cannot be converted
    // Several text reports are headed by their names.
    const auto heading = [&] {
      if (several && !options.json) fprintf(out, "%sinput: %s\n", described > 0 ? "\n" : "", input);
      described++;
    };
    if (cli_has_dmc_extension(input)) {
      heading();
      cli_describe_dmc(options, input, out, err, &error);
    } else if (stdin_refused && strcmp(input, "-") == 0) {
      error = stdin_refused;
      cli_print_failure(err, input_name(input), error, nullptr);
    } else if (open_input(streams, imported, input, source, err, &error)) {
      // Each input is shaped on its own, as in a batch.
      RenderParams params = options.params;
      RomOptions rom = options.rom;
      ShapeReport shape;
      char refusal[256];
      refused = cli_shape(options.shaping, source, &params, &rom, options.model_output, &shape, refusal,
                          sizeof refusal) != nullptr;
      if (refused) cli_print_failure(err, input_name(input), refusal, nullptr);
      if (!refused || options.json) {
        RenderState state;
        render_state_init(&state);
        render_setup(&state, source, &params, options.model_output);
        heading();
        if (options.json) {
          cli_print_info_json(out, input, source, &state, rom, options.shaping, shape, refused ? refusal : nullptr,
                              imported.format_of(input));
        } else {
          cli_print_info(out, source, &state, rom, imported.format_of(input));
          cli_print_shape(out, options.shaping, shape, source->sample_rate);
        }
      }
      imported.close(source, input);
    }
    if (!error && !refused) continue;
    any_failed = true;
    if (error && options.json) cli_print_info_json_failure(out, input, error);
  }
  const int written = finish_report(out, err);
  return written == kExitOk && any_failed ? kExitFailed : written;
}

}  // namespace

int cli_main(int argc, char** argv, FILE* in, FILE* out, FILE* err) {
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
  if (options.bank) return cli_run_bank(options, out, err);
  if (options.output_dir) return cli_run_batch(options, err);
  // A set left half committed under a name --info is asked about is made whole
  // first, so that what is described is one set.
  bool sets_whole = true;
  if (options.info)
    for (const char* input : options.inputs)
      if (strcmp(input, "-") != 0) sets_whole = cli_repair_set_of(err, input) && sets_whole;
  // A .dmc INPUT on its own; in a list or as JSON it is described there.
  const bool info_list = options.info && (options.json || options.inputs.size() > 1);
  if (cli_is_dmc_input(options) && !info_list) {
    const int done = cli_run_dmc_input(options, out, err);
    return sets_whole ? done : kExitFailed;
  }

  const StreamRefusal terminal = streams_refuse_terminals(options, in, out);
  if (terminal.text) {
    cli_print_failure(err, terminal.stream, terminal.text, nullptr);
    return kExitUsage;
  }
  StdStreams streams(in, out);
  // For --info an empty standard input is one input that failed; the others are still described.
  const char* stdin_refused = streams.open(options);
  if (stdin_refused && !options.info) {
    cli_print_failure(err, "standard input", stdin_refused, nullptr);
    return kExitFailed;
  }
  if (options.info) {
    const int described = describe_inputs(options, streams, stdin_refused, out, err);
    return sets_whole ? described : kExitFailed;
  }

  SourceFile* source = current_source();
  ImportedFiles imported;
  if (!open_input(streams, imported, options.input, source, err)) return kExitFailed;
  g_render_params = options.params;
  g_model_output = options.model_output;
  ShapeReport shape;
  char refusal[256];
  if (cli_shape(options.shaping, source, &g_render_params, &options.rom, g_model_output, &shape, refusal,
                sizeof refusal)) {
    cli_print_failure(err, input_name(options.input), refusal, nullptr);
    source_close(source);
    return kExitFailed;
  }

  int32_t kind = cli_export_kind(options);
  conversion_counters_reset();
  console_cancel_on_interrupt();
  const bool to_stdout = strcmp(options.output, "-") == 0;
  const char* result = nullptr;
  if (to_stdout) {
    // No progress bar: the output is the stream. The label comes from the input's name.
    ConversionJob job = conversion_job_from_globals(options.rom);
    if (strcmp(options.input, "-") != 0) job.rom.label_name = options.input;
    job.stream = streams.output();
    result = run_conversion_job(job, "-", kind);
  } else {
    result = !options.quiet && console_is_terminal(err) ? run_with_progress(options.output, kind, options.rom, err)
                                                        : run_conversion_with(options.output, kind, options.rom);
  }
  console_default_interrupt();
  source_close(source);
  cli_report_set_repair(err, options.output, g_conversion_counters);
  if (result && strcmp(result, kTextCancelled) == 0) {
    fprintf(err, "kiv-convert: %s\n", result);  // -q hides the bar, never the outcome
    return kExitSignalBase + console_interrupt_signal();
  }
  if (result) {
    if (to_stdout && strcmp(result, kTextCannotWrite) == 0) {
      if (finish_report(out, err) == kExitOk) fprintf(err, "kiv-convert: cannot write to standard output\n");
      return kExitFailed;
    }
    // Texts about the source or its length name the input; the file handling names
    // the output (or the piece) it failed on.
    const ConversionFailure& failure = conversion_failure();
    const bool source_failed = strcmp(result, kTextSourceReadFailed) == 0;
    const char* file = source_failed || failure.file[0] == '\0' ? options.input : failure.file;
    cli_print_failure(err, input_name(file), result, source_failed ? nullptr : failure.reason);
    return kExitFailed;
  }
  if (kind == kExportDmc && !options.shaping.fit && !options.rom.split && shape.dmc_bytes > options.shaping.max_bytes)
    fprintf(err,
            "kiv-convert: note: the .dmc is %lld bytes, more than %ld (--fit lowers the rate, --split cuts pieces)\n",
            static_cast<long long>(shape.dmc_bytes), static_cast<long>(options.shaping.max_bytes));
  return to_stdout ? finish_report(out, err) : kExitOk;
}
