#pragma once
// --info --json: the facts of --info as one JSON object on one line, for build
// scripts. The fields, in this order:
//   input                  the INPUT as given ("-" for standard input)
//   error                  null, or why the input could not be opened; a failed
//                          input's object has no other field
//   sample_rate, channels  the source's rate in Hz and its channel count
//   format                 "16-bit pcm", "32-bit float", "ms adpcm", "ima adpcm", ...
//   frames                 source frames
//   region                 "ntsc" or "pal"
//   encode_index, encode_hz  the $4010 rate index the bits are made at, and its rate
//   decode_index, decode_hz  the index the .wav rendering plays them at, and its rate
//   bits, dmc_bytes        the DMC stream's length in bits and in bytes
//   output_samples         44100 Hz samples of the .wav rendering
//   start_level            the counter before the first bit: the $4011 value
//   end_level              the level the fill after the last bit walks to
//   padded_dmc_bytes, padded_output_samples  with --pad, else null
//   pieces, last_piece_bytes                 with --split, else null
//   kept_first, kept_end   the kept span of source frames (end exclusive) with
//                          --start, --end or --trim, else null
//   dc_offset              the mean --dc-block removed, else null
//   normalize_peak, normalize_gain_q16, normalize_peak_after  --normalize's peak
//                          (2^23 = full scale), the gain in 1/65536, the peak after it
//   fit_rate               the rate index --fit chose, else null
//   loop_dmc_bytes         the looping stream's length with --loop, else null
//   result                 null when the settings can be converted, else why not
// Text is UTF-8 where the name is. A byte that is not part of a well-formed UTF-8
// character (a Latin-1 name, a cut or overlong sequence, a surrogate) is written
// as \udcXX, XX its value: U+DC80..U+DCFF, lone surrogates that no well-formed
// name holds, so two names never give one string. Python reads them back as its
// "surrogateescape" does: os.fsencode(json.loads(line)["input"]) is the name's bytes.
// A .dmc INPUT has the same fields: format "dmc stream", the stream's bits,
// bytes and rendering, its decode rate, start_level (the counter before the
// first bit) and end_level (the counter after the last), null where a field
// speaks of a source or of encoding.
#include <cstdint>
#include <cstdio>

struct CliShaping;
struct RenderState;
struct RomOptions;
struct ShapeReport;
struct SourceFile;

void cli_print_info_json(FILE* out, const char* input, const SourceFile* source, const RenderState* state,
                         const RomOptions& rom, const CliShaping& shaping, const ShapeReport& shape);
// result: the settings' refusal to print, or null for the object's own; format:
// the source's format by another name ("flac 16-bit" for a decoded file), or null.
void cli_print_info_json(FILE* out, const char* input, const SourceFile* source, const RenderState* state,
                         const RomOptions& rom, const CliShaping& shaping, const ShapeReport& shape, const char* result,
                         const char* format = nullptr);

struct DmcDescription {
  int64_t bytes;
  int32_t output_samples;
  int32_t decode;
  int32_t region;
  int32_t start_level, end_level;
};
void cli_print_dmc_info_json(FILE* out, const char* input, const DmcDescription& dmc);
void cli_print_info_json_failure(FILE* out, const char* input, const char* error);
// text as a JSON string, quotes included.
void json_write_string(FILE* out, const char* text);
