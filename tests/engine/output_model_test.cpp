/*
 * Checks how the counter's levels become output samples, both on the plain path, which only
 * quantises them, and through the model with its curve and filters. The curve and the quantiser
 * are tested on their own first. The later tests open a signal through the fixture, set up a state
 * and drain it with render_samples, then compare the result with fixed samples, with a second
 * rendering or with a reference worked out from the encoder's bytes. Tests that loop over cases
 * release a slot before opening it again.
 */
#include "engine/output_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "engine/dac_curve.h"
#include "engine/encoder.h"
#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "tests/engine/engine_test_source.h"
#include "tests/support/memory_file_system.h"

namespace {

// Built by the compiler: these hold before any code runs.
static_assert(kDacCurve[0] == -172162487);
// The curve is indexed by twice the level, so entry 128 is the centre level 64, and the values are
// relative to it.
static_assert(kDacCurve[128] == 0);
// Entry 254 belongs to the top level 127, and 255 repeats it. This is why the rising test below
// stops at the pair 253 and 254.
static_assert(kDacCurve[254] == 108566338);
static_assert(kDacCurve[255] == 108566338);

TEST(DacCurve, RisesWithStepsThatShrinkTowardTheTop) {
  for (int32_t i = 0; i < 254; ++i) EXPECT_LT(kDacCurve[i], kDacCurve[i + 1]) << i;
  EXPECT_GT(kDacCurve[1] - kDacCurve[0], kDacCurve[254] - kDacCurve[253]);
  // Two entries make one counter level, so these lines compare whole level steps at the bottom,
  // the middle and the top.
  EXPECT_GT(kDacCurve[128] - kDacCurve[126], kDacCurve[254] - kDacCurve[252]);
  EXPECT_GT(kDacCurve[2] - kDacCurve[0], kDacCurve[128] - kDacCurve[126]);
}

// From an even start the counter moves in twos, which leaves 64 levels, and 6 bits are enough to
// tell them apart. More bits therefore change nothing: level 0 gives -32768 and level 126 gives
// 512 * 62 = 31744.
TEST(QuantiseLevel, SixToEightBitsKeepEveryCounterLevel) {
  for (int32_t bits = 6; bits <= 8; ++bits)
    for (int32_t level = 0; level <= 126; level += 2)
      EXPECT_EQ(quantise_level(level, bits), 512 * (level - 64)) << bits << " bits, level " << level;
  EXPECT_EQ(quantise_level(0, 7), -32768);
  EXPECT_EQ(quantise_level(126, 7), 31744);
}

// With n bits the 65536 wide output range splits into 2^n steps, so 5 bits give 32 values that are
// 2048 apart. The highest value is one step below 32768, which keeps it inside int16_t.
TEST(QuantiseLevel, FewerBitsGiveFewerSteps) {
  struct Case {
    int32_t bits;
    int32_t values;
    int32_t step;
  } cases[] = {{5, 32, 2048}, {4, 16, 4096}, {3, 8, 8192}, {2, 4, 16384}};
  for (const Case& c : cases) {
    std::set<int32_t> seen;
    for (int32_t level = 0; level <= 126; level += 2) {
      const int32_t q = quantise_level(level, c.bits);
      EXPECT_EQ(q % c.step, 0) << c.bits << " bits, level " << level;
      seen.insert(q);
    }
    EXPECT_EQ(static_cast<int32_t>(seen.size()), c.values) << c.bits << " bits";
    EXPECT_EQ(*seen.begin(), -32768);
    // The top has to be limited: with 2 bits, level 126 stands at 31744, closest to 32768, yet the
    // largest value allowed is 16384.
    EXPECT_EQ(*seen.rbegin(), 32768 - c.step);
  }
  EXPECT_EQ(quantise_level(64, 2), 0);
  EXPECT_EQ(quantise_level(66, 2), 0);
  // Levels go to the nearest step, not simply down. Level 48 stands at -8192, halfway between
  // -16384 and 0, and goes up to 0; level 46 at -9216 is nearer to -16384.
  EXPECT_EQ(quantise_level(48, 2), 0);
  EXPECT_EQ(quantise_level(46, 2), -16384);
}

TEST(QuantiseLevel, ResolutionOutsideTwoToEightActsAsItsLimit) {
  // Odd levels are included here, as an odd start level brings them about.
  for (int32_t level = 0; level <= 127; ++level) {
    EXPECT_EQ(quantise_level(level, 1), quantise_level(level, 2));
    EXPECT_EQ(quantise_level(level, -5), quantise_level(level, 2));
    EXPECT_EQ(quantise_level(level, 9), quantise_level(level, 8));
    EXPECT_EQ(quantise_level(level, 40), quantise_level(level, 8));
  }
}

class OutputModel : public EngineSourceTest {
 protected:
  // Drains a state in calls of at most chunk samples. The last call has to return 0; a failed read
  // returns -1 and fails the test here, though the samples rendered so far are still returned.
  std::vector<int16_t> render_all(RenderState* state, int32_t chunk = 4096) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(chunk);
    int32_t got;
    while ((got = render_samples(state, buffer.data(), chunk)) > 0)
      out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    EXPECT_EQ(got, 0);
    return out;
  }
};

