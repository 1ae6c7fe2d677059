// trellis_heard_bench [--rates=A,B,...] [--amps=A,B,...] [--bound[=SCALE]] [--tails] FILE.wav...
// What is heard, encoder against encoder: for each 44100 Hz WAV file, rate
// (encode = decode, default 15 and 8) and amp (default 100), the model's
// rendering of each encoder's bytes (DAC curve and filters, as the preview and
// the .wav) against amp/100 x the source after the same 21.2 Hz DC high-pass.
// The main figure is the unit-gain SNR, 10 log10(sum ref^2 / sum (ref - out)^2)
// with only the lag fitted (-16..+96 samples, a fraction allowed): the volume
// the user set is the volume that counts. Side columns: the same with the best
// gain fitted too, and A-weighted (both signals through an A-weighting filter,
// the unit-gain lag). A row per clip, rate, amp and encoder, then per rate, amp
// and encoder the mean and the least gain over greedy. --bound adds the float
// search of heard_bound.h, its targets scaled by SCALE (default 1). --tails
// instead counts, per clip, rate and search, the end levels (of 0..127) whose
// last 64 source bits run to an end of the counter's range and away again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/encoder.h"
#include "engine/rate_math.h"
#include "engine/output_model.h"
#include "engine/render_setup.h"
#include "engine/trellis_encoder.h"
#include "tests/bench/engine/trellis/heard_bound.h"
#include "source/source_file.h"
#include "tests/bench/bench_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kTaps = 24;  // each side of the fractional-delay filter
constexpr int32_t kLagLow = -16, kLagHigh = 96;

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

RenderParams params_at(int32_t rate, int32_t amp) {
  RenderParams p = kRenderParamsDefaults;
  p.encode = rate;
  p.decode = rate;
  p.amp = amp;
  return p;
}

std::vector<uint8_t> encode_greedy(const RenderParams& params) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, true);
  std::vector<uint8_t> bytes(static_cast<size_t>((int64_t{state.total_bits} + 7) / 8));
  encode_bytes(&state, bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

std::vector<uint8_t> encode_search(const RenderParams& params, bool heard) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, true);
  std::vector<uint8_t> bytes(static_cast<size_t>((int64_t{state.total_bits} + 7) / 8));
  auto encoder = std::make_unique<TrellisEncoder>();
  if (heard) {
    heard_encoder_start(encoder.get(), &state);
  } else {
    trellis_encoder_start(encoder.get(), &state);
  }
  trellis_encode_bytes(encoder.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}
std::vector<uint8_t> encode_trellis(const RenderParams& params) { return encode_search(params, false); }
std::vector<uint8_t> encode_heard(const RenderParams& params) { return encode_search(params, true); }

struct Encoder {
  const char* name;
  std::vector<uint8_t> (*encode)(const RenderParams& params);
};
const Encoder kEncoders[] = {
    {"greedy", encode_greedy},
    {"trellis", encode_trellis},
    {"heard", encode_heard},
};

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

