/*
 * Takes an already encoded .dmc stream and either prints what it is or renders it to a .wav. Both
 * entry points read the whole file into memory, copy the options into the global render settings,
 * and wrap the bytes in a DmcInput. The globals have to be set before the stream is described or
 * rendered, because describe() reads them directly. A full run first refuses options and outputs
 * that make no sense for encoded bytes, so a usage error is reported before the input file is
 * touched.
 */
#include "cli/cli_dmc_input.h"

#include <cstring>
#include <memory>
#include <new>

#include "cli/cli_console.h"
#include "cli/cli_info_json.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "engine/encoder.h"
#include "engine/render_state.h"
#include "engine/render_setup.h"
#include "export/conversion.h"
#include "export/dmc_input.h"
#include "export/dmc_rate.h"
#include "source/platform_error.h"
#include "source/platform_file.h"
#include "source/result_texts.h"

namespace {

// What does not apply to bytes that are already encoded; null when nothing.
const char* not_for_dmc(const CliOptions& o) {
  // Values are compared with the defaults, so an option given explicitly at its default value
  // passes. Decode rate, region and start level are left out on purpose: they still shape how the
  // stream is played.
  const RenderParams& p = o.params;
  const RenderParams& d = kRenderParamsDefaults;
  if (p.amp != d.amp || p.pitch != d.pitch || p.low != d.low || p.mid != d.mid || p.high != d.high ||
      p.encode != d.encode)
    return "--amp, --pitch, --low, --mid, --high and --encode";
  const CliShaping& s = o.shaping;
  if (s.start.given || s.end.given || s.trim || s.normalize || s.dc_block || s.fit || s.loop)
    return "--start, --end, --trim, --normalize, --dc-block, --fit and --loop";
  // A negative end_level means none was asked for, so 0 counts as given.
  if (o.rom.pad || o.rom.split || o.rom.encoder != DmcEncoder::Greedy || o.rom.end_level >= 0)
    return "--encoder, --pad, --split and --end-level";
  return nullptr;
}

// The counter after the last bit, from the start level: what a player's next
// sample starts from.
int32_t end_level_of(const DmcInput& input, int32_t start_level) {
  // The start is brought into the counter's 0 to 127 range first: -1 begins at 0 and 200 at 127.
  int32_t level = start_level < 0 ? 0 : (start_level > 127 ? 127 : start_level);
  for (int64_t i = 0; i < input.count; i++) {
    // Bits are taken from the lowest up, so a stream stored the other way round has each byte
    // mirrored before it is walked.
    const uint8_t byte = input.bit_reverse ? reverse_bits(input.bytes[i]) : input.bytes[i];
    for (int32_t bit = 0; bit < 8; bit++) level = dac_step(level, (byte >> bit) & 1);
  }
  return level;
}

void describe(FILE* out, const char* path, DmcInput* input, bool json) {
  RenderState state;
  // Setup fills in total_out, which the description below needs.
  dmc_input_setup(&state, input, g_model_output);
  const DmcDescription description{input->count,
                                   state.total_out,
                                   g_render_params.decode,
                                   g_render_params.region,
                                   g_render_params.start_level,
                                   end_level_of(*input, g_render_params.start_level)};
  if (json) {
    cli_print_dmc_info_json(out, path, description);
    return;
  }
  fprintf(out,
          "format: dmc stream\n"
          "dmc bytes: %lld\n"
          "bits: %lld\n"
          "output samples: %ld\n"
          "decode rate: %ld (%lu hz)\n"
          "region: %s\n"
          "start level: %ld\n"
          "end level: %ld\n",
          static_cast<long long>(description.bytes), static_cast<long long>(8 * description.bytes),
          static_cast<long>(description.output_samples), static_cast<long>(description.decode),
          static_cast<unsigned long>(dmc_rate_hz(description.decode, description.region)),
          description.region == kRegionPal ? "pal" : "ntsc", static_cast<long>(description.start_level),
          static_cast<long>(description.end_level));
  // Allowed lengths are 1, 17, 33 and so on up to 4081, which is 16 * 255 + 1. A 16-byte stream
  // leaves remainder 0 and gets the note; 4097 leaves 1 but is past the limit, so both tests are
  // needed.
  if (description.bytes % 16 != 1 || description.bytes > 4081)
    fprintf(out, "note: the console plays 16n + 1 bytes, 1 to 4081\n");
}

}  // namespace

