/*
 * Builds ADPCM test input and decodes it with a separate reference decoder, so that a test can
 * compare a source's output with it. A format description and a run of blocks are made
 * independently and then joined into one wave image, so the caller has to give both the same
 * channels and block align. The random bytes come from the caller's generator: its seed and the
 * order of calls fix them. The Microsoft path keeps state for at most two channels.
 */
#include "tests/source/adpcm/adpcm_fixtures.h"

#include <algorithm>

#include "tests/support/wav_builder.h"

// The 4 header bytes per channel carry one frame, the + 1; each later byte holds two codes. Mono
// 256: 252 * 2 + 1 = 505.
int ima_frames_per_block(int channels, int block_align) { return (block_align - 4 * channels) * 2 / channels + 1; }

// Here 7 header bytes per channel carry two frames. Stereo 512: 498 * 2 / 2 + 2 = 500.
int ms_frames_per_block(int channels, int block_align) { return (block_align - 7 * channels) * 2 / channels + 2; }

std::vector<uint8_t> ima_fmt(int channels, uint32_t rate, int block_align, int samples_per_block) {
  WavFormat f;
  f.format_tag = kIma;
  f.channels = static_cast<uint16_t>(channels);
  f.sample_rate = rate;
  f.bits = 4;
  f.block_align = block_align;
  std::vector<uint8_t> extra;
  // A given 0 is written as it stands; a negative value asks for the implied count.
  wav_put16(&extra, static_cast<uint32_t>(samples_per_block >= 0 ? samples_per_block
                                                                 : ima_frames_per_block(channels, block_align)));
  return wav_fmt_bytes_extra(f, extra);
}

std::vector<uint8_t> ms_fmt(int channels, uint32_t rate, int block_align, const MsCoefficients& coefficients,
                            int samples_per_block) {
  WavFormat f;
  f.format_tag = kMs;
  f.channels = static_cast<uint16_t>(channels);
  f.sample_rate = rate;
  f.bits = 4;
  f.block_align = block_align;
  std::vector<uint8_t> extra;
  wav_put16(&extra, static_cast<uint32_t>(samples_per_block >= 0 ? samples_per_block
                                                                 : ms_frames_per_block(channels, block_align)));
  // The count comes from coef1 alone, so coef2 must be at least as long.
  wav_put16(&extra, static_cast<uint32_t>(coefficients.coef1.size()));
  for (size_t i = 0; i < coefficients.coef1.size(); ++i) {
    wav_put16(&extra, static_cast<uint16_t>(coefficients.coef1[i]));
    wav_put16(&extra, static_cast<uint16_t>(coefficients.coef2[i]));
  }
  return wav_fmt_bytes_extra(f, extra);
}

std::vector<uint8_t> adpcm_wav(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data,
                               int64_t fact_samples) {
  std::vector<WavChunk> chunks = {wav_chunk("fmt ", fmt)};
  // A fact_samples of 0 still writes a chunk, which differs from having none.
  if (fact_samples >= 0) {
    std::vector<uint8_t> fact;
    wav_put32(&fact, static_cast<uint32_t>(fact_samples));
    chunks.push_back(wav_chunk("fact", fact));
  }
  chunks.push_back(wav_chunk("data", data));
  return wav_file(chunks);
}

std::vector<uint8_t> random_ima_block(std::mt19937* rng, int channels, int block_align) {
  std::vector<uint8_t> block(static_cast<size_t>(block_align));
  for (auto& b : block) b = static_cast<uint8_t>((*rng)() & 0xFF);
  // Byte 2 of each channel's header is the step index, brought into 0 to 88.
  for (int k = 0; k < channels; ++k) block[4 * k + 2] = static_cast<uint8_t>((*rng)() % 89);
  return block;
}

std::vector<uint8_t> random_ms_block(std::mt19937* rng, int channels, int block_align, int predictor_count) {
  static const int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
  static const int kShrinking[7] = {0, 1, 2, 3, 13, 14, 15};
  std::vector<uint8_t> block(static_cast<size_t>(block_align));
  int delta[2];
  for (int k = 0; k < channels; ++k) {
    block[k] = static_cast<uint8_t>((*rng)() % predictor_count);
    // Any delta the header can hold, the odd negative one included.
    int d = static_cast<int>((*rng)() % 8 == 0 ? (*rng)() % 65536 - 32768 : (*rng)() % 4096);
    delta[k] = d;
    int sample1 = static_cast<int>((*rng)() % 65536) - 32768;
    int sample2 = static_cast<int>((*rng)() % 65536) - 32768;
    // Little-endian, low 16 bits: -2 becomes FE FF.
    auto put = [&](int offset, int v) {
      block[offset] = static_cast<uint8_t>(v & 0xFF);
      block[offset + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    put(channels + 2 * k, d);
    put(3 * channels + 2 * k, sample1);
    put(5 * channels + 2 * k, sample2);
  }
  // Follows each channel's delta as a decoder would. Above 30000 it draws from codes whose factor
  // is 230 / 256, so 30001 falls to 26954; below that the largest factor, 768 / 256, gives at most
  // 90000.
  auto next_code = [&](int k) {
    int code = delta[k] > 30000 ? kShrinking[(*rng)() % 7] : static_cast<int>((*rng)() % 16);
    delta[k] = std::max(16, kAdapt[code] * delta[k] / 256);
    return code;
  };
  for (int i = 7 * channels; i < block_align; ++i) {
    // The high nibble comes first: the left channel in stereo, the earlier sample in mono.
    int high = next_code(0);
    int low = next_code(channels == 2 ? 1 : 0);
    block[static_cast<size_t>(i)] = static_cast<uint8_t>(high << 4 | low);
  }
  return block;
}

std::vector<uint8_t> random_blocks(std::mt19937* rng, uint16_t tag, int channels, int block_align, int blocks) {
  std::vector<uint8_t> out;
  for (int b = 0; b < blocks; ++b) {
    std::vector<uint8_t> block =
        tag == kIma ? random_ima_block(rng, channels, block_align) : random_ms_block(rng, channels, block_align);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

std::vector<int16_t> reference_decode(uint16_t tag, int channels, int block_align, const std::vector<uint8_t>& data,
                                      const MsCoefficients& coefficients) {
  std::vector<int16_t> out;
  for (size_t start = 0; start < data.size(); start += static_cast<size_t>(block_align)) {
    // A short last block still yields a whole block of frames, so callers cut the result to
    // length.
    std::vector<uint8_t> block(static_cast<size_t>(block_align), 0);
    size_t length = std::min(block.size(), data.size() - start);
    std::copy(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + length), block.begin());
    std::vector<int16_t> frames = tag == kIma ? reference_ima_block(block.data(), block_align, channels)
                                              : reference_ms_block(block.data(), block_align, channels, coefficients);
    out.insert(out.end(), frames.begin(), frames.end());
  }
  return out;
}
