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
#include "tests/bench/source/adpcm/adpcm_bench_files.h"
#include "tests/bench/bench_support.h"

namespace {

SourceFile empty_slot() {
  SourceFile s{};
  s.decoded_block = kNoBlock;
  s.page_start[0] = s.page_start[1] = -1;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Frames per second, median of five passes; 0 if the file does not open or read.
double decode_rate(const std::string& path, const AdpcmCodecOps* codec) {
  adpcm_codec_ops_set(codec);
  SourceFile slot = empty_slot();
  std::vector<double> rates;
  if (source_open(&slot, path.c_str())) {
    for (int run = 0; run < 5 && !slot.failed; ++run) {
      auto t0 = std::chrono::steady_clock::now();
      int64_t sum = 0;
      for (int32_t i = 0; i < slot.sample_count; ++i) sum += source_sample(&slot, i);
      volatile int64_t sink = sum;
      (void)sink;
      rates.push_back(slot.frame_count / seconds_since(t0));
    }
  }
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
  const Layout layouts[] = {{17, 1, 256},  {17, 2, 256},  {2, 1, 256},  {2, 2, 256},
                            {17, 1, 1024}, {17, 2, 2048}, {2, 1, 1024}, {2, 2, 2048}};
  const uint32_t bytes = 8u << 20;
  int status = 0;
  for (const Layout& l : layouts) {
    std::string path = "kiv_adpcm_acm_bench.wav";
    if (!bench_write_adpcm(path, l.tag, l.channels, l.block_align, bytes / l.block_align)) return 1;
    double acm = decode_rate(path, adpcm_codec_ops_native());
    double builtin = decode_rate(path, adpcm_codec_builtin());
    std::printf("%-4s %-6s %5u: codec manager %7.1f M frames/s, built-in %7.1f M frames/s, ratio %.2f\n",
                l.tag == 17 ? "ima" : "ms", l.channels == 1 ? "mono" : "stereo", l.block_align, acm / 1e6,
                builtin / 1e6, acm > 0 ? builtin / acm : 0.0);
    if (acm == 0 || builtin == 0) status = 1;
    std::remove(path.c_str());
  }
  // Opening 1 GiB of 256-byte blocks: the header scan over 4 million blocks.
  std::string large = "kiv_adpcm_acm_bench_1gib.wav";
  if (!bench_write_adpcm(large, 17, 1, 256, 4194304)) return 1;
  std::vector<double> times;
  SourceFile slot = empty_slot();
  for (int run = 0; run < 5; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    bool opened = source_open(&slot, large.c_str());
    times.push_back(seconds_since(t0));
    if (!opened) status = 1;
    source_close(&slot);
  }
  source_release(&slot);
  std::remove(large.c_str());
  std::printf("open 1 GiB ima mono 256: %.0f ms\n", median(times) * 1000);
  return status;
}
