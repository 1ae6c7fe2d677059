// The engine's checked preconditions stop the program, with the reason, in the
// builds that check them (debug, sanitizer, fuzz); release builds skip these tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/conditioning.h"
#include "engine/encoder.h"
#include "engine/model_segments.h"
#include "engine/trellis_encoder.h"
#include "engine/wide_math.h"
#include "source/kiv_assert.h"
#include "tests/engine/engine_test_source.h"

namespace {

class Preconditions : public EngineSourceTest {
 protected:
  void SetUp() override {
    if (!kKivChecks) GTEST_SKIP() << "preconditions are not checked in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineSourceTest::SetUp();
  }
};

TEST_F(Preconditions, WideDivisionByZero) { EXPECT_DEATH(wide_div(U128{0, 1}, 0), "a quotient needs a divisor"); }

TEST_F(Preconditions, ConditioningLooksBackAtMostThreeFramesBehindTheRing) {
  SourceFile* source = open_samples(test_signal(64, 3));
  RenderState state = setup(source);
  EXPECT_EQ(conditioned_frame(&state, 20), state.ring[20 & 3]);
  // Frames 17..20 are in the ring; 16 has been overwritten.
  EXPECT_EQ(conditioned_frame(&state, 17), state.ring[17 & 3]);
  EXPECT_DEATH(conditioned_frame(&state, 16), "the ring holds only the last four conditioned frames");
}

TEST_F(Preconditions, EncoderValuesLieWithinTheClip) {
  SourceFile* source = open_samples(test_signal(4096, 5));
  RenderState state = setup(source);
  encode_byte(&state);
  // A ring value no conditioning can give, read by the next byte's decisions.
  for (int32_t& v : state.ring) v = kConditionedClip + 1;
  EXPECT_DEATH(encode_byte(&state), "conditioned values lie within the clip");
}

TEST_F(Preconditions, TrellisTargetsLieWithinTheClip) {
  TrellisSearch search;
  trellis_search_start(&search, 8, TrellisKernel::Portable);
  const int32_t fine[2] = {kConditionedClip, -kConditionedClip};
  trellis_search_push(&search, fine, 2);
  const int32_t wild[1] = {-kConditionedClip - 1};
  EXPECT_DEATH(trellis_search_push(&search, wild, 1), "targets are conditioned values");
}

TEST_F(Preconditions, TrellisFinalBitsAreTakenBeforeMoreTargets) {
  TrellisSearch search;
  const int32_t delay = 8;
  trellis_search_start(&search, delay, TrellisKernel::Portable);
  std::vector<int32_t> targets(2 * delay + 7, 1 << 20);
  trellis_search_push(&search, targets.data(), static_cast<int32_t>(targets.size()));
  ASSERT_LE(search.bit_count, 2 * delay + 7);
  // Keep pushing without taking until more bits wait than may.
  while (search.bit_count <= 2 * delay + 7) trellis_search_push(&search, targets.data(), 1);
  EXPECT_DEATH(trellis_search_push(&search, targets.data(), 1), "final bits must be taken");
}

TEST_F(Preconditions, AModelSeekFindsItsBytesInTheCursor) {
  SourceFile* source = open_samples(test_signal(30000, 5));
  const RenderState start = setup(source);
  RenderState encoder = setup(open_second(test_signal(30000, 5)));
  ModelBytes bytes;
  bytes.next_level = start.dec_level;
  model_bytes_extend(&bytes, &encoder, (start.total_bits + 7) / 8);
  // A window from the sample's byte on: the kept level before it is missing.
  const int64_t sample = 20000;
  const int64_t byte = model_byte_at(start, sample * 4 * start.sub_sample_units - start.sub_sample_units);
  ModelBytes late;
  model_bytes_tail(&late, bytes, (byte / kModelLevelSpacing + 1) * kModelLevelSpacing);
  ModelByteCursor cursor{&late, 0};
  RenderState seeked;
  EXPECT_DEATH(model_seek(&seeked, start, sample, 0, 0, &cursor), "the cursor's bytes must hold the one sounding");
}

}  // namespace
