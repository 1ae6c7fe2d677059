#pragma once
// One conversion as a record: what it reads and where it reports, so that jobs on
// sources of their own can run in parallel threads. The window's export and the
// single-file kiv-convert run it on the process-wide current source and settings.
#include <cstdint>

#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/rom_export.h"

struct BufferedFile;
struct SourceFile;

struct ConversionJob {
  SourceFile* source;  // borrowed; read by this job alone while it runs
  RenderParams params;
  bool model_output;
  RomOptions rom;                // kRomOptionsDefaults: the window's output
  ConversionCounters* counters;  // this job's progress and cancel; never null
  // Set: the output goes into this open file as it is made (standard output),
  // not into a file of its own under the path; pieces cannot go there.
  BufferedFile* stream = nullptr;
};

// The current source, g_render_params, g_model_output and g_conversion_counters,
// with rom as given.
ConversionJob conversion_job_from_globals(const RomOptions& rom);

// Renders job into path (kind as in export/conversion.h), replacing it only when
// the new file is complete; none on success, else a result text.
const char* run_conversion_job(const ConversionJob& job, const char* path, int32_t kind);
// fill into the job's stream and flushed, or into path replaced as a whole.
const char* write_job_output(const ConversionJob& job, const char* path, FileFiller fill, void* context);
// The window's output only (job.rom is not looked at): the greedy stream or its
// rendering. run_conversion_job takes this path for the default options.
const char* run_window_conversion(const ConversionJob& job, const char* path, int32_t kind);
