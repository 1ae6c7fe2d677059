/*
 * Renders a source to .wav or .dmc and puts the result in place as a complete file. run_conversion
 * gathers the process-wide settings into a job, and run_window_conversion sets up the render and
 * checks the destination before write_job_output sends the bytes to the job's stream or through
 * write_replacing. Progress and cancelling pass through atomic counters, while the reason for a
 * failure is kept per thread.
 */
#include "export/conversion.h"

#include <cstdio>
#include <cstring>

#include "engine/render_setup.h"
#include "export/conversion_job.h"
#include "export/destination.h"
#include "export/file_write.h"
#include "export/output_writers.h"
#include "export/platform_paths.h"
#include "source/platform_error.h"
#include "source/platform_file.h"
#include "source/source_file.h"

char export_path[260];
int32_t export_kind = 0;
const char* export_result = nullptr;
ConversionCounters g_conversion_counters;

namespace {
// One record per thread, so conversion_failure() has to be called on the thread that ran the job.
thread_local ConversionFailure t_failure = {};

FileHandle source_handle(const SourceFile* source) { return source ? source->file.handle : kNoFile; }
}  // namespace

const ConversionFailure& conversion_failure() { return t_failure; }

void conversion_failure_clear() {
  // An empty file name is what lets conversion_failure_note record again.
  t_failure.file[0] = '\0';
  t_failure.reason[0] = '\0';
  platform_error_clear();
}

void conversion_failure_note(const char* file, const char* own_reason) {
  if (t_failure.file[0] != '\0') return;
  snprintf(t_failure.file, sizeof t_failure.file, "%s", file);
  if (own_reason) {
    snprintf(t_failure.reason, sizeof t_failure.reason, "%s", own_reason);
  } else {
    platform_error_text(t_failure.reason, sizeof t_failure.reason);
  }
}

// run_window_conversion does not call this, so whoever starts a job must: a cancel left over from
// the last one would stop it at its first progress report.
void conversion_counters_reset() {
  g_conversion_counters.progress_permille.exchange(0);
  g_conversion_counters.cancel_requested.exchange(0);
  g_conversion_counters.set_repaired.exchange(0);
  g_conversion_counters.set_repaired_bank.exchange(0);
}

void conversion_request_cancel() { g_conversion_counters.cancel_requested.exchange(1); }

bool report_progress(ConversionCounters* counters, double fraction) {
  if (!(fraction >= 0.0)) fraction = 0.0;  // also catches NaN
  if (fraction > 1.0) fraction = 1.0;
  // Truncates, so 0.4567 is stored as 456 and 1000 appears only once the fraction reaches 1.
  counters->progress_permille.exchange(static_cast<int32_t>(fraction * 1000.0));
  return counters->cancel_requested.load() == 0;
}

bool report_progress(double fraction) { return report_progress(&g_conversion_counters, fraction); }

// Uses the platform's own replace where there is one; otherwise the old file is moved to a backup
// name, and moved back if temp cannot take its place. On failure temp is left for the caller to
// remove.
bool replace_destination(const char* dest, const char* temp, const char* dir) {
  const PlatformPathOps* paths = platform_path_ops();
  PathKind kind = paths->kind(dest);
  // MoveFileA would move a whole directory aside as the "backup" and keep it there.
  if (kind == PathKind::Directory) return false;
  if (paths->replace) return paths->replace(temp, dest);

  bool exists = kind == PathKind::File;
  char backup[kPathCapacity];
  if (exists) {
    if (!paths->temp_name(dir, "KIB", backup)) return false;
    // temp_name leaves a placeholder under the backup name, which is cleared to make way for dest.
    bool backup_cleared = paths->remove(backup);
    if (!paths->move(dest, backup)) {
      // The move cannot have happened onto the placeholder that is still there.
      if (!backup_cleared) paths->remove(backup);
      return false;
    }
  }
  if (!paths->move(temp, dest)) {
    if (exists) paths->move(backup, dest);  // put the old file back
    return false;
  }
  if (exists) {
    // The backup is the old file with its attributes, and Windows will not delete a read-only one.
    // Neither result matters here, as the new file is already in place.
    paths->set_normal(backup);
    paths->remove(backup);
  }
  return true;
}

