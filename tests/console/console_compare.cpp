// Measures a console rendering against KIV's own, both 16-bit mono WAVs at 44100 Hz:
//   console_compare pitch KIV.wav CONSOLE.wav F0
//     the frequency of the strongest partial within 5 % of F0 in each, and their
//     ratio: "KIV_HZ CONSOLE_HZ RATIO"
//   console_compare match KIV.wav CONSOLE.wav [MAX_LAG]
//     the console's time against KIV's fitted as a lag (console samples after
//     KIV's, 0..MAX_LAG, default 4410) and a clock ratio (the emulator's clock is
//     rounded), the correlation over all of KIV's samples at that fit and the
//     worst over 50 ms windows: "CORRELATION LAG CLOCK_RATIO WORST_WINDOW"
//   console_compare loop KIV.wav CONSOLE.wav REPEATS PERIOD [MAX_LAG]
//     KIV.wav is one pass of a looping sample, PERIOD samples long (a fraction:
//     a pass need not end on a sample); the console played it REPEATS times.
//     The fit as for match against the passes back to back, then the worst
//     correlation over the 50 ms windows centred on the seams, and each pass's
//     mean offset from the first, in steps of the counter (KIV's smallest change
//     between two samples): "CORRELATION WORST_SEAM_WINDOW WORST_OFFSET_STEPS"
// Pearson correlation: an offset and a gain between the two do not count, as
// the emulator's output scale is its own.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100;

// The samples of a 16-bit mono PCM WAV, found by its chunks.
bool read_wav(const char* path, std::vector<double>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(f);
  if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 || memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  bool format_ok = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16 && body + 16 <= bytes.size()) {
      format_ok = bytes[body] == 1 && bytes[body + 2] == 1 && u32(body + 4) == 44100 && bytes[body + 14] == 16;
    } else if (memcmp(bytes.data() + at, "data", 4) == 0 && format_ok) {
      const size_t end = body + size <= bytes.size() ? body + size : bytes.size();
      for (size_t i = body; i + 1 < end; i += 2) out->push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

// |DFT| at f of the Hann-windowed, mean-free signal.
double magnitude_at(const std::vector<double>& x, double f) {
  const size_t n = x.size();
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(n);
  double re = 0, im = 0;
  const double w = 2 * kPi * f / kRate;
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
    const double v = (x[i] - mean) * hann;
    re += v * std::cos(w * static_cast<double>(i));
    im -= v * std::sin(w * static_cast<double>(i));
  }
  return std::hypot(re, im);
}

// The peak within 5 % of f0: a grid, then golden-section search around the best point.
double peak_frequency(const std::vector<double>& x, double f0) {
  const double lo = 0.95 * f0, hi = 1.05 * f0;
  const double grid = 0.25 * kRate / static_cast<double>(x.size());  // a quarter of a bin
  double best = lo, best_m = -1;
  for (double f = lo; f <= hi; f += grid) {
    const double m = magnitude_at(x, f);
    if (m > best_m) best_m = m, best = f;
  }
  double a = best - grid, b = best + grid;
  const double r = (std::sqrt(5.0) - 1) / 2;
  double c = b - r * (b - a), d = a + r * (b - a);
  double mc = magnitude_at(x, c), md = magnitude_at(x, d);
  for (int i = 0; i < 60; ++i) {
    if (mc > md) {
      b = d, d = c, md = mc;
      c = b - r * (b - a), mc = magnitude_at(x, c);
    } else {
      a = c, c = d, mc = md;
      d = a + r * (b - a), md = magnitude_at(x, d);
    }
  }
  return (a + b) / 2;
}

constexpr size_t kWindow = 2205;  // 50 ms

double correlation(const std::vector<double>& a, const std::vector<double>& b, size_t first, size_t count, size_t lag) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = first; i < first + count; ++i) {
    const double x = a[i], y = b[i + lag];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
  }
  const double n = static_cast<double>(count);
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va <= 0 || vb <= 0) return 0;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

