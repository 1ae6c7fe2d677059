// Opening a 1 GiB IMA ADPCM file (4 million blocks of 256 bytes), beside what the
// header scan would cost with one seek and read per block and what reading the whole
// file costs; and sequential decoding through source_sample, beside 16-bit PCM.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "source/adpcm_codec.h"
#include "source/buffered_file.h"
#include "source/source_file.h"
#include "tests/bench/source/adpcm/adpcm_bench_files.h"

namespace {

// Together with the header the file stays well below 2^32 bytes, which the 32-bit offsets in the
// baselines below rely on.
constexpr uint32_t kLargeBlockAlign = 256;
constexpr uint32_t kLargeBlocks = 4194304;    // 1 GiB of data
constexpr uint32_t kDecodeBytes = 32u << 20;  // 32 MiB of data in each decoding file

const std::string kLargePath = "/tmp/kiv_adpcm_bench_1gib.wav";

std::string pcm_path() { return "/tmp/kiv_adpcm_bench_pcm.wav"; }

// Zeroing alone is not enough: the page starts get -1, which cannot be taken for a page at offset
// 0, and the decoded block gets kNoBlock. A slot needs this before its first source_open.
SourceFile empty_slot() {
  SourceFile s{};
  s.decoded_block = kNoBlock;
  s.page_start[0] = s.page_start[1] = -1;
  return s;
}

// One slot serves all iterations. The close is inside the loop and so is timed with the open; the
// release comes after it.
void BM_OpenIma1GiB(benchmark::State& state) {
  SourceFile slot = empty_slot();
  for (auto _ : state) {
    if (!source_open(&slot, kLargePath.c_str())) {
      // SkipWithError only marks the run as failed, so the break is needed to leave the loop.
      state.SkipWithError(slot.message);
      break;
    }
    benchmark::DoNotOptimize(slot.frame_count);
    source_close(&slot);
  }
  state.counters["blocks"] = kLargeBlocks;
  source_release(&slot);
}

// What the header scan costs with one seek and one read of 4 bytes per block.
void BM_BaselineSeekAndReadEachHeader(benchmark::State& state) {
  // Built only for its length, which does not depend on the data size given: 48 bytes for this
  // layout, the offset of the first block.
  std::vector<uint8_t> head = bench_adpcm_header(17, 1, kLargeBlockAlign, 0);
  for (auto _ : state) {
    BufferedFile file;
    if (!file_open_read(&file, kLargePath.c_str())) {
      state.SkipWithError("cannot open");
      break;
    }
    uint8_t h[4];
    uint32_t bad = 0;
    for (uint32_t b = 0; b < kLargeBlocks; ++b) {
      // Block 2, for example, starts at 48 + 2 * 256 = 560.
      if (!file_seek(&file, static_cast<uint32_t>(head.size()) + b * kLargeBlockAlign) || !file_read_exact(&file, h, 4))
        break;
      // Byte 2 of a mono IMA block header is the step index, valid from 0 to 88. Counting the bad
      // ones gives the bytes read a use, so the comparison is not optimised away.
      bad += h[2] > 88;
    }
    benchmark::DoNotOptimize(bad);
    file_close(&file);
  }
}

// Reading every byte of the file in 64 KiB pieces.
void BM_BaselineReadWholeFile(benchmark::State& state) {
  std::vector<uint8_t> buffer(65536);
  for (auto _ : state) {
    BufferedFile file;
    if (!file_open_read(&file, kLargePath.c_str())) {
      state.SkipWithError("cannot open");
      break;
    }
    uint32_t size = static_cast<uint32_t>(file_size(&file));
    uint64_t sum = 0;
    for (uint32_t at = 0; at < size; at += 65536) {
      // The last piece may be short: 2^30 + 48 bytes make 16384 full pieces and one of 48.
      uint32_t n = size - at < 65536 ? size - at : 65536;
      if (!file_read_exact(&file, buffer.data(), n)) break;
      sum += buffer[0];
    }
    benchmark::DoNotOptimize(sum);
    file_close(&file);
  }
}

// Opens the file once, outside the timed loop, so that only decoding is measured; each iteration
// starts again from sample 0.
void read_sequentially(benchmark::State& state, const std::string& path) {
  SourceFile slot = empty_slot();
  if (!source_open(&slot, path.c_str())) {
    state.SkipWithError(slot.message);
    return;
  }
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t i = 0; i < slot.sample_count; ++i) sum += source_sample(&slot, i);
    benchmark::DoNotOptimize(sum);
  }
  // Looked at once, after the loop, because a sample's value does not tell whether its read
  // failed.
  if (slot.failed) state.SkipWithError("read failed");
  // Counts frames, not samples, so mono and stereo rates are both in frames per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * slot.frame_count);
  state.counters["frames"] = slot.frame_count;
  source_release(&slot);
}

