#pragma once
// The conversion job: renders the current source with the process-wide settings
// into a temporary file in the destination's directory and moves it into place
// only when it is complete, so the destination is never left half-written.
#include <atomic>
#include <cstdint>

#include "export/platform_paths.h"
#include "source/result_texts.h"

constexpr int32_t kExportWav = 1;  // any kind other than kExportDmc writes the .wav
constexpr int32_t kExportDmc = 2;
// kiv-convert's include files of the .dmc bytes (export/include_writers.h); the
// window's run_conversion never gets them.
constexpr int32_t kExportCa65 = 3;
constexpr int32_t kExportAsm6 = 4;
constexpr int32_t kExportNesasm = 5;
constexpr int32_t kExportC = 6;

// The request, written by the main window before the worker starts; the result,
// written by the worker just before it reports that it is done.
extern char export_path[260];
extern int32_t export_kind;
extern const char* export_result;

// Why the last job of this thread failed, for kiv-convert's messages: the file
// concerned, as the job was given its name, and the system's reason when a
// platform call gave one. The window shows the result text alone.
struct ConversionFailure {
  char file[kPathCapacity];  // "" = none named
  char reason[192];          // "" = no reason known
};
const ConversionFailure& conversion_failure();
void conversion_failure_clear();  // also forgets the platform's noted reason
// Names the file of the failure (first call wins until the next clear), with
// own_reason, or else the reason the platform noted last.
void conversion_failure_note(const char* file, const char* own_reason);

// The only values the job shares with the thread that watches it while it runs.
// Each is written by one side only, with an atomic exchange; the watcher zeroes
// both before the job starts.
struct ConversionCounters {
  std::atomic<int32_t> progress_permille;  // 0..1000, written by the job
  std::atomic<int32_t> cancel_requested;   // 1 = stop, written by the watcher
  // A piece set the job found half committed by an earlier run and repaired before
  // its own work: a SetRepair value (export/piece_commit.h), written by the job.
  std::atomic<int32_t> set_repaired;
  // 1 when that set was a bank set (an include and its images), not a split's pieces.
  std::atomic<int32_t> set_repaired_bank;
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the cancel flag is set from signal handlers");
extern ConversionCounters g_conversion_counters;

void conversion_counters_reset();  // every counter to 0, before a job starts
void conversion_request_cancel();  // async-signal-safe

// Stores done/total as per mille in counters; false once a cancel has been requested.
bool report_progress(ConversionCounters* counters, double fraction);
bool report_progress(double fraction);  // on g_conversion_counters

// The whole job on the current source with g_render_params and g_model_output
// (export/conversion_job.h runs it on a record of its own).
const char* run_conversion(const char* path, int32_t kind);

struct BufferedFile;
// The job's file handling for one output: fill(file, context) writes a temporary
// file in path's directory, which replaces path only when it is complete and
// closed. Returns fill's text, or a text of the file handling, or none.
using FileFiller = const char* (*)(BufferedFile* file, void* context);
// path is refused, without any file made, when destination_prepare refuses it
// (input: the open file it must not be, or kNoFile).
const char* write_replacing(const char* path, FileHandle input, FileFiller fill, void* context);
struct SourceFile;
// Refuses, before anything is rendered, an output that cannot be written or that
// is the source itself (see export/destination.h); none when it can be.
const char* check_destination(const char* path, const SourceFile* source);
// The full name of path and its directory, each in kPathCapacity bytes, as the
// job forms them; "cannot create file" when they cannot be formed.
const char* resolve_destination(const char* path, char* full, char* dir);
// Moves the finished temp over dest (a full path); dir is the directory of both.
bool replace_destination(const char* dest, const char* temp, const char* dir);
