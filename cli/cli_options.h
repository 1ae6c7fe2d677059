#pragma once
// kiv-convert's command line: one table of options, one parser. Adding an option is
// one row in kOptions (cli_options.cpp) and, if it needs one, a field here.
#include <cstdint>
#include <cstdio>

#include "cli/cli_shaping.h"
#include "engine/render_state.h"
#include "export/rom_export.h"

enum class OutputFormat : int32_t { FromExtension, Dmc, Wav };

struct CliOptions {
  RenderParams params;  // the window's defaults unless given
  bool model_output;
  RomOptions rom;  // encoder, padding and pieces; the window's output unless given
  OutputFormat format;
  CliShaping shaping;  // span, gain, DC, byte budget and loop
  bool quiet;
  bool info;
  bool help;
  bool version;
  const char* input;   // null when not given
  const char* output;  // null when not given
};

enum class ParseStatus { Ok, UsageError };

struct ParseResult {
  ParseStatus status;
  char message[256];  // for UsageError: one line naming the option and its range
};

CliOptions cli_options_defaults();
// Parses argv[1..argc-1] into options, which start at their defaults. Checks the
// options themselves and the count of INPUT and OUTPUT for the mode asked for.
ParseResult cli_parse(int argc, char** argv, CliOptions* options);
// The export kind of export/conversion.h for the options: --format, else OUTPUT's
// extension (.dmc or .wav in any case); 0 when neither tells.
int32_t cli_export_kind(const CliOptions& options);

void cli_print_help(FILE* out);
