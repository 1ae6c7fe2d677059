#pragma once
// Exact conversion of one uncompressed source sample to signed 16 bits.
#include <cstdint>

// Integer PCM of 8, 16, 24 or 32 bits, little-endian; 8-bit is unsigned.
int16_t pcm_sample_to_16(const uint8_t* bytes, int bits);
// 32-bit IEEE float, little-endian; NaN and infinities give 0.
int16_t float_sample_to_16(const uint8_t* bytes);
