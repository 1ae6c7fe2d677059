#include "cli/cli_batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_console.h"
#include "cli/cli_imported_files.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/cli_set_repair.h"
#include "cli/cli_shaping.h"
#include "engine/render_setup.h"
#include "export/conversion.h"
#include "export/conversion_job.h"
#include "export/include_writers.h"
#include "export/platform_paths.h"
#include "export/rom_layout.h"
#include "source/platform_error.h"
#include "source/platform_file.h"
#include "source/result_texts.h"
#include "source/source_file.h"

namespace {

struct BatchFile {
  const char* input;
  char output[kPathCapacity];
  ConversionCounters counters;
  // Written by the worker before it hands the file over, read after.
  const char* result;
  char failed_file[kPathCapacity];  // the file the failure was on ("": the input)
  char reason[192];                 // the system's reason, or ""
  long long dmc_bytes;
  int32_t pieces;
  unsigned long long wav_samples;
  char refusal[256];                  // the shaping's text when it refused this input
  char label[kIncludeLabelCapacity];  // an include's, unique in the batch
};

struct Batch {
  Batch(const CliOptions& o, int32_t k, size_t n) : options(o), kind(k), files(new BatchFile[n]()), count(n) {}
  const CliOptions& options;
  int32_t kind;
  std::unique_ptr<BatchFile[]> files;
  size_t count;
  std::atomic<size_t> next{0};
  std::atomic<bool> cancelled{false};
  std::mutex lock;
  std::condition_variable changed;
  std::vector<size_t> finished;  // indexes in the order the files ended; under lock
  int32_t workers_running = 0;   // under lock
  ImportedFiles imported;        // the inputs that are not RIFF/WAVE, decoded
};

// What the settings make of the source, for the file's line.
RomPlan plan_of(SourceFile* source, const RenderParams& params, const RomOptions& rom, bool model_output) {
  RenderState probe;
  render_state_init(&probe);
  render_setup(&probe, source, &params, model_output);
  if (probe.total_bits < 1) return RomPlan{};
  return rom_plan(probe, rom, kExportDmc);
}

// One input: the shaping resolved against its own source (its span, gain and
// rate are its own), then the conversion.
const char* convert_file(SourceFile* source, const CliOptions& options, int32_t kind, BatchFile* file, RomPlan* plan) {
  RenderParams params = options.params;
  RomOptions rom = options.rom;
  if (export_kind_is_include(kind)) rom.label = file->label;
  ShapeReport shape;
  if (cli_shape(options.shaping, source, &params, &rom, options.model_output, &shape, file->refusal,
                sizeof file->refusal))
    return file->refusal;
  *plan = plan_of(source, params, rom, options.model_output);
  const ConversionJob job{source, params, options.model_output, rom, &file->counters};
  const char* result = run_conversion_job(job, file->output, kind);
  // Texts about the source name the input; the file handling names its file.
  const ConversionFailure& failure = conversion_failure();
  if (result && strcmp(result, kTextSourceReadFailed) != 0 && failure.file[0] != '\0') {
    snprintf(file->failed_file, sizeof file->failed_file, "%s", failure.file);
    snprintf(file->reason, sizeof file->reason, "%s", failure.reason);
  }
  return result;
}

void work(Batch* batch) {
  SourceFile source{};
  source_init_slot(&source);
  for (;;) {
    if (batch->cancelled.load()) break;
    const size_t index = batch->next.fetch_add(1);
    if (index >= batch->count) break;
    BatchFile& file = batch->files[index];
    const char* result = nullptr;
    RomPlan plan{};
    platform_error_clear();
    if (!batch->imported.open(&source, file.input)) {
      result = source.message;
      cli_open_failure_reason(&source, file.reason, sizeof file.reason);
    } else {
      result = convert_file(&source, batch->options, batch->kind, &file, &plan);
    }
    batch->imported.close(&source, file.input);
    std::lock_guard<std::mutex> hold(batch->lock);
    file.result = result;
    file.dmc_bytes = static_cast<long long>(plan.layout.total_bytes);
    file.pieces = plan.layout.pieces;
    file.wav_samples = static_cast<unsigned long long>(plan.model_out);
    batch->finished.push_back(index);
    batch->changed.notify_one();
  }
  source_release(&source);
  std::lock_guard<std::mutex> hold(batch->lock);
  batch->workers_running--;
  batch->changed.notify_one();
}

std::string lower(const char* text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The full name of path in lower case, or path itself when it has none. A "."
// step and a doubled separator name no other file, so they are dropped: the POSIX
// full name keeps them ("dir/./in.wav"), where Windows' full name has none.
std::string full_lower(const char* path) {
  char full[kPathCapacity];
  const uint32_t length = platform_file_ops()->full_path(path, full, kPathCapacity);
  const std::string name = lower(length > 0 && length < kPathCapacity ? full : path);
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    const bool after_separator = out.size() > 1 && path_is_separator(out.back());
    if (after_separator && path_is_separator(name[i])) continue;
    if (after_separator && name[i] == '.' && (i + 1 == name.size() || path_is_separator(name[i + 1]))) {
      i++;
      continue;
    }
    out += name[i];
  }
  return out;
}

// Names that differ can name one file (a link, a hard link): an output that is an
// input, or that another output is, is refused as its name would be.
bool outputs_are_other_files(const Batch& batch, FILE* err) {
  const PlatformPathOps* paths = platform_path_ops();
  if (!paths->identity) return true;
  std::map<FileIdentity, size_t> inputs, outputs;
  FileIdentity id;
  for (size_t i = 0; i < batch.count; i++)
    if (paths->identity(batch.files[i].input, &id)) inputs.emplace(id, i);
  for (size_t i = 0; i < batch.count; i++) {
    const BatchFile& file = batch.files[i];
    if (!paths->identity(file.output, &id)) continue;
    if (const auto input = inputs.find(id); input != inputs.end()) {
      fprintf(err, "kiv-convert: '%s' would replace the input '%s'; nothing was written\n", file.output,
              batch.files[input->second].input);
      return false;
    }
    if (const auto added = outputs.emplace(id, i); !added.second) {
      fprintf(err, "kiv-convert: '%s' and '%s' would both write '%s'; nothing was written\n",
              batch.files[added.first->second].input, file.input, file.output);
      return false;
    }
  }
  return true;
}

// The includes' labels, unique in the batch so that one program can include them
// all; each that differs from the one its name makes is noted.
void choose_labels(Batch* batch, FILE* err) {
  std::vector<const char*> names(batch->count);
  for (size_t i = 0; i < batch->count; i++) names[i] = batch->files[i].output;
  std::vector<IncludeLabelChoice> labels(batch->count);
  include_labels_unique(names.data(), batch->count, labels.data());
  for (size_t i = 0; i < batch->count; i++) {
    BatchFile& file = batch->files[i];
    snprintf(file.label, sizeof file.label, "%s", labels[i].label);
    if (labels[i].clashed_with < 0) continue;
    const BatchFile& other = batch->files[labels[i].clashed_with];
    char made[kIncludeLabelCapacity];
    include_label_from_path(file.output, made);
    fprintf(err, "kiv-convert: note: %s takes the label %s: %s would clash with %s's %s\n", file.output, file.label,
            made, other.output, other.label);
  }
}

// Every output name, refused before anything is written when two inputs would
// write the same file (in any case, as Windows sees names), when one input's
// pieces would take another's name, or when an output would replace an input.
bool name_outputs(Batch* batch, FILE* err) {
  const CliOptions& options = batch->options;
  const char* extension = cli_format_extension(batch->kind);
  std::map<std::string, size_t> outputs;  // lower-case output name: its file
  for (size_t i = 0; i < batch->count; i++) {
    BatchFile& file = batch->files[i];
    file.input = options.inputs[i];
    if (!batch_output_path(options.output_dir, file.input, extension, file.output, sizeof file.output)) {
      fprintf(err, "kiv-convert: %s: the output name would be too long; nothing was written\n", file.input);
      return false;
    }
    const auto added = outputs.emplace(lower(file.output), i);
    if (!added.second) {
      fprintf(err, "kiv-convert: '%s' and '%s' would both write '%s'; nothing was written\n",
              batch->files[added.first->second].input, file.input, batch->files[added.first->second].output);
      return false;
    }
  }
  if (options.rom.split && batch->kind == kExportDmc) {
    for (size_t i = 0; i < batch->count; i++) {
      const BatchFile& file = batch->files[i];
      char owner[kPathCapacity];
      int32_t index = 0;
      if (!rom_piece_owner(file.output, owner, sizeof owner, &index)) continue;
      const auto found = outputs.find(lower(owner));
      if (found == outputs.end() || found->second == i) continue;
      fprintf(err, "kiv-convert: '%s' would write '%s', a name of the pieces of '%s'; nothing was written\n",
              file.input, file.output, batch->files[found->second].input);
      return false;
    }
  }
  if (!outputs_are_other_files(*batch, err)) return false;
  std::map<std::string, size_t> outputs_full;
  for (size_t i = 0; i < batch->count; i++) outputs_full.emplace(full_lower(batch->files[i].output), i);
  for (size_t i = 0; i < batch->count; i++) {
    const auto found = outputs_full.find(full_lower(batch->files[i].input));
    if (found == outputs_full.end()) continue;
    fprintf(err, "kiv-convert: '%s' would replace the input '%s'; nothing was written\n",
            batch->files[found->second].output, batch->files[i].input);
    return false;
  }
  if (export_kind_is_include(batch->kind)) choose_labels(batch, err);
  return true;
}

constexpr int kBarWidth = 48;  // what cli_draw_progress draws, with its percent

// "IN -> OUT: what was made", or "IN: why not" for the source, or
// "IN -> FILE: why not (the system's reason)" for the file it failed on.
void report_file(FILE* err, const BatchFile& file, int32_t kind, bool bar_shown) {
  if (bar_shown) fprintf(err, "\r%*s\r", kBarWidth, "");
  cli_report_set_repair(err, file.output, file.counters);
  if (file.result) {
    fprintf(err, "%s", file.input);
    if (file.failed_file[0] != '\0') fprintf(err, " -> %s", file.failed_file);
    fprintf(err, file.reason[0] != '\0' ? ": %s (%s)\n" : ": %s\n", file.result, file.reason);
    return;
  }
  if (kind == kExportWav) {
    fprintf(err, "%s -> %s: %llu samples\n", file.input, file.output, file.wav_samples);
  } else if (kind == kExportDmc && file.pieces > 1) {
    char first[kPathCapacity], last[kPathCapacity];
    rom_piece_path(file.output, 0, first, sizeof first);
    rom_piece_path(file.output, file.pieces - 1, last, sizeof last);
    fprintf(err, "%s -> %s .. %s: %lld bytes in %d pieces\n", file.input, first, last, file.dmc_bytes,
            static_cast<int>(file.pieces));
  } else if (file.pieces > 1) {
    fprintf(err, "%s -> %s: %lld bytes in %d pieces\n", file.input, file.output, file.dmc_bytes,
            static_cast<int>(file.pieces));
  } else {
    fprintf(err, "%s -> %s: %lld bytes\n", file.input, file.output, file.dmc_bytes);
  }
}

int32_t batch_permille(const Batch& batch, size_t done) {
  long long sum = static_cast<long long>(done) * 1000;
  for (size_t i = 0; i < batch.count; i++) {
    // A file's own counter never reaches 1000; finished files count whole above.
    const int32_t p = batch.files[i].counters.progress_permille.load();
    if (p > 0 && p < 1000) sum += p;
  }
  return static_cast<int32_t>(std::min<long long>(sum / static_cast<long long>(batch.count), 1000));
}

}  // namespace

