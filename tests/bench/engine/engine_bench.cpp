// Engine throughput over minutes of 44.1 kHz audio in a temporary WAV file, beside
// a baseline that only reads the same samples through source_sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/render_setup.h"
#include "source/source_file.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 300;
// 13230000 frames; in stereo that is 52920000 bytes of data, well within the 32-bit sizes of the
// header.
constexpr uint32_t kFrames = kRate * kSeconds;

void put_u32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 2; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Music-like content: a few partials and some noise, so the equaliser and the
// encoder see every kind of transition.
std::string write_wav(uint16_t channels) {
  const std::string path = std::string("/tmp/kiv_engine_bench_") + std::to_string(channels) + "ch.wav";
  const uint32_t data_bytes = kFrames * channels * 2;
  std::vector<uint8_t> bytes;
  bytes.reserve(44 + data_bytes);
  bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
  put_u32(&bytes, 36 + data_bytes);
  bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_u32(&bytes, 16);
  put_u16(&bytes, 1);
  put_u16(&bytes, channels);
  put_u32(&bytes, kRate);
  put_u32(&bytes, kRate * channels * 2);
  put_u16(&bytes, channels * 2);
  put_u16(&bytes, 16);
  bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
  put_u32(&bytes, data_bytes);
  uint32_t noise = 1;
  for (uint32_t f = 0; f < kFrames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    for (uint16_t c = 0; c < channels; ++c) {
      // The generator runs on across channels and frames, so the two channels get different noise,
      // while the file comes out the same on every run.
      noise = noise * 1664525u + 1013904223u;
      // The partials and the noise (-2048..2047) add up to at most 20048 in size, so the cast to
      // 16 bits cannot wrap. Only the lowest partial differs by channel: 110 Hz on the first, 165
      // Hz on the second.
      const double v = 9000 * std::sin(2 * M_PI * (110 + 55 * c) * t) + 6000 * std::sin(2 * M_PI * 1375 * t) +
                       3000 * std::sin(2 * M_PI * 6600 * t) + static_cast<int32_t>(noise >> 20) - 2048;
      put_u16(&bytes, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  // Without the complete file there is nothing to measure, so the whole program stops.
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  std::fclose(file);
  return path;
}

// Writes and opens each file on first use and keeps it open, because the library may call a
// benchmark function several times while it settles the iteration count. Mono and stereo take
// different slots, so opening one does not displace the other. The channel count indexes the table
// and must be 1 or 2.
SourceFile* open_source(uint16_t channels) {
  static bool slots_ready = false;
  static SourceFile* opened[3] = {};
  if (!slots_ready) {
    source_slots_init();
    slots_ready = true;
  }
  if (opened[channels] == nullptr) {
    SourceFile* slot = channels == 1 ? current_source() : staging_source();
    const std::string path = write_wav(channels);
    if (!source_open(slot, path.c_str())) std::abort();
    opened[channels] = slot;
  }
  return opened[channels];
}

void bm_read_baseline(benchmark::State& st) {
  SourceFile* source = open_source(static_cast<uint16_t>(st.range(0)));
  // Counts samples over all channels, so a stereo pass makes twice as many calls as a mono one,
  // though both report the same number of frames.
  const int32_t count = source->sample_count;
  for (auto _ : st) {
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += source_sample(source, i);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(kFrames));
  st.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(st.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

// The values travel as plain integers through the benchmark arguments, so rows show them as
// setting 0 to 3.
enum Setting { kDefault, kEqualiser, kPitchUp, kPitchDown };

RenderParams encode_params(int64_t setting) {
  RenderParams params = kRenderParamsDefaults;
  switch (setting) {
    case kEqualiser: params.low = 6, params.mid = -3, params.high = 9; break;
    case kPitchUp: params.pitch = 240; break;
    case kPitchDown: params.pitch = -240; break;
    default: break;
  }
  return params;
}

// The .dmc writer's loop: 4096-byte chunks, by single calls (range 2 = 0) or
// by encode_bytes (range 2 = 1).
void bm_encode(benchmark::State& st) {
  SourceFile* source = open_source(static_cast<uint16_t>(st.range(0)));
  const RenderParams params = encode_params(st.range(1));
  const bool chunked = st.range(2) != 0;
  static RenderState state;
  render_state_init(&state);
  std::vector<uint8_t> chunk(4096);
  int64_t bytes = 0;
  for (auto _ : st) {
    // Encoding uses up the state, so each iteration sets it up again, and that setup is part of
    // the measured time.
    render_setup(&state, source, &params, true);
    // Rounds up to whole bytes: 17 bits take 3.
    const int32_t total = (state.total_bits + 7) / 8;
    for (int32_t done = 0; done < total;) {
      // The last chunk is shorter: 10000 bytes go as 4096, 4096 and 1808.
      const int32_t n = total - done < 4096 ? total - done : 4096;
      if (chunked) {
        encode_bytes(&state, chunk.data(), n);
      } else {
        for (int32_t i = 0; i < n; ++i) chunk[i] = encode_byte(&state);
      }
      benchmark::DoNotOptimize(chunk.data());
      done += n;
    }
    bytes += total;
  }
  if (source->failed) st.SkipWithError("source read failed");
  // Items are source frames, whatever the size of the output, so the rows compare directly with
  // the read baseline. The byte counter below follows the output instead.
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(kFrames));
  st.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(st.iterations()) * kFrames, benchmark::Counter::kIsRate);
  st.counters["dmc_bytes_per_s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}

// Renders the source to the end in chunks of up to 4096 samples, with the second argument passed
// on as the last flag of render_setup.
void bm_model(benchmark::State& st) {
  SourceFile* source = open_source(static_cast<uint16_t>(st.range(0)));
  const RenderParams params = kRenderParamsDefaults;
  static RenderState state;
  render_state_init(&state);
  std::vector<int16_t> chunk(4096);
  int64_t samples = 0;
  for (auto _ : st) {
    render_setup(&state, source, &params, st.range(1) != 0);
    // Declared outside the loop because its last value tells how the stream ended: 0 is the normal
    // end, a negative value a failed read.
    int32_t got;
    while ((got = render_samples(&state, chunk.data(), 4096)) > 0) {
      benchmark::DoNotOptimize(chunk.data());
      samples += got;
    }
    if (got < 0) st.SkipWithError("source read failed");
  }
  // Items here are the samples actually rendered, summed from the returned counts, not source
  // frames as in the other benchmarks.
  st.SetItemsProcessed(samples);
  st.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

BENCHMARK(bm_read_baseline)->ArgName("channels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// Two channel counts, four settings and both call styles make 16 rows.
BENCHMARK(bm_encode)
    ->ArgNames({"channels", "setting", "chunked"})
    ->ArgsProduct({{1, 2}, {kDefault, kEqualiser, kPitchUp, kPitchDown}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_model)->ArgNames({"channels", "model"})->ArgsProduct({{1, 2}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
