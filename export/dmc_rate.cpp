/*
 * Works out whole-hertz DMC rates in integer arithmetic from the region's clock fraction.
 */
#include "export/dmc_rate.h"

#include <cstdio>

#include "engine/rate_math.h"

uint32_t dmc_rate_hz(int32_t index, int32_t region) {
  const ConsoleTiming& timing = console_timing(region);
  const uint64_t cycles = static_cast<uint64_t>(dmc_period(index, region)) * timing.clock_denominator;
  // Adding half the divisor rounds to nearest: at 39375000/22 Hz a period of 54 gives 39375594 /
  // 1188 = 33144.
  return static_cast<uint32_t>((timing.clock_numerator + cycles / 2) / cycles);
}

void format_rate_header(char* out, size_t capacity, int32_t encode, int32_t decode, int32_t region) {
  snprintf(out, capacity, "%luhz > %luhz", static_cast<unsigned long>(dmc_rate_hz(encode, region)),
           static_cast<unsigned long>(dmc_rate_hz(decode, region)));
}
