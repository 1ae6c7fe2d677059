#include "engine/conditioning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/encoder.h"
#include "engine/rate_math.h"
#include "tests/engine/engine_test_source.h"
#include "tests/support/memory_file_system.h"

namespace {

// floor(g * x / 65536) by integer division with an explicit correction, not by a shift.
int64_t floor_q16(uint32_t g, int32_t x) {
  const int64_t p = static_cast<int64_t>(g) * x;
  int64_t q = p / 65536;
  if (p % 65536 != 0 && p < 0) --q;
  return q;
}

TEST(MulQ16, BothFormsFloorTheExactProduct) {
  struct Case {
    uint32_t g;
    int32_t x;
    int32_t want;
  } cases[] = {
      {655, -256, -3},  // -2.56 floors to -3
      {655, 256, 2},
      {65536, INT32_MIN, INT32_MIN},
      {65536, INT32_MAX, INT32_MAX},
      {65535, -1, -1},
      {1, -1, -1},
      {0, INT32_MIN, 0},
      {0xFFFF, 0x7FFFFFFF, 0x7FFF7FFF},
      {32768, -128001, -64001},
      {262144, 33554431, 134217724},
      {1038676, -16777216, -265901056},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.g << " x " << c.x);
    EXPECT_EQ(mul_q16(c.g, c.x), c.want);
    EXPECT_EQ(mul_q16_fast(c.g, c.x), c.want);
    EXPECT_EQ(mul_q16_wide(c.g, c.x), c.want);
    if (c.g <= 65536) {
      EXPECT_EQ(mul_q16_narrow(c.g, c.x), c.want);
    }
  }
}

TEST(MulQ16, NarrowAndWideFormsAgreeEverywhere) {
  std::mt19937 rng(99);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t g = rng() % 65537;
    const int32_t x = static_cast<int32_t>(rng());
    const int64_t want = floor_q16(g, x);
    ASSERT_EQ(mul_q16_narrow(g, x), want) << g << " x " << x;
    ASSERT_EQ(mul_q16_wide(g, x), want) << g << " x " << x;
    ASSERT_EQ(mul_q16(g, x), want) << g << " x " << x;
    ASSERT_EQ(mul_q16_fast(g, x), want) << g << " x " << x;
  }
  for (int i = 0; i < 200000; ++i) {
    const uint32_t g = 65537 + rng() % 1000000;
    const int32_t x = static_cast<int32_t>(rng()) >> 5;  // the conditioned range and a little more
    const int64_t want = floor_q16(g, x);
    ASSERT_EQ(mul_q16(g, x), static_cast<int32_t>(want)) << g << " x " << x;
    ASSERT_EQ(mul_q16_fast(g, x), static_cast<int32_t>(want)) << g << " x " << x;
  }
}

TEST(MulQ16, LargeGainResultIsTakenAs32Bits) {
  // 4.0 x 2^29 is 2^31, which wraps to the lowest 32-bit value.
  EXPECT_EQ(mul_q16(262144, 1 << 29), INT32_MIN);
  EXPECT_EQ(mul_q16_fast(262144, 1 << 29), INT32_MIN);
}

class Conditioning : public EngineSourceTest {};

