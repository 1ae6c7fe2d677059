// Windows build: sequential decoding through source_sample with the codec manager
// and with the built-in decoder, on the same files; and opening a 1 GiB file.
// Medians of five runs. A plain program, as Google Benchmark is not cross-built.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "source/adpcm_codec.h"
#include "source/adpcm_decoder.h"
#include "source/source_file.h"

namespace {

// Low byte first, as RIFF files store their numbers; bits above the sixteenth are dropped by the
// casts.
void put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A fixed seed makes the generated files the same on each run, so timings can be compared between
// runs.
uint32_t g_seed = 1;
// A linear congruential generator modulo 2^32. The shift drops the lowest eight bits, which repeat
// with short periods in such a generator.
uint32_t next_random() {
  g_seed = g_seed * 1664525u + 1013904223u;
  return g_seed >> 8;
}

// For tag 17 a block opens with 4 bytes per channel that carry one sample; otherwise it is 7 bytes
// carrying two. The remaining bytes hold two samples each, shared among the channels. A mono block
// of 256 bytes gives 252 * 2 + 1 = 505 frames for tag 17 and 249 * 2 + 2 = 500 for tag 2.
uint32_t frames_per_block(uint16_t tag, uint32_t channels, uint32_t block_align) {
  return tag == 17 ? (block_align - 4 * channels) * 2 / channels + 1
                   : (block_align - 7 * channels) * 2 / channels + 2;
}

bool write_file(const std::string& path, uint16_t tag, uint16_t channels, uint32_t block_align,
                uint32_t blocks) {
  const uint32_t frames = frames_per_block(tag, channels, block_align);
  // The format chunk is built apart from the header because its size has to be written ahead of
  // it.
  std::vector<uint8_t> fmt;
  put16(&fmt, tag);
  put16(&fmt, channels);
  put32(&fmt, 44100);
  put32(&fmt, 44100 * block_align / frames);
  put16(&fmt, static_cast<uint16_t>(block_align));
  put16(&fmt, 4);
  if (tag == 17) {
    put16(&fmt, 2);
    put16(&fmt, frames);
  } else {
    static const int16_t kCoef[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                        {240, 0}, {460, -208}, {392, -232}};
    // Size of the extension that follows: 2 bytes for the frames per block, 2 for the number of
    // pairs and 7 * 4 for the coefficients.
    put16(&fmt, 32);
    put16(&fmt, frames);
    put16(&fmt, 7);
    for (const auto& c : kCoef) {
      put16(&fmt, static_cast<uint16_t>(c[0]));
      put16(&fmt, static_cast<uint16_t>(c[1]));
    }
  }
  const uint32_t data_bytes = blocks * block_align;
  std::vector<uint8_t> head = {'R', 'I', 'F', 'F'};
  // The RIFF size counts what comes after this field: "WAVE", the two 8-byte chunk headers and
  // both chunk bodies.
  put32(&head, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data_bytes));
  head.insert(head.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(&head, static_cast<uint32_t>(fmt.size()));
  head.insert(head.end(), fmt.begin(), fmt.end());
  head.insert(head.end(), {'d', 'a', 't', 'a'});
  put32(&head, data_bytes);

  // 512 random blocks are written over and over, so even the 1 GiB file needs just 128 KiB of
  // pool; it repeats them 8192 times.
  std::vector<uint8_t> pool(static_cast<size_t>(512) * block_align);
  for (auto& b : pool) b = static_cast<uint8_t>(next_random());
  for (uint32_t i = 0; i < 512; ++i) {
    uint8_t* block = pool.data() + static_cast<size_t>(i) * block_align;
    // Random bytes would break the header fields that have a limited range. The step index for tag
    // 17 is kept to 0..88; for tag 2 the predictor index is kept to 0..6 and the 16-bit delta to
    // 16..215.
    for (uint32_t k = 0; k < channels; ++k) {
      if (tag == 17) {
        block[4 * k + 2] = static_cast<uint8_t>(next_random() % 89);
      } else {
        block[k] = static_cast<uint8_t>(next_random() % 7);
        block[channels + 2 * k] = static_cast<uint8_t>(16 + next_random() % 200);
        block[channels + 2 * k + 1] = 0;
      }
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  for (uint32_t written = 0; ok && written < blocks; written += 512) {
    // The last batch may be shorter than the pool when blocks is not a multiple of 512.
    uint32_t n = blocks - written < 512 ? blocks - written : 512;
    ok = std::fwrite(pool.data(), block_align, n, f) == n;
  }
  // fclose comes first so that the file is closed after a failed write too, and a failure to flush
  // also counts.
  return std::fclose(f) == 0 && ok;
}

// Zero could pass for a real block or page position, so these fields get their own "nothing
// loaded" values.
SourceFile empty_slot() {
  SourceFile s{};
  s.decoded_block = kNoBlock;
  s.page_start[0] = s.page_start[1] = -1;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; of five
// values it returns the third.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Frames per second, median of five passes; 0 if the file does not open or read.
double decode_rate(const std::string& path, const AdpcmCodecOps* codec) {
  // Chosen before the file is opened and kept until the slot is released, so one decoder serves
  // the slot throughout.
  adpcm_codec_ops_set(codec);
  SourceFile slot = empty_slot();
  std::vector<double> rates;
  if (source_open(&slot, path.c_str())) {
    // The file is opened once, outside the timing, and each pass reads it again from sample 0.
    for (int run = 0; run < 5 && !slot.failed; ++run) {
      auto t0 = std::chrono::steady_clock::now();
      int64_t sum = 0;
      for (int32_t i = 0; i < slot.sample_count; ++i) sum += source_sample(&slot, i);
      // The volatile store uses the sum, which keeps the compiler from dropping the decoding loop.
      volatile int64_t sink = sum;
      (void)sink;
      rates.push_back(slot.frame_count / seconds_since(t0));
    }
  }
  // A read failure in a later pass discards the rates already taken.
  bool ok = !rates.empty() && !slot.failed;
  source_release(&slot);
  adpcm_codec_ops_set(nullptr);
  return ok ? median(rates) : 0;
}

}  // namespace

int main() {
  struct Layout {
    uint16_t tag, channels, block_align;
  };
  // Mono and stereo of both formats, with small blocks and then larger ones, as the header's share
  // of a block changes with its size.
  const Layout layouts[] = {{17, 1, 256}, {17, 2, 256}, {2, 1, 256},    {2, 2, 256},
                            {17, 1, 1024}, {17, 2, 2048}, {2, 1, 1024}, {2, 2, 2048}};
  const uint32_t bytes = 8u << 20;
  int status = 0;
  for (const Layout& l : layouts) {
    std::string path = "kiv_adpcm_acm_bench.wav";
    // The data stays near 8 MiB whatever the block size: 32768 blocks of 256 bytes or 4096 of
    // 2048. Both decoders then read the same file.
    if (!write_file(path, l.tag, l.channels, l.block_align, bytes / l.block_align)) return 1;
    double acm = decode_rate(path, adpcm_codec_native());
    double builtin = decode_rate(path, adpcm_codec_builtin());
    std::printf("%-4s %-6s %5u: codec manager %7.1f M frames/s, built-in %7.1f M frames/s, ratio %.2f\n",
                l.tag == 17 ? "ima" : "ms", l.channels == 1 ? "mono" : "stereo", l.block_align,
                acm / 1e6, builtin / 1e6, acm > 0 ? builtin / acm : 0.0);
    // A rate of 0 means the decoder failed; the other layouts still run, and the exit code reports
    // it.
    if (acm == 0 || builtin == 0) status = 1;
    std::remove(path.c_str());
  }
  // Opening 1 GiB of 256-byte blocks: the header scan over 4 million blocks.
  std::string large = "kiv_adpcm_acm_bench_1gib.wav";
  if (!write_file(large, 17, 1, 256, 4194304)) return 1;
  std::vector<double> times;
  SourceFile slot = empty_slot();
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    bool opened = source_open(&slot, large.c_str());
    times.push_back(seconds_since(t0));
    if (!opened) status = 1;
    // Closed after each run and outside the timing, so the next run opens the file anew in the
    // same slot.
    source_close(&slot);
  }
  source_release(&slot);
  std::remove(large.c_str());
  std::printf("open 1 GiB ima mono 256: %.0f ms\n", median(times) * 1000);
  return status;
}
