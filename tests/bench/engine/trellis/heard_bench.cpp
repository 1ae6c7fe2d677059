// trellis_heard_bench [--rates=A,B,...] [--bound[=SCALE]] FILE.wav...
// What is heard, greedy against trellis: for each 44100 Hz WAV file and rate
// (encode = decode, default 15 and 8), the model's rendering of each encoder's
// bytes (DAC curve and filters, as the preview and the .wav) against the source
// after the same 21.2 Hz DC high-pass, with the best gain and a fractional lag
// fitted: 10 log10(sum ref^2 / sum (ref - gain out)^2). A table per clip and
// rate, then the mean gain per rate. --bound adds the ceiling of heard_bound.h,
// its targets scaled by SCALE (default 1).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/render_setup.h"
#include "engine/trellis_encoder.h"
#include "tests/bench/engine/trellis/heard_bound.h"
#include "source/source_file.h"
#include "tests/bench/bench_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kTaps = 24;  // each side of the fractional-delay filter

bool open_source(const char* path) {
  SourceFile* source = current_source();
  source_close(source);
  if (!source_open(source, path)) {
    fprintf(stderr, "%s: %s\n", path, source->message);
    return false;
  }
  if (source->sample_rate != 44100) {
    fprintf(stderr, "%s: not 44100 Hz\n", path);
    return false;
  }
  return true;
}

RenderParams params_at(int32_t rate) {
  RenderParams p = kRenderParamsDefaults;
  p.encode = rate;
  p.decode = rate;
  return p;
}

std::vector<uint8_t> encode(const RenderParams& params, bool trellis) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, true);
  std::vector<uint8_t> bytes(static_cast<size_t>((int64_t{state.total_bits} + 7) / 8));
  if (trellis) {
    auto encoder = std::make_unique<TrellisEncoder>();
    trellis_encoder_start(encoder.get(), &state);
    trellis_encode_bytes(encoder.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
  } else {
    encode_bytes(&state, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  return bytes;
}

struct ByteList {
  const std::vector<uint8_t>* bytes;
  size_t next;
};

uint8_t next_listed(void* context) {
  ByteList* list = static_cast<ByteList*>(context);
  return list->next < list->bytes->size() ? (*list->bytes)[list->next++] : 0x55;
}

// The model's rendering of the bytes, as the preview plays them.
std::vector<double> render(const RenderParams& params, const std::vector<uint8_t>& bytes) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, true);
  ByteList list{&bytes, 0};
  state.next_byte = next_listed;
  state.next_byte_context = &list;
  std::vector<double> out;
  std::vector<int16_t> chunk(4096);
  int32_t got;
  while ((got = render_samples(&state, chunk.data(), 4096)) > 0)
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  return out;
}

// The source mixed to mono, through a 21.2 Hz one-pole DC high-pass.
std::vector<double> reference() {
  SourceFile* source = current_source();
  const int32_t channels = source->channels;
  const int32_t frames = source->sample_count / channels;
  const double a = 1 - std::exp(-2 * kPi * 21.2 / 44100);
  double dc = 0;
  std::vector<double> out(static_cast<size_t>(frames));
  for (int32_t n = 0; n < frames; ++n) {
    double x = 0;
    for (int32_t c = 0; c < channels; ++c) x += source_sample(source, n * channels + c);
    x /= channels;
    dc += (x - dc) * a;
    out[static_cast<size_t>(n)] = x - dc;
  }
  return out;
}

// out delayed by lag samples (a fraction allowed), by a Hann-windowed sinc.
std::vector<double> shifted(const std::vector<double>& out, double lag, size_t length) {
  const long whole = static_cast<long>(std::floor(lag));
  const double fraction = lag - static_cast<double>(whole);
  double h[2 * kTaps];
  for (int32_t k = 0; k < 2 * kTaps; ++k) {
    const double t = static_cast<double>(k - kTaps + 1) - fraction;
    const double sinc = std::fabs(t) < 1e-12 ? 1 : std::sin(kPi * t) / (kPi * t);
    const double window = 0.5 + 0.5 * std::cos(kPi * t / kTaps);
    h[k] = sinc * window;
  }
  std::vector<double> y(length, 0.0);
  for (size_t n = 0; n < length; ++n) {
    double sum = 0;
    for (int32_t k = 0; k < 2 * kTaps; ++k) {
      const long at = static_cast<long>(n) + whole + k - kTaps + 1;
      if (at >= 0 && at < static_cast<long>(out.size())) sum += h[k] * out[static_cast<size_t>(at)];
    }
    y[n] = sum;
  }
  return y;
}

