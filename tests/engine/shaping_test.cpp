// The span, the DC offset and the gain override as the engine applies them, and
// the measurements that choose them.
#include "engine/shaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/conditioning.h"
#include "engine/render_setup.h"
#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/trellis_encoder.h"
#include "tests/engine/engine_test_source.h"

namespace {

// The results of one setup taken through both encoders and the output model, kept together so that
// two setups can be compared part by part.
struct Rendering {
  std::vector<uint8_t> greedy, trellis;
  std::vector<int16_t> model;
};

// Each pass advances the state it is given, so every one works on its own copy of the untouched
// state. Sharing one would start the later passes where the earlier had stopped.
Rendering render_all(RenderState state) {
  Rendering r;
  RenderState greedy = state;
  // Eight bits go into a byte and the count is rounded up: 55 bits need 7 bytes, the last only
  // partly filled.
  r.greedy.resize(static_cast<size_t>((state.total_bits + 7) / 8));
  encode_bytes(&greedy, r.greedy.data(), static_cast<int32_t>(r.greedy.size()));
  RenderState searched = state;
  auto trellis = std::make_unique<TrellisEncoder>();
  trellis_encoder_start(trellis.get(), &searched);
  r.trellis.resize(r.greedy.size());
  trellis_encode_bytes(trellis.get(), r.trellis.data(), static_cast<int32_t>(r.trellis.size()));
  RenderState model = state;
  r.model.resize(static_cast<size_t>(state.total_out));
  // EXPECT_EQ is used because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  EXPECT_EQ(render_samples(&model, r.model.data(), state.total_out), state.total_out);
  return r;
}

class ShapingTest : public EngineSourceTest {};

// A span renders as the source cut to it would: every encoder and the model
// start on its first frame, the filters included.
TEST_F(ShapingTest, SpanRendersAsTheCutSource) {
  // Positions are frames, not samples, and end is the first frame after the span.
  struct Case {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    int32_t first, end;
    RenderParams params;
  };
  RenderParams eq = kRenderParamsDefaults;
  eq.low = 6;
  eq.high = -9;
  eq.amp = 170;
  // At 96000 Hz this combination consumes about 72.9 source frames per bit, so the 4000 frames of
  // its case become just 55 bits, which end inside a byte.
  RenderParams wide = kRenderParamsDefaults;
  wide.encode = 0;
  wide.pitch = 200;
  wide.bit_reverse = true;
  const Case cases[] = {
      {"mono middle", 1, 44100, 1234, 7000, kRenderParamsDefaults},
      {"stereo from the start", 2, 22050, 0, 4321, eq},
      {"mono to the end", 1, 96000, 5000, 9000, wide},
      {"one frame", 1, 44100, 777, 778, eq},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> signal = test_signal(9000 * c.channels, 5);
    // The frame positions are multiplied by the channels so that the cut begins and ends on whole
    // frames; an odd offset in stereo would swap left and right.
    const std::vector<int16_t> cut(signal.begin() + c.first * c.channels, signal.begin() + c.end * c.channels);
    RenderParams spanned = c.params;
    spanned.span_first = c.first;
    // A span that reaches the last frame is given as -1, so the open end is tested along with
    // explicit ones.
    spanned.span_end = c.end == 9000 ? -1 : c.end;
    const RenderState a = setup(open_samples(signal, c.channels, c.rate), spanned);
    // Setup does not read the samples, so both sources are still needed when the two states are
    // rendered below; the cut therefore goes into a second source.
    const RenderState b = setup(open_second(cut, c.channels, c.rate), c.params);
    EXPECT_EQ(a.frames, c.end - c.first);
    EXPECT_EQ(a.total_bits, b.total_bits);
    EXPECT_EQ(a.total_out, b.total_out);
    const Rendering ra = render_all(a), rb = render_all(b);
    EXPECT_EQ(ra.greedy, rb.greedy);
    EXPECT_EQ(ra.trellis, rb.trellis);
    EXPECT_EQ(ra.model, rb.model);
  }
}

// An end of -1 means the source's end. Limits outside the 1000 frames move to its edges, and an
// end before the start gives an empty span at the start: 500 to 400 becomes 500 with no frames.
TEST_F(ShapingTest, SpanIsClampedToTheSource) {
  struct Case {
    int32_t first, end;
    int32_t want_first, want_frames;
  } const cases[] = {
      {0, -1, 0, 1000},    {-5, 10, 0, 10},       {990, 5000, 990, 10},
      {1000, -1, 1000, 0}, {2000, 3000, 1000, 0}, {500, 400, 500, 0},
  };
  SourceFile* source = open_samples(test_signal(1000, 2));
  for (const auto& c : cases) {
    RenderParams params = kRenderParamsDefaults;
    params.span_first = c.first;
    params.span_end = c.end;
    const RenderState state = setup(source, params);
    EXPECT_EQ(state.first_frame, c.want_first) << c.first << ".." << c.end;
    EXPECT_EQ(state.frames, c.want_frames) << c.first << ".." << c.end;
    if (c.want_frames == 0) {
      EXPECT_EQ(state.total_bits, 0);
    }
  }
}

// The offset comes off the mixed value before the equaliser and the gain; the
// override replaces amp's gain.
TEST_F(ShapingTest, OffsetAndGainOverrideInTheConditionedValue) {
  // A sample counts 256 conditioned units: 1000 gives 256000, less an offset of 6000 is 250000,
  // and a gain of 32768, one half, leaves 125000. Stereo is averaged first, so 300 and 100 give
  // 51200, and an offset of -2048 raises that to 53248. Products round down, 2558.6 to 2558, and
  // the largest case is clipped at -2^28. A gain of -1 leaves amp in charge.
  struct Case {
    int16_t left, right;
    uint16_t channels;
    int32_t dc, gain;
    int32_t want;
  } const cases[] = {
      {1000, 0, 1, 0, -1, 256000}, {1000, 0, 1, 6000, -1, 250000},  {1000, 0, 1, 6000, 32768, 125000},
      {-1, 0, 1, 0, 98304, -384},  {300, 100, 2, -2048, -1, 53248}, {0, 0, 1, 1 << 23, 65536 * 40, -268435456},
      {1000, 0, 1, 0, 655, 2558},
  };
  for (const auto& c : cases) {
    const std::vector<int16_t> samples =
        c.channels == 1 ? std::vector<int16_t>(8, c.left) : std::vector<int16_t>{c.left, c.right, c.left, c.right};
    RenderParams params = kRenderParamsDefaults;
    params.dc_offset = c.dc;
    params.gain_override = c.gain;
    RenderState state = setup(open_samples(samples, c.channels), params);
    // The bands are flat and the frames of each source alike, so frame 1 shows the offset and gain
    // without any filter history.
    EXPECT_EQ(conditioned_frame(&state, 1), c.want) << c.left << " dc " << c.dc << " gain " << c.gain;
  }
}

TEST(DbLevel, FullScaleTimesTheDecibelsRatio) {
  for (int32_t db = -120; db <= 0; ++db) EXPECT_NEAR(db_level(db), kFullScale * std::pow(10.0, db / 20.0), 1.0) << db;
}

// The gain against a search of every candidate by bisection on the rounded-down
// products, computed here without the engine's multiply.
TEST(NormalizeGain, LargestGainWithinTheTarget) {
  // The peak is the larger magnitude of the two scaled extremes. Division in C++ truncates toward
  // zero, so floor_div handles negatives itself: -1 / 65536 must become -1, not 0. This makes the
  // sides unequal: for a target of 1, a maximum of 1 allows a gain of 131071, but a minimum of -1
  // only 65536.
  auto peak_of = [](ConditionedPeak p, int64_t g) {
    auto floor_div = [](int64_t a) { return a >= 0 ? a / 65536 : -((-a + 65535) / 65536); };
    return std::max(floor_div(g * p.max), -floor_div(g * p.min));
  };
  const ConditionedPeak peaks[] = {{1, 0},
                                   {0, -1},
                                   {3, -2},
                                   {65535, -7},
                                   {65536, -65537},
                                   {1 << 21, -5},
                                   {12345, -(1 << 22)},
                                   {(1 << 23) - 256, -(1 << 23)}};
  const int32_t targets[] = {1, 7, 1000, db_level(-1), db_level(0)};
  for (ConditionedPeak p : peaks) {
    for (int32_t target : targets) {
      // The gain lo always meets the target, starting from 0, which silences everything, and hi is
      // either too large or one past INT32_MAX. A larger gain never lowers the peak, so halving
      // the gap ends on the largest that fits. A peak of 1 with a target of 32767 or more ends at
      // INT32_MAX.
      int64_t lo = 0, hi = int64_t{1} << 31;
      while (hi - lo > 1) {
        const int64_t mid = (lo + hi) / 2;
        (peak_of(p, mid) <= target ? lo : hi) = mid;
      }
      if (lo > INT32_MAX) lo = INT32_MAX;
      const int32_t gain = normalize_gain(p, target);
      EXPECT_EQ(gain, lo) << p.max << " " << p.min << " target " << target;
      EXPECT_EQ(peak_after_gain(p, static_cast<uint32_t>(gain)), peak_of(p, gain));
    }
  }
  // Silence fits under the target at any gain, so there is no largest one; the result is -1, the
  // override value that keeps amp's gain.
  EXPECT_EQ(normalize_gain({0, 0}, 1000), -1);
}

// A frame is loud when its magnitude reaches the threshold, so -100 counts at exactly 25600 and
// nothing does at 25601. The returned end is one past the last loud frame: 300 gives 301. Only
// frames inside the given span count, which is why 51 to 300 comes out empty, with loud frames
// just outside it on both sides.
TEST_F(ShapingTest, TrimKeepsFromTheFirstToTheLastLoudFrame) {
  std::vector<int16_t> samples(400, 0);
  samples[10] = 99;  // below a threshold of 100 x 256
  samples[50] = -100;
  samples[300] = 100;
  samples[301] = 20;
  SourceFile* source = open_samples(samples);
  struct Case {
    FrameSpan span;
    int32_t threshold;
    FrameSpan want;
  } const cases[] = {
      {{0, 400}, 25600, {50, 301}}, {{0, 400}, 25599, {50, 301}},   {{0, 400}, 25601, {0, 0}},
      {{0, 400}, 25344, {10, 301}}, {{60, 400}, 25600, {300, 301}}, {{0, 400}, 1, {10, 302}},
      {{51, 300}, 1, {51, 51}},
  };
  for (const auto& c : cases) {
    const FrameSpan got = shaping_trim(source, c.span, c.threshold);
    // With nothing loud the position of the empty span is left open, and only its zero length is
    // checked.
    if (c.want.first == c.want.end) {
      EXPECT_EQ(got.end, got.first) << c.threshold;  // empty, wherever
    } else {
      EXPECT_EQ(got.first, c.want.first) << c.threshold;
      EXPECT_EQ(got.end, c.want.end) << c.threshold;
    }
  }
}

// The mean is in conditioned units, 256 to a sample step, and is taken over mixed frames. In the
// stereo case the frames are 3.5 x 256 = 896 and -4.5 x 256 = -1152, whose mean is -128.
TEST_F(ShapingTest, MeanRoundsToTheNearest) {
  struct Case {
    std::vector<int16_t> samples;
    uint16_t channels;
    int32_t want;
  } const cases[] = {
      {{1, 2}, 1, 384},           // 256 x 1.5
      {{-1, -2}, 1, -384},        // halves go up
      {{-1, 0, 0}, 1, -85},       // -85.33
      {{3, 4, -10, 1}, 2, -128},  // frames 896 and -1152
  };
  for (const auto& c : cases) {
    SourceFile* source = open_samples(c.samples, c.channels);
    // The span is in frames, so the sample count is divided by the channels.
    const int32_t frames = static_cast<int32_t>(c.samples.size()) / c.channels;
    EXPECT_EQ(shaping_mean(source, {0, frames}), c.want);
  }
}

}  // namespace