// Tag 17 is IMA ADPCM and tag 2 is Microsoft ADPCM, as in the WAV format field.
struct DecodeFile {
  uint16_t tag, channels, block_align;
};
// The layouts sox writes at 8 kHz (256) and 44.1 kHz (1024 mono, 2048 stereo).
const DecodeFile kDecodeFiles[] = {{17, 1, 256},  {17, 2, 256},  {2, 1, 256},  {2, 2, 256},
                                   {17, 1, 1024}, {17, 2, 2048}, {2, 1, 1024}, {2, 2, 2048}};

// All three fields go into the name, so that no two layouts share a file: {17, 1, 256} gives
// /tmp/kiv_adpcm_bench_17_1ch_256.wav.
std::string decode_path(const DecodeFile& d) {
  return "/tmp/kiv_adpcm_bench_" + std::to_string(d.tag) + "_" + std::to_string(d.channels) + "ch_" +
         std::to_string(d.block_align) + ".wav";
}

// The benchmark argument is an index into kDecodeFiles.
void BM_SequentialSourceSample(benchmark::State& state) {
  const DecodeFile& d = kDecodeFiles[state.range(0)];
  state.SetLabel(std::string(d.tag == 17 ? "ima " : "ms ") + (d.channels == 1 ? "mono " : "stereo ") +
                 std::to_string(d.block_align));
  read_sequentially(state, decode_path(d));
}

void BM_BaselineSequentialPcm16(benchmark::State& state) { read_sequentially(state, pcm_path()); }

BENCHMARK(BM_OpenIma1GiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BaselineSeekAndReadEachHeader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BaselineReadWholeFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The range must match the eight entries of kDecodeFiles; a larger argument would index past the
// end.
BENCHMARK(BM_SequentialSourceSample)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSequentialPcm16)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of using BENCHMARK_MAIN, because the files must exist before the benchmarks
// run and be removed afterwards.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool ok = bench_write_adpcm(kLargePath, 17, 1, kLargeBlockAlign, kLargeBlocks);
  for (const DecodeFile& d : kDecodeFiles)
    ok = ok && bench_write_adpcm(decode_path(d), d.tag, d.channels, d.block_align, kDecodeBytes / d.block_align);
  // As many frames as the mono IMA file with 256-byte blocks: 131072 blocks of 505 frames,
  // 66191360 in all.
  ok = ok && bench_write_pcm16(pcm_path(), kDecodeBytes / 256 * bench_frames_per_block(17, 1, 256));
  if (ok) benchmark::RunSpecifiedBenchmarks();
  // Removal also runs after a failed write, so that partial files do not stay behind; removing a
  // file that was never created does no harm.
  std::remove(kLargePath.c_str());
  for (const DecodeFile& d : kDecodeFiles) std::remove(decode_path(d).c_str());
  std::remove(pcm_path().c_str());
  benchmark::Shutdown();
  if (!ok) std::fprintf(stderr, "cannot write the benchmark files in /tmp\n");
  return ok ? 0 : 1;
}
