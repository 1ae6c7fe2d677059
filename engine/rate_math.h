#pragma once
// The console's timing constants and the conversions from user units to the
// engine's fixed-point multipliers. Integer only, so every machine agrees.
#include <cstdint>

// The NTSC CPU clock is exactly 39375000/22 Hz; conversions use the pair, never
// a rounded clock.
constexpr uint64_t kCpuClockNumerator = 39375000;
constexpr uint64_t kCpuClockDenominator = 22;
constexpr int32_t kModelRate = 44100;
constexpr int32_t kOversampledRate = 4 * kModelRate;

// The console whose timing the engine follows.
constexpr int32_t kRegionNtsc = 0;
constexpr int32_t kRegionPal = 1;

// One region's clock as an exact ratio, its rate table, and the model's time
// base: a unit small enough that a CPU cycle, a 176400 Hz sub-sample and so a
// 44100 Hz sample are all whole numbers of units.
struct ConsoleTiming {
  uint64_t clock_numerator;  // the CPU clock is clock_numerator / clock_denominator Hz
  uint64_t clock_denominator;
  int32_t periods[16];           // CPU cycles per DMC bit by rate index
  int32_t units_per_cycle;       // 308 for NTSC
  int32_t units_per_sub_sample;  // 3125 for NTSC; a sample is four
};
// Any region other than kRegionPal is NTSC.
const ConsoleTiming& console_timing(int32_t region);
// Both the bit count and the model length are capped, so a .wav stays below 2 GB.
constexpr uint64_t kMaxRenderCount = 1000000000;

// CPU cycles per DMC bit; indexes outside 0..15 clamp to the ends.
int32_t dmc_period(int32_t index, int32_t region = kRegionNtsc);
// 2^(pitch/120) in Q30; pitch clamps to kPitchRange.
uint64_t pitch_factor(int32_t pitch);
// 10^(db/20) in Q16; db clamps to kBandRange.
uint32_t db_to_gain(int32_t db);
// amp/100 in Q16; amp clamps to kAmpRange.
uint32_t amp_to_gain(int32_t amp);
// 1 - e^(-w) in Q24 for a one-pole low-pass with its corner at freq tenths of a
// hertz, sampled at rate Hz.
int32_t one_pole_coef(int64_t freq, int64_t rate);

// Source frames per DMC bit in Q30, rounded half up.
uint64_t render_bit_step(int32_t encode, int32_t pitch, uint32_t sample_rate, int32_t region = kRegionNtsc);
// DMC bits whose read position falls inside frames source frames.
uint64_t render_bit_count(int64_t frames, uint64_t step);
// 44100 Hz samples that bits last when played at the decode rate, rounded up.
uint64_t render_output_count(int32_t decode, uint64_t bits, int32_t region = kRegionNtsc);
