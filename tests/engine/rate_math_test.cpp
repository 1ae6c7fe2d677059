/*
 * Pins the integer arithmetic that turns rate indexes, pitch, decibels, percentages and cutoffs
 * into the numbers a render runs on. Tables of exact integers hold chosen results to the last bit,
 * and sweeps compare the values between them with floating-point formulas. The count tests chain
 * the functions: render_bit_step gives the source frames per bit, render_bit_count divides a
 * length by it, and render_output_count turns those bits into output samples. Inputs beyond a
 * range are tested as well, because the functions clamp them rather than reject them.
 */
#include "engine/rate_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// An index outside 0..15 takes the nearest end of the table: -1 gives 428 and 16 gives 54.
TEST(DmcPeriod, TableAndClamping) {
  const int32_t table[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(dmc_period(i), table[i]) << "index " << i;
  EXPECT_EQ(dmc_period(-1), 428);
  EXPECT_EQ(dmc_period(INT32_MIN), 428);
  EXPECT_EQ(dmc_period(16), 54);
  EXPECT_EQ(dmc_period(INT32_MAX), 54);
}

// The PAL periods are shorter because its clock is slower, which keeps the bit rates close: 50
// cycles give about 33252 bits a second, against 33144 from 54 NTSC cycles.
TEST(DmcPeriod, PalTableAndClamping) {
  const int32_t table[16] = {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50};
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(dmc_period(i, kRegionPal), table[i]) << "index " << i;
  EXPECT_EQ(dmc_period(-1, kRegionPal), 398);
  EXPECT_EQ(dmc_period(16, kRegionPal), 50);
  // Anything but PAL is NTSC.
  EXPECT_EQ(dmc_period(0, 7), 428);
}

// A CPU cycle, a sub-sample and a bit are whole numbers of the region's units,
// and the clock they stand for is the region's exact ratio.
TEST(ConsoleTiming, UnitsMatchTheClock) {
  const struct {
    int32_t region;
    uint64_t clock_numerator, clock_denominator;  // Hz as a ratio: 39375000 / 22 and 26601712.5 / 16
  } cases[] = {{kRegionNtsc, 39375000, 22}, {kRegionPal, 53203425, 32}};
  for (const auto& c : cases) {
    const ConsoleTiming& t = console_timing(c.region);
    // Compared as cross products: the x87 unit of the 32-bit build keeps doubles wider than stored.
    EXPECT_EQ(t.clock_numerator * c.clock_denominator, c.clock_numerator * t.clock_denominator);
    // Units per second, counted by cycles and by sub-samples, agree exactly.
    EXPECT_EQ(uint64_t(t.units_per_cycle) * t.clock_numerator,
              uint64_t(t.units_per_sub_sample) * kOversampledRate * t.clock_denominator);
    // The longest bit stays inside the 32-bit phase, the shortest outlasts a sample.
    EXPECT_LT(int64_t{t.periods[0]} * t.units_per_cycle, int64_t{INT32_MAX} / 2);
    // A bit longer than four sub-samples, which make one output sample, means that at most one bit
    // boundary falls within a sample.
    EXPECT_GT(t.periods[15] * t.units_per_cycle, 4 * t.units_per_sub_sample);
  }
}

// The factor has 30 fraction bits and 120 pitch steps make an octave, so 0 gives 2^30, 120 gives
// 2^31 and -240 gives a quarter, 2^28.
TEST(PitchFactor, KnownValues) {
  struct Case {
    int32_t pitch;
    uint64_t q30;
  } cases[] = {
      {-240, uint64_t{1} << 28},
      {0, uint64_t{1} << 30},
      {1, 1079961948},
      {120, uint64_t{1} << 31},
      {240, uint64_t{1} << 32},
      {-120, uint64_t{1} << 29},
      // Beyond the range the factor holds at the ends.
      {241, uint64_t{1} << 32},
      {INT32_MAX, uint64_t{1} << 32},
      {-241, uint64_t{1} << 28},
      {INT32_MIN, uint64_t{1} << 28},
  };
  for (const Case& c : cases) EXPECT_EQ(pitch_factor(c.pitch), c.q30) << "pitch " << c.pitch;
}

TEST(PitchFactor, RisesStrictlyAndStaysNearTheExactPower) {
  // The last pair compared is 239 and 240; a step further both sides would be clamped to the same
  // factor and the strict comparison would fail.
  for (int32_t p = -240; p < 240; ++p) EXPECT_LT(pitch_factor(p), pitch_factor(p + 1)) << "pitch " << p;
  // Within one octave the repeated product drifts by far less than a cent.
  for (int32_t p = -240; p <= 240; ++p) {
    const double exact = std::ldexp(std::exp2(p / 120.0), 30);
    // The bound is relative, so it is equally strict at both ends; 1e-6 is roughly 0.002 cent.
    EXPECT_NEAR(static_cast<double>(pitch_factor(p)) / exact, 1.0, 1e-6) << "pitch " << p;
  }
}

// Gains have 16 fraction bits, so 0 dB is 65536 and +6 dB, a factor of 1.99526, is 130762.
TEST(DbToGain, KnownValues) {
  struct Case {
    int32_t db;
    uint32_t q16;
  } cases[] = {
      {-24, 4135}, {-12, 16462}, {-6, 32846},  {-1, 58409},  {0, 65536},
      {1, 73533},  {6, 130762},  {12, 260904}, {19, 584090}, {24, 1038676},
  };
  for (const Case& c : cases) EXPECT_EQ(db_to_gain(c.db), c.q16) << "db " << c.db;
}

TEST(DbToGain, UpperRangeWhereTheProductPassesSigned64Bits) {
  // +19 to +24: each step must still rise by about 12.2 percent.
  uint32_t previous = db_to_gain(18);
  for (int32_t db = 19; db <= 24; ++db) {
    const uint32_t g = db_to_gain(db);
    const double ratio = static_cast<double>(g) / previous;
    // 1.1220184543 is 10^(1/20), the factor of one decibel. A product that wrapped would break
    // this ratio even if the gains after it were consistent with each other.
    EXPECT_NEAR(ratio, 1.1220184543, 1e-4) << "db " << db;
    // The tolerance is multiplied by the expected gain to make it a relative error of one in a
    // thousand.
    EXPECT_NEAR(g / 65536.0, std::pow(10.0, db / 20.0), 1e-3 * std::pow(10.0, db / 20.0)) << "db " << db;
    previous = g;
  }
}

TEST(DbToGain, ClampsOutsideItsRange) {
  EXPECT_EQ(db_to_gain(25), db_to_gain(24));
  EXPECT_EQ(db_to_gain(INT32_MAX), db_to_gain(24));
  EXPECT_EQ(db_to_gain(-25), db_to_gain(-24));
  EXPECT_EQ(db_to_gain(INT32_MIN), db_to_gain(-24));
}

// Percent becomes a gain with 16 fraction bits, rounded down: 1 percent is 655.36 and gives 655.
// Below 0 the gain is silence, and above 400 it stays at four times.
TEST(AmpToGain, KnownValues) {
  struct Case {
    int32_t amp;
    uint32_t q16;
  } cases[] = {{0, 0}, {1, 655}, {50, 32768}, {100, 65536}, {400, 262144}, {-5, 0}, {401, 262144}};
  for (const Case& c : cases) EXPECT_EQ(amp_to_gain(c.amp), c.q16) << "amp " << c.amp;
}

// Frequencies are in tenths of a hertz, so 3000 means 300 Hz, and the coefficient has 24 fraction
// bits. At 785 Hz a cutoff of 3000 Hz is so far above the rate that the coefficient rounds to
// exactly one, 16777216.
TEST(OnePoleCoef, KnownValues) {
  struct Case {
    int64_t freq, rate;
    int32_t q24;
  } cases[] = {
      {3000, 44100, 701995}, {30000, 44100, 5835373},   {3000, 8000, 3521851},  {30000, 8000, 15187068},
      {212, 176400, 12664},  {154000, 176400, 7083385}, {30000, 785, 16777216},
  };
  for (const Case& c : cases) EXPECT_EQ(one_pole_coef(c.freq, c.rate), c.q24) << c.freq << " at " << c.rate;
}

TEST(OnePoleCoef, FollowsTheExponentialAcrossRates) {
  // The rates 785 and 786 are neighbours on purpose: with the 3000 Hz cutoff, w is about 24.01 at
  // the first and 23.98 at the second, where the coefficient is already all but one.
  const int64_t rates[] = {1, 100, 785, 786, 8000, 11025, 22050, 44100, 48000, 96000, 192000, 768000};
  const int64_t freqs[] = {212, 3000, 30000, 154000};
  for (int64_t rate : rates) {
    for (int64_t f : freqs) {
      const int32_t c = one_pole_coef(f, rate);
      // A coefficient of zero would freeze the filter and one above 1 << 24 would overshoot its
      // input, so both limits are checked apart from the accuracy.
      EXPECT_GT(c, 0);
      EXPECT_LE(c, 1 << 24);
      const double w = 2 * 3.14159265358979 * (f / 10.0) / static_cast<double>(rate);
      const double exact = (1 - std::exp(-w)) * (1 << 24);
      EXPECT_NEAR(c, exact, 2e-5 * (1 << 24)) << f << " at " << rate;
    }
  }
}

// The step is the number of source frames per bit with 30 fraction bits. At 44100 Hz and index 15
// it is 44100 / 33143.94 = 1.33056 frames, or 1428677921. A source rate of 0 gives a step of 0.
TEST(RenderBitStep, DefaultAndExtremes) {
  struct Case {
    int32_t encode, pitch;
    uint32_t rate;
    uint64_t step;
  } cases[] = {
      {15, 0, 44100, 1428677921},
      // Products of 65 bits: source rates past about 456 kHz at +240 and index 0.
      {0, 240, 768000, 788800113306},
      {0, 240, 457000, 469377150756},
      {0, 240, 456000, 468350067275},
      {15, 240, 768000, 99521509623},
      {0, -240, 1, 64193},
      {0, 240, 4294967295u, 4411289959558291},
      {15, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_bit_step(c.encode, c.pitch, c.rate), c.step)
        << "encode " << c.encode << " pitch " << c.pitch << " rate " << c.rate;
  }
}

TEST(RenderBitStep, Pal) {
  EXPECT_EQ(render_bit_step(15, 0, 44100, kRegionPal), 1424029056u);
  EXPECT_EQ(render_bit_step(0, 240, 768000, kRegionPal), 789613455789u);
  EXPECT_EQ(render_bit_step(15, 240, 4294967295u, kRegionPal), 554753580452073u);
  // Leaving out the region must mean NTSC.
  EXPECT_EQ(render_bit_step(15, 0, 44100, kRegionNtsc), render_bit_step(15, 0, 44100));
}

TEST(RenderCounts, PalRate) {
  const uint64_t step = render_bit_step(15, 0, 44100, kRegionPal);
  EXPECT_EQ(render_bit_count(1, step), 1u);
  EXPECT_EQ(render_output_count(15, 1, kRegionPal), 2u);
  EXPECT_EQ(render_bit_count(44100, step), 33253u);  // one second at 33252.1 Hz
  EXPECT_EQ(render_output_count(15, 33253, kRegionPal), 44102u);
  EXPECT_EQ(render_output_count(0, 1000000, kRegionPal), 10556795u);
}

TEST(RenderCounts, DefaultRate) {
  const uint64_t step = render_bit_step(15, 0, 44100);
  EXPECT_EQ(render_bit_count(1, step), 1u);
  EXPECT_EQ(render_output_count(15, 1), 2u);
  // One second is 33143.94 bits, hence 33144; those bits last 44100.08 samples, hence 44101. The
  // output can therefore be slightly longer than the source.
  EXPECT_EQ(render_bit_count(44100, step), 33144u);
  EXPECT_EQ(render_output_count(15, 33144), 44101u);
  EXPECT_EQ(render_bit_count(100, step), 76u);
  EXPECT_EQ(render_output_count(15, 76), 102u);
  EXPECT_EQ(render_bit_count(0, step), 0u);
  // A step of zero, as a source rate of 0 produces, gives no bits instead of a division by zero.
  EXPECT_EQ(render_bit_count(100, 0), 0u);
}

}  // namespace
