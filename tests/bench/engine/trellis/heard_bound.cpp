#include "tests/bench/engine/trellis/heard_bound.h"

#include <cmath>

#include "engine/conditioning.h"
#include "engine/dac_curve.h"
#include "engine/encoder.h"
#include "engine/render_setup.h"
#include "source/source_file.h"

// A Viterbi search over the 128 levels whose branch cost is what the model
// renders while the bit plays: the level's curve value held for the bit's
// sub-samples, through the model's 21.2 Hz DC high-pass and 15.4 kHz low-pass,
// each 44100 Hz sample the mean of four, against the conditioned frame there
// after the same high-pass. The filter states are part of each survivor, so the
// search is not exact; keeping four survivors per level instead of one changes
// the benchmark by 0.01 dB or less.
namespace {

constexpr int32_t kLevels = 128;

struct Survivor {
  double cost;    // squared error so far, relative to the best survivor
  double dc;      // the high-pass's DC estimate
  double smooth;  // the low-pass output
  double sum;     // of the sub-samples of the 44100 Hz sample under way
  bool reached;
};

// Level L's curve value in conditioned units: 2^17 per level at the centre.
double curve_value(int32_t level) {
  const double centre_span = static_cast<double>(kDacCurve[130]) - kDacCurve[126];  // two levels
  return kDacCurve[2 * level] * double{1 << 18} / centre_span;
}

}  // namespace

std::vector<uint8_t> encode_heard_bound(const RenderParams& params, double target_scale) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, true);
  const int64_t bits = state.total_bits;
  const int64_t frames = state.frames;
  std::vector<double> reference(static_cast<size_t>(frames));
  const double frame_dc = 1 - std::exp(-2 * 3.14159265358979323846 * 21.2 / 44100);
  double source_dc = 0;
  for (int64_t f = 0; f < frames; ++f) {
    const double v = target_scale * conditioned_frame(&state, f);
    source_dc += (v - source_dc) * frame_dc;
    reference[static_cast<size_t>(f)] = v - source_dc;
  }
  const double low_pass = state.lp_coef / double{1 << 24};
  const double high_pass = state.dc_coef / double{1 << 24};
  double curve[kLevels];
  for (int32_t level = 0; level < kLevels; ++level) curve[level] = curve_value(level);

  std::vector<Survivor> now(kLevels, Survivor{0, 0, 0, 0, false}), next(kLevels);
  now[static_cast<size_t>(state.params.start_level)].reached = true;
  std::vector<uint8_t> came_from(static_cast<size_t>(bits * kLevels));
  int64_t sub = 0;  // the next sub-sample; bit n plays from n * bit_length units
  for (int64_t n = 0; n < bits; ++n) {
    int64_t sub_end = sub;
    while (sub_end * state.sub_sample_units < (n + 1) * state.bit_length) ++sub_end;
    for (Survivor& s : next) s.reached = false;
    for (int32_t from = 0; from < kLevels; ++from) {
      if (!now[static_cast<size_t>(from)].reached) continue;
      for (int32_t bit = 0; bit < 2; ++bit) {
        const int32_t to = dac_step(from, bit);
        Survivor s = now[static_cast<size_t>(from)];
        for (int64_t k = sub; k < sub_end; ++k) {
          s.dc += (curve[to] - s.dc) * high_pass;
          s.smooth += (curve[to] - s.dc - s.smooth) * low_pass;
          s.sum += s.smooth;
          if ((k & 3) != 3) continue;
          const int64_t f = k / 4 < frames ? k / 4 : frames - 1;
          const double error = s.sum / 4 - reference[static_cast<size_t>(f)];
          s.cost += error * error;
          s.sum = 0;
        }
        Survivor& slot = next[static_cast<size_t>(to)];
        if (!slot.reached || s.cost < slot.cost) {
          slot = s;
          came_from[static_cast<size_t>(n * kLevels + to)] = static_cast<uint8_t>(from);
        }
      }
    }
    double best = 0;
    bool any = false;
    for (const Survivor& s : next)
      if (s.reached && (!any || s.cost < best)) best = s.cost, any = true;
    for (Survivor& s : next) s.cost -= best;
    now.swap(next);
    sub = sub_end;
  }

  // The best path ends where the relative cost is 0.
  int32_t level = 0;
  while (!now[static_cast<size_t>(level)].reached || now[static_cast<size_t>(level)].cost != 0) ++level;
  std::vector<uint8_t> path(static_cast<size_t>(bits));
  for (int64_t n = bits - 1, at = level; n >= 0; --n) {
    const int32_t from = came_from[static_cast<size_t>(n * kLevels + at)];
    path[static_cast<size_t>(n)] = static_cast<uint8_t>(dac_step(from, 1) == at && dac_step(from, 0) != at ? 1 : 0);
    at = from;
  }
  // Packed as the encoders pack, bit 0 first; the last byte filled toward fill_level.
  std::vector<uint8_t> bytes(static_cast<size_t>((bits + 7) / 8), 0);
  for (size_t i = 0; i < bytes.size() * 8; ++i) {
    const int32_t bit = i < path.size() ? path[i] : (level < state.fill_level ? 1 : 0);
    if (i >= path.size()) level = dac_step(level, bit);
    bytes[i / 8] |= static_cast<uint8_t>(bit << (i % 8));
  }
  return bytes;
}
