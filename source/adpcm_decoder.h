#pragma once
// The built-in ADPCM decoder: Microsoft ADPCM (tag 2) and IMA ADPCM (tag 17), one
// whole block at a time, no state carried between blocks. Portable, so that the
// Windows tests can hold the platform codec against it.
#include <cstdint>

#include "source/adpcm_codec.h"
#include "source/wav_format.h"

struct AdpcmDecoderFormat {
  uint16_t format_tag;  // kWavFormatMsAdpcm or kWavFormatImaAdpcm
  uint16_t channels;    // 1 or 2
  uint32_t sample_rate;
  uint16_t block_align;
  uint16_t frames_per_block;
  uint16_t coefficient_count;    // Microsoft ADPCM only
  int16_t coefficients[256][2];  // Microsoft ADPCM only: coef1, coef2 (Q8)
};

// Reads an ADPCM format description (WAVEFORMATEX and its extra bytes, little-endian).
// Refuses what the decoder cannot decode exactly: other tags, channels or bits, a
// samples-per-block field that disagrees with the block align, a short description.
bool adpcm_decoder_init(AdpcmDecoderFormat* format, const uint8_t* description, uint32_t description_bytes);

// Decodes one block of block_align bytes into frames_per_block interleaved frames.
// False for a block header the format cannot decode (IMA step index above 88,
// Microsoft predictor index past the coefficient table).
bool adpcm_decode_block(const AdpcmDecoderFormat* format, const uint8_t* block, int16_t* output);

// The built-in decoder behind the codec seam.
const AdpcmCodecOps* adpcm_codec_builtin();