// The source mixed to mono, through a 21.2 Hz one-pole DC high-pass, times gain.
std::vector<double> reference(double gain) {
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
    out[static_cast<size_t>(n)] = gain * (x - dc);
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

double snr_db(double signal, double noise) { return signal <= 0 ? -100 : 10 * std::log10(signal / noise); }

// Unit-gain SNR of y against ref.
double unit_snr(const std::vector<double>& ref, const std::vector<double>& y) {
  double rr = 0, noise = 0;
  for (size_t n = 0; n < ref.size(); ++n) rr += ref[n] * ref[n], noise += (ref[n] - y[n]) * (ref[n] - y[n]);
  return snr_db(rr, noise);
}

// The same with the best gain for y.
double fitted_snr(const std::vector<double>& ref, const std::vector<double>& y) {
  double ry = 0, yy = 0, rr = 0;
  for (size_t n = 0; n < ref.size(); ++n) ry += ref[n] * y[n], yy += y[n] * y[n], rr += ref[n] * ref[n];
  if (yy <= 0) return -100;
  const double g = ry / yy;
  double noise = 0;
  for (size_t n = 0; n < ref.size(); ++n) noise += (ref[n] - g * y[n]) * (ref[n] - g * y[n]);
  return snr_db(rr, noise);
}

// The IEC 61672 A-weighting curve as six first-order sections by the bilinear
// transform with pre-warping: four zeros at 0 Hz, poles at 20.6 Hz (twice),
// 107.7 Hz, 737.9 Hz and 12194 Hz (twice). Its overall gain does not matter to a
// ratio of two signals through it.
std::vector<double> a_weighted(std::vector<double> x) {
  const double fs = 44100, k = 2 * fs;
  const struct {
    double hz;
    bool high_pass;
  } sections[] = {{20.6, true}, {20.6, true}, {107.7, true}, {737.9, true}, {12194, false}, {12194, false}};
  for (const auto& section : sections) {
    const double w = k * std::tan(kPi * section.hz / fs);
    double x1 = 0, y1 = 0;
    for (double& v : x) {
      const double y = ((section.high_pass ? k * (v - x1) : w * (v + x1)) + (k - w) * y1) / (k + w);
      x1 = v;
      y1 = y;
      v = y;
    }
  }
  return x;
}

struct Heard {
  double unit, fitted, weighted, lag;
};

// The lag of least unit-gain noise: every whole lag in kLagLow..kLagHigh, then a
// golden-section search for the fraction within a sample either side.
Heard heard(const std::vector<double>& ref, const std::vector<double>& out) {
  int32_t best_lag = 0;
  double best = 1e300;
  for (int32_t lag = kLagLow; lag <= kLagHigh; ++lag) {
    double noise = 0;
    for (size_t n = 0; n < ref.size(); ++n) {
      const long at = static_cast<long>(n) + lag;
      const double y = at >= 0 && at < static_cast<long>(out.size()) ? out[static_cast<size_t>(at)] : 0;
      noise += (ref[n] - y) * (ref[n] - y);
    }
    if (noise < best) best = noise, best_lag = lag;
  }
  auto at_lag = [&](double lag) { return unit_snr(ref, shifted(out, lag, ref.size())); };
  double a = best_lag - 1.0, b = best_lag + 1.0;
  const double r = (std::sqrt(5.0) - 1) / 2;
  double c = b - r * (b - a), d = a + r * (b - a);
  double sc = at_lag(c), sd = at_lag(d);
  for (int32_t i = 0; i < 18; ++i) {
    if (sc > sd) {
      b = d, d = c, sd = sc;
      c = b - r * (b - a), sc = at_lag(c);
    } else {
      a = c, c = d, sc = sd;
      d = a + r * (b - a), sd = at_lag(d);
    }
  }
  Heard h;
  h.lag = (a + b) / 2;
  const std::vector<double> y = shifted(out, h.lag, ref.size());
  h.unit = unit_snr(ref, y);
  h.fitted = fitted_snr(ref, y);
  h.weighted = unit_snr(a_weighted(ref), a_weighted(y));
  return h;
}

std::vector<int32_t> parse_list(const char* c) {
  std::vector<int32_t> out;
  while (*c) {
    out.push_back(static_cast<int32_t>(strtol(c, const_cast<char**>(&c), 10)));
    if (*c == ',') ++c;
  }
  return out;
}

// Whether the search's stream with end_level runs to a rail and more than one
// step away from it again within its last 64 source bits.
bool tail_leaves_a_rail(const RenderParams& params, bool heard, int32_t end_level) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, false);
  state.fill_level = end_level;
  auto encoder = std::make_unique<TrellisEncoder>();
  if (heard) {
    heard_encoder_start(encoder.get(), &state);
  } else {
    trellis_encoder_start(encoder.get(), &state);
  }
  encoder->end_level = end_level;
  std::vector<uint8_t> bytes(static_cast<size_t>((int64_t{state.total_bits} + 7) / 8));
  trellis_encode_bytes(encoder.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
  std::vector<int32_t> levels;
  int32_t level = params.start_level;
  for (int32_t i = 0; i < state.total_bits; ++i) {
    level = dac_step(level, (bytes[static_cast<size_t>(i / 8)] >> (i % 8)) & 1);
    levels.push_back(level);
  }
  for (int32_t i = std::max(0, state.total_bits - 64); i < state.total_bits; ++i) {
    const int32_t l = levels[static_cast<size_t>(i)];
    if ((l <= 1 || l >= 126) && std::abs(level - l) > 2) return true;
  }
  return false;
}

