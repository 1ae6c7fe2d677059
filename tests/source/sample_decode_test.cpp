/*
 * Checks the conversion of one stored sample to 16 bits, for 8, 16, 24 and 32-bit integers and for
 * 32-bit floats. Small helpers lay a number out as bytes and pass them to the decoder. The answers
 * are compared with tables of edge values and with a separate integer rule: scale to the 16-bit
 * step, round halves away from zero, then clamp. The 24-bit range is walked whole, the 32-bit one
 * sampled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "source/sample_decode.h"

namespace {

// Packs the low 24 bits of v, lowest byte first; the top byte is dropped, so v must lie in
// -8388608..8388607 to come through unchanged.
int16_t pcm24(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  uint8_t b[3] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16)};
  return pcm_sample_to_16(b, 24);
}

int16_t pcm32(int64_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 24)};
  return pcm_sample_to_16(b, 32);
}

int16_t float32(float f) {
  uint8_t b[4];
  std::memcpy(b, &f, 4);
  return float_sample_to_16(b);
}

// Reference rules written out independently in wide arithmetic.
int32_t round_half_away(int64_t v, int64_t divisor) {
  int64_t m = (v < 0 ? -v : v);
  // Doubling both sides keeps the half exact in integers. With v = -384 and divisor 256, (768 +
  // 256) / 512 = 2, so the result is -2; with 383 it is 1022 / 512 = 1.
  int64_t q = (m * 2 + divisor) / (2 * divisor);
  int64_t r = v < 0 ? -q : q;
  // 8388607 / 256 rounds to 32768, one more than 16 bits can hold, so the top needs the clamp.
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  return static_cast<int32_t>(r);
}

// 255 gives (255 - 128) * 256 = 32512, so the upper end stays below 32767.
TEST(PcmSampleTo16, EightBitIsUnsignedAround128) {
  const struct {
    uint8_t in;
    int16_t out;
  } cases[] = {{0, -32768}, {128, 0}, {255, 32512}, {1, -32512}, {127, -256}};
  for (auto c : cases) EXPECT_EQ(pcm_sample_to_16(&c.in, 8), c.out) << int(c.in);
}

TEST(PcmSampleTo16, SixteenBitUnchanged) {
  for (int32_t v : {0, 1, -1, 32767, -32768, 12345, -23456}) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    EXPECT_EQ(pcm_sample_to_16(b, 16), v);
  }
}

// 8388223 is 32766.496 steps of 256 and goes down, 8388224 is exactly 32766.5 and goes up.
TEST(PcmSampleTo16, TwentyFourBitEdges) {
  const struct {
    int32_t in;
    int16_t out;
  } cases[] = {{127, 0},         {128, 1},           {-127, 0},          {-128, -1},
               {8388607, 32767}, {-8388608, -32768}, {8388479, 32767},   {8388480, 32767},
               {8388224, 32767}, {8388223, 32766},   {-8388480, -32768}, {-8388479, -32767},
               {0, 0},           {383, 1},           {384, 2},           {-384, -2}};
  for (auto c : cases) EXPECT_EQ(pcm24(c.in), c.out) << c.in;
}

TEST(PcmSampleTo16, TwentyFourBitEveryValueMatchesRule) {
  for (int32_t v = -8388608; v <= 8388607; ++v) {
    int16_t got = pcm24(v);
    if (got != round_half_away(v, 256)) {
      // Stops at the first mismatch; a broken rule could otherwise report millions of lines.
      ADD_FAILURE() << v << " gives " << got;
      return;
    }
  }
}

TEST(PcmSampleTo16, ThirtyTwoBitEdges) {
  const struct {
    int64_t in;
    int16_t out;
  } cases[] = {{32767, 0},
               {32768, 1},
               {-32768, -1},
               {-32767, 0},
               {2147483647, 32767},
               {-2147483648LL, -32768},
               {2147450880, 32767},
               {2147450879, 32767},
               {2147385344, 32767},
               {2147385343, 32766},
               {-2147450880, -32768},
               {-2147450879, -32767},
               {0, 0}};
  for (auto c : cases) EXPECT_EQ(pcm32(c.in), c.out) << c.in;
}

TEST(PcmSampleTo16, ThirtyTwoBitSampledValuesMatchRule) {
  uint32_t x = 12345;
  for (int i = 0; i < 2000000; ++i) {
    // Unsigned arithmetic wraps by definition, and the fixed seed repeats the same values in each
    // run.
    x = x * 1664525u + 1013904223u;
    int32_t v = static_cast<int32_t>(x);
    ASSERT_EQ(pcm32(v), round_half_away(v, 65536)) << v;
  }
}

TEST(FloatSampleTo16, Edges) {
  const struct {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 32767},
               {-1.0f, -32768},
               {0.5f, 16384},
               {2.0f, 32767},
               {-3.0f, -32768},
               {1.0f / 65536, 1},
               {-1.0f / 65536, -1},
               {0.0f, 0},
               {-0.0f, 0},
               {std::nextafter(1.0f / 65536, 0.0f), 0},
               {std::nextafter(-1.0f / 65536, 0.0f), 0},
               {32767.0f / 32768, 32767},
               {-32767.0f / 32768, -32767},
               {32766.5f / 32768, 32767},
               {std::nextafter(32766.5f / 32768, 0.0f), 32766},
               {std::numeric_limits<float>::denorm_min(), 0},
               {std::numeric_limits<float>::max(), 32767},
               {-std::numeric_limits<float>::max(), -32768}};
  for (auto c : cases) EXPECT_EQ(float32(c.in), c.out) << c.in;
}

// Infinity is not clamped like a large finite value: max() gives 32767 above, infinity gives 0.
TEST(FloatSampleTo16, NanAndInfinityGiveZero) {
  EXPECT_EQ(float32(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(float32(-std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(float32(std::numeric_limits<float>::signaling_NaN()), 0);
  EXPECT_EQ(float32(std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(float32(-std::numeric_limits<float>::infinity()), 0);
}

TEST(FloatSampleTo16, EveryExactStepRoundsHalfAway) {
  // k / 65536 for every k: halves of the 16-bit step round away from zero.
  for (int32_t k = -65536; k <= 65536; ++k) {
    float f = static_cast<float>(k) / 65536.0f;
    // f * 32768 is k / 2, hence the divisor 2: k = 3 is 1.5 steps and gives 2.
    int32_t want = round_half_away(k, 2);
    ASSERT_EQ(float32(f), want) << k;
  }
}

}  // namespace