// The console's samples at the times of KIV's: a whole-sample lag (0..max_lag)
// from the start, then a line through the lags of the windows, for the start
// and the drift of the emulator's clock (console time runs 1 + drift samples
// per KIV sample).
std::vector<double> fit_console(const std::vector<double>& kiv, const std::vector<double>& console, size_t max_lag,
                                double* lag_at_start, double* clock_drift) {
  // A whole-sample lag from the start, where the clocks have not drifted apart yet.
  const size_t head = kiv.size() < 13230 ? kiv.size() : 13230;
  size_t coarse = 0;
  double best = -2;
  for (size_t lag = 0; lag <= max_lag; ++lag) {
    const double c = correlation(kiv, console, 0, head, lag);
    if (c > best) best = c, coarse = lag;
  }
  // Each window's own lag near it, to a fraction of a sample, then a line
  // through them: the lag at the start and the drift of the clock.
  constexpr size_t kReach = 40;
  double sw = 0, st = 0, sl = 0, stt = 0, stl = 0;
  for (size_t first = 0; first + kWindow <= kiv.size(); first += kWindow) {
    double c[2 * kReach + 1];
    size_t top = 0;
    for (size_t k = 0; k <= 2 * kReach; ++k) {
      const size_t lag = coarse + k >= kReach ? coarse + k - kReach : 0;
      c[k] = lag + first + kWindow <= console.size() ? correlation(kiv, console, first, kWindow, lag) : -2;
      if (c[k] > c[top]) top = k;
    }
    if (top == 0 || top == 2 * kReach || c[top] < 0.5 || coarse + top < kReach) continue;
    const double bend = c[top - 1] - 2 * c[top] + c[top + 1];
    const double fraction = bend < 0 ? 0.5 * (c[top - 1] - c[top + 1]) / bend : 0;
    const double lag = static_cast<double>(coarse + top - kReach) + fraction;
    const double t = static_cast<double>(first) + kWindow / 2.0;
    const double w = c[top];
    sw += w, st += w * t, sl += w * lag, stt += w * t * t, stl += w * t * lag;
  }
  double drift = 0, lag0 = static_cast<double>(coarse);
  const double det = sw * stt - st * st;
  if (sw > 0 && det > 0) {
    drift = (sw * stl - st * sl) / det;
    lag0 = (sl - drift * st) / sw;
  }
  // The console's samples at the fitted times.
  std::vector<double> fitted(kiv.size());
  for (size_t i = 0; i < kiv.size(); ++i) {
    const double at = static_cast<double>(i) * (1 + drift) + lag0;
    const size_t j = at > 0 ? static_cast<size_t>(at) : 0;
    const double g = at > 0 ? at - static_cast<double>(j) : 0;
    fitted[i] = j + 1 < console.size() ? console[j] + g * (console[j + 1] - console[j]) : 0;
  }
  *lag_at_start = lag0;
  *clock_drift = drift;
  return fitted;
}

// KIV's pass back to back repeats times, a pass period samples long: the pass
// read at each sample's time within its own pass, between two samples by a line.
std::vector<double> passes_back_to_back(const std::vector<double>& pass, int32_t repeats, double period) {
  std::vector<double> out(static_cast<size_t>(repeats * period));
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) - std::floor(static_cast<double>(i) / period) * period;
    const size_t j = static_cast<size_t>(t);
    const double g = t - static_cast<double>(j);
    const double here = pass[std::min(j, pass.size() - 1)];
    const double next = j + 1 < pass.size() && static_cast<double>(j + 1) < period ? pass[j + 1] : pass[0];
    out[i] = here + g * (next - here);
  }
  return out;
}

// The loop mode's figures for a fitted console rendering of the passes.
void report_loop(const std::vector<double>& pass, const std::vector<double>& expected,
                 const std::vector<double>& fitted, int32_t repeats, double period) {
  // The counter's step in KIV's levels: the smallest change between two samples.
  double step = 0;
  for (size_t i = 1; i < pass.size(); ++i) {
    const double d = std::fabs(pass[i] - pass[i - 1]);
    if (d > 0 && (step == 0 || d < step)) step = d;
  }
  // The console's scale and offset against KIV's on the first pass; each pass's
  // mean left over is how far its levels sit from the first's.
  const size_t first_end = static_cast<size_t>(period);
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < first_end; ++i) {
    sx += expected[i], sy += fitted[i], sxx += expected[i] * expected[i], sxy += expected[i] * fitted[i];
  }
  const double n = static_cast<double>(first_end);
  const double gain = (sxy - sx * sy / n) / (sxx - sx * sx / n);
  const double offset = (sy - gain * sx) / n;
  double worst_offset = 0;
  for (int32_t k = 1; k < repeats; ++k) {
    const size_t from = static_cast<size_t>(std::ceil(k * period));
    const size_t to = std::min(static_cast<size_t>((k + 1) * period), expected.size());
    double left = 0;
    for (size_t i = from; i < to; ++i) left += fitted[i] - gain * expected[i] - offset;
    const double steps = std::fabs(left / static_cast<double>(to - from) / gain) / (step > 0 ? step : 1);
    if (steps > worst_offset) worst_offset = steps;
  }
  double worst_seam = 1;
  for (int32_t k = 1; k < repeats; ++k) {
    const double seam = k * period;
    if (seam < kWindow / 2.0 || seam + kWindow / 2.0 > static_cast<double>(expected.size())) continue;
    const double c = correlation(expected, fitted, static_cast<size_t>(seam - kWindow / 2.0), kWindow, 0);
    if (c < worst_seam) worst_seam = c;
  }
  printf("%.5f %.5f %.3f\n", correlation(expected, fitted, 0, expected.size(), 0), worst_seam, worst_offset);
}

}  // namespace

