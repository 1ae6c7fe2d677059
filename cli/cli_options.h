#pragma once
// kiv-convert's command line: one table of options, one parser. Adding an option is
// one row in kOptions (cli_options.cpp) and, if it needs one, a field here.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cli/cli_shaping.h"
#include "engine/render_state.h"
#include "export/rom_export.h"

// In the order of --format's choices after FromExtension.
enum class OutputFormat : int32_t { FromExtension, Dmc, Wav, Ca65, Asm6, Nesasm, C };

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
  const char* input;                // null when not given; "-" is standard input
  const char* output;               // null when not given; "-" is standard output
  bool json;                        // --info as one JSON object per input
  const char* output_dir;           // a batch: one output per input in it; null otherwise
  int32_t jobs;                     // a batch's conversions at once; 0 = the number of cores
  std::vector<const char*> inputs;  // every INPUT in order; input is the first
  const char* bank;                 // --bank=OUT: the include of a bank set; null otherwise
  int32_t bank_size;                // bytes a bank: 4096, 8192 or 16384
  bool bank_size_given;
  bool reserve_vectors;  // the last bank keeps $FFFA-$FFFF free
};

enum class ParseStatus { Ok, UsageError };

struct ParseResult {
  ParseStatus status;
  char message[256];  // for UsageError: one line naming the option and its range
};

CliOptions cli_options_defaults();
// Parses argv[1..argc-1] into options, which start at their defaults. Checks the
// options themselves and the count of INPUT and OUTPUT for the mode asked for:
// INPUT OUTPUT, INPUT... with --output-dir, INPUT... with --info.
ParseResult cli_parse(int argc, char** argv, CliOptions* options);
// The options of one line of a bank's manifest, over options (the command line's):
// words are the line's after FILE; only what shapes one sample may be among them.
ParseResult cli_parse_sample_options(const std::vector<const char*>& words, CliOptions* options);
// The export kind of export/conversion.h for the options: --format, else OUTPUT's
// extension (.dmc, .wav, .s, .asm, .h in any case), else .dmc for standard output
// and a batch; 0 when none tells.
int32_t cli_export_kind(const CliOptions& options);
// The extension an output of kind gets when kiv-convert names it (.asm for NESASM).
const char* cli_format_extension(int32_t kind);

void cli_print_help(FILE* out);

// The table for a front end other than the command line (the browser page), so
// that it offers the same options with the same ranges, texts and checks.
struct CliOptionFacts {
  const char* name;
  const char* kind;     // "flag", "integer", "choice", "text" or "optional-integer"
  int32_t min, max;     // integer and optional-integer: the accepted range
  int32_t implied;      // optional-integer: the value of the bare option
  const char* choices;  // choice: names separated by '|'; text and optional-integer: what the value names
  const char* help;
};
int32_t cli_option_count();
CliOptionFacts cli_option_facts(int32_t index);
// One option as "--name=value" on the command line (value null: "--name" alone),
// with the same checks and messages as cli_parse.
ParseResult cli_apply_option(const char* name, const char* value, CliOptions* options);
// The options that cannot go together, refused as cli_parse refuses them; with
// bank set, those a bank set refuses as well (its inputs among them).
ParseResult cli_check_options(const CliOptions& options);
