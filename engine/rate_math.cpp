#include "engine/rate_math.h"

#include "engine/param_ranges.h"
#include "engine/wide_math.h"

namespace {

constexpr ConsoleTiming kNtsc = {kCpuClockNumerator,
                                 kCpuClockDenominator,
                                 {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54},
                                 308,
                                 3125};
// 26601712.5 / 16 Hz. A sample lasts 709379/18816 cycles, so a unit of 1/75264
// cycle makes a quarter sample 709379 units; the longest bit, 398 cycles, is
// 29955072 units and still fits the 32-bit phase.
constexpr ConsoleTiming kPal = {
    53203425, 32, {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50}, 75264, 709379};
static_assert(kNtsc.units_per_cycle * kNtsc.clock_numerator ==
              4 * kNtsc.units_per_sub_sample * kNtsc.clock_denominator * kModelRate);
static_assert(kPal.units_per_cycle * kPal.clock_numerator ==
              4 * kPal.units_per_sub_sample * kPal.clock_denominator * kModelRate);

constexpr uint64_t kSemitoneTenthQ30 = 1079961947;  // 2^(1/120)
constexpr uint64_t kDbUpQ30 = 1204758142;           // 10^(1/20)
constexpr uint64_t kDbDownQ30 = 956973408;          // 10^(-1/20)
// 2*pi/10 in Q30; 25 above the exact value, and kept so.
constexpr int64_t kTwoPiTenthQ30 = 674651910;

constexpr int64_t kOneQ30 = int64_t{1} << 30;
constexpr int64_t kHalfQ30 = int64_t{1} << 29;

}  // namespace

const ConsoleTiming& console_timing(int32_t region) { return region == kRegionPal ? kPal : kNtsc; }

int32_t dmc_period(int32_t index, int32_t region) {
  const int32_t* periods = console_timing(region).periods;
  if (index < 0) return periods[0];
  if (index > 15) return periods[15];
  return periods[index];
}

uint64_t pitch_factor(int32_t pitch) {
  static_assert(kPitchRange.min == -240, "the factor counts tenths from two octaves down");
  const int32_t a = clamp_to(kPitchRange, pitch) - kPitchRange.min;
  uint64_t v = uint64_t{1} << 28;  // two octaves down
  for (int32_t i = 0; i < a % 120; ++i) v = (v * kSemitoneTenthQ30 + kHalfQ30) >> 30;
  return v << (a / 120);
}

uint32_t db_to_gain(int32_t db) {
  static_assert(kBandRange.max <= 24 && kBandRange.min >= -24, "the unsigned product holds gains up to +24 dB");
  db = clamp_to(kBandRange, db);
  const uint64_t k = db > 0 ? kDbUpQ30 : kDbDownQ30;
  const int32_t count = db < 0 ? -db : db;
  // From +19 dB the product passes the signed range; unsigned holds it to +24.
  uint64_t v = uint64_t{1} << 30;
  for (int32_t i = 0; i < count; ++i) v = (v * k + kHalfQ30) >> 30;
  return static_cast<uint32_t>((v + 8192) >> 14);
}

uint32_t amp_to_gain(int32_t amp) {
  const int64_t a = clamp_to(kAmpRange, amp);
  return static_cast<uint32_t>((a * 65536 + 50) / 100);
}

int32_t one_pole_coef(int64_t freq, int64_t rate) {
  if (rate <= 0) return 1 << 24;  // no sensible rate: pass the input through
  int64_t w = (freq * kTwoPiTenthQ30 + rate / 2) / rate;
  if (w >= 6 * (int64_t{1} << 32)) return 1 << 24;
  // Halve w into the range where the Pade value is accurate, square back later.
  int32_t halvings = 0;
  while (w > (int64_t{1} << 27)) {
    w >>= 1;
    ++halvings;
  }
  const int64_t d = ((w * w) >> 30) + 6 * (w + (int64_t{1} << 31));
  const int64_t o = (w * 3 * (int64_t{1} << 32) + d / 2) / d;
  int64_t r = kOneQ30 - o;
  for (int32_t i = 0; i < halvings; ++i) r = (r * r + kHalfQ30) >> 30;
  return static_cast<int32_t>((kOneQ30 + 32 - r) >> 6);
}

uint64_t render_bit_step(int32_t encode, int32_t pitch, uint32_t sample_rate, int32_t region) {
  const ConsoleTiming& timing = console_timing(region);
  // period * 32 * rate stays below 2^47; times the Q30 pitch it may pass 64 bits.
  const uint64_t cycles = static_cast<uint64_t>(dmc_period(encode, region)) * timing.clock_denominator * sample_rate;
  const U128 product = wide_add(wide_mul(cycles, pitch_factor(pitch)), timing.clock_numerator / 2);
  return wide_div(product, timing.clock_numerator);
}

uint64_t render_bit_count(int64_t frames, uint64_t step) {
  if (step == 0 || frames <= 0) return 0;
  const U128 span = wide_add(wide_mul(static_cast<uint64_t>(frames), uint64_t{1} << 30), step - 1);
  return wide_div(span, step);
}

uint64_t render_output_count(int32_t decode, uint64_t bits, int32_t region) {
  const ConsoleTiming& timing = console_timing(region);
  const uint64_t per_bit = static_cast<uint64_t>(dmc_period(decode, region)) * timing.clock_denominator * kModelRate;
  const U128 product = wide_add(wide_mul(per_bit, bits), timing.clock_numerator - 1);
  return wide_div(product, timing.clock_numerator);
}
