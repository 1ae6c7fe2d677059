/*
 * Turns one IMA or Microsoft ADPCM block into interleaved 16-bit samples. Each block function
 * takes its starting state from the block's own header, so no state passes between calls. It works
 * through one channel at a time: a helper fetches the next 4-bit code, the tables scale it, and
 * the clamped result is stored at a stride of `channels` and feeds the next prediction.
 */
#include "tests/source/adpcm/reference_decoder.h"

#include <algorithm>

namespace {

const int kStep[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                       25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                       88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                       307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                       1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                       3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                       12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole code. The two halves are equal because bit 8 is only the sign and must not
// change the step.
const int kIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

int s16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int clamp16(long long v) { return static_cast<int>(std::clamp<long long>(v, -32768, 32767)); }

// Code number i (0 = the first after the header) of channel k in an IMA block.
int ima_code(const uint8_t* block, int channels, int k, int i) {
  int group = i / 8;       // 8 codes = 4 bytes of one channel
  int byte = (i % 8) / 2;  // low nibble first
  // Channels alternate every 4 bytes. Stereo with k = 1 and i = 11 has group 1 and byte 1: offset
  // 8 + 8 + 4 + 1 = 21, high nibble.
  const uint8_t* p = block + 4 * channels + group * 4 * channels + 4 * k + byte;
  return (i % 2 == 0) ? (*p & 15) : (*p >> 4);
}

// The nibble order is the reverse of IMA: high first in mono. In stereo each byte is one frame,
// with channel 0 in the high nibble.
int ms_code(const uint8_t* block, int channels, int k, int i) {
  if (channels == 1) {
    const uint8_t* p = block + 7 + i / 2;
    return (i % 2 == 0) ? (*p >> 4) : (*p & 15);
  }
  const uint8_t* p = block + 14 + i;
  return k == 0 ? (*p >> 4) : (*p & 15);
}

}  // namespace

MsCoefficients ms_standard_coefficients() {
  return {{256, 512, 0, 192, 240, 460, 392}, {0, -256, 0, 64, 0, -208, -232}};
}

std::vector<int16_t> reference_ima_block(const uint8_t* block, int block_align, int channels) {
  // The header holds the first sample, hence the + 1: a mono block of 36 bytes gives 32 * 2 + 1 =
  // 65 frames.
  int frames = (block_align - 4 * channels) * 2 / channels + 1;
  std::vector<int16_t> out(static_cast<size_t>(frames * channels));
  for (int k = 0; k < channels; ++k) {
    int sample = s16(block + 4 * k);
    // A damaged header (the source never decodes one) still gives some block.
    int index = std::min<int>(block[4 * k + 2], 88);
    out[k] = static_cast<int16_t>(sample);
    for (int i = 0; i + 1 < frames; ++i) {
      int code = ima_code(block, channels, k, i);
      int step = kStep[index];
      // Each shift drops its own fraction, so the sum can't be merged into one product: step 7
      // with code 7 gives 0 + 7 + 3 + 1 = 11, while 15 * 7 / 8 gives 13.
      int difference = step >> 3;
      if (code & 4) difference += step;
      if (code & 2) difference += step >> 1;
      if (code & 1) difference += step >> 2;
      sample = clamp16(static_cast<long long>(sample) + ((code & 8) ? -difference : difference));
      index = std::clamp(index + kIndexAdjust[code], 0, 88);
      out[static_cast<size_t>((i + 1) * channels + k)] = static_cast<int16_t>(sample);
    }
  }
  return out;
}

std::vector<int16_t> reference_ms_block(const uint8_t* block, int block_align, int channels,
                                        const MsCoefficients& coefficients, MsRounding rounding) {
  int frames = (block_align - 7 * channels) * 2 / channels + 2;
  std::vector<int16_t> out(static_cast<size_t>(frames * channels));
  for (int k = 0; k < channels; ++k) {
    int predictor = block[k] < coefficients.coef1.size() ? block[k] : 0;
    long long c1 = coefficients.coef1[predictor], c2 = coefficients.coef2[predictor];
    long long delta = s16(block + channels + 2 * k);
    long long sample1 = s16(block + 3 * channels + 2 * k);
    long long sample2 = s16(block + 5 * channels + 2 * k);
    out[k] = static_cast<int16_t>(sample2);
    out[channels + k] = static_cast<int16_t>(sample1);
    for (int i = 0; i + 2 < frames; ++i) {
      int code = ms_code(block, channels, k, i);
      int signed_code = code >= 8 ? code - 16 : code;
      long long weighted = sample1 * c1 + sample2 * c2;
      // Division truncates toward zero: -300 gives -1, which Floor lowers to -2. An exact multiple
      // such as -512 is -2 in both modes.
      long long predicted = weighted / 256;
      if (rounding == MsRounding::Floor && weighted % 256 != 0 && weighted < 0) predicted -= 1;
      long long sample = clamp16(predicted + signed_code * delta);
      sample2 = sample1;
      sample1 = sample;
      // Updated after the sample has used the old delta. Delta 16 with code 0 gives 230 * 16 / 256
      // = 14, which is raised back to 16.
      delta = std::max<long long>(16, kAdapt[code] * delta / 256);
      out[static_cast<size_t>((i + 2) * channels + k)] = static_cast<int16_t>(sample);
    }
  }
  return out;
}
