/*
 * Converts one input to a file or to standard output and turns the result into messages and an
 * exit status. The input is opened, shaped into the job's own settings, then converted, on a
 * worker thread when a progress bar is drawn and on the calling thread otherwise. Interrupts
 * request a cancel only while the job runs. The source is closed before the outcome is reported.
 */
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

struct ProgressRun {
  const ConversionJob* job;
  const char* path;
  int32_t kind;
  const char* result;
  bool done;
  std::mutex lock;
  std::condition_variable finished;
};

// The job runs on a worker, as in the window, while this thread draws the bar
// from the job's per-mille counter.
const char* run_with_progress(const ConversionJob& job, const char* path, int32_t kind, FILE* err) {
  ProgressRun run;
  run.job = &job;
  run.path = path;
  run.kind = kind;
  run.result = nullptr;
  run.done = false;
  std::thread worker([&run] {
    const char* result = run_conversion_job(*run.job, run.path, run.kind);
    std::lock_guard<std::mutex> hold(run.lock);
    // Both fields are set under the lock, so the waiting thread never sees done without its
    // result.
    run.result = result;
    run.done = true;
    run.finished.notify_one();
  });
  int32_t shown = -1;
  {
    std::unique_lock<std::mutex> hold(run.lock);
    // Testing done first covers a worker that finished before this loop began, whose notification
    // nobody was waiting for.
    while (!run.done) {
      int32_t permille = job.counters->progress_permille.load();
      if (permille != shown) {
        cli_draw_progress(err, permille);
        shown = permille;
      }
      // Waiting releases the lock so the worker can store its result; the timeout lets the bar
      // move meanwhile.
      run.finished.wait_for(hold, std::chrono::milliseconds(100));
    }
  }
  // The worker uses run and job by reference, so it must end before they go out of scope.
  worker.join();
  // A failed or cancelled job leaves the bar where it stopped.
  if (!run.result) cli_draw_progress(err, 1000);
  fputc('\n', err);
  return run.result;
}

}  // namespace

int cli_run_convert(const CliOptions& options, StdStreams& streams, FILE* out, FILE* err) {
  SourceFile* source = current_source();
  ImportedFiles imported;
  if (!cli_open_input(streams, imported, options.input, source, err)) return kExitFailed;
  // The counters are the process-wide ones because Ctrl+C (cli_console.h) cancels
  // through them.
  ConversionJob job{source, options.params, options.model_output, options.rom, &g_conversion_counters};
  ShapeReport shape;
  char refusal[256];
  // Shaping writes to the job's copies of the parameters, so it must come before the run; the
  // options stay unchanged.
  if (cli_shape(options.shaping, source, &job.params, &job.rom, job.model_output, &shape, refusal, sizeof refusal)) {
    cli_print_failure(err, cli_input_name(options.input), refusal, nullptr);
    source_close(source);
    return kExitFailed;
  }

  int32_t kind = cli_export_kind(options);
  // Resetting after the handler is armed could wipe out a Ctrl+C that came in between.
  conversion_counters_reset();
  console_cancel_on_interrupt();
  const bool to_stdout = strcmp(options.output, "-") == 0;
  const char* result = nullptr;
  if (to_stdout) {
    // No progress bar: the output is the stream. The label comes from the input's name.
    ConversionJob streamed = job;
    if (strcmp(options.input, "-") != 0) streamed.rom.label_name = options.input;
    streamed.stream = streams.output();
    result = run_conversion_job(streamed, "-", kind);
  } else {
    result = !options.quiet && console_is_terminal(err) ? run_with_progress(job, options.output, kind, err)
                                                        : run_conversion_job(job, options.output, kind);
  }
  console_default_interrupt();
  source_close(source);
  cli_report_set_repair(err, options.output, *job.counters);
  // Tested before the failures, as a cancel has its own status: 128 + 2 = 130 for Ctrl+C.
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
    // With no file recorded, the input is named.
    const char* file = source_failed || failure.file[0] == '\0' ? options.input : failure.file;
    cli_print_failure(err, cli_input_name(file), result, source_failed ? nullptr : failure.reason);
    return kExitFailed;
  }
  // A size equal to max_bytes gets no note, and the note leaves the exit status alone.
  if (kind == kExportDmc && !options.shaping.fit && !job.rom.split && shape.dmc_bytes > options.shaping.max_bytes)
    fprintf(err,
            "kiv-convert: note: the .dmc is %lld bytes, more than %ld (--fit lowers the rate, --split cuts pieces)\n",
            static_cast<long long>(shape.dmc_bytes), static_cast<long>(options.shaping.max_bytes));
  return to_stdout ? cli_finish_report(out, err) : kExitOk;
}
