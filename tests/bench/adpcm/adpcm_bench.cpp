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

namespace {

constexpr uint32_t kLargeBlockAlign = 256;
// 4194304 blocks of 256 bytes are exactly 2^30 bytes, so the data size and every offset in this
// file still fit the 32-bit arithmetic used below.
constexpr uint32_t kLargeBlocks = 4194304;      // 1 GiB of data
constexpr uint32_t kDecodeBytes = 32u << 20;    // 32 MiB of data in each decoding file

const std::string kLargePath = "/tmp/kiv_adpcm_bench_1gib.wav";

// Writes the low 16 bits of v, low byte first, and drops the rest. write_pcm relies on that when
// it passes 24-bit random values.
void put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One generator feeds every file and always starts from 1, so a run writes the same bytes each
// time as long as the files are written in the same order.
uint32_t g_seed = 1;
uint32_t next_random() {
  g_seed = g_seed * 1664525u + 1013904223u;
  // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight are
  // dropped; results lie in 0..2^24-1.
  return g_seed >> 8;
}

// Each data byte holds two 4-bit codes, and the block header itself carries one frame for tag 17
// and two otherwise. Mono blocks of 256 bytes give (256 - 4) * 2 + 1 = 505 frames, or (256 - 7) *
// 2 + 2 = 500.
uint32_t frames_per_block(uint16_t tag, uint32_t channels, uint32_t block_align) {
  return tag == 17 ? (block_align - 4 * channels) * 2 / channels + 1
                   : (block_align - 7 * channels) * 2 / channels + 2;
}

std::vector<uint8_t> header(uint16_t tag, uint16_t channels, uint32_t block_align,
                            uint32_t data_bytes) {
  const uint32_t frames = frames_per_block(tag, channels, block_align);
  std::vector<uint8_t> fmt;
  put16(&fmt, tag);
  put16(&fmt, channels);
  put32(&fmt, 44100);
  // The average byte rate, rounded down: 44100 * 256 / 505 gives 22355. Multiplying first keeps
  // the precision, and even 2048-byte blocks stay well inside 32 bits.
  put32(&fmt, 44100 * block_align / frames);
  put16(&fmt, static_cast<uint16_t>(block_align));
  put16(&fmt, 4);
  if (tag == 17) {
    put16(&fmt, 2);
    put16(&fmt, frames);
  } else {
    static const int16_t kCoef[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                        {240, 0}, {460, -208}, {392, -232}};
    // The extension size must match what follows: 2 bytes of frames per block, 2 of coefficient
    // count and 7 pairs of 4 bytes make 32.
    put16(&fmt, 32);
    put16(&fmt, frames);
    put16(&fmt, 7);
    for (const auto& c : kCoef) {
      put16(&fmt, static_cast<uint16_t>(c[0]));
      put16(&fmt, static_cast<uint16_t>(c[1]));
    }
  }
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 8 for each of the two chunk
  // headers, then the format and the data. With tag 17 the format is 20 bytes, so the whole header
  // is 48.
  put32(&out, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data_bytes));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(&out, static_cast<uint32_t>(fmt.size()));
  out.insert(out.end(), fmt.begin(), fmt.end());
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(&out, data_bytes);
  return out;
}

// Random codes under valid headers; MS deltas are kept moderate by the header.
std::vector<uint8_t> block_pool(uint16_t tag, uint32_t channels, uint32_t block_align,
                                uint32_t blocks) {
  std::vector<uint8_t> pool(static_cast<size_t>(blocks) * block_align);
  for (auto& b : pool) b = static_cast<uint8_t>(next_random());
  for (uint32_t i = 0; i < blocks; ++i) {
    uint8_t* block = pool.data() + static_cast<size_t>(i) * block_align;
    for (uint32_t k = 0; k < channels; ++k) {
      if (tag == 17) {
        // The third byte of each channel's 4-byte header is the step index, which must stay in
        // 0..88. The predictor before it may be any 16-bit value, so its random bytes are kept.
        block[4 * k + 2] = static_cast<uint8_t>(next_random() % 89);
      } else {
        // This layout groups fields by kind, not by channel: first one predictor byte per channel,
        // which must index the 7 coefficient pairs, then a 16-bit delta per channel. With a zero
        // high byte the delta lies in 16..215.
        block[k] = static_cast<uint8_t>(next_random() % 7);
        block[channels + 2 * k] = static_cast<uint8_t>(16 + next_random() % 200);
        block[channels + 2 * k + 1] = 0;
      }
    }
  }
  return pool;
}

bool write_file(const std::string& path, uint16_t tag, uint16_t channels, uint32_t block_align,
                uint32_t blocks) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> head = header(tag, channels, block_align, blocks * block_align);
  // Only 512 blocks are generated and then repeated, so the 1 GiB file needs a 128 KiB pool and
  // 8192 writes. Every block is self-contained, so the repeats stay valid.
  std::vector<uint8_t> pool = block_pool(tag, channels, block_align, 512);
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  for (uint32_t written = 0; ok && written < blocks; written += 512) {
    uint32_t n = blocks - written < 512 ? blocks - written : 512;
    ok = std::fwrite(pool.data(), block_align, n, f) == n;
  }
  // fclose comes first so that the file is closed even after a failed write; it also reports
  // errors that show up only when the last buffered bytes are flushed.
  return std::fclose(f) == 0 && ok;
}

std::string pcm_path() { return "/tmp/kiv_adpcm_bench_pcm.wav"; }

