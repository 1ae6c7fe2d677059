// The browser page's way into KIV: a thin C entry over kiv-convert's options, its
// shaping and the conversion job, so that every byte the page offers is the byte
// kiv-convert writes with the same options. The page (web/worker.js) puts the
// source into emscripten's file system, sets the options by their kiv-convert
// names, reads the readout as JSON and renders outputs into files it reads back.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app/wave_columns.h"
#include "cli/cli_bank.h"
#include "cli/cli_imported_files.h"
#include "cli/cli_info_json.h"
#include "cli/cli_options.h"
#include "cli/cli_outcome.h"
#include "cli/cli_shaping.h"
#include "engine/render_setup.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/conversion_job.h"
#include "export/dmc_rate.h"
#include "export/rom_export.h"
#include "source/platform_error.h"
#include "source/source_file.h"

namespace {

CliOptions g_options = cli_options_defaults();
std::deque<std::string> g_values;  // text options keep pointers into their values
std::string g_name = "input.wav";  // the source's file name, for the texts
std::string g_text;                // what the last call returned
WaveColumns g_columns;
std::vector<std::string> g_bank_inputs;  // the next bank set's INPUTs, in order

// What one call printed into a FILE, as the returned text.
template <typename Print>
const char* printed(Print print) {
  char* data = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  if (!out) return "not enough memory";
  print(out);
  fclose(out);
  g_text.assign(data, size);
  free(data);
  while (!g_text.empty() && g_text.back() == '\n') g_text.pop_back();
  return g_text.c_str();
}

const char* failure_text(const char* text, const char* reason) {
  return printed([&](FILE* out) { cli_print_failure(out, g_name.c_str(), text, reason); });
}

// The options resolved against the open source, as kiv-convert's run does.
struct Shaped {
  RenderParams params;
  RomOptions rom;
  ShapeReport report;
  const char* refusal;  // none, or the failure text naming the source
};

Shaped shape_current() {
  Shaped shaped{g_options.params, g_options.rom, {}, nullptr};
  char message[256];
  if (cli_shape(g_options.shaping, current_source(), &shaped.params, &shaped.rom, g_options.model_output,
                &shaped.report, message, sizeof message))
    shaped.refusal = failure_text(message, nullptr);
  return shaped;
}

bool source_is_open() { return current_source()->sample_count > 0; }

}  // namespace

