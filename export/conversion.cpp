#include "export/conversion.h"

#include "engine/render_setup.h"
#include "export/conversion_job.h"
#include "export/file_write.h"
#include "export/output_writers.h"
#include "export/platform_paths.h"
#include "source/platform_file.h"
#include "source/source_file.h"

char export_path[260];
int32_t export_kind = 0;
const char* export_result = nullptr;
ConversionCounters g_conversion_counters;

void conversion_counters_reset() {
  g_conversion_counters.progress_permille.exchange(0);
  g_conversion_counters.cancel_requested.exchange(0);
}

void conversion_request_cancel() { g_conversion_counters.cancel_requested.exchange(1); }

bool report_progress(ConversionCounters* counters, double fraction) {
  if (!(fraction >= 0.0)) fraction = 0.0;  // also catches NaN
  if (fraction > 1.0) fraction = 1.0;
  counters->progress_permille.exchange(static_cast<int32_t>(fraction * 1000.0));
  return counters->cancel_requested.load() == 0;
}

bool report_progress(double fraction) { return report_progress(&g_conversion_counters, fraction); }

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
  uint32_t full_length = platform_file_ops()->full_path(path, full, kPathCapacity);
  if (full_length == 0 || full_length >= kPathCapacity) return kTextCannotCreate;
  if (!platform_path_ops()->directory_of(full, dir, kPathCapacity)) return kTextCannotCreate;
  return nullptr;
}

const char* write_replacing(const char* path, FileFiller fill, void* context) {
  const PlatformPathOps* paths = platform_path_ops();
  char full[kPathCapacity];
  char dir[kPathCapacity];
  if (const char* refused = resolve_destination(path, full, dir)) return refused;
  char temp[kPathCapacity];
  if (!paths->temp_name(dir, "KIV", temp)) return kTextCannotCreate;

  BufferedFile file;
  if (!file_open_write(&file, temp)) {
    paths->remove(temp);
    return kTextCannotCreate;
  }
  const char* result = fill(&file, context);
  if (!file_close(&file) && !result) result = kTextCannotWrite;
  if (!result) {
    if (replace_destination(full, temp, dir)) return nullptr;  // temp is the destination now
    result = kTextCannotWrite;
  }
  paths->remove(temp);
  return result;
}

ConversionJob conversion_job_from_globals(const RomOptions& rom) {
  return ConversionJob{current_source(), g_render_params, g_model_output, rom, &g_conversion_counters};
}

const char* run_window_conversion(const ConversionJob& job, const char* path, int32_t kind) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, job.source, &job.params, job.model_output);
  if (state.total_bits < 1) return state.too_long ? kTextTooLong : kTextNothingToConvert;
  WriterJob writer{&state, kind, job.counters};
  return write_replacing(path, fill_for_kind, &writer);
}

const char* run_conversion(const char* path, int32_t kind) {
  return run_window_conversion(conversion_job_from_globals(kRomOptionsDefaults), path, kind);
}