int main(int argc, char** argv) {
  const bool loop = argc >= 6 && strcmp(argv[1], "loop") == 0;
  if (argc < 4 || (strcmp(argv[1], "pitch") != 0 && strcmp(argv[1], "match") != 0 && !loop)) {
    fprintf(stderr,
            "usage: console_compare pitch KIV.wav CONSOLE.wav F0\n"
            "       console_compare match KIV.wav CONSOLE.wav [MAX_LAG]\n"
            "       console_compare loop KIV.wav CONSOLE.wav REPEATS PERIOD [MAX_LAG]\n");
    return 2;
  }
  std::vector<double> kiv, console;
  if (!read_wav(argv[2], &kiv) || !read_wav(argv[3], &console)) {
    fprintf(stderr, "console_compare: cannot read a 16-bit mono 44100 Hz WAV\n");
    return 1;
  }
  if (strcmp(argv[1], "pitch") == 0) {
    if (argc != 5) return 2;
    const double f0 = atof(argv[4]);
    if (kiv.size() < 1000 || console.size() < 1000 || !(f0 > 1)) return 2;
    // The console rendering is as long as KIV's, from its own start.
    if (console.size() > kiv.size()) console.resize(kiv.size());
    const double fk = peak_frequency(kiv, f0), fc = peak_frequency(console, f0);
    printf("%.4f %.4f %.6f\n", fk, fc, fc / fk);
    return 0;
  }
  if (loop) {
    const int32_t repeats = atoi(argv[4]);
    const double period = atof(argv[5]);
    const size_t max_lag = argc > 6 ? static_cast<size_t>(atol(argv[6])) : 4410;
    if (repeats < 2 || repeats > 1000 || !(period > kWindow) || period > static_cast<double>(kiv.size()) + 1 ||
        period < static_cast<double>(kiv.size()) - 1)
      return 2;  // a period is the pass's own length, to within the sample it is rounded to
    const std::vector<double> expected = passes_back_to_back(kiv, repeats, period);
    if (console.size() < expected.size() + max_lag) {
      fprintf(stderr, "console_compare: the console rendering must be %zu samples longer than the passes\n", max_lag);
      return 1;
    }
    double lag0 = 0, drift = 0;
    report_loop(kiv, expected, fit_console(expected, console, max_lag, &lag0, &drift), repeats, period);
    return 0;
  }
  const size_t max_lag = argc > 4 ? static_cast<size_t>(atol(argv[4])) : 4410;
  if (console.size() < kiv.size() + max_lag) {
    fprintf(stderr, "console_compare: the console rendering must be %zu samples longer than KIV's\n", max_lag);
    return 1;
  }
  double lag0 = 0, drift = 0;
  const std::vector<double> fitted = fit_console(kiv, console, max_lag, &lag0, &drift);
  const double whole = correlation(kiv, fitted, 0, kiv.size(), 0);
  double worst = 1;
  for (size_t first = 0; first + kWindow <= kiv.size(); first += kWindow) {
    const double c = correlation(kiv, fitted, first, kWindow, 0);
    if (c < worst) worst = c;
  }
  // Console time runs 1 + drift samples per KIV sample: its clock is slower by that.
  printf("%.5f %.2f %.6f %.5f\n", whole, lag0, 1 / (1 + drift), worst);
  return 0;
}