extern "C" {

// kiv-convert's option table as JSON: [{name, kind, min, max, implied, choices, help}, ...].
EMSCRIPTEN_KEEPALIVE const char* kiv_option_table() {
  return printed([](FILE* out) {
    fputc('[', out);
    for (int32_t i = 0; i < cli_option_count(); ++i) {
      const CliOptionFacts facts = cli_option_facts(i);
      fprintf(out, "%s{\"name\":", i ? "," : "");
      json_write_string(out, facts.name);
      fputs(",\"kind\":", out);
      json_write_string(out, facts.kind);
      fprintf(out, ",\"min\":%ld,\"max\":%ld,\"implied\":%ld,\"choices\":", static_cast<long>(facts.min),
              static_cast<long>(facts.max), static_cast<long>(facts.implied));
      if (facts.choices) {
        json_write_string(out, facts.choices);
      } else {
        fputs("null", out);
      }
      fputs(",\"help\":", out);
      json_write_string(out, facts.help);
      fputc('}', out);
    }
    fputc(']', out);
  });
}

// The defaults of the options that take a number, by name, from kiv-convert's own
// defaults: {"amp":100, ...}; end-level's -1 means that the fill walks to 64.
EMSCRIPTEN_KEEPALIVE const char* kiv_option_defaults() {
  const CliOptions d = cli_options_defaults();
  return printed([&](FILE* out) {
    fprintf(out,
            "{\"amp\":%ld,\"pitch\":%ld,\"low\":%ld,\"mid\":%ld,\"high\":%ld,\"encode\":%ld,\"decode\":%ld,"
            "\"bits\":%ld,\"start-level\":%ld,\"end-level\":%ld,\"max-bytes\":%ld,\"trim\":%ld,\"normalize\":%ld}",
            static_cast<long>(d.params.amp), static_cast<long>(d.params.pitch), static_cast<long>(d.params.low),
            static_cast<long>(d.params.mid), static_cast<long>(d.params.high), static_cast<long>(d.params.encode),
            static_cast<long>(d.params.decode), static_cast<long>(d.params.bits),
            static_cast<long>(d.params.start_level), static_cast<long>(d.rom.end_level),
            static_cast<long>(d.shaping.max_bytes), static_cast<long>(d.shaping.trim_db),
            static_cast<long>(d.shaping.normalize_db));
  });
}

// The window's rate header for the indexes: "33144hz > 33144hz".
EMSCRIPTEN_KEEPALIVE const char* kiv_rate_header(int32_t encode, int32_t decode, int32_t pal) {
  char header[48];
  format_rate_header(header, sizeof header, encode, decode, pal ? kRegionPal : kRegionNtsc);
  g_text = header;
  return g_text.c_str();
}

// Every option back to kiv-convert's default.
EMSCRIPTEN_KEEPALIVE void kiv_reset_options() {
  g_options = cli_options_defaults();
  g_values.clear();
}

// One option by its kiv-convert name: value as after "--name=", or null for the
// bare "--name". None when taken, else kiv-convert's message.
EMSCRIPTEN_KEEPALIVE const char* kiv_set_option(const char* name, const char* value) {
  if (value) {
    g_values.emplace_back(value);
    value = g_values.back().c_str();
  }
  const ParseResult result = cli_apply_option(name, value, &g_options);
  if (result.status == ParseStatus::Ok) return nullptr;
  g_text = result.message;
  return g_text.c_str();
}

// Options that cannot go together: none, or kiv-convert's message.
EMSCRIPTEN_KEEPALIVE const char* kiv_check_options() {
  const ParseResult result = cli_check_options(g_options);
  if (result.status == ParseStatus::Ok) return nullptr;
  g_text = result.message;
  return g_text.c_str();
}

// Opens the WAV at path (in emscripten's file system) as the source, named name in
// the texts. None, or kiv-convert's text: "kiv-convert: NAME: TEXT (REASON)".
EMSCRIPTEN_KEEPALIVE const char* kiv_open(const char* path, const char* name) {
  SourceFile* source = current_source();
  source_close(source);
  g_name = name;
  platform_error_clear();
  // As kiv-convert opens an INPUT: a file of another kind is named ("a FLAC file,
  // not a WAV"), as the page has no decoder for it.
  ImportedFiles imported;
  if (imported.open(source, path)) return nullptr;
  char reason[192] = "";
  cli_open_failure_reason(source, reason, sizeof reason);
  return failure_text(source->message, reason);
}

EMSCRIPTEN_KEEPALIVE void kiv_close() { source_close(current_source()); }

// The readout as JSON: {"info": kiv-convert --info --json's object, "registers":
// {...}} or {"error": the text}.
EMSCRIPTEN_KEEPALIVE const char* kiv_readout() {
  if (!source_is_open()) return "{\"error\":null}";
  const Shaped shaped = shape_current();
  if (shaped.refusal) {
    std::string text = shaped.refusal;
    return printed([&](FILE* out) {
      fputs("{\"error\":", out);
      json_write_string(out, text.c_str());
      fputc('}', out);
    });
  }
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &shaped.params, g_options.model_output);
  const RomPlan plan = rom_plan(state, shaped.rom, kExportDmc);
  // What a player writes: the rate (with the loop flag), the start level, and the
  // length of the first piece as $4013 = (bytes - 1) / 16.
  const int64_t bytes = shaped.report.dmc_bytes;
  const int64_t first_piece = plan.layout.pieces > 1 ? kRomPieceMaxBytes : bytes;
  const int32_t reg_4010 = (shaped.params.encode & 15) | (shaped.rom.loop ? 0x40 : 0);
  const int64_t reg_4013 = first_piece > 0 ? (first_piece - 1) / 16 : 0;
  return printed([&](FILE* out) {
    fputs("{\"info\":", out);
    char* data = nullptr;
    size_t size = 0;
    FILE* info = open_memstream(&data, &size);
    if (info) {
      cli_print_info_json(info, g_name.c_str(), current_source(), &state, shaped.rom, g_options.shaping, shaped.report);
      fclose(info);
      while (size > 0 && data[size - 1] == '\n') --size;
      fwrite(data, 1, size, out);
      free(data);
    }
    fprintf(out,
            ",\"bytes\":%lld,\"pieces\":%ld,\"reg_4010\":%ld,\"reg_4011\":%ld,\"reg_4013\":%lld,"
            "\"output_samples\":%llu,\"first\":%ld,\"end\":%ld}",
            static_cast<long long>(bytes), static_cast<long>(plan.layout.pieces), static_cast<long>(reg_4010),
            static_cast<long>(state.enc_level), static_cast<long long>(reg_4013),
            static_cast<unsigned long long>(plan.model_out), static_cast<long>(shaped.report.first),
            static_cast<long>(shaped.report.end));
  });
}

