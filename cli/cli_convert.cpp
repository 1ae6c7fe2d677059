#include "cli/cli_convert.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "cli/cli_console.h"
#include "cli/cli_imported_files.h"
#include "cli/cli_input.h"
#include "cli/cli_options.h"
#include "cli/cli_outcome.h"
#include "cli/cli_set_repair.h"
#include "cli/cli_shaping.h"
#include "cli/cli_streams.h"
#include "export/conversion.h"
#include "export/conversion_job.h"
#include "export/rom_export.h"
#include "source/source_file.h"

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

}  // namespace

int cli_run_convert(CliOptions& options, StdStreams& streams, FILE* out, FILE* err) {
  SourceFile* source = current_source();
  ImportedFiles imported;
  if (!cli_open_input(streams, imported, options.input, source, err)) return kExitFailed;
  g_render_params = options.params;
  g_model_output = options.model_output;
  ShapeReport shape;
  char refusal[256];
  if (cli_shape(options.shaping, source, &g_render_params, &options.rom, g_model_output, &shape, refusal,
                sizeof refusal)) {
    cli_print_failure(err, cli_input_name(options.input), refusal, nullptr);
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
      if (cli_finish_report(out, err) == kExitOk) fprintf(err, "kiv-convert: cannot write to standard output\n");
      return kExitFailed;
    }
    // Texts about the source or its length name the input; the file handling names
    // the output (or the piece) it failed on.
    const ConversionFailure& failure = conversion_failure();
    const bool source_failed = strcmp(result, kTextSourceReadFailed) == 0;
    const char* file = source_failed || failure.file[0] == '\0' ? options.input : failure.file;
    cli_print_failure(err, cli_input_name(file), result, source_failed ? nullptr : failure.reason);
    return kExitFailed;
  }
  if (kind == kExportDmc && !options.shaping.fit && !options.rom.split && shape.dmc_bytes > options.shaping.max_bytes)
    fprintf(err,
            "kiv-convert: note: the .dmc is %lld bytes, more than %ld (--fit lowers the rate, --split cuts pieces)\n",
            static_cast<long long>(shape.dmc_bytes), static_cast<long>(options.shaping.max_bytes));
  return to_stdout ? cli_finish_report(out, err) : kExitOk;
}