TEST_F(Conditioning, MonoSamplesScaleAndGain) {
  struct Case {
    int16_t sample;
    int32_t amp;
    int32_t want;
  } cases[] = {
      {1000, 100, 256000},    {1000, 50, 128000},       {-1, 1, -3},   {1, 1, 2},      {-32768, 100, -8388608},
      {32767, 400, 33553408}, {-32768, 400, -33554432}, {12345, 0, 0}, {-12345, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sample " << c.sample << " amp " << c.amp);
    source_release(&slot_);
    SourceFile* source = open_samples(constant_signal(4, c.sample));
    RenderParams p = kRenderParamsDefaults;
    p.amp = c.amp;
    RenderState state = setup(source, p);
    EXPECT_EQ(conditioned_frame(&state, 0), c.want);
    EXPECT_EQ(conditioned_frame(&state, 3), c.want);
  }
}

TEST_F(Conditioning, StereoMixesBothChannels) {
  struct Case {
    int16_t left, right;
    int32_t want;
  } cases[] = {{1, 0, 128},           {-1, 0, -128},       {0, 1, 128}, {-32768, -32768, -8388608},
               {32767, -32768, -128}, {1000, 3000, 512000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << ", " << c.right);
    source_release(&slot_);
    SourceFile* source = open_samples({c.left, c.right, c.left, c.right}, 2);
    RenderState state = setup(source);
    EXPECT_EQ(state.frames, 2);
    EXPECT_EQ(conditioned_frame(&state, 0), c.want);
    EXPECT_EQ(conditioned_frame(&state, 1), c.want);
  }
}

TEST_F(Conditioning, FramesAreConditionedInOrderAndHeldInTheRing) {
  SourceFile* source = open_samples({10, 20, 30, 40, 50, 60, 70});
  RenderState state = setup(source);
  EXPECT_EQ(conditioned_frame(&state, 4), 50 * 256);
  EXPECT_EQ(state.ring_count, 5);
  // The four most recent frames are still there without conditioning again.
  for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(conditioned_frame(&state, n), (n + 1) * 2560) << n;
  EXPECT_EQ(state.ring_count, 5);
  // Past the end the last frame's value holds, and nothing beyond it is conditioned.
  EXPECT_EQ(conditioned_frame(&state, 100), 70 * 256);
  EXPECT_EQ(state.ring_count, 7);
}

TEST_F(Conditioning, InterpolatesWithTheTop16FractionBits) {
  SourceFile* source = open_samples({1, 0, 1000, -1000});
  RenderState state = setup(source);
  const uint64_t one = uint64_t{1} << 30;
  EXPECT_EQ(conditioned_at(&state, 0), 256);
  EXPECT_EQ(conditioned_at(&state, uint64_t{1} << 14), 255);        // 256 + floor(-256 / 65536)
  EXPECT_EQ(conditioned_at(&state, (uint64_t{1} << 14) - 1), 256);  // below the top 16 bits
  EXPECT_EQ(conditioned_at(&state, one / 2), 128);
  EXPECT_EQ(conditioned_at(&state, one + one / 2), 128000);
  EXPECT_EQ(conditioned_at(&state, 2 * one + one / 4), 256000 - 128000);
  EXPECT_EQ(conditioned_at(&state, 2 * one + one - 1), -256000 + 7);  // g = 0xFFFF
  // The last frame and anything past it hold its value.
  EXPECT_EQ(conditioned_at(&state, 3 * one), -256000);
  EXPECT_EQ(conditioned_at(&state, 3 * one + one / 2), -256000);
  EXPECT_EQ(conditioned_at(&state, 1000 * one), -256000);
}

// The full-scale square wave at 44100 Hz: 50 frames up, 50 down.
std::vector<int16_t> square_wave(int32_t periods) {
  std::vector<int16_t> s;
  for (int32_t p = 0; p < periods; ++p) {
    s.insert(s.end(), 50, 32767);
    s.insert(s.end(), 50, -32768);
  }
  return s;
}

TEST_F(Conditioning, SquareWaveThroughTheEqualiser) {
  struct Case {
    int32_t amp, high;
    int32_t peak, trough;
  } cases[] = {
      {100, 24, 170860605, -170860862},
      {400, 24, 268435456, -268435456},  // the edges clip
      {400, 0, 33553408, -33554432},     // flat: 4 x 32767 x 256 and 4 x -32768 x 256
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "amp " << c.amp << " high " << c.high);
    source_release(&slot_);
    SourceFile* source = open_samples(square_wave(40));
    RenderParams p = kRenderParamsDefaults;
    p.amp = c.amp;
    p.high = c.high;
    RenderState state = setup(source, p);
    int32_t peak = INT32_MIN, trough = INT32_MAX;
    for (int32_t n = 0; n < state.frames; ++n) {
      const int32_t v = conditioned_frame(&state, n);
      peak = std::max(peak, v);
      trough = std::min(trough, v);
    }
    EXPECT_EQ(peak, c.peak);
    EXPECT_EQ(trough, c.trough);
  }
}

TEST_F(Conditioning, SquareWavePeaksJustAfterItsEdges) {
  SourceFile* source = open_samples(square_wave(40));
  RenderParams p = kRenderParamsDefaults;
  p.high = 24;
  RenderState state = setup(source, p);
  for (int32_t n = 0; n < state.frames; ++n) {
    const int32_t v = conditioned_frame(&state, n);
    if (v == 170860605 || v == -170860862) {
      EXPECT_EQ(n % 50, 0) << "frame " << n;
    }
    EXPECT_LT(v, kConditionedClip);
    EXPECT_GT(v, -kConditionedClip);
  }
}

TEST_F(Conditioning, FlatBandsPassTheSignalUnfiltered) {
  // With all bands at 0 dB the equaliser is off: the filters stay at rest.
  const std::vector<int16_t> signal = test_signal(3000, 5);
  SourceFile* source = open_samples(signal);
  RenderState state = setup(source);
  for (int32_t n = 0; n < 3000; ++n) ASSERT_EQ(conditioned_frame(&state, n), 256 * signal[n]) << n;
  EXPECT_EQ(state.lp300, 0);
  EXPECT_EQ(state.lp3000, 0);
}

TEST_F(Conditioning, BandsAddUpToTheInputAtEqualGains) {
  // +6 dB on all three bands is the same gain on the whole signal, up to the
  // floor of each of the three products.
  const std::vector<int16_t> signal = test_signal(3000, 6);
  SourceFile* source = open_samples(signal);
  RenderParams p = kRenderParamsDefaults;
  p.low = p.mid = p.high = 6;
  RenderState state = setup(source, p);
  const int64_t g = db_to_gain(6);
  for (int32_t n = 0; n < 3000; ++n) {
    const int64_t exact = g * 256 * signal[n] / 65536;
    ASSERT_NEAR(conditioned_frame(&state, n), exact, 3) << n;
  }
}

