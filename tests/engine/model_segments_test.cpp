// The model started in the middle of a rendering, from the bytes of a window of
// the stream: with the true filter state it must go on exactly as one pass does.
#include "engine/model_segments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/rate_math.h"
#include "tests/engine/engine_test_source.h"

namespace {

// Settings for one seek comparison. The rows cover both output paths, slow and fast decode rates,
// few bits, both regions and a start level near the bottom.
struct SeekCase {
  const char* name;
  bool model_output;
  int32_t decode, bits, pitch;
  bool reverse;
  int32_t region = kRegionNtsc;
  int32_t start_level = kLevelRange.default_value;
};

class ModelSegments : public EngineSourceTest {};

// Renders one whole pass while noting the filter values, then restarts at several samples with
// those values and a cut-down window of bytes. The rest of the rendering has to match sample for
// sample, and the final filters and bit count have to match as well.
TEST_F(ModelSegments, SeekingWithTheTrueFiltersGoesOnAsOnePass) {
  const SeekCase cases[] = {
      {"defaults", true, 15, 7, 0, false},
      {"plain", false, 15, 7, 0, false},
      {"slow decode", true, 0, 8, 0, false},
      {"three bits reversed", true, 9, 3, 37, true},
      {"plain slow", false, 2, 2, -120, false},
      {"PAL", true, 15, 7, 0, false, kRegionPal},
      {"PAL plain slow", false, 3, 6, 50, false, kRegionPal},
      {"low start level", true, 12, 7, 0, false, kRegionNtsc, 3},
  };
  const std::vector<int16_t> signal = test_signal(30000, 5, 30000);
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    source_release(&slot_);
    source_release(&second_);
    RenderParams p = kRenderParamsDefaults;
    p.decode = c.decode, p.bits = c.bits, p.pitch = c.pitch, p.bit_reverse = c.reverse;
    p.region = c.region, p.start_level = c.start_level;
    RenderState one = setup(open_samples(signal), p, c.model_output);
    // Copied before anything is rendered, since model_seek needs the state as set up while one
    // moves on to the end of its pass.
    const RenderState start = one;
    std::vector<int16_t> whole(static_cast<size_t>(one.total_out));
    // The filters after every sample of the pass.
    std::vector<int32_t> dc, lp;
    for (int32_t i = 0; i < one.total_out; ++i) {
      // Noted before sample i is rendered, so dc[at] and lp[at] are the filters as they stand when
      // sample at begins, which is what the seek has to be given.
      dc.push_back(one.dc_estimate);
      lp.push_back(one.lp_out);
      ASSERT_EQ(render_samples(&one, &whole[static_cast<size_t>(i)], 1), 1);
    }
    RenderState encoder = setup(open_second(signal), p, c.model_output);
    ModelBytes bytes;
    // An empty ModelBytes does not know the counter's level, so it must get the start level before
    // the first byte is added.
    bytes.next_level = start.dec_level;
    model_bytes_extend(&bytes, &encoder, (start.total_bits + 7) / 8);
    // The first samples, some in the middle and the very last one, where a single sample is left
    // to render.
    for (const int32_t at : {1, 2, 3, 7, 100, 4097, start.total_out / 2 + 1, start.total_out - 1}) {
      SCOPED_TRACE(testing::Message() << "from sample " << at);
      // Only the bytes from the window the seek needs on.
      ModelBytes window;
      // An output sample spans four sub-samples. The window has to reach back to the last step
      // before sample at, which is one sub-sample with the model and a whole sample without: for
      // sample 7, position 27 or 24 in units of sub_sample_units.
      const int64_t per_sample = int64_t{4} * start.sub_sample_units;
      const int64_t advance = c.model_output ? start.sub_sample_units : per_sample;
      model_bytes_tail(&window, bytes, std::max<int64_t>(0, model_byte_at(start, at * per_sample - advance)));
      ModelByteCursor cursor{&window, 0};
      RenderState seeked;
      model_seek(&seeked, start, at, dc[static_cast<size_t>(at)], lp[static_cast<size_t>(at)], &cursor);
      std::vector<int16_t> rest(static_cast<size_t>(start.total_out - at));
      ASSERT_EQ(render_samples(&seeked, rest.data(), static_cast<int32_t>(rest.size())),
                static_cast<int32_t>(rest.size()));
      ASSERT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + at));
      // By now one has finished its pass, so its fields hold the end values that the seeked state
      // must reach too.
      EXPECT_EQ(seeked.dc_estimate, one.dc_estimate);
      EXPECT_EQ(seeked.lp_out, one.lp_out);
      EXPECT_EQ(seeked.dec_bits, one.dec_bits);
    }
  }
}

TEST_F(ModelSegments, ByteEndLevelIsTheCounterRuleOnEveryByte) {
  // Tries all 128 * 256 = 32768 pairs of level and byte, odd levels included, against single steps
  // that take the lowest bit first.
  for (int32_t level = 0; level < 128; ++level)
    for (int32_t byte = 0; byte < 256; ++byte) {
      int32_t want = level;
      for (int32_t e = 0; e < 8; ++e) want = dac_step(want, (byte >> e) & 1);
      ASSERT_EQ(byte_end_level(level, static_cast<uint8_t>(byte)), want) << level << " " << byte;
    }
}

TEST_F(ModelSegments, BytesAreTheEncodersAndTailsKeepTheirLevels) {
  const std::vector<int16_t> signal = test_signal(20000, 9, 32000);
  RenderState a = setup(open_samples(signal));
  RenderState b = setup(open_second(signal));
  ModelBytes bytes;
  bytes.next_level = 64;
  const int32_t count = (a.total_bits + 7) / 8;
  model_bytes_extend(&bytes, &a, 1000);
  // The count is the position to extend to, and 0 lies behind the 1000 bytes already held. The
  // call must also leave b where it is, because the loop below reads b from byte 0.
  model_bytes_extend(&bytes, &b, 0);  // nothing to add
  ModelBytes tail;
  model_bytes_tail(&tail, bytes, 700);
  // The tail carries on with encoder a from byte 1000, where the first extension left it, so
  // cutting must keep the end position and level intact.
  model_bytes_extend(&tail, &a, count);
  // The cut may begin earlier than asked, since it goes back to a byte whose level is stored.
  EXPECT_LE(tail.first, 700);
  EXPECT_EQ(tail.first % kModelLevelSpacing, 0);
  int32_t level = 64;
  // Starts at byte 0 although the tail begins later, because the level before a byte follows only
  // from all the bytes before it.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t want = encode_byte(&b);
    if (i >= tail.first) {
      ASSERT_EQ(tail.bytes[static_cast<size_t>(i - tail.first)], want) << i;
      if (i % kModelLevelSpacing == 0) {
        // A stored level is the one before its byte, so it is compared before level takes in byte
        // i.
        ASSERT_EQ(tail.levels[static_cast<size_t>(i / kModelLevelSpacing - tail.level_first)], level) << i;
      }
    }
    level = byte_end_level(level, want);
  }
  EXPECT_EQ(tail.next_level, level);
}

}  // namespace
