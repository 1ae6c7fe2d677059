#pragma once
// A plain second decoder for the tests, written from the published descriptions of
// the two formats, one code at a time. Microsoft ADPCM's prediction is either
// truncated (the codec manager's reference) or floored (as sox rounds it).
#include <cstdint>
#include <vector>

enum class MsRounding { Truncate, Floor };

struct MsCoefficients {
  std::vector<int16_t> coef1, coef2;
};
MsCoefficients ms_standard_coefficients();  // the 7 pairs every encoder writes

// Decodes one whole block into frames_per_block interleaved frames.
std::vector<int16_t> reference_ima_block(const uint8_t* block, int block_align, int channels);
std::vector<int16_t> reference_ms_block(const uint8_t* block, int block_align, int channels,
                                        const MsCoefficients& coefficients, MsRounding rounding = MsRounding::Truncate);
