#include "export/dmc_input.h"

#include "engine/encoder.h"
#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "engine/render_state.h"
#include "export/conversion.h"
#include "export/file_write.h"
#include "export/output_writers.h"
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

void dmc_input_setup(RenderState* state, DmcInput* input, bool model_output) {
  render_state_init(state);
  input->empty = SourceFile{};
  source_init_slot(&input->empty);
  render_setup(state, &input->empty, &g_render_params, model_output);
  input->next = 0;
  input->bit_reverse = g_render_params.bit_reverse;
  state->next_byte = next_input_byte;
  state->next_byte_context = input;
  if (input->count <= 0 || input->count > kDmcInputMaxBytes) return;
  const uint64_t bits = 8 * static_cast<uint64_t>(input->count);
  const uint64_t out = render_output_count(g_render_params.decode, bits, g_render_params.region);
  state->too_long = out > kMaxRenderCount;
  if (state->too_long) return;
  state->total_bits = static_cast<int32_t>(bits);
  state->total_out = static_cast<int32_t>(out);
}

const char* run_dmc_rendering(const char* path, DmcInput* input) {
  conversion_failure_clear();
  RenderState state;
  dmc_input_setup(&state, input, g_model_output);
  if (state.total_bits < 1) return state.too_long ? kTextTooLong : kTextNothingToConvert;
  return write_replacing(path, input->file, fill_rendering, &state);
}
