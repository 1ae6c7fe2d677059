#include "engine/dac_curve.h"
#include "engine/output_model.h"
#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "source/source_file.h"

void render_state_init(RenderState* state) {
  *state = RenderState{};
  state->source = nullptr;
  state->params = kRenderParamsDefaults;
  state->model_output = true;
  state->enc_level = 64;
  state->dec_level = 64;
  state->fill_level = 64;
  state->sub_sample_units = console_timing(kRegionNtsc).units_per_sub_sample;
  state->dc_coef = one_pole_coef(212, kOversampledRate);     // 21.2 Hz DC removal
  state->lp_coef = one_pole_coef(154000, kOversampledRate);  // 15.4 kHz low-pass
}

void render_setup(RenderState* state, SourceFile* source, const RenderParams* params, bool model_output) {
  state->source = source;
  state->params = *params;
  const int32_t start = params->start_level < 0 ? 0 : (params->start_level > 127 ? 127 : params->start_level);
  state->enc_level = start;
  state->dec_level = start;
  state->fill_level = 64;
  state->position = 0;
  state->ring_count = 0;
  state->lp300 = 0;
  state->lp3000 = 0;
  state->play_bit = 0;
  state->play_phase = 0;
  state->enc_bits = 0;
  state->dec_bits = 0;
  state->out_done = 0;
  state->out_level = quantise_level(start, params->bits);
  state->cur_byte = 0;
  state->model_output = model_output;
  // Settled at the start level, as a console that has held it for a while: no
  // thump while the DC filter would catch up.
  state->dc_estimate = kDacCurve[static_cast<uint32_t>(state->out_level + 32768) >> 8];
  state->lp_out = 0;

  state->eq_on = params->low != 0 || params->mid != 0 || params->high != 0;

  // A source record without samples or with a broken layout has nothing to give.
  const bool usable = source != nullptr && source->sample_count > 0 && source->channels > 0;
  const uint32_t rate = source != nullptr ? source->sample_rate : 0;
  const int32_t source_frames = usable ? source->sample_count / source->channels : 0;
  // The span, clamped to the source: frames before span_first and from span_end
  // on are not rendered at all, as if the source were cut there.
  const int32_t first = params->span_first < 0               ? 0
                        : params->span_first < source_frames ? params->span_first
                                                             : source_frames;
  const int32_t end = params->span_end < 0 || params->span_end > source_frames ? source_frames : params->span_end;
  state->first_frame = first;
  state->frames = end > first ? end - first : 0;

  state->step = render_bit_step(params->encode, params->pitch, rate, params->region);
  const uint64_t total = render_bit_count(state->frames, state->step);

  state->total_bits = 0;
  state->total_out = 0;
  state->too_long = total > kMaxRenderCount;
  if (total > 0 && !state->too_long) {
    const uint64_t out = render_output_count(params->decode, total, params->region);
    state->too_long = out > kMaxRenderCount;
    if (!state->too_long) {
      state->total_bits = static_cast<int32_t>(total);
      state->total_out = static_cast<int32_t>(out);
    }
  }

  state->lp300_coef = one_pole_coef(3000, rate);
  state->lp3000_coef = one_pole_coef(30000, rate);
  state->gain_low = db_to_gain(params->low);
  state->gain_mid = db_to_gain(params->mid);
  state->gain_high = db_to_gain(params->high);
  state->gain_amp =
      params->gain_override >= 0 ? static_cast<uint32_t>(params->gain_override) : amp_to_gain(params->amp);
  const ConsoleTiming& timing = console_timing(params->region);
  state->bit_length = dmc_period(params->decode, params->region) * timing.units_per_cycle;
  state->sub_sample_units = timing.units_per_sub_sample;
}