bool batch_output_path(const char* dir, const char* input, const char* extension, char* out, size_t capacity) {
  const char* name = path_base_name(input);
  const char* dot = strrchr(name, '.');
  const size_t stem = dot && dot != name ? static_cast<size_t>(dot - name) : strlen(name);
  const size_t dir_length = strlen(dir);
  const bool has_separator = dir_length > 0 && path_is_separator(dir[dir_length - 1]);
  // Windows names take either separator; keep to the one the directory uses.
  const bool backslashes = path_is_separator('\\') && strchr(dir, '\\') && !strchr(dir, '/');
  const char* separator = has_separator ? "" : (backslashes ? "\\" : "/");
  const int written = snprintf(out, capacity, "%s%s%.*s%s", dir, separator, static_cast<int>(stem), name, extension);
  return written > 0 && static_cast<size_t>(written) < capacity;
}

int cli_run_batch(const CliOptions& options, FILE* err) {
  Batch batch(options, cli_export_kind(options), options.inputs.size());
  // A missing directory is made (with its parents), but only once the names are
  // known to be good: a refused batch leaves nothing behind.
  const PathKind dir_kind = platform_path_ops()->kind(options.output_dir);
  if (dir_kind != PathKind::Directory) {
    char full[kPathCapacity];
    const uint32_t needed = platform_file_ops()->full_path(options.output_dir, full, kPathCapacity);
    if (needed >= platform_file_ops()->path_capacity) {
      fprintf(err, "kiv-convert: '%s': %s; nothing was written\n", options.output_dir, kTextPathTooLong);
      return kExitUsage;
    }
  }
  if (dir_kind != PathKind::Directory && dir_kind != PathKind::None) {
    fprintf(err, "kiv-convert: '%s' is not a directory; nothing was written\n", options.output_dir);
    return kExitUsage;
  }
  if (!name_outputs(&batch, err)) return kExitUsage;
  if (dir_kind == PathKind::None) {
    platform_error_clear();
    bool made = false;
    if (!make_directories(options.output_dir, &made)) {
      char reason[192] = "";
      if (!platform_error_text(reason, sizeof reason)) snprintf(reason, sizeof reason, "%s", kTextCannotCreate);
      fprintf(err, "kiv-convert: '%s': %s (%s); nothing was written\n", options.output_dir, kTextCannotMakeDirectory,
              reason);
      return kExitFailed;
    }
    if (made) fprintf(err, "kiv-convert: '%s': %s\n", options.output_dir, kTextDirectoryMade);
  }

  const unsigned cores = std::thread::hardware_concurrency();
  const size_t asked = options.jobs > 0 ? static_cast<size_t>(options.jobs) : (cores > 0 ? cores : 1);
  const size_t workers = std::min(asked, batch.count);
  const bool bar = !options.quiet && console_is_terminal(err);

  conversion_counters_reset();
  console_cancel_on_interrupt();
  std::vector<std::thread> threads;
  batch.workers_running = static_cast<int32_t>(workers);
  for (size_t i = 0; i < workers; i++) threads.emplace_back(work, &batch);

  size_t reported = 0, failures = 0;
  int32_t shown = -1;
  {
    std::unique_lock<std::mutex> hold(batch.lock);
    for (;;) {
      if (!batch.cancelled.load() && g_conversion_counters.cancel_requested.load() != 0) {
        batch.cancelled.exchange(true);
        for (size_t i = 0; i < batch.count; i++) batch.files[i].counters.cancel_requested.exchange(1);
      }
      for (; reported < batch.finished.size(); reported++) {
        const BatchFile& file = batch.files[batch.finished[reported]];
        const bool cancelled = file.result && strcmp(file.result, kTextCancelled) == 0;
        if (cancelled) continue;  // the batch's own line says so
        if (file.result) failures++;
        report_file(err, file, batch.kind, bar && shown >= 0);
        shown = -1;
      }
      if (batch.workers_running == 0) break;
      const int32_t permille = batch_permille(batch, reported);
      if (bar && permille != shown) {
        cli_draw_progress(err, permille);
        shown = permille;
      }
      batch.changed.wait_for(hold, std::chrono::milliseconds(100));
    }
  }
  for (std::thread& t : threads) t.join();
  console_default_interrupt();
  if (bar && shown >= 0) fprintf(err, "\r%*s\r", kBarWidth, "");
  if (batch.cancelled.load()) {
    fprintf(err, "kiv-convert: %s\n", kTextCancelled);  // -q hides the bar, never the outcome
    return kExitSignalBase + console_interrupt_signal();
  }
  if (bar) {
    cli_draw_progress(err, 1000);
    fputc('\n', err);
  }
  return failures > 0 ? kExitFailed : kExitOk;
}