namespace {

struct WriterJob {
  RenderState* state;
  int32_t kind;
  ConversionCounters* counters;
};

const char* fill_for_kind(BufferedFile* file, void* context) {
  const WriterJob* job = static_cast<const WriterJob*>(context);
  return job->kind == kExportDmc ? write_dmc_stream(file, job->state, job->counters)
                                 : write_wav_stream(file, job->state, job->counters);
}

}  // namespace

const char* resolve_destination(const char* path, char* full, char* dir) {
  const PlatformFileOps* files = platform_file_ops();
  uint32_t full_length = files->full_path(path, full, files->path_capacity);
  if (full_length == 0) return kTextCannotCreate;
  // A length equal to the capacity is refused too, since the terminating null needs a byte.
  if (full_length >= files->path_capacity) return files->path_too_long ? files->path_too_long : kTextCannotCreate;
  if (!platform_path_ops()->directory_of(full, dir, kPathCapacity)) return kTextCannotCreate;
  return nullptr;
}

const char* write_replacing(const char* path, FileHandle input, FileFiller fill, void* context) {
  const PlatformPathOps* paths = platform_path_ops();
  Destination dest;
  if (const char* refused = destination_prepare(path, input, &dest)) return refused;
  char temp[kPathCapacity];
  if (!paths->temp_name(dest.dir, "KIV", temp)) {
    conversion_failure_note(path, nullptr);
    return kTextCannotCreate;
  }

  BufferedFile file;
  if (!file_open_write(&file, temp)) {
    conversion_failure_note(path, nullptr);
    paths->remove(temp);
    return kTextCannotCreate;
  }
  // A replaced file keeps who may read and write it.
  if (dest.exists && paths->copy_mode) paths->copy_mode(dest.target, temp);
  const char* result = fill(&file, context);
  // file_close stands first so that it runs even when fill has failed; the file must be closed
  // before it is moved or removed. fill's own text takes precedence over a failed close.
  if (!file_close(&file) && !result) result = kTextCannotWrite;
  if (!result) {
    if (replace_destination(dest.target, temp, dest.dir)) return nullptr;  // temp is the destination now
    result = kTextCannotWrite;
  }
  // A cancel is not noted as a failure. The note comes before the removal, which could change the
  // platform's last reason.
  if (strcmp(result, kTextCancelled) != 0) conversion_failure_note(path, nullptr);
  paths->remove(temp);
  return result;
}

const char* write_job_output(const ConversionJob& job, const char* path, FileFiller fill, void* context) {
  if (!job.stream) return write_replacing(path, source_handle(job.source), fill, context);
  // The stream belongs to the caller and stays open. It is flushed before write_error is read, so
  // that an error in the last buffered bytes counts too.
  const char* result = fill(job.stream, context);
  file_flush(job.stream);
  if (!result && job.stream->write_error) result = kTextCannotWrite;
  return result;
}

ConversionJob conversion_job_from_globals(const RomOptions& rom) {
  return ConversionJob{current_source(), g_render_params, g_model_output, rom, &g_conversion_counters};
}

const char* check_destination(const char* path, const SourceFile* source) {
  Destination dest;
  return destination_prepare(path, source_handle(source), &dest);
}

const char* run_window_conversion(const ConversionJob& job, const char* path, int32_t kind) {
  conversion_failure_clear();
  RenderState state;
  render_state_init(&state);
  render_setup(&state, job.source, &job.params, job.model_output);
  if (state.total_bits < 1) return state.too_long ? kTextTooLong : kTextNothingToConvert;
  // write_replacing prepares the destination again, but checking here refuses a bad one before any
  // time goes into rendering.
  if (!job.stream)
    if (const char* refused = check_destination(path, job.source)) return refused;
  WriterJob writer{&state, kind, job.counters};
  return write_job_output(job, path, fill_for_kind, &writer);
}

const char* run_conversion(const char* path, int32_t kind) {
  return run_window_conversion(conversion_job_from_globals(kRomOptionsDefaults), path, kind);
}
