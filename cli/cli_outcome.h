#pragma once
// What every kiv-convert mode shares in telling how it went: the exit codes, the
// failure line on the error stream and the progress bar drawn there.
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SourceFile;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;        // the conversion or the source failed; the text is on err
constexpr int kExitUsage = 2;         // bad command line; nothing was opened or written
constexpr int kExitCancelled = 130;   // Ctrl+C: the destination is as it was
constexpr int kExitSignalBase = 128;  // + the signal that cancelled: 130 Ctrl+C, 143 SIGTERM, 129 SIGHUP

// "kiv-convert: FILE: TEXT (REASON)": the file concerned, the system's own text,
// and the system's reason when a platform call gave one (none: left out).
void cli_print_failure(FILE* err, const char* file, const char* text, const char* reason);
// Why source failed to open, after its text: the parser's reason ("3 channels;
// KIV takes mono or stereo"), else the system's, else "".
void cli_open_failure_reason(const SourceFile* source, char* out, size_t capacity);
// A progress bar with percent, drawn over itself with a carriage return.
void cli_draw_progress(FILE* err, int32_t permille);
// What a report wrote must have reached out: a full disk or a closed pipe is a
// failure (named on err), not a report. kExitOk or kExitFailed.
int cli_finish_report(FILE* out, FILE* err);