TEST_F(OutputModel, SilentSourceFirstSamples) {
  // On silence the counter swings between 66 and 64, which is 1024 and 0 on the plain path. A
  // sample lasts 12500 units and a bit 54 * 308 = 16632, so samples 0 to 5 fall on bits 0, 0, 1,
  // 2, 3 and 3, which gives the repeats in the first row.
  struct Case {
    bool model;
    std::vector<int16_t> begin;
  } cases[] = {
      {false, {1024, 1024, 0, 1024, 0, 0, 1024, 0, 1024, 1024, 0, 1024}},
      {true, {707, 702, 202, 843, 282, 300, 799, 156}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model ? "model on" : "model off");
    source_release(&slot_);
    SourceFile* source = open_samples(constant_signal(100, 0));
    RenderState state = setup(source, kRenderParamsDefaults, c.model);
    ASSERT_EQ(state.total_bits, 76);
    // 76 bits of 16632 units last 101.1 samples of 12500 units, rounded up to 102.
    ASSERT_EQ(state.total_out, 102);
    std::vector<int16_t> out(1000);
    EXPECT_EQ(render_samples(&state, out.data(), 1000), 102);
    out.resize(c.begin.size());
    EXPECT_EQ(out, c.begin);
    // A finished rendering returns 0 on further calls and leaves out_done alone, unlike the -1 for
    // a state that never had anything to render.
    EXPECT_EQ(render_samples(&state, out.data(), 1000), 0);
    EXPECT_EQ(state.out_done, 102);
  }
}

TEST_F(OutputModel, NothingToRenderReturnsMinusOne) {
  // A local source that is never opened, so the fixture has nothing to release for it.
  SourceFile empty{};  // no samples: render_setup reads nothing else
  empty.channels = 1;
  empty.sample_rate = 44100;
  RenderState state = setup(&empty);
  ASSERT_EQ(state.total_bits, 0);
  int16_t out[4];
  EXPECT_EQ(render_samples(&state, out, 4), -1);
  RenderState constructed;
  render_state_init(&constructed);
  EXPECT_EQ(render_samples(&constructed, out, 4), -1);
}

// One call takes the whole rendering, the other takes seven samples at a time, so whatever the
// engine carries from sample to sample must survive the end of a call. Each pass has a source of
// its own, so neither can disturb the other's reading.
TEST_F(OutputModel, ChunkSizeDoesNotChangeTheRendering) {
  const std::vector<int16_t> signal = test_signal(5000, 11);
  for (bool model : {false, true}) {
    SCOPED_TRACE(model ? "model on" : "model off");
    source_release(&slot_);
    source_release(&second_);
    RenderState whole = setup(open_samples(signal), kRenderParamsDefaults, model);
    RenderState pieces = setup(open_second(signal), kRenderParamsDefaults, model);
    const std::vector<int16_t> a = render_all(&whole, 100000);
    const std::vector<int16_t> b = render_all(&pieces, 7);
    EXPECT_EQ(static_cast<int32_t>(a.size()), whole.total_out);
    EXPECT_EQ(a, b);
  }
}

// The plain path from its definition: sample k sounds the level after bit
// min(floor(k * sample / bit), total_bits - 1) of the encoder's stream, a sample
// and a bit measured in the same units of a cycle (1/308 for NTSC, 1/75264 for PAL).
std::vector<int16_t> plain_reference(const std::vector<uint8_t>& bytes, int32_t total_bits, int32_t total_out,
                                     int64_t bit_units, int64_t sample_units, int32_t resolution, int32_t start_level) {
  std::vector<int16_t> levels;  // after each bit
  int32_t level = start_level;
  for (const uint8_t byte : bytes)
    for (int32_t i = 0; i < 8; ++i) {
      // Bits play lowest first, and each one moves the level before it is heard, so levels[0]
      // already includes the first bit.
      level = dac_step(level, (byte >> i) & 1);
      levels.push_back(quantise_level(level, resolution));
    }
  std::vector<int16_t> out;
  for (int64_t k = 0; k < total_out; ++k) {
    // With 16632 units to a bit and 12500 to a sample, sample 4 falls on bit 50000 / 16632 = 3.
    // The product needs 64 bits: at the PAL sample length it passes the int32_t range from sample
    // 757 on. The limit keeps the padding bits of the last byte from sounding.
    const int64_t bit = std::min<int64_t>(k * sample_units / bit_units, total_bits - 1);
    out.push_back(levels[bit]);
  }
  return out;
}

