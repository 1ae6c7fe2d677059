// trellis_bench [--delays] FILE.wav...
// For each WAV file at the default settings: the SNR of the decoded counter
// levels against the encoder's targets for the greedy and the trellis encoder,
// and how many bits per second each encodes (whole passes from the file, the
// median of several), the heard encoder's too, with both kernels of each. --delays also shows what the decision delay
// changes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/conditioning.h"
#include "engine/encoder.h"
#include "engine/render_setup.h"
#include "engine/trellis_encoder.h"
#include "source/source_file.h"
#include "tests/bench/bench_support.h"

namespace {

// Odd, so that the sorted rates have a true middle one: index 5 / 2 = 2.
constexpr int32_t kRuns = 5;

// Closes and reopens the shared current source, then sets up a fresh state at the default
// parameters, so each pass begins at the start of the file whatever the previous pass left behind.
// False means the file did not open, which is reported, or that it gives no bits to encode, which
// is not.
bool set_up(const char* path, RenderState* state) {
  SourceFile* source = current_source();
  source_close(source);
  if (!source_open(source, path)) {
    fprintf(stderr, "%s: %s\n", path, source->message);
    return false;
  }
  render_state_init(state);
  render_setup(state, source, &kRenderParamsDefaults, true);
  return state->total_bits > 0;
}

// One conditioned value per bit, taken at position step * i. Empty if set_up fails, which main
// takes as the sign to stop.
std::vector<int32_t> read_targets(const char* path) {
  RenderState state;
  std::vector<int32_t> targets;
  if (!set_up(path, &state)) return targets;
  // The multiplication is done in 64 bits, because step times a late bit's index can exceed 32
  // bits.
  for (int32_t i = 0; i < state.total_bits; ++i)
    targets.push_back(conditioned_at(&state, state.step * static_cast<uint64_t>(i)));
  return targets;
}

// Includes opening the file and setting up, so timing this function measures a whole pass.
std::vector<uint8_t> greedy_stream(const char* path) {
  RenderState state;
  if (!set_up(path, &state)) return {};
  // Rounded up to whole bytes, so 9 bits take 2. Widening to 64 bits first keeps the + 7 from
  // overflowing.
  std::vector<uint8_t> bytes(static_cast<size_t>((int64_t{state.total_bits} + 7) / 8));
  encode_bytes(&state, bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// The heard flag only picks the start function; both kinds then run through the same
// trellis_encode_bytes. The encoder is allocated anew on each call, so no survivors carry over
// between passes, and the allocation is part of the measured time.
std::vector<uint8_t> trellis_stream(const char* path, int32_t delay, TrellisKernel kernel, bool heard = false) {
  RenderState state;
  if (!set_up(path, &state)) return {};
  auto encoder = std::make_unique<TrellisEncoder>();
  if (heard) {
    heard_encoder_start(encoder.get(), &state, delay, kernel);
  } else {
    trellis_encoder_start(encoder.get(), &state, delay, kernel);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>((int64_t{state.total_bits} + 7) / 8));
  trellis_encode_bytes(encoder.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// 10 log10(sum v^2 / sum (v - level value)^2) over the source's bits.
double snr_db(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bytes) {
  double signal = 0;
  double noise = 0;
  // Replays the counter from the centre level, whose value is 0. One level is 2^17 = 131072, so a
  // target of 100000 met at level 65 gives d = -31072. The bytes must hold a bit for each target.
  int32_t level = 64;
  for (size_t i = 0; i < targets.size(); ++i) {
    // Bits are packed lowest first: bit 10 is bit 2 of byte 1.
    level = dac_step(level, (bytes[i / 8] >> (i % 8)) & 1);
    const double v = targets[i];
    const double d = v - static_cast<double>(level - 64) * (1 << 17);
    signal += v * v;
    noise += d * d;
  }
  return 10 * std::log10(signal / noise);
}

// Whatever encode returns is dropped; only its time counts. Sorting and taking the middle rate
// keeps one slow pass, such as the first with a cold file cache, from moving the result.
template <typename Encode>
double median_bits_per_second(int64_t bits, Encode encode) {
  std::vector<double> rates;
  for (int32_t run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    encode();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rates.push_back(static_cast<double>(bits) / seconds);
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the first current_source call, which set_up makes.
  source_slots_init();
  bool delays = false;
  int first = 1;
  if (argc > 1 && strcmp(argv[1], "--delays") == 0) {
    delays = true;
    first = 2;
  }
  printf("%-18s %9s %9s %7s %10s %10s %10s %8s %10s %10s\n", "signal", "greedy", "trellis", "gain", "greedy", "trellis",
         "portable", "ratio", "heard", "portable");
  printf("%-18s %9s %9s %7s %10s %10s %10s %8s %10s %10s\n", "", "SNR dB", "SNR dB", "dB", "Mbit/s", "Mbit/s", "Mbit/s",
         "gr/tr", "Mbit/s", "Mbit/s");
  double gain_sum = 0;
  int32_t count = 0;
  for (int i = first; i < argc; ++i) {
    const char* path = argv[i];
    const std::vector<int32_t> targets = read_targets(path);
    // One unusable file ends the whole run, without the mean line. Going on would also give snr_db
    // nothing to divide.
    if (targets.empty()) return 1;
    const int64_t bits = static_cast<int64_t>(targets.size());
    // Both encoders are scored against the same targets, so the difference of the two figures is
    // the gain.
    const double greedy_snr = snr_db(targets, greedy_stream(path));
    const double trellis_snr = snr_db(targets, trellis_stream(path, kTrellisDefaultDelay, TrellisKernel::Best));
    const double greedy_rate = median_bits_per_second(bits, [&] { greedy_stream(path); });
    const double trellis_rate =
        median_bits_per_second(bits, [&] { trellis_stream(path, kTrellisDefaultDelay, TrellisKernel::Best); });
    const double portable_rate =
        median_bits_per_second(bits, [&] { trellis_stream(path, kTrellisDefaultDelay, TrellisKernel::Portable); });
    // The heard encoder is timed only; no SNR is shown for it.
    const double heard_rate =
        median_bits_per_second(bits, [&] { trellis_stream(path, kTrellisDefaultDelay, TrellisKernel::Best, true); });
    const double heard_portable_rate = median_bits_per_second(
        bits, [&] { trellis_stream(path, kTrellisDefaultDelay, TrellisKernel::Portable, true); });
    // The ratio is greedy speed over trellis speed: 8.0 means that greedy encodes eight times as
    // many bits per second.
    printf("%-18s %9.2f %9.2f %+7.2f %10.1f %10.1f %10.1f %8.1f %10.1f %10.1f\n", base_name(path), greedy_snr,
           trellis_snr, trellis_snr - greedy_snr, greedy_rate / 1e6, trellis_rate / 1e6, portable_rate / 1e6,
           greedy_rate / trellis_rate, heard_rate / 1e6, heard_portable_rate / 1e6);
    // Averages the decibel figures themselves, so a short file weighs as much as a long one.
    gain_sum += trellis_snr - greedy_snr;
    ++count;
    if (delays) {
      // The stream at the largest delay is the reference for the rows below, and the last row
      // repeats that delay.
      const std::vector<uint8_t> longest = trellis_stream(path, kTrellisMaxDelay, TrellisKernel::Best);
      for (int32_t delay : {16, 32, 64, 128, 256, 512, 1024, 2048, kTrellisMaxDelay}) {
        const std::vector<uint8_t> bytes = trellis_stream(path, delay, TrellisKernel::Best);
        int64_t differing = 0;
        // XOR leaves a 1 where the streams disagree: 1010 against 0110 gives 1100, two bits.
        // Padding bits in the last byte are counted too.
        for (size_t b = 0; b < bytes.size(); ++b) differing += __builtin_popcount(bytes[b] ^ longest[b]);
        printf("    delay %4d: SNR %7.3f dB, %lld bits differ from delay %d\n", delay, snr_db(targets, bytes),
               static_cast<long long>(differing), kTrellisMaxDelay);
      }
    }
  }
  if (count > 0) printf("mean gain %+.2f dB over %d signals\n", gain_sum / count, count);
  return 0;
}
