#pragma once
// The DMC bit rates in hertz as the user sees them, shared by the main window's
// rate header and kiv-convert --info.
#include <cstddef>
#include <cstdint>

#include "engine/rate_math.h"

// The region's CPU clock (39375000/22 Hz for NTSC) divided by
// dmc_period(index, region), rounded to nearest.
uint32_t dmc_rate_hz(int32_t index, int32_t region = kRegionNtsc);

// "%luhz > %luhz" of the encode and decode rates, e.g. "33144hz > 33144hz".
void format_rate_header(char* out, size_t capacity, int32_t encode, int32_t decode, int32_t region = kRegionNtsc);
