/*
 * Loads a .dmc into memory and renders it as a .wav by feeding its bytes to the output model. The
 * caller puts what dmc_file_read returns into a DmcInput; run_dmc_rendering then sets up a
 * RenderState whose byte callback is next_input_byte, and write_wav_stream draws on that state.
 * The state points at the DmcInput, so the input and its bytes must outlive the rendering.
 */
#include "export/dmc_input.h"

#include <new>

#include "engine/encoder.h"
#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/file_write.h"
#include "export/output_writers.h"
#include "source/platform_file.h"
#include "source/result_texts.h"
#include "source/source_file.h"

namespace {

uint8_t next_input_byte(void* context) {
  DmcInput* input = static_cast<DmcInput*>(context);
  const uint8_t byte = input->next < input->count ? input->bytes[input->next++] : 0;
  return input->bit_reverse ? reverse_bits(byte) : byte;
}

const char* fill_rendering(BufferedFile* file, void* context) {
  return write_wav_stream(file, static_cast<RenderState*>(context));
}

}  // namespace

std::unique_ptr<uint8_t[]> dmc_file_read(const char* path, int64_t* count, const char** why, FileHandle* kept) {
  const PlatformFileOps* ops = platform_file_ops();
  // A name past the platform's limit is told as a WAV's is.
  char full[kMaxPathCapacity];
  const uint32_t length = ops->full_path(path, full, ops->path_capacity);
  // A length at or past the capacity means the name did not fit; without a path_too_long text the
  // open below decides.
  if (length >= ops->path_capacity && ops->path_too_long) {
    *why = ops->path_too_long;
    return nullptr;
  }
  const FileHandle file = ops->open_read(path);
  if (file == kNoFile) {
    *why = "cannot open file";
    return nullptr;
  }
  std::unique_ptr<uint8_t[]> bytes;
  const int64_t size = ops->size(file);
  *count = size;
  if (size < 0) {
    *why = "cannot read file";
  } else if (size == 0) {
    *why = kTextNothingToConvert;
  } else if (size > kDmcInputMaxBytes) {
    *why = kTextTooLong;
  } else {
    bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    uint32_t got = 0;
    if (!bytes) {
      *why = "not enough memory";
    } else if (!ops->seek(file, 0) || !ops->read(file, bytes.get(), static_cast<uint32_t>(size), &got) ||
               got != static_cast<uint32_t>(size)) {
      *why = "cannot read file";
      // Dropping the bytes after a failed or short read makes the test below close the file and
      // the caller get null, never part of a file.
      bytes.reset();
    }
  }
  if (bytes) {
    *kept = file;
  } else {
    ops->close(file);
  }
  return bytes;
}

void dmc_input_setup(RenderState* state, DmcInput* input, bool model_output) {
  dmc_input_setup(state, input, g_render_params, model_output);
}

void dmc_input_setup(RenderState* state, DmcInput* input, const RenderParams& params, bool model_output) {
  render_state_init(state);
  input->empty = SourceFile{};
  source_init_slot(&input->empty);
  render_setup(state, &input->empty, &params, model_output);
  input->next = 0;
  input->bit_reverse = params.bit_reverse;
  state->next_byte = next_input_byte;
  state->next_byte_context = input;
  if (input->count <= 0 || input->count > kDmcInputMaxBytes) return;
  // The largest count, 125000000 bytes, makes 1000000000 bits, which still fits the int32_t
  // total_bits.
  const uint64_t bits = 8 * static_cast<uint64_t>(input->count);
  const uint64_t out = render_output_count(params.decode, bits, params.region);
  // Compared while still 64 bits wide, before the narrowing to total_out; a rendering past the
  // limit leaves without storing either total.
  state->too_long = out > kMaxRenderCount;
  if (state->too_long) return;
  state->total_bits = static_cast<int32_t>(bits);
  state->total_out = static_cast<int32_t>(out);
}

const char* run_dmc_rendering(const char* path, DmcInput* input) {
  conversion_failure_clear();
  RenderState state;
  dmc_input_setup(&state, input, g_model_output);
  // Tested before write_replacing, so an input that cannot be rendered leaves an existing file at
  // path alone.
  if (state.total_bits < 1) return state.too_long ? kTextTooLong : kTextNothingToConvert;
  return write_replacing(path, input->file, fill_rendering, &state);
}
