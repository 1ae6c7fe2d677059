#pragma once
// ADPCM format descriptions, blocks and files for the tests.
#include <cstdint>
#include <random>
#include <vector>

#include "tests/source/adpcm/reference_decoder.h"

constexpr uint16_t kIma = 17;
constexpr uint16_t kMs = 2;

// Frames one whole block holds, from the layout of the two formats.
int ima_frames_per_block(int channels, int block_align);
int ms_frames_per_block(int channels, int block_align);

// "fmt " chunk data. samples_per_block -1: the value the block align implies.
std::vector<uint8_t> ima_fmt(int channels, uint32_t rate, int block_align, int samples_per_block = -1);
std::vector<uint8_t> ms_fmt(int channels, uint32_t rate, int block_align,
                            const MsCoefficients& coefficients = ms_standard_coefficients(),
                            int samples_per_block = -1);

// A whole file: "fmt ", an optional "fact" (fact_samples -1: none), "data".
std::vector<uint8_t> adpcm_wav(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data,
                               int64_t fact_samples = -1);

// Blocks of random codes with a valid header. The Microsoft ones choose codes that
// keep the delta from growing past what 32-bit decoders hold.
std::vector<uint8_t> random_ima_block(std::mt19937* rng, int channels, int block_align);
std::vector<uint8_t> random_ms_block(std::mt19937* rng, int channels, int block_align, int predictor_count = 7);
// Several blocks of one format, back to back.
std::vector<uint8_t> random_blocks(std::mt19937* rng, uint16_t tag, int channels, int block_align, int blocks);

// The reference decode of every whole or partial block of data (zero-filled).
std::vector<int16_t> reference_decode(uint16_t tag, int channels, int block_align, const std::vector<uint8_t>& data,
                                      const MsCoefficients& coefficients = ms_standard_coefficients());
