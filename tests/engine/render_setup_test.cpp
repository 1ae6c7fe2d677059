/*
 * Checks what render_setup derives from a source's dimensions and the render parameters, before
 * any audio is read. Most tests build a bare source record, pass it through set_up and inspect the
 * resulting state: step, lengths, filter coefficients, gains and the too_long flag. Expected
 * numbers are the same ones the rate arithmetic gives for those inputs, so a mismatch points to
 * how setup combines them. Others dirty the process-wide defaults or a used state first, to prove
 * that initialising clears what was there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "source/source_file.h"

namespace {

// render_setup reads only the source's frame count, channels and rate, so these
// records need no file.
SourceFile record(int32_t frames, int32_t channels, uint32_t rate) {
  SourceFile s{};
  // The count is of samples over all channels, so setup has to divide it by the channels to get
  // frames back; the product must fit in 32 bits.
  s.sample_count = frames * channels;
  s.channels = channels;
  s.sample_rate = rate;
  s.page_start[0] = s.page_start[1] = -1;
  return s;
}

// The returned state keeps the address of the source, so the caller's record has to outlive it;
// hence the pointer parameter and the named records in the tests.
RenderState set_up(SourceFile* source, const RenderParams& params = kRenderParamsDefaults, bool model = true) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, source, &params, model);
  return state;
}

// The defaults change nothing audible by themselves: 100 percent and 0 dB are both unity gain, and
// equal encode and decode indexes play at the original speed.
TEST(RenderParams, Defaults) {
  const RenderParams p = render_params_defaults();
  EXPECT_EQ(p.amp, 100);
  EXPECT_EQ(p.pitch, 0);
  EXPECT_EQ(p.low, 0);
  EXPECT_EQ(p.mid, 0);
  EXPECT_EQ(p.high, 0);
  EXPECT_EQ(p.encode, 15);
  EXPECT_EQ(p.decode, 15);
  EXPECT_EQ(p.bits, 7);
  EXPECT_FALSE(p.bit_reverse);
}

// These two globals are shared by the whole process. The test changes them and ends on
// render_params_init, which also leaves them at their defaults for tests that run later.
TEST(RenderParams, ProcessStartRestoresTheDefaults) {
  g_render_params.amp = 3;
  g_render_params.bit_reverse = true;
  g_render_params.decode = 0;
  g_model_output = false;
  render_params_init();
  const RenderParams d = render_params_defaults();
  EXPECT_EQ(g_render_params.amp, d.amp);
  EXPECT_EQ(g_render_params.decode, d.decode);
  EXPECT_EQ(g_render_params.bit_reverse, d.bit_reverse);
  EXPECT_TRUE(g_model_output);
}

TEST(RenderStateInit, ConstructedForm) {
  RenderState state;
  std::memset(static_cast<void*>(&state), 0xA5, sizeof state);  // garbage that init must clear
  render_state_init(&state);
  EXPECT_EQ(state.source, nullptr);
  EXPECT_EQ(state.params.amp, 100);
  EXPECT_EQ(state.params.bits, 7);
  EXPECT_EQ(state.total_bits, 0);
  EXPECT_EQ(state.total_out, 0);
  EXPECT_FALSE(state.too_long);
  EXPECT_EQ(state.dc_estimate, 0);
  EXPECT_EQ(state.lp_out, 0);
  // The output filters run at 176400 Hz: 12664 is the coefficient for 21.2 Hz there and 7083385
  // the one for 15400 Hz.
  EXPECT_EQ(state.dc_coef, 12664);
  EXPECT_EQ(state.lp_coef, 7083385);
}

// An empty source also has zero totals, so only too_long tells it apart from one that was refused
// for its length.
TEST(RenderSetup, NoFramesGivesNothingToRender) {
  SourceFile empty = record(0, 1, 44100);
  const RenderState state = set_up(&empty);
  EXPECT_EQ(state.frames, 0);
  EXPECT_EQ(state.total_bits, 0);
  EXPECT_EQ(state.total_out, 0);
  EXPECT_FALSE(state.too_long);
}

TEST(RenderSetup, DefaultRateStepAndLengths) {
  struct Case {
    int32_t frames, channels;
    int32_t bits, out;
  } cases[] = {
      {1, 1, 1, 2},
      {100, 1, 76, 102},
      {44100, 1, 33144, 44101},
      {44100, 2, 33144, 44101},  // frames, not samples, count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.channels << " channels");
    SourceFile source = record(c.frames, c.channels, 44100);
    const RenderState state = set_up(&source);
    EXPECT_EQ(state.frames, c.frames);
    EXPECT_EQ(state.step, 1428677921u);
    EXPECT_EQ(state.total_bits, c.bits);
    EXPECT_EQ(state.total_out, c.out);
    EXPECT_FALSE(state.too_long);
    // Bit length is counted in timing units: 54 cycles of 308 units each, 16632 in all.
    EXPECT_EQ(state.bit_length, 54 * 308);
    EXPECT_EQ(state.lp300_coef, 701995);
    EXPECT_EQ(state.lp3000_coef, 5835373);
    // Unity has 16 fraction bits for the percentage and the band gains alike.
    EXPECT_EQ(state.gain_amp, 65536u);
    EXPECT_EQ(state.gain_low, 65536u);
  }
}

TEST(RenderSetup, ModelLengthBeyondTheLimitIsTooLong) {
  // About 48 minutes played at the slowest rate: the bits fit, the model samples do not.
  SourceFile source = record(126200000, 1, 44100);
  RenderParams params = kRenderParamsDefaults;
  params.encode = 15;
  params.decode = 0;
  // Each bit is encoded in 54 cycles but played for 428, so 126200000 frames stretch to about
  // 126200000 x 428 / 54 = 1000250000 samples, just past the limit of 1000000000.
  const RenderState state = set_up(&source, params);
  // The bit count, about 95 million, is worked out again here to show that the output length alone
  // causes the refusal.
  EXPECT_LT(render_bit_count(126200000, state.step), 1000000000u);
  EXPECT_TRUE(state.too_long);
  // Both totals are zero when the render is refused, so a loop that runs up to them does nothing.
  EXPECT_EQ(state.total_bits, 0);
  EXPECT_EQ(state.total_out, 0);
  // The same source played back at the encode rate fits.
  params.decode = 15;
  const RenderState fits = set_up(&source, params);
  EXPECT_FALSE(fits.too_long);
  EXPECT_GT(fits.total_bits, 0);
  EXPECT_LE(fits.total_out, 1000000000);
}

TEST(RenderSetup, BitCountBeyondTheLimitIsTooLong) {
  // At 1 Hz every frame lasts 33144 bits.
  SourceFile source = record(40000, 1, 1);
  // 40000 frames come to about 1.33 billion bits, so here the bit count itself is over the limit.
  const RenderState state = set_up(&source);
  EXPECT_GT(render_bit_count(40000, state.step), 1000000000u);
  EXPECT_TRUE(state.too_long);
  EXPECT_EQ(state.total_bits, 0);
  EXPECT_EQ(state.total_out, 0);
}

// Each case is set up twice, once with the value beyond its range and once with the limit it
// should act as, and the derived results must match.
TEST(RenderSetup, OutOfRangePitchAndRatesActAsTheirLimits) {
  SourceFile source = record(44100, 1, 44100);
  struct Case {
    int32_t pitch, encode, decode;
    int32_t as_pitch, as_encode, as_decode;
  } cases[] = {
      {241, 15, 15, 240, 15, 15}, {100000, 15, 15, 240, 15, 15}, {-241, 15, 15, -240, 15, 15}, {0, -1, 15, 0, 0, 15},
      {0, 16, 15, 0, 15, 15},     {0, 15, -7, 0, 15, 0},         {0, 15, 99, 0, 15, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " encode " << c.encode << " decode " << c.decode);
    RenderParams given = kRenderParamsDefaults, limit = kRenderParamsDefaults;
    given.pitch = c.pitch, given.encode = c.encode, given.decode = c.decode;
    limit.pitch = c.as_pitch, limit.encode = c.as_encode, limit.decode = c.as_decode;
    const RenderState a = set_up(&source, given);
    const RenderState b = set_up(&source, limit);
    // The step depends on pitch and encode, the bit length on decode, so together these
    // comparisons cover all three clamps. The parameters themselves are not compared.
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.total_bits, b.total_bits);
    EXPECT_EQ(a.total_out, b.total_out);
    EXPECT_EQ(a.bit_length, b.bit_length);
  }
}

// Only the three bands decide eq_on. The overall gain is held separately in gain_amp, so an amp of
// 400 or 0 with flat bands leaves the equaliser off.
TEST(RenderSetup, EqualiserIsOnForAnyBandGain) {
  SourceFile source = record(1000, 1, 44100);
  struct Case {
    int32_t amp, low, mid, high;
    bool eq_on;
  } cases[] = {
      {100, 0, 0, 0, false}, {400, 0, 0, 0, false}, {0, 0, 0, 0, false},     {100, 1, 0, 0, true},
      {100, 0, -1, 0, true}, {100, 0, 0, 24, true}, {50, -24, 24, -3, true},
  };
  for (const Case& c : cases) {
    RenderParams p = kRenderParamsDefaults;
    p.amp = c.amp, p.low = c.low, p.mid = c.mid, p.high = c.high;
    const RenderState state = set_up(&source, p);
    EXPECT_EQ(state.eq_on, c.eq_on) << c.amp << " " << c.low << " " << c.mid << " " << c.high;
    EXPECT_EQ(state.gain_low, db_to_gain(c.low));
    EXPECT_EQ(state.gain_mid, db_to_gain(c.mid));
    EXPECT_EQ(state.gain_high, db_to_gain(c.high));
    EXPECT_EQ(state.gain_amp, amp_to_gain(c.amp));
  }
}

TEST(RenderSetup, CoefficientsFollowTheSourceRate) {
  SourceFile source = record(1000, 2, 8000);
  const RenderState state = set_up(&source);
  // The same 300 Hz cutoff needs a coefficient about five times larger at 8000 Hz than at 44100
  // Hz, 3521851 against 701995, because each frame covers more time.
  EXPECT_EQ(state.lp300_coef, 3521851);
  EXPECT_EQ(state.lp3000_coef, 15187068);
  // The output filters belong to the fixed model rate, whatever the source.
  EXPECT_EQ(state.dc_coef, 12664);
  EXPECT_EQ(state.lp_coef, 7083385);
}

TEST(RenderSetup, StartsEveryPassAfresh) {
  SourceFile source = record(1000, 1, 44100);
  RenderState state = set_up(&source);
  // Whatever a previous pass left behind.
  state.enc_level = 3, state.dec_level = 99, state.position = 12345, state.ring_count = 7;
  state.lp300 = 5, state.lp3000 = -5, state.play_bit = 11, state.play_phase = 99;
  state.enc_bits = 8, state.dec_bits = 8, state.out_done = 4, state.out_level = 77;
  state.cur_byte = 0x5A, state.dc_estimate = 1234, state.lp_out = -1234;
  RenderParams p = kRenderParamsDefaults;
  p.bits = 3;
  // render_state_init is deliberately not called in between: setup alone has to clear what the
  // previous pass left, or a second render would start with old filter and bit positions.
  render_setup(&state, &source, &p, false);
  EXPECT_EQ(state.source, &source);
  EXPECT_EQ(state.params.bits, 3);
  EXPECT_FALSE(state.model_output);
  // Encoder and decoder both start at 64, the middle of the counter's range; they must start
  // equal, since the decoder follows the encoder's bits from there.
  EXPECT_EQ(state.enc_level, 64);
  EXPECT_EQ(state.dec_level, 64);
  EXPECT_EQ(state.position, 0u);
  EXPECT_EQ(state.ring_count, 0);
  EXPECT_EQ(state.lp300, 0);
  EXPECT_EQ(state.lp3000, 0);
  EXPECT_EQ(state.play_bit, 0);
  EXPECT_EQ(state.play_phase, 0);
  EXPECT_EQ(state.enc_bits, 0);
  EXPECT_EQ(state.dec_bits, 0);
  EXPECT_EQ(state.out_done, 0);
  EXPECT_EQ(state.out_level, 0);
  EXPECT_EQ(state.cur_byte, 0);
  EXPECT_EQ(state.dc_estimate, 0);
  EXPECT_EQ(state.lp_out, 0);
}

TEST(RenderSetup, ExtremeRateAndPitchDoNotOverflow) {
  // 768 kHz at +240 and the slowest rate: the step product needs 65 bits.
  SourceFile source = record(768000, 2, 768000);
  RenderParams p = kRenderParamsDefaults;
  p.pitch = 240;
  p.encode = 0;
  const RenderState state = set_up(&source, p);
  // Without pitch a bit at index 0 spans 768000 / 4181.7 = 183.7 frames; +240 is two octaves,
  // which multiplies that by four to 734.6.
  EXPECT_EQ(state.step, 788800113306u);
  // 734.6 frames per bit: ceil(768000 * 2^30 / step) bits.
  EXPECT_EQ(state.total_bits, 1046);
  EXPECT_FALSE(state.too_long);
}

}  // namespace