TEST_F(OutputModel, PlainPathPlaysTheDmcBytesAtTheDecodeRate) {
  struct Case {
    int32_t encode, decode, bits;
    bool reverse;
    int32_t start_level = 64;
    int32_t region = kRegionNtsc;
    // The units make both lengths whole numbers: an NTSC sample lasts 12500 / 308, about 40.58
    // cycles, and a PAL sample 4 * 709379 / 75264, about 37.70. With no rounding in them, the
    // reference cannot drift on long renderings.
    int64_t units_per_cycle = 308, units_per_sample = 12500;
  } cases[] = {{15, 15, 7, false},
               {15, 0, 7, false},
               {0, 15, 5, false},
               {8, 3, 8, true},
               {15, 15, 2, false},
               {12, 12, 6, true},
               {13, 13, 7, false, 0},
               {15, 15, 7, false, 127},
               {15, 15, 7, false, 64, kRegionPal, 75264, 4 * 709379},
               {0, 15, 8, false, 1, kRegionPal, 75264, 4 * 709379},
               {13, 0, 6, true, 100, kRegionPal, 75264, 4 * 709379}};
  const std::vector<int16_t> signal = test_signal(4000, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "encode " << c.encode << " decode " << c.decode << " bits " << c.bits
                                    << " start " << c.start_level << " region " << c.region);
    source_release(&slot_);
    source_release(&second_);
    RenderParams p = kRenderParamsDefaults;
    p.encode = c.encode, p.decode = c.decode, p.bits = c.bits, p.bit_reverse = c.reverse;
    p.start_level = c.start_level, p.region = c.region;
    RenderState dmc = setup(open_samples(signal), p);
    // The bytes come from a separate state, because encoding them moves that state to its end. The
    // rendering under test gets the second slot and must arrive at the same stream by itself.
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < (dmc.total_bits + 7) / 8; ++i) bytes.push_back(encode_byte(&dmc));
    RenderState model = setup(open_second(signal), p, false);
    EXPECT_EQ(model.total_out, static_cast<int32_t>(render_output_count(c.decode, model.total_bits, c.region)));
    const std::vector<int16_t> got = render_all(&model);
    const int64_t bit_units = dmc_period(c.decode, c.region) * c.units_per_cycle;
    EXPECT_EQ(got, plain_reference(bytes, model.total_bits, model.total_out, bit_units, c.units_per_sample, c.bits,
                                   c.start_level));
  }
}

TEST_F(OutputModel, SlowerDecodeLengthensInProportion) {
  const std::vector<int16_t> signal = test_signal(4000, 13);
  RenderParams p = kRenderParamsDefaults;
  p.encode = 15;
  RenderState same = setup(open_samples(signal), p);
  p.decode = 0;
  RenderState slow = setup(open_second(signal), p);
  // The number of bits depends on the encode rate and not on the decode rate, so only the time
  // each bit lasts may differ.
  EXPECT_EQ(same.total_bits, slow.total_bits);
  // The periods at rates 0 and 15 are 428 and 54 cycles, so the slow rendering is about 7.93 times
  // as long. The tolerance takes up the rounding of both sample counts.
  EXPECT_NEAR(static_cast<double>(slow.total_out) / same.total_out, 428.0 / 54.0, 0.01);
}

TEST_F(OutputModel, TwoBitsGiveOnlyFourLevels) {
  RenderParams p = kRenderParamsDefaults;
  p.bits = 2;
  // Nearly full amplitude is needed to drive the counter to both ends, or the outer two of the
  // four values would not all appear.
  RenderState loud = setup(open_samples(test_signal(5000, 14, 32767)), p, false);
  std::set<int16_t> seen;
  for (const int16_t s : render_all(&loud)) seen.insert(s);
  EXPECT_EQ(seen, (std::set<int16_t>{-32768, -16384, 0, 16384}));
  // Silence moves the counter only between 64 and 66, and with 2 bits both become 0, so the ripple
  // disappears.
  RenderState silent = setup(open_second(constant_signal(5000, 0)), p, false);
  for (const int16_t s : render_all(&silent)) ASSERT_EQ(s, 0);
}