// Heard SNR with the best gain for out delayed by lag.
double snr_at(const std::vector<double>& ref, const std::vector<double>& out, double lag) {
  const std::vector<double> y = shifted(out, lag, ref.size());
  double ry = 0, yy = 0, rr = 0;
  for (size_t n = 0; n < ref.size(); ++n) ry += ref[n] * y[n], yy += y[n] * y[n], rr += ref[n] * ref[n];
  if (yy <= 0 || rr <= 0) return -100;
  const double g = ry / yy;
  double noise = 0;
  for (size_t n = 0; n < ref.size(); ++n) noise += (ref[n] - g * y[n]) * (ref[n] - g * y[n]);
  return 10 * std::log10(rr / noise);
}

// The best whole lag in 0..32 by correlation, then golden-section search for the
// fraction within a sample either side.
double heard_snr(const std::vector<double>& ref, const std::vector<double>& out, double* lag_out) {
  int32_t best_lag = 0;
  double best = -1e300;
  for (int32_t lag = 0; lag <= 32; ++lag) {
    double c = 0;
    for (size_t n = 0; n + static_cast<size_t>(lag) < out.size() && n < ref.size(); ++n) c += ref[n] * out[n + lag];
    if (c > best) best = c, best_lag = lag;
  }
  double a = best_lag - 1.0, b = best_lag + 1.0;
  const double r = (std::sqrt(5.0) - 1) / 2;
  double c = b - r * (b - a), d = a + r * (b - a);
  double sc = snr_at(ref, out, c), sd = snr_at(ref, out, d);
  for (int32_t i = 0; i < 18; ++i) {
    if (sc > sd) {
      b = d, d = c, sd = sc;
      c = b - r * (b - a), sc = snr_at(ref, out, c);
    } else {
      a = c, c = d, sc = sd;
      d = a + r * (b - a), sd = snr_at(ref, out, d);
    }
  }
  *lag_out = (a + b) / 2;
  return snr_at(ref, out, *lag_out);
}

}  // namespace

int main(int argc, char** argv) {
  source_slots_init();
  std::vector<int32_t> rates = {15, 8};
  bool bound = false;
  double bound_scale = 1;
  int first = 1;
  for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
    const char* arg = argv[first];
    if (strncmp(arg, "--rates=", 8) == 0) {
      rates.clear();
      for (const char* c = arg + 8; *c;) {
        rates.push_back(static_cast<int32_t>(strtol(c, const_cast<char**>(&c), 10)));
        if (*c == ',') ++c;
      }
    } else if (strcmp(arg, "--bound") == 0 || strncmp(arg, "--bound=", 8) == 0) {
      bound = true;
      if (arg[7] == '=') bound_scale = strtod(arg + 8, nullptr);
    } else {
      fprintf(stderr, "unknown option %s\n", arg);
      return 2;
    }
  }
  printf("%-26s %4s %9s %9s %7s %6s", "clip", "rate", "greedy", "trellis", "gain", "lag");
  printf(bound ? " %9s %7s\n" : "\n", "bound", "gain");
  std::vector<double> sums(rates.size(), 0), bound_sums(rates.size(), 0);
  int32_t clips = 0;
  for (int i = first; i < argc; ++i) {
    if (!open_source(argv[i])) return 1;
    const std::vector<double> ref = reference();
    for (size_t r = 0; r < rates.size(); ++r) {
      const RenderParams params = params_at(rates[r]);
      double lag_greedy, lag_trellis, lag_bound;
      const double greedy = heard_snr(ref, render(params, encode(params, false)), &lag_greedy);
      const double trellis = heard_snr(ref, render(params, encode(params, true)), &lag_trellis);
      printf("%-26s %4d %9.2f %9.2f %+7.2f %6.2f", base_name(argv[i]), rates[r], greedy, trellis, trellis - greedy,
             lag_trellis);
      if (bound) {
        const double ceiling = heard_snr(ref, render(params, encode_heard_bound(params, bound_scale)), &lag_bound);
        printf(" %9.2f %+7.2f", ceiling, ceiling - greedy);
        bound_sums[r] += ceiling - greedy;
      }
      printf("\n");
      fflush(stdout);
      sums[r] += trellis - greedy;
    }
    ++clips;
  }
  for (size_t r = 0; r < rates.size(); ++r) {
    if (clips == 0) continue;
    printf("rate %d: mean heard gain %+.2f dB over %d clips", rates[r], sums[r] / clips, clips);
    if (bound) printf("; bound at scale %g: %+.2f dB", bound_scale, bound_sums[r] / clips);
    printf("\n");
  }
  return 0;
}
