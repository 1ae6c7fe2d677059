/*
 * Writes one JSON object per input by printing fields straight to the stream, with no document
 * built in memory. The input name opens the object without a comma and every later field brings
 * its own leading comma, so fields can be added in sequence without tracking which is first. Audio
 * and .dmc objects carry the same fields in the same order, with null where a value does not
 * apply, so a change to one printer has to be made in the other. All text goes through
 * json_write_string, which keeps the line valid whatever bytes a name holds.
 */
#include "cli/cli_info_json.h"

#include <cstdint>
#include <initializer_list>

#include "cli/cli_run.h"
#include "cli/cli_shaping.h"
#include "engine/rate_math.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/dmc_rate.h"
#include "export/rom_export.h"
#include "source/result_texts.h"
#include "source/source_file.h"

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at text (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0.
int utf8_length(const unsigned char* text) {
  // The checks run left to right and stop at the first mismatch. The terminating zero is not a
  // continuation byte, so a character cut off at the end of the string is never read past.
  const unsigned char c = text[0];
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return continuation(text[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // Only the second byte has special limits. After E0 it starts at A0, since less would fit in
    // two bytes; after ED it stops at 9F, since ED A0 80 would be the surrogate U+D800.
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return text[1] >= low && text[1] <= high && continuation(text[2]) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After F0 the second byte starts at 90 to rule out overlong forms, and after F4 it stops at
    // 8F because F4 90 80 80 would be U+110000.
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return text[1] >= low && text[1] <= high && continuation(text[2]) && continuation(text[3]) ? 4 : 0;
  }
  return 0;
}

void field(FILE* out, const char* name, long long value) { fprintf(out, ",\"%s\":%lld", name, value); }

// A null text becomes a bare JSON null, which is how "error" and "result" say that nothing is
// wrong.
void field(FILE* out, const char* name, const char* text) {
  fprintf(out, ",\"%s\":", name);
  if (text) {
    json_write_string(out, text);
  } else {
    fputs("null", out);
  }
}

void null_field(FILE* out, const char* name) { fprintf(out, ",\"%s\":null", name); }

// The value is ignored when given is false, so callers may pass whatever the report holds.
void field_or_null(FILE* out, const char* name, bool given, long long value) {
  if (given) {
    field(out, name, value);
  } else {
    null_field(out, name);
  }
}

}  // namespace

void json_write_string(FILE* out, const char* text) {
  fputc('"', out);
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
  while (*c) {
    if (*c == '"' || *c == '\\') {
      fputc('\\', out);
      fputc(*c++, out);
    } else if (*c == '\n') {
      fputs("\\n", out);
      c++;
    } else if (*c == '\t') {
      fputs("\\t", out);
      c++;
    } else if (*c < 0x20) {
      fprintf(out, "\\u%04x", static_cast<unsigned>(*c++));
    } else if (*c < 0x80) {
      // Plain ASCII goes out as it is, including 7F, which JSON does not require to be escaped.
      fputc(*c++, out);
    } else if (const int length = utf8_length(c)) {
      // A well-formed character is copied whole, so its later bytes are never examined on their
      // own.
      fwrite(c, 1, static_cast<size_t>(length), out);
      c += length;
    } else {
      // U+DC80..U+DCFF: a lone surrogate, which no well-formed character is.
      fprintf(out, "\\u%04x", 0xDC00u + *c++);
    }
  }
  fputc('"', out);
}

// Passing the extra null picks the longer overload, so this forwards and does not call itself.
void cli_print_info_json(FILE* out, const char* input, const SourceFile* source, const RenderState* state,
                         const RomOptions& rom, const CliShaping& shaping, const ShapeReport& shape) {
  cli_print_info_json(out, input, source, state, rom, shaping, shape, nullptr);
}

void cli_print_info_json(FILE* out, const char* input, const SourceFile* source, const RenderState* state,
                         const RomOptions& rom, const CliShaping& shaping, const ShapeReport& shape,
                         const char* refusal, const char* decoded_format) {
  char format[48];
  cli_describe_format(source, format, sizeof format);
  // A decoded file is read as a WAV image, so the format found in the source would describe the
  // image and not the file the user named.
  if (decoded_format) snprintf(format, sizeof format, "%s", decoded_format);
  const RenderParams& params = state->params;
  fputs("{\"input\":", out);
  json_write_string(out, input);
  fputs(",\"error\":null", out);
  field(out, "sample_rate", static_cast<long long>(source->sample_rate));
  field(out, "channels", static_cast<long long>(source->channels));
  field(out, "format", format);
  field(out, "frames", static_cast<long long>(source->frame_count));
  field(out, "region", params.region == kRegionPal ? "pal" : "ntsc");
  field(out, "encode_index", static_cast<long long>(params.encode));
  field(out, "encode_hz", static_cast<long long>(dmc_rate_hz(params.encode, params.region)));
  field(out, "decode_index", static_cast<long long>(params.decode));
  field(out, "decode_hz", static_cast<long long>(dmc_rate_hz(params.decode, params.region)));
  field(out, "bits", static_cast<long long>(state->total_bits));
  // Rounded up to whole bytes: 8 bits make 1 byte, 9 bits make 2.
  field(out, "dmc_bytes", (static_cast<long long>(state->total_bits) + 7) / 8);
  field(out, "output_samples", static_cast<long long>(state->total_out));
  field(out, "start_level", static_cast<long long>(state->enc_level));
  field(out, "end_level", static_cast<long long>(rom_fill_level(rom)));
  // With no bits at all the cause is either a source that is too long or one with nothing in it,
  // and too_long tells them apart.
  const char* result = state->total_bits < 1 ? (state->too_long ? kTextTooLong : kTextNothingToConvert) : nullptr;
  // The plan is made only when there are bits to lay out and padding or splitting was asked for.
  // Its refusal, null when it has none, then becomes the result.
  if (state->total_bits >= 1 && (rom.pad || rom.split)) {
    const RomPlan plan = rom_plan(*state, rom, kExportDmc);
    if (rom.pad) {
      field(out, "padded_dmc_bytes", static_cast<long long>(plan.layout.total_bytes));
      field(out, "padded_output_samples", static_cast<long long>(plan.model_out));
    } else {
      null_field(out, "padded_dmc_bytes");
      null_field(out, "padded_output_samples");
    }
    if (rom.split) {
      field(out, "pieces", static_cast<long long>(plan.layout.pieces));
      field(out, "last_piece_bytes", static_cast<long long>(plan.layout.last_piece_bytes));
    } else {
      null_field(out, "pieces");
      null_field(out, "last_piece_bytes");
    }
    result = plan.refusal;
  } else {
    // The names are still printed as null so that the set of fields does not depend on the
    // options.
    for (const char* name : {"padded_dmc_bytes", "padded_output_samples", "pieces", "last_piece_bytes"})
      null_field(out, name);
  }
  // A shaping that refused leaves null what it did not reach.
  const bool span = (shaping.start.given || shaping.end.given || shaping.trim) && shape.end > shape.first;
  field_or_null(out, "kept_first", span, shape.first);
  field_or_null(out, "kept_end", span, shape.end);
  field_or_null(out, "dc_offset", shaping.dc_block && shape.end > shape.first, shape.dc_offset);
  // A negative peak_after marks a normalize step that was not reached. The fit rate and the loop
  // length below use negative values in the same way.
  const bool normalized = shaping.normalize && shape.peak_after >= 0;
  field_or_null(out, "normalize_peak", normalized, shape.peak);
  field_or_null(out, "normalize_gain_q16", normalized, shape.gain_q16);
  field_or_null(out, "normalize_peak_after", normalized, shape.peak_after);
  field_or_null(out, "fit_rate", shaping.fit && shape.fit_rate >= 0, shape.fit_rate);
  field_or_null(out, "loop_dmc_bytes", shaping.loop && shape.dmc_bytes >= 0, shape.dmc_bytes);
  // A refusal from shaping goes ahead of whatever the stream or its plan says.
  field(out, "result", refusal ? refusal : result);
  fputs("}\n", out);
}

void cli_print_dmc_info_json(FILE* out, const char* input, const DmcDescription& dmc) {
  fputs("{\"input\":", out);
  json_write_string(out, input);
  fputs(",\"error\":null", out);
  // A .dmc has no source audio and no encoding step, so those fields are null here.
  for (const char* name : {"sample_rate", "channels"}) null_field(out, name);
  field(out, "format", "dmc stream");
  null_field(out, "frames");
  field(out, "region", dmc.region == kRegionPal ? "pal" : "ntsc");
  for (const char* name : {"encode_index", "encode_hz"}) null_field(out, name);
  field(out, "decode_index", static_cast<long long>(dmc.decode));
  field(out, "decode_hz", static_cast<long long>(dmc_rate_hz(dmc.decode, dmc.region)));
  field(out, "bits", static_cast<long long>(8 * dmc.bytes));
  field(out, "dmc_bytes", static_cast<long long>(dmc.bytes));
  field(out, "output_samples", static_cast<long long>(dmc.output_samples));
  field(out, "start_level", static_cast<long long>(dmc.start_level));
  field(out, "end_level", static_cast<long long>(dmc.end_level));
  for (const char* name :
       {"padded_dmc_bytes", "padded_output_samples", "pieces", "last_piece_bytes", "kept_first", "kept_end",
        "dc_offset", "normalize_peak", "normalize_gain_q16", "normalize_peak_after", "fit_rate", "loop_dmc_bytes"})
    null_field(out, name);
  // Zero output samples is how a stream too long to render shows up here.
  field(out, "result", dmc.output_samples > 0 ? nullptr : kTextTooLong);
  fputs("}\n", out);
}

// The object ends after the error, so a reader has to check "error" before looking for other
// fields.
void cli_print_info_json_failure(FILE* out, const char* input, const char* error) {
  fputs("{\"input\":", out);
  json_write_string(out, input);
  field(out, "error", error);
  fputs("}\n", out);
}