TEST_F(OutputModel, StartsSettledAtItsStartLevel) {
  // A source that sits at the start level: the counter only ripples around it,
  // so a settled model stays near 0 from the first sample on. Unsettled, its DC
  // filter would start from the centre's curve value and thump.
  for (const int32_t level : {0, 1, 20, 64, 99, 127}) {
    SCOPED_TRACE(testing::Message() << "start level " << level);
    for (const int32_t region : {kRegionNtsc, kRegionPal}) {
      source_release(&slot_);
      source_release(&second_);
      RenderParams p = kRenderParamsDefaults;
      p.start_level = level;
      p.region = region;
      // The inverse of the level scale: level 0 gives -32768 and level 127 gives 32256, so every
      // level tested fits int16_t.
      const std::vector<int16_t> signal = constant_signal(3000, static_cast<int16_t>((level - 64) * 512));
      RenderState settled = setup(open_samples(signal), p);
      int32_t peak = 0;
      for (const int16_t s : render_all(&settled)) peak = std::max<int32_t>(peak, std::abs(s));
      // The ripple spans a level on either side: a step of the curve there, in output units.
      const int32_t ripple = (kDacCurve[2 * std::min(level + 2, 127)] - kDacCurve[2 * std::max(level - 2, 0)]) / 4096;
      EXPECT_LT(peak, ripple);
      // The curve is 0 at level 64, so a DC estimate of 0 is already the settled one there and no
      // thump can be shown.
      if (level == 64) continue;
      RenderState unsettled = setup(open_second(signal), p);
      // Undoes the settling that the setup did, to prove that the peak check above depends on it.
      unsettled.dc_estimate = 0;
      int16_t first;
      ASSERT_EQ(render_samples(&unsettled, &first, 1), 1);
      EXPECT_GT(std::abs(first), 4000);
    }
  }
}

TEST_F(OutputModel, ModelHoldsTheLastLevelAndSettles) {
  // After the last bit the level holds; the DC filter then pulls the output to 0.
  RenderState state = setup(open_samples(constant_signal(3000, 20000)), kRenderParamsDefaults, true);
  // The source value 20000 lies about 39 levels above the centre, so the counter climbs from 64 to
  // around 103 and the output first swings upward. That is why the peak below is taken without
  // abs.
  const std::vector<int16_t> out = render_all(&state);
  ASSERT_EQ(static_cast<int32_t>(out.size()), state.total_out);
  // All the bits have been played by the end, so the last samples come from a counter that has
  // stopped moving.
  EXPECT_EQ(state.dec_bits, state.total_bits);
  int32_t peak = 0;
  for (const int16_t s : out) peak = std::max<int32_t>(peak, s);
  EXPECT_GT(peak, 5000);
  EXPECT_LT(out.back(), peak);
}

TEST_F(OutputModel, FailedSourceReadReturnsMinusOne) {
  for (bool model : {false, true}) {
    SCOPED_TRACE(model ? "model on" : "model off");
    source_release(&slot_);
    // The fault armed in the first round would otherwise still be in place when the second round
    // opens its source.
    memfs_clear_faults();
    // The signal is long enough not to fit in the pages read by the first call, so a later call
    // has to read again.
    RenderState state = setup(open_samples(test_signal(600000, 15)), kRenderParamsDefaults, model);
    std::vector<int16_t> out(4096);
    // This call has to succeed before the fault is set, so that the failure comes in the middle of
    // a rendering and not at its start.
    ASSERT_EQ(render_samples(&state, out.data(), 4096), 4096);
    // The next page fill fails: some call ends in -1 before the rendering is complete.
    memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 1, -1);
    int32_t got;
    int32_t calls = 0;
    while ((got = render_samples(&state, out.data(), 4096)) > 0) ++calls;
    EXPECT_EQ(got, -1);
    // The source keeps a mark of the failure, so the cause can still be seen after the call has
    // returned.
    EXPECT_EQ(slot_.failed, 1);
    // The state stays short of its end, which lets a caller tell a broken rendering from a
    // complete one.
    EXPECT_LT(state.out_done, state.total_out);
    EXPECT_GT(calls, 0) << "the first page still renders";
  }
}

TEST_F(OutputModel, StereoAndMonoOfTheSameMixRenderAlike) {
  // Left and right equal to the mono sample mix to the same conditioned values.
  const std::vector<int16_t> mono = test_signal(3000, 16);
  // Interleaving makes 6000 values but still 3000 frames, so both renderings have the same length
  // and can be compared whole.
  std::vector<int16_t> stereo;
  for (const int16_t s : mono) {
    stereo.push_back(s);
    stereo.push_back(s);
  }
  RenderState a = setup(open_samples(mono, 1), kRenderParamsDefaults, true);
  RenderState b = setup(open_second(stereo, 2), kRenderParamsDefaults, true);
  EXPECT_EQ(render_all(&a), render_all(&b));
}

}  // namespace
