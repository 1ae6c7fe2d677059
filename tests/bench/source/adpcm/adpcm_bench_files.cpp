/*
 * Builds WAV files of synthetic data, either ADPCM or 16-bit mono PCM. The format fields are put
 * together little-endian, riff wraps them in a header that ends with the data length, and the
 * writers add the data after it. ADPCM data repeats a pool of 512 random blocks with valid
 * headers, so a large file needs little memory. The random state is shared and never reset, so a
 * file's contents depend on the calls made before it.
 */
#include "tests/bench/source/adpcm/adpcm_bench_files.h"

#include <cstdio>

namespace {

// Low byte first, and bits above 16 are dropped: 0x1234 becomes 34 12.
void put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

uint32_t g_seed = 1;
// A linear congruential generator modulo 2^32. The low eight bits are dropped, as they repeat with
// short periods.
uint32_t next_random() {
  g_seed = g_seed * 1664525u + 1013904223u;
  return g_seed >> 8;
}

std::vector<uint8_t> riff(const std::vector<uint8_t>& fmt, uint32_t data_bytes) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  // Counts what follows this field: a 20-byte fmt and 256 data bytes give 4 + 8 + 20 + 8 + 256 =
  // 296.
  put32(&out, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data_bytes));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(&out, static_cast<uint32_t>(fmt.size()));
  out.insert(out.end(), fmt.begin(), fmt.end());
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(&out, data_bytes);
  return out;
}

// Microsoft deltas start small, so that the codes rarely drive them to the bound.
std::vector<uint8_t> block_pool(uint16_t tag, uint32_t channels, uint32_t block_align, uint32_t blocks) {
  std::vector<uint8_t> pool(static_cast<size_t>(blocks) * block_align);
  for (auto& b : pool) b = static_cast<uint8_t>(next_random());
  for (uint32_t i = 0; i < blocks; ++i) {
    uint8_t* block = pool.data() + static_cast<size_t>(i) * block_align;
    for (uint32_t k = 0; k < channels; ++k) {
      if (tag == 17) {
        // Each channel has a 4-byte header with the step index in byte 2; the remainder keeps it
        // within 0 to 88.
        block[4 * k + 2] = static_cast<uint8_t>(next_random() % 89);
      } else {
        // One predictor byte per channel comes first, 0 to 6 for the seven coefficient pairs, then
        // a 16-bit delta per channel, here 16 to 215. In stereo the deltas are at bytes 2 and 4.
        block[k] = static_cast<uint8_t>(next_random() % 7);
        block[channels + 2 * k] = static_cast<uint8_t>(16 + next_random() % 200);
        block[channels + 2 * k + 1] = 0;
      }
    }
  }
  return pool;
}

}  // namespace

uint32_t bench_frames_per_block(uint16_t tag, uint32_t channels, uint32_t block_align) {
  // Each data byte holds two 4-bit codes, and the header itself carries one frame for IMA, two for
  // Microsoft. For mono blocks of 256 bytes that is 252 * 2 + 1 = 505 and 249 * 2 + 2 = 500.
  return tag == 17 ? (block_align - 4 * channels) * 2 / channels + 1 : (block_align - 7 * channels) * 2 / channels + 2;
}

std::vector<uint8_t> bench_adpcm_header(uint16_t tag, uint16_t channels, uint32_t block_align, uint32_t data_bytes) {
  const uint32_t frames = bench_frames_per_block(tag, channels, block_align);
  std::vector<uint8_t> fmt;
  put16(&fmt, tag);
  put16(&fmt, channels);
  put32(&fmt, 44100);
  // Average bytes per second, rounded down: 44100 * 256 / 505 = 22355.
  put32(&fmt, 44100 * block_align / frames);
  put16(&fmt, block_align);
  put16(&fmt, 4);
  if (tag == 17) {
    put16(&fmt, 2);
    put16(&fmt, frames);
  } else {
    static const int16_t kCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    // Size of the extension: 2 bytes of frames per block, 2 of pair count and 7 * 4 of
    // coefficients.
    put16(&fmt, 32);
    put16(&fmt, frames);
    put16(&fmt, 7);
    for (const auto& c : kCoef) {
      put16(&fmt, static_cast<uint16_t>(c[0]));
      put16(&fmt, static_cast<uint16_t>(c[1]));
    }
  }
  return riff(fmt, data_bytes);
}

bool bench_write_adpcm(const std::string& path, uint16_t tag, uint16_t channels, uint32_t block_align,
                       uint32_t blocks) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> head = bench_adpcm_header(tag, channels, block_align, blocks * block_align);
  std::vector<uint8_t> pool = block_pool(tag, channels, block_align, 512);
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  for (uint32_t written = 0; ok && written < blocks; written += 512) {
    // The last round writes only the blocks still missing when the count is no multiple of 512.
    uint32_t n = blocks - written < 512 ? blocks - written : 512;
    ok = std::fwrite(pool.data(), block_align, n, f) == n;
  }
  // fclose comes first so that the file is closed even after a failed write; its result also
  // catches errors in flushing buffered data.
  return std::fclose(f) == 0 && ok;
}

bool bench_write_pcm16(const std::string& path, uint32_t frames) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> fmt;
  put16(&fmt, 1);
  put16(&fmt, 1);
  put32(&fmt, 44100);
  put32(&fmt, 88200);
  put16(&fmt, 2);
  put16(&fmt, 16);
  std::vector<uint8_t> out = riff(fmt, frames * 2);
  for (uint32_t i = 0; i < frames; ++i) put16(&out, next_random());
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}
