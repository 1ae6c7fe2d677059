#pragma once
// The user's settings and the working record of one pass of the engine over one
// source. All engine arithmetic is integer fixed point: Qn holds value * 2^n.
#include <cstdint>

#include "engine/param_ranges.h"

struct SourceFile;

struct RenderParams {
  int32_t amp;     // 0..400 percent
  int32_t pitch;   // -240..240 tenths of a semitone
  int32_t low;     // -24..24 dB below 300 Hz
  int32_t mid;     // -24..24 dB, 300 Hz to 3 kHz
  int32_t high;    // -24..24 dB above 3 kHz
  int32_t encode;  // rate index 0..15
  int32_t decode;  // rate index 0..15
  int32_t bits;    // modelled DAC resolution 2..8
  bool bit_reverse;
  int32_t start_level = kLevelRange.default_value;  // 0..127: the counter before the first bit, as $4011 leaves it
  int32_t region = 0;                               // kRegionNtsc or kRegionPal (engine/rate_math.h)
  // Shaping beyond the window's controls; the defaults change nothing.
  int32_t span_first = 0;      // first source frame rendered
  int32_t span_end = -1;       // source frame after the last rendered; -1: the source's end
  int32_t gain_override = -1;  // Q16 gain used instead of amp's; -1: amp's
  int32_t dc_offset = 0;       // subtracted from every mixed frame (a full-scale sample is 2^23)
};

struct RenderState {
  // binding
  SourceFile* source;  // borrowed
  RenderParams params;
  bool model_output;
  int32_t frames;       // frames of the span rendered
  int32_t first_frame;  // source frame of the span's frame 0
  bool too_long;
  // conditioning
  int32_t ring[4];
  int32_t ring_count;
  bool eq_on;
  int32_t lp300_coef, lp3000_coef;  // Q24
  int32_t lp300, lp3000;
  uint32_t gain_low, gain_mid, gain_high, gain_amp;  // Q16
  // encoder
  uint64_t position;  // Q30 source frames
  uint64_t step;      // Q30 source frames per DMC bit
  int32_t enc_level;
  int32_t enc_bits;
  int32_t total_bits;
  int32_t fill_level;  // the level fill decisions walk to: 64 unless the caller sets an end level
  // model
  int32_t play_bit;
  int32_t play_phase;  // 1/308 CPU cycle (NTSC), 1/75264 (PAL)
  int32_t bit_length;
  int32_t sub_sample_units;  // a quarter of a 44100 Hz sample in play_phase units
  int32_t dec_level;
  int32_t dec_bits;
  uint8_t cur_byte;
  int16_t byte_levels[8];
  int16_t out_level;
  int32_t out_done, total_out;
  int32_t dc_estimate, lp_out;
  int32_t dc_coef, lp_coef;  // Q24
  // Where the model takes its bytes: encode_byte on this state while next_byte
  // is none (render_state_init clears it), else next_byte(next_byte_context).
  uint8_t (*next_byte)(void* context);
  void* next_byte_context;
};

// amp 100, pitch 0, flat equaliser, both rates at index 15, 7 bits, no reverse.
inline constexpr RenderParams kRenderParamsDefaults = {
    kAmpRange.default_value,       kPitchRange.default_value,   kBandRange.default_value,
    kBandRange.default_value,      kBandRange.default_value,    kRateIndexRange.default_value,
    kRateIndexRange.default_value, kDacBitsRange.default_value, false};
RenderParams render_params_defaults();

// The process-wide snapshot taken from the controls, and its companion flag.
extern RenderParams g_render_params;
extern bool g_model_output;
void render_params_init();  // process start: the defaults, model output on
