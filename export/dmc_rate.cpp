#include "export/dmc_rate.h"

#include <cstdio>

#include "engine/rate_math.h"

uint32_t dmc_rate_hz(int32_t index) {
  uint32_t period = static_cast<uint32_t>(dmc_period(index));
  return (39375000u + 11u * period) / (22u * period);
}

void format_rate_header(char* out, size_t capacity, int32_t encode, int32_t decode) {
  snprintf(out, capacity, "%luhz > %luhz", static_cast<unsigned long>(dmc_rate_hz(encode)),
           static_cast<unsigned long>(dmc_rate_hz(decode)));
}
