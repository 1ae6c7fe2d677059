/*
 * Opens one input and reports a failure both as a line on err and as text for the caller. The
 * imported files try the path first; the streams then explain a failure, or check an undecoded
 * source for being cut.
 */
#include "cli/cli_input.h"

#include <cstring>

#include "cli/cli_imported_files.h"
#include "cli/cli_outcome.h"
#include "cli/cli_streams.h"
#include "source/platform_error.h"
#include "source/source_file.h"

const char* cli_input_name(const char* path) { return strcmp(path, "-") == 0 ? "standard input" : path; }

bool cli_open_input(const StdStreams& streams, ImportedFiles& imported, const char* path, SourceFile* source, FILE* err,
                    const char** refused) {
  platform_error_clear();
  const char* text = nullptr;
  char reason[192] = "";
  bool decoded = false;
  if (!imported.open(source, path, &decoded)) {
    text = streams.open_failure(path, source);
    // Compares pointers, not contents: only the source's own message gets a detailed reason.
    if (text == source->message) cli_open_failure_reason(source, reason, sizeof reason);
  } else if (!decoded && (text = streams.cut(path, source)) != nullptr) {
    // This source did open, so it is closed here before false is returned.
    source_close(source);
  }
  if (refused) *refused = text;
  if (text) cli_print_failure(err, cli_input_name(path), text, reason);
  return text == nullptr;
}