TEST_F(Conditioning, FilterUpdatesTruncateTowardZero) {
  // A single negative step into the 300 Hz low-pass: the first update is
  // (-256 x 701995) / 2^24 = -10.71..., which truncates to -10 (a floor would give -11).
  SourceFile* source = open_samples({-1, -1});
  RenderParams p = kRenderParamsDefaults;
  p.low = 1;
  RenderState state = setup(source, p);
  conditioned_frame(&state, 0);
  EXPECT_EQ(state.lp300, -10);
  EXPECT_EQ(state.lp3000, -89);  // -256 x 5835373 / 2^24 = -89.04
}

TEST_F(Conditioning, EveryFrameIsConditionedWhenAStepSpansSeveralFrames) {
  // At +240 each bit moves 5.3 frames on; the equaliser must still see every frame,
  // so its state matches conditioning the frames one by one.
  const std::vector<int16_t> signal = test_signal(20000, 7);
  SourceFile* source = open_samples(signal);
  SourceFile* again = open_second(signal);
  RenderParams p = kRenderParamsDefaults;
  p.pitch = 240;
  p.low = 5;
  p.high = -7;
  RenderState encoding = setup(source, p);
  RenderState framewise = setup(again, p);
  const int32_t bytes = (encoding.total_bits + 7) / 8;
  for (int32_t i = 0; i < bytes; ++i) encode_byte(&encoding);
  // Up to the successor of the last bit's frame.
  const int64_t last = static_cast<int64_t>((encoding.total_bits - 1) * encoding.step >> 30);
  EXPECT_EQ(encoding.ring_count, std::min<int64_t>(last + 2, encoding.frames));
  while (framewise.ring_count < encoding.ring_count) condition_next_frame(&framewise);
  EXPECT_EQ(encoding.lp300, framewise.lp300);
  EXPECT_EQ(encoding.lp3000, framewise.lp3000);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(encoding.ring[k], framewise.ring[k]) << k;
}

// condition_frames against condition_next_frame one frame at a time, on each of its
// paths (copy, gain, equaliser or loud gain), with the returned frames starting
// anywhere from before the first frame to past the end: the values it returns, the
// ring, ring_count and the filters are those of the frame-by-frame pass.
TEST_F(Conditioning, ConditionFramesLeavesTheStateOfFrameByFrameConditioning) {
  struct Work {
    const char* name;
    int32_t amp, low;
  } works[] = {{"copy", 100, 0}, {"gain", 37, 0}, {"equaliser", 100, 4}, {"loud gain", 300, 0}};
  for (const Work& w : works) {
    for (uint16_t channels : {1, 2}) {
      for (int32_t from : {0, 90}) {
        for (int32_t end : {from + 1, from + 3, from + 4, from + 5, from + 40}) {
          for (int32_t back = -1; back <= 6; ++back) {
            const int32_t out_first = end - back;
            if (out_first < from) continue;
            SCOPED_TRACE(testing::Message() << w.name << ", " << channels << " channels, frames " << from << " to "
                                            << end << ", returned from " << out_first);
            source_release(&slot_);
            source_release(&second_);
            const std::vector<int16_t> signal = test_signal(200 * channels, 11);
            RenderParams p = kRenderParamsDefaults;
            p.amp = w.amp;
            p.low = w.low;
            RenderState batch = setup(open_samples(signal, channels), p);
            RenderState single = setup(open_second(signal, channels), p);
            while (batch.ring_count < from) condition_next_frame(&batch);
            while (single.ring_count < from) condition_next_frame(&single);
            std::vector<int32_t> out(static_cast<size_t>(end - out_first > 0 ? end - out_first : 1));
            condition_frames(&batch, end, out.data(), out_first);
            std::vector<int32_t> want;
            while (single.ring_count < end) {
              condition_next_frame(&single);
              if (single.ring_count - 1 >= out_first) want.push_back(single.ring[(single.ring_count - 1) & 3]);
            }
            out.resize(want.size());
            EXPECT_EQ(out, want);
            EXPECT_EQ(batch.ring_count, single.ring_count);
            EXPECT_EQ(batch.lp300, single.lp300);
            EXPECT_EQ(batch.lp3000, single.lp3000);
            // The ring holds the last four frames (fewer near the start).
            for (int32_t k = end - 4 > 0 ? end - 4 : 0; k < end; ++k)
              EXPECT_EQ(batch.ring[k & 3], single.ring[k & 3]) << "frame " << k;
          }
        }
      }
    }
  }
}

TEST_F(Conditioning, FailedReadGivesZeroAndSetsTheFlag) {
  SourceFile* source = open_samples(constant_signal(1000, 4000));
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 1, -1);
  RenderState state = setup(source);
  EXPECT_EQ(conditioned_frame(&state, 0), 0);
  EXPECT_EQ(source->failed, 1);
  // Conditioning carries on by itself; the flag stays for the callers to see.
  conditioned_frame(&state, 5);
  EXPECT_EQ(state.ring_count, 6);
  EXPECT_EQ(source->failed, 1);
}

}  // namespace