struct Gains {
  double sum = 0, least = 1e300;
  int32_t count = 0;
  void add(double g) { sum += g, least = std::min(least, g), ++count; }
};

}  // namespace

int main(int argc, char** argv) {
  source_slots_init();
  std::vector<int32_t> rates = {15, 8}, amps = {100};
  bool bound = false, tails = false;
  double bound_scale = 1;
  int first = 1;
  for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
    const char* arg = argv[first];
    if (strncmp(arg, "--rates=", 8) == 0) {
      rates = parse_list(arg + 8);
    } else if (strncmp(arg, "--amps=", 7) == 0) {
      amps = parse_list(arg + 7);
    } else if (strcmp(arg, "--tails") == 0) {
      tails = true;
    } else if (strcmp(arg, "--bound") == 0 || strncmp(arg, "--bound=", 8) == 0) {
      bound = true;
      if (arg[7] == '=') bound_scale = strtod(arg + 8, nullptr);
    } else {
      fprintf(stderr, "unknown option %s\n", arg);
      return 2;
    }
  }
  if (tails) {
    printf("%-22s %4s %-8s %s\n", "clip", "rate", "search", "end levels with a rail in the last 64 bits");
    for (int i = first; i < argc; ++i) {
      if (!open_source(argv[i])) return 1;
      for (const int32_t rate : rates) {
        for (const bool heard : {false, true}) {
          int32_t count = 0;
          for (int32_t end = 0; end < 128; ++end) count += tail_leaves_a_rail(params_at(rate, 100), heard, end);
          printf("%-22s %4d %-8s %d\n", base_name(argv[i]), rate, heard ? "heard" : "trellis", count);
          fflush(stdout);
        }
      }
    }
    return 0;
  }
  std::vector<const char*> names;
  for (const Encoder& e : kEncoders) names.push_back(e.name);
  if (bound) names.push_back("bound");
  printf("%-22s %4s %4s %-8s %7s %7s %7s %6s %7s\n", "clip", "rate", "amp", "encoder", "unit", "fitted", "A-wt", "lag",
         "gain");
  // gains[rate][amp][encoder]: unit-gain SNR over greedy's.
  std::vector<std::vector<std::vector<Gains>>> gains(
      rates.size(), std::vector<std::vector<Gains>>(amps.size(), std::vector<Gains>(names.size())));
  for (int i = first; i < argc; ++i) {
    if (!open_source(argv[i])) return 1;
    for (size_t a = 0; a < amps.size(); ++a) {
      const std::vector<double> ref = reference(amp_to_gain(amps[a]) / 65536.0);
      for (size_t r = 0; r < rates.size(); ++r) {
        const RenderParams params = params_at(rates[r], amps[a]);
        double greedy = 0;
        for (size_t e = 0; e < names.size(); ++e) {
          const std::vector<uint8_t> bytes =
              e < std::size(kEncoders) ? kEncoders[e].encode(params) : encode_heard_bound(params, bound_scale);
          const Heard h = heard(ref, render(params, bytes));
          if (e == 0) greedy = h.unit;
          printf("%-22s %4d %4d %-8s %7.2f %7.2f %7.2f %6.2f %+7.2f\n", base_name(argv[i]), rates[r], amps[a], names[e],
                 h.unit, h.fitted, h.weighted, h.lag, h.unit - greedy);
          fflush(stdout);
          gains[r][a][e].add(h.unit - greedy);
        }
      }
    }
  }
  for (size_t r = 0; r < rates.size(); ++r) {
    for (size_t a = 0; a < amps.size(); ++a) {
      for (size_t e = 1; e < names.size(); ++e) {
        const Gains& g = gains[r][a][e];
        if (g.count == 0) continue;
        printf("rate %d amp %d %s: mean unit-gain gain %+.2f dB over greedy, least %+.2f, %d clips\n", rates[r],
               amps[a], names[e], g.sum / g.count, g.least, g.count);
      }
    }
  }
  return 0;
}
