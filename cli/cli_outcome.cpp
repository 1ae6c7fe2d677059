/*
 * Writes the shared failure line, open-failure reason and progress bar, and turns the final flush
 * of a report into an exit code. The functions keep no state of their own, but two of them depend
 * on the system error of the moment.
 */
#include "cli/cli_outcome.h"

#include <cerrno>
#include <cstring>

#include "source/platform_error.h"
#include "source/source_file.h"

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
  // Integer division rounds down, so 999 per mille fills 39 of 40 cells and shows 99%; the full
  // bar needs 1000.
  int32_t filled = permille * kWidth / 1000;
  for (int32_t i = 0; i < kWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  fprintf(err, "\r[%s] %3d%%", bar, static_cast<int>(permille / 10));
  fflush(err);
}

int cli_finish_report(FILE* out, FILE* err) {
  // Cleared so a stale errno is not printed as the reason when ferror reports an earlier write's
  // failure and this flush succeeds.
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
