#pragma once
// kiv-convert's shaping of a sample for a ROM: the span (--start, --end, --trim),
// the gain (--normalize), the DC offset (--dc-block), the rate that fits a byte
// budget (--fit, --max-bytes) and the seamless loop (--loop). The options are
// parsed into CliShaping; cli_shape resolves them against the opened source into
// the engine's RenderParams and RomOptions.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/render_state.h"
#include "export/rom_export.h"

struct SourceFile;

// A moment given on the command line: seconds with a decimal point ("1.25") or
// source frames with a trailing f ("55125f").
struct SpanTime {
  bool given;
  bool in_frames;
  int64_t value;     // frames, or the seconds' digits without the point
  int32_t decimals;  // digits after the point: seconds = value / 10^decimals
};

inline constexpr int32_t kDefaultTrimDb = -48;
inline constexpr int32_t kDefaultNormalizeDb = -1;
inline constexpr int32_t kDefaultMaxBytes = 4081;  // the longest sample the console plays
inline constexpr int32_t kMinBudgetBytes = 17;     // the shortest sample of more than one length unit

struct CliShaping {
  SpanTime start, end;
  bool trim;
  int32_t trim_db;
  bool normalize;
  int32_t normalize_db;
  bool dc_block;
  bool fit;
  int32_t max_bytes;
  bool loop;
  bool amp_given;
  bool decode_given;
};

CliShaping cli_shaping_defaults();

// Parses a SpanTime; null on success, else what the value must be.
const char* parse_span_time(const char* text, SpanTime* out);
// The frame a SpanTime names at rate, seconds rounded to the nearest frame.
int64_t span_time_frame(const SpanTime& time, uint32_t rate);

// What the shaping chose, for --info and for the run.
struct ShapeReport {
  int32_t source_frames;
  int32_t first, end;  // the kept span, end exclusive; both 0 until resolved
  int32_t peak;        // --normalize: the conditioned peak before the gain (2^23 = full scale)
  int32_t peak_after;  // and after it; -1 until normalized
  int32_t gain_q16;    // the gain applied, Q16
  int32_t dc_offset;   // --dc-block: the mean removed
  int32_t fit_rate;    // --fit: the rate index chosen; -1 when not fitted
  int64_t dmc_bytes;   // the .dmc's length with padding, loop or pieces; -1 until known
};

// Resolves the shaping options against the open source, filling params and rom.
// Null on success; else a one-line text for an input that cannot be shaped
// (exit 1), written to message.
const char* cli_shape(const CliShaping& shaping, SourceFile* source, RenderParams* params, RomOptions* rom,
                      bool model_output, ShapeReport* report, char* message, size_t capacity);
// A level of which 2^23 is full scale in dBFS, one decimal: "-6.0 dBFS", "-inf dBFS".
void dbfs_text(int32_t level, char* out, size_t capacity);
void cli_print_shape(FILE* out, const CliShaping& shaping, const ShapeReport& report, uint32_t rate);