// Renders the open source with the options into path as kind (export/conversion.h:
// 1 .wav, 2 .dmc, 3..6 the includes), through kiv-convert's own job: with split,
// the pieces PATH.000.dmc and on. None, or kiv-convert's text.
EMSCRIPTEN_KEEPALIVE const char* kiv_render(int32_t kind, const char* path) {
  if (!source_is_open()) return "open a wav first";
  const Shaped shaped = shape_current();
  if (shaped.refusal) return shaped.refusal;
  conversion_counters_reset();
  const ConversionJob job{current_source(), shaped.params, g_options.model_output, shaped.rom, &g_conversion_counters};
  const char* result = run_conversion_job(job, path, kind);
  if (!result) return nullptr;
  const ConversionFailure& failure = conversion_failure();
  const bool source_failed = strcmp(result, kTextSourceReadFailed) == 0;
  if (source_failed || failure.file[0] == '\0') return failure_text(result, nullptr);
  std::string text = result, reason = failure.reason;
  return printed([&](FILE* out) { cli_print_failure(out, failure.file, text.c_str(), reason.c_str()); });
}

// The INPUTs of the next bank set: none, then each in order (paths as
// kiv-convert takes them, relative to the working directory).
EMSCRIPTEN_KEEPALIVE void kiv_bank_clear() { g_bank_inputs.clear(); }

EMSCRIPTEN_KEEPALIVE void kiv_bank_add(const char* path) { g_bank_inputs.emplace_back(path); }

// kiv-convert INPUT... --bank=OUT with the options set, in the working directory:
// {"status": its exit status, "text": what it printed on stderr}.
EMSCRIPTEN_KEEPALIVE const char* kiv_bank(const char* out) {
  CliOptions options = g_options;
  options.inputs.clear();
  for (const std::string& input : g_bank_inputs) options.inputs.push_back(input.c_str());
  options.input = options.inputs.empty() ? nullptr : options.inputs[0];
  options.output = nullptr;
  options.bank = out;
  int status = kExitUsage;
  std::string text;
  const ParseResult checked = cli_check_options(options);
  if (checked.status != ParseStatus::Ok) {
    text = checked.message;
  } else {
    printed([&](FILE* err) { status = cli_run_bank(options, stdout, err); });
    text = g_text;
  }
  return printed([&](FILE* json) {
    fprintf(json, "{\"status\":%d,\"text\":", status);
    json_write_string(json, text.c_str());
    fputc('}', json);
  });
}

// The wave panel's columns of the source (its channels averaged), as the window
// draws them: kWaveColumns lows, then highs, then a byte each saying a sample fell
// there. Null when the source cannot be read.
EMSCRIPTEN_KEEPALIVE const void* kiv_source_columns() {
  if (!summarise_source(current_source(), &g_columns, WaveProgress{nullptr, nullptr})) return nullptr;
  return &g_columns;
}

// The columns of count rendered 44100 Hz samples that play the kept source frames
// [first, end) of source_frames, mapped back onto the source's time line.
EMSCRIPTEN_KEEPALIVE const void* kiv_output_columns(const int16_t* samples, int32_t count, int32_t first, int32_t end,
                                                    int32_t source_frames) {
  wave_columns_clear(&g_columns);
  const int64_t span = end - first;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t frame = first + int64_t{i} * span / count;
    wave_columns_add(&g_columns, wave_column_of(frame, source_frames), samples[i]);
  }
  return &g_columns;
}

EMSCRIPTEN_KEEPALIVE int32_t kiv_wave_columns() { return kWaveColumns; }

}  // extern "C"