bool write_pcm(const std::string& path, uint32_t frames) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  put32(&out, 36 + frames * 2);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(&out, 16);
  put16(&out, 1);
  put16(&out, 1);
  put32(&out, 44100);
  put32(&out, 88200);
  put16(&out, 2);
  put16(&out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(&out, frames * 2);
  for (uint32_t i = 0; i < frames; ++i) put16(&out, next_random());
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

SourceFile empty_slot() {
  SourceFile s{};
  // Zero would pass for a real block number or file offset, so the cached block and both page
  // starts get values that stand for none.
  s.decoded_block = kNoBlock;
  s.page_start[0] = s.page_start[1] = -1;
  return s;
}

void BM_OpenIma1GiB(benchmark::State& state) {
  SourceFile slot = empty_slot();
  for (auto _ : state) {
    if (!source_open(&slot, kLargePath.c_str())) {
      state.SkipWithError(slot.message);
      // SkipWithError does not leave a range-based loop by itself, so the break is needed.
      break;
    }
    benchmark::DoNotOptimize(slot.frame_count);
    // Closing within the loop makes each iteration a full open and is timed with it; the slot is
    // released once, after the last.
    source_close(&slot);
  }
  state.counters["blocks"] = kLargeBlocks;
  source_release(&slot);
}

// What the header scan costs with one seek and one read of 4 bytes per block.
void BM_BaselineSeekAndReadEachHeader(benchmark::State& state) {
  // Only the length of this header is used, to find the first block; the data size passed as 0
  // does not change it.
  std::vector<uint8_t> head = header(17, 1, kLargeBlockAlign, 0);
  for (auto _ : state) {
    BufferedFile file;
    if (!file_open_read(&file, kLargePath.c_str())) {
      state.SkipWithError("cannot open");
      break;
    }
    uint8_t h[4];
    uint32_t bad = 0;
    for (uint32_t b = 0; b < kLargeBlocks; ++b) {
      if (!file_seek(&file, static_cast<uint32_t>(head.size()) + b * kLargeBlockAlign) ||
          !file_read_exact(&file, h, 4))
        break;
      // write_file keeps every index at 88 or below, so this counts nothing; it makes the loop use
      // the bytes it read.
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
    // With its 48-byte header the file takes 16384 full pieces and a last one of 48 bytes.
    for (uint32_t at = 0; at < size; at += 65536) {
      uint32_t n = size - at < 65536 ? size - at : 65536;
      if (!file_read_exact(&file, buffer.data(), n)) break;
      sum += buffer[0];
    }
    benchmark::DoNotOptimize(sum);
    file_close(&file);
  }
}

// The file is opened once, outside the timing, so each iteration is one pass over all samples in
// order. From the second pass on, the first sample is a jump back to the start.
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
  if (slot.failed) state.SkipWithError("read failed");
  // Items are frames, not samples, so mono and stereo rows compare by length of audio.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * slot.frame_count);
  state.counters["frames"] = slot.frame_count;
  source_release(&slot);
}

struct DecodeFile {
  uint16_t tag, channels, block_align;
};
// The layouts sox writes at 8 kHz (256) and 44.1 kHz (1024 mono, 2048 stereo).
const DecodeFile kDecodeFiles[] = {{17, 1, 256}, {17, 2, 256}, {2, 1, 256},    {2, 2, 256},
                                   {17, 1, 1024}, {17, 2, 2048}, {2, 1, 1024}, {2, 2, 2048}};

// Both main and the benchmark build the name here, so they agree on it. Tag, channels and block
// size together keep the eight names distinct.
std::string decode_path(const DecodeFile& d) {
  return "/tmp/kiv_adpcm_bench_" + std::to_string(d.tag) + "_" + std::to_string(d.channels) +
         "ch_" + std::to_string(d.block_align) + ".wav";
}

void BM_SequentialSourceSample(benchmark::State& state) {
  const DecodeFile& d = kDecodeFiles[state.range(0)];
  state.SetLabel(std::string(d.tag == 17 ? "ima " : "ms ") + (d.channels == 1 ? "mono " : "stereo ") +
                 std::to_string(d.block_align));
  read_sequentially(state, decode_path(d));
}

void BM_BaselineSequentialPcm16(benchmark::State& state) {
  read_sequentially(state, pcm_path());
}

BENCHMARK(BM_OpenIma1GiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BaselineSeekAndReadEachHeader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BaselineReadWholeFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The range is the index into kDecodeFiles and must follow its length: eight entries, 0 to 7.
BENCHMARK(BM_SequentialSourceSample)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSequentialPcm16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool ok = write_file(kLargePath, 17, 1, kLargeBlockAlign, kLargeBlocks);
  // After a first failure the && skips the remaining files, and no benchmark runs.
  for (const DecodeFile& d : kDecodeFiles)
    ok = ok && write_file(decode_path(d), d.tag, d.channels, d.block_align, kDecodeBytes / d.block_align);
  // The PCM file gets as many frames as the mono IMA file with 256-byte blocks: 131072 blocks *
  // 505 = 66191360, so the two rows cover the same length.
  ok = ok && write_pcm(pcm_path(), kDecodeBytes / 256 * frames_per_block(17, 1, 256));
  if (ok) benchmark::RunSpecifiedBenchmarks();
  // Files are removed whether or not writing succeeded, so a partly written set is not left
  // behind; removing one that was never created merely fails.
  std::remove(kLargePath.c_str());
  for (const DecodeFile& d : kDecodeFiles) std::remove(decode_path(d).c_str());
  std::remove(pcm_path().c_str());
  benchmark::Shutdown();
  if (!ok) std::fprintf(stderr, "cannot write the benchmark files in /tmp\n");
  return ok ? 0 : 1;
}