bool cli_describe_dmc(const CliOptions& options, const char* path, FILE* out, FILE* err, const char** refused) {
  int64_t count = 0;
  // Cleared first so that the reason printed below belongs to this read and not to an earlier
  // failure.
  platform_error_clear();
  FileHandle file = kNoFile;
  std::unique_ptr<uint8_t[]> bytes = dmc_file_read(path, &count, refused, &file);
  // The bytes are in memory by now and nothing is written here, so the handle is given back at
  // once and the DmcInput carries kNoFile.
  if (bytes) platform_file_ops()->close(file);
  if (!bytes) {
    char reason[192];
    platform_error_text(reason, sizeof reason);
    cli_print_failure(err, path, *refused, reason);
    return false;
  }
  g_render_params = options.params;
  g_model_output = options.model_output;
  // The DmcInput only borrows the buffer through a raw pointer. bytes is declared before it and so
  // outlives it.
  std::unique_ptr<DmcInput> input(new (std::nothrow) DmcInput{bytes.get(), count, 0, false, {}, kNoFile});
  if (!input) {
    *refused = kTextNoMemory;
    cli_print_failure(err, path, *refused, nullptr);
    return false;
  }
  describe(out, path, input.get(), options.json);
  return true;
}

bool cli_has_dmc_extension(const char* path) {
  const size_t n = strlen(path);
  if (n < 4) return false;
  const char* tail = path + n - 4;
  // Setting bit 0x20 folds upper case to lower, so "a.DMC" and "a.dmc" both match. A name that is
  // just ".dmc" matches too.
  return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'm' && (tail[3] | 0x20) == 'c';
}

bool cli_is_dmc_input(const CliOptions& options) { return options.input && cli_has_dmc_extension(options.input); }

int cli_run_dmc_input(const CliOptions& options, FILE* out, FILE* err) {
  if (const char* options_given = not_for_dmc(options)) {
    fprintf(err, "kiv-convert: %s do not apply to a .dmc INPUT, which is encoded already\n", options_given);
    return kExitUsage;
  }
  if (!options.info && cli_export_kind(options) != kExportWav) {
    fprintf(err, "kiv-convert: a .dmc INPUT renders to a .wav OUTPUT only\n");
    return kExitUsage;
  }
  int64_t count = 0;
  const char* why = nullptr;
  platform_error_clear();
  FileHandle file = kNoFile;
  std::unique_ptr<uint8_t[]> bytes = dmc_file_read(options.input, &count, &why, &file);
  if (!bytes) {
    char reason[192];
    platform_error_text(reason, sizeof reason);
    cli_print_failure(err, options.input, why, reason);
    return kExitFailed;
  }
  g_render_params = options.params;
  g_model_output = options.model_output;
  // Here the handle goes along with the bytes and stays open until the rendering is over, so every
  // return from this point on has to close it first.
  std::unique_ptr<DmcInput> input(new (std::nothrow) DmcInput{bytes.get(), count, 0, false, {}, file});
  if (!input) {
    platform_file_ops()->close(file);
    fprintf(err, "kiv-convert: not enough memory\n");
    return kExitFailed;
  }
  if (options.info) {
    platform_file_ops()->close(file);
    describe(out, options.input, input.get(), options.json);
    return kExitOk;
  }
  // The counters and the interrupt handler are set before the rendering starts; the default
  // handler comes back as soon as it ends, whatever the result.
  conversion_counters_reset();
  console_cancel_on_interrupt();
  const char* result = run_dmc_rendering(options.output, input.get());
  platform_file_ops()->close(file);
  console_default_interrupt();
  // Cancelling comes back as a result text like any failure, so it is picked out by its wording to
  // get its own exit code and no failure line.
  if (result && strcmp(result, kTextCancelled) == 0) return kExitCancelled;
  if (result) {
    const ConversionFailure& failure = conversion_failure();
    // A failure that names no file is reported against the output.
    cli_print_failure(err, failure.file[0] != '\0' ? failure.file : options.output, result, failure.reason);
    return kExitFailed;
  }
  return kExitOk;
}
