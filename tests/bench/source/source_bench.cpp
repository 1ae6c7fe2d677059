// Reading a large 16-bit stereo WAV through source_sample (page cache warm),
// beside one large read of the same bytes and a sum over them; heap use after
// opening files of different sizes; bytes read when opening a 1.5 GB file.
// Files live in /tmp (or KIV_BENCH_DIR) and are deleted at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "source/platform_file.h"
#include "source/source_file.h"
#include "tests/support/counting_file_ops.h"
#include "tests/support/wav_builder.h"

namespace {

constexpr uint32_t kBigDataBytes = 512u << 20;  // 512 MiB: 128M samples

std::string bench_dir() {
  const char* d = std::getenv("KIV_BENCH_DIR");
  return d ? d : "/tmp";
}

std::string g_big, g_small, g_huge;

// A canonical header for data_bytes of 16-bit stereo at 44100 Hz.
std::vector<uint8_t> header(uint32_t data_bytes) {
  WavFormat f;
  f.channels = 2;
  std::vector<uint8_t> h = wav_file({wav_chunk("fmt ", wav_fmt_bytes(f)), wav_chunk("data", {}, true, data_bytes)});
  return h;
}

bool write_file(const std::string& path, uint32_t data_bytes, bool sparse) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> h = header(data_bytes);
  std::fwrite(h.data(), 1, h.size(), f);
  if (sparse) {
    // Only the header is real; the rest is a hole of the right length.
    std::fseek(f, static_cast<long>(data_bytes) - 1, SEEK_CUR);
    std::fputc(0, f);
  } else {
    std::vector<int16_t> block(1 << 20);
    uint32_t x = 1;
    for (uint32_t done = 0; done < data_bytes; done += block.size() * 2) {
      for (auto& s : block) s = static_cast<int16_t>((x = x * 1664525u + 1013904223u) >> 16);
      std::fwrite(block.data(), 2, block.size(), f);
    }
  }
  return std::fclose(f) == 0;
}

void warm(const std::string& path, int passes) {
  std::vector<char> buffer(1 << 20);
  for (int p = 0; p < passes; ++p) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
    }
    std::fclose(f);
  }
}

SourceFile make_slot() {
  SourceFile s;
  source_init_slot(&s);
  return s;
}

void BM_SourceSampleEverySample(benchmark::State& state) {
  SourceFile slot = make_slot();
  if (!source_open(&slot, g_big.c_str())) {
    state.SkipWithError("open failed");
    return;
  }
  int64_t sum = 0;
  for (auto _ : state) {
    const int32_t n = slot.sample_count;
    for (int32_t i = 0; i < n; ++i) sum += source_sample(&slot, i);
    benchmark::DoNotOptimize(sum);
  }
  if (slot.failed) state.SkipWithError("read failed");
  state.SetBytesProcessed(state.iterations() * int64_t(slot.sample_count) * 2);
  state.counters["ns_per_sample"] = benchmark::Counter(double(slot.sample_count) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  source_release(&slot);
}

// The page fills alone: every page read through source_read_frames, no samples.
void BM_PageFillsOnly(benchmark::State& state) {
  SourceFile slot = make_slot();
  if (!source_open(&slot, g_big.c_str())) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<int16_t> page(kCachePageSamples);
  const uint32_t frames_per_page = kCachePageSamples / 2;
  for (auto _ : state) {
    for (uint32_t f = 0; f < slot.frame_count; f += frames_per_page) {
      uint32_t n = slot.frame_count - f < frames_per_page ? slot.frame_count - f : frames_per_page;
      if (!source_read_frames(&slot, f, n, page.data())) state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["ns_per_sample"] = benchmark::Counter(double(slot.sample_count) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  source_release(&slot);
}

// The hit path alone: the first page over and over, no fills after the first.
void BM_SourceSampleOnePageHot(benchmark::State& state) {
  SourceFile slot = make_slot();
  if (!source_open(&slot, g_big.c_str())) {
    state.SkipWithError("open failed");
    return;
  }
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kCachePageSamples; ++i) sum += source_sample(&slot, i);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_sample"] = benchmark::Counter(double(kCachePageSamples) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  source_release(&slot);
}

// One read of every data byte into memory, then a sum over the samples.
void BM_BaselineOneReadAndSum(benchmark::State& state) {
  std::vector<int16_t> buffer(kBigDataBytes / 2);
  int64_t sum = 0;
  for (auto _ : state) {
    const PlatformFileOps* ops = platform_file_ops();
    FileHandle h = ops->open_read(g_big.c_str());
    uint32_t got = 0;
    if (!ops->seek(h, 44) || !ops->read(h, buffer.data(), kBigDataBytes, &got) || got != kBigDataBytes) {
      state.SkipWithError("read failed");
      ops->close(h);
      return;
    }
    ops->close(h);
    for (int16_t s : buffer) sum += s;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBigDataBytes));
  state.counters["ns_per_sample"] = benchmark::Counter(double(kBigDataBytes / 2) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Heap growth from opening a source and reading every sample, for two sizes.
void BM_HeapForWholeRead(benchmark::State& state) {
  const std::string& path = state.range(0) ? g_big : g_small;
  for (auto _ : state) {
    size_t before = heap_in_use();
    SourceFile slot = make_slot();
    if (!source_open(&slot, path.c_str())) {
      state.SkipWithError("open failed");
      return;
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < slot.sample_count; ++i) sum += source_sample(&slot, i);
    benchmark::DoNotOptimize(sum);
    size_t during = heap_in_use();
    state.counters["file_MiB"] = double(slot.frame_count) * 4 / (1 << 20);
    state.counters["heap_KiB"] = double(during - before) / 1024;
    source_release(&slot);
  }
}

// Opening a 1.5 GB file (sparse) through a counting wrapper of the file calls.
void BM_OpenHugeFile(benchmark::State& state) {
  counting_file_ops_install(platform_file_ops_native());
  FileOpsCounts counts = {};
  for (auto _ : state) {
    counting_file_ops_reset();
    SourceFile slot = make_slot();
    if (!source_open(&slot, g_huge.c_str())) {
      state.SkipWithError("open failed");
      break;
    }
    counts = counting_file_ops_counts();
    state.counters["frames"] = slot.frame_count;
    source_release(&slot);
  }
  counting_file_ops_uninstall();
  state.counters["bytes_read"] = double(counts.bytes_read);
  state.counters["reads"] = double(counts.reads);
}

BENCHMARK(BM_SourceSampleEverySample)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PageFillsOnly)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SourceSampleOnePageHot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineOneReadAndSum)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_HeapForWholeRead)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHugeFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_big = bench_dir() + "/kiv_source_bench_big.wav";
  g_small = bench_dir() + "/kiv_source_bench_small.wav";
  g_huge = bench_dir() + "/kiv_source_bench_huge.wav";
  bool ok = write_file(g_big, kBigDataBytes, false) && write_file(g_small, 16u << 20, false) &&
            write_file(g_huge, 1500000000u, true);
  // Freshly written pages read slowly for the first passes on this kind of
  // machine; warm the file so both sides see the same page cache.
  if (ok) warm(g_big, 4);
  if (ok) benchmark::RunSpecifiedBenchmarks();
  std::remove(g_big.c_str());
  std::remove(g_small.c_str());
  std::remove(g_huge.c_str());
  benchmark::Shutdown();
  if (!ok) std::fprintf(stderr, "cannot write the benchmark files in %s\n", bench_dir().c_str());
  return ok ? 0 : 1;
}
