/*
 * Checks the encoder that turns conditioned samples into one-bit decisions, eight to a byte, where
 * a set bit moves a level counter up by 2 and a clear bit moves it down. Small sources are
 * compared with fixed bytes, and a plain reference written here judges the faster paths over a
 * table of renders. The level, position, ring and filters live in the RenderState and carry over
 * from call to call, so two streams can be compared only if both start from a fresh state.
 * Replaying the bits through dac_step must land on the encoder's own level.
 */
#include "engine/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/conditioning.h"
#include "tests/engine/engine_test_source.h"
#include "tests/support/memory_file_system.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(DacStep, CounterRule) {
  // A step that does not fit in 0 to 127 is dropped, not clamped: 126 stays 126, while 125 still
  // reaches 127. That keeps an even level even and an odd one odd.
  for (int32_t level = 0; level <= 127; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    EXPECT_EQ(dac_step(level, 1), level <= 125 ? level + 2 : level);
    EXPECT_EQ(dac_step(level, 0), level >= 2 ? level - 2 : level);
  }
  EXPECT_EQ(dac_step(126, 1), 126);
  EXPECT_EQ(dac_step(127, 1), 127);
  EXPECT_EQ(dac_step(125, 1), 127);
  EXPECT_EQ(dac_step(1, 0), 1);
  EXPECT_EQ(dac_step(0, 0), 0);
  EXPECT_EQ(dac_step(2, 0), 0);
}

TEST(ReverseBits, MirrorsEveryByte) {
  for (int32_t b = 0; b < 256; ++b) {
    uint32_t want = 0;
    // Bit i lands at 7 - i, so 0x01 becomes 0x80.
    for (int32_t i = 0; i < 8; ++i)
      if (b & (1 << i)) want |= 0x80u >> i;
    EXPECT_EQ(reverse_bits(static_cast<uint8_t>(b)), want) << b;
  }
}

class Encoder : public EngineSourceTest {
 protected:
  // Rounds up to whole bytes, so the last one may hold fill bits: 76 bits take 10 bytes and end
  // with 4 fill bits. The state is left at the end of the stream, ready for calls past it.
  Bytes encode_all(RenderState* state) {
    Bytes out;
    const int32_t count = (state->total_bits + 7) / 8;
    for (int32_t i = 0; i < count; ++i) out.push_back(encode_byte(state));
    return out;
  }
};

Bytes repeat(int32_t n, uint8_t b, uint8_t last) {
  Bytes out(n, b);
  out.push_back(last);
  return out;
}

// Bits fill a byte from the lowest up. Silence meets the threshold at level 64 and gives 1, then
// falls short at 66 and gives 0, so the bytes are 0x55. In the last byte the fill bits run 0, 1,
// 0, 1, which makes 0xA5, the same when mirrored. The lowest sample takes 32 zero bits to bring 64
// down to 0; there it equals the threshold, so 1 and 0 alternate.
TEST_F(Encoder, ConstantSourcesOfOneHundredFrames) {
  struct Case {
    int16_t sample;
    bool reverse;
    Bytes want;
  } cases[] = {
      {0, false, repeat(9, 0x55, 0xA5)},
      {0, true, repeat(9, 0xAA, 0xA5)},
      {32767, false, repeat(9, 0xFF, 0x0F)},
      {-32768, false, Bytes{0x00, 0x00, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55, 0xF5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sample " << c.sample << (c.reverse ? " reversed" : ""));
    source_release(&slot_);
    SourceFile* source = open_samples(constant_signal(100, c.sample));
    RenderParams p = kRenderParamsDefaults;
    p.bit_reverse = c.reverse;
    RenderState state = setup(source, p);
    ASSERT_EQ(state.total_bits, 76);
    EXPECT_EQ(encode_all(&state), c.want);
    // Fill bits count and move the position too, so both go on to 80 and do not stop at 76.
    EXPECT_EQ(state.enc_bits, 80);
    EXPECT_EQ(state.position, 80 * state.step);
  }
}

TEST_F(Encoder, OneFrameSourceFillsItsByte) {
  SourceFile* source = open_samples({0});
  RenderState state = setup(source);
  ASSERT_EQ(state.total_bits, 1);
  // The one real decision gives 1 and level 66. The seven fill bits bring it back to 64 and swing
  // about it: 0, 0, 1, 0, 1, 0, 1. With the lowest bit first, that is 0xA9.
  EXPECT_EQ(encode_byte(&state), 0xA9);
}

TEST_F(Encoder, FullScaleClimbReachesTheTopIn31Steps) {
  SourceFile* source = open_samples(constant_signal(100, 32767));
  RenderState state = setup(source);
  int32_t level = 64, steps = 0;
  for (const uint8_t byte : encode_all(&state)) {
    for (int32_t i = 0; i < 8; ++i) {
      if (level < 126) ++steps;
      level = dac_step(level, (byte >> i) & 1);
      // From 64 to 126 is 31 steps of 2. This break leaves only the inner loop, so the outer one
      // tests again.
      if (level == 126) break;
    }
    if (level == 126) break;
  }
  EXPECT_EQ(steps, 31);
}

TEST_F(Encoder, CallsPastTheEndMakeOnlyFillDecisions) {
  SourceFile* source = open_samples(test_signal(100, 1));
  RenderState state = setup(source);
  encode_all(&state);
  for (int32_t i = 0; i < 50; ++i) {
    // Taken before the call, which moves it; the replay below starts from here.
    int32_t level = state.enc_level;
    const uint8_t byte = encode_byte(&state);
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t bit = (byte >> k) & 1;
      EXPECT_EQ(bit, level < 64 ? 1 : 0) << "byte " << i << " bit " << k;
      level = dac_step(level, bit);
    }
    EXPECT_EQ(level, state.enc_level);
  }
}

// The encoder as the algorithm reads, one decision at a time through
// conditioned_at: the reference for every faster path.
Bytes reference_stream(RenderState* state, int32_t count) {
  Bytes out;
  for (int32_t n = 0; n < count; ++n) {
    uint32_t byte = 0;
    for (int32_t i = 0; i < 8; ++i) {
      int32_t bit;
      if (state->enc_bits < state->total_bits) {
        const int32_t v = conditioned_at(state, state->position);
        // The threshold is 0 at level 64 and moves by 131072 a level, so at level 66 a 1 needs at
        // least 262144. Below 64 the difference is negative, which a multiplication handles
        // plainly.
        bit = v >= (state->enc_level - 64) * (1 << 17) ? 1 : 0;
      } else {
        bit = state->enc_level < 64 ? 1 : 0;
      }
      if (bit) byte |= 1u << i;
      state->enc_level = dac_step(state->enc_level, bit);
      ++state->enc_bits;
      state->position += state->step;
    }
    // Bits are mirrored only on output, so the decisions and the level are the same either way.
    out.push_back(static_cast<uint8_t>(state->params.bit_reverse ? reverse_bits(static_cast<uint8_t>(byte)) : byte));
  }
  return out;
}

struct StreamCase {
  const char* name;
  uint16_t channels;
  uint32_t rate;
  int32_t frames;
  int32_t amp, pitch, low, mid, high, encode;
  bool reverse;
  int32_t start = 64;  // the counter's start level
};

// Shared by the two comparison tests below, so a row added here is run both against the reference
// and in chunks.
const std::vector<StreamCase>& stream_cases() {
  static const std::vector<StreamCase> cases = {
      {"default mono", 1, 44100, 6000, 100, 0, 0, 0, 0, 15, false},
      {"default stereo", 2, 44100, 6000, 100, 0, 0, 0, 0, 15, false},
      {"reversed", 1, 44100, 3000, 100, 0, 0, 0, 0, 15, true},
      {"quiet gain", 1, 44100, 3000, 37, 0, 0, 0, 0, 15, false},
      {"silent gain", 2, 44100, 3000, 0, 0, 0, 0, 0, 15, false},
      {"loud gain clips", 1, 44100, 3000, 400, 0, 0, 0, 0, 15, false},
      {"equaliser", 1, 44100, 6000, 100, 0, 6, -3, 9, 15, false},
      {"equaliser loud", 2, 22050, 6000, 400, 0, 24, 24, 24, 15, false},
      {"equaliser cut", 2, 48000, 6000, 80, 0, -24, -24, -24, 11, false},
      {"pitch up", 1, 44100, 9000, 100, 240, 0, 0, 0, 15, false},
      {"pitch down", 2, 44100, 1500, 100, -240, 0, 0, 0, 15, false},
      {"pitch one step", 1, 44100, 3000, 100, 1, 2, 0, 0, 15, false},
      {"slowest rate", 1, 44100, 9000, 100, 0, 0, 0, 0, 0, false},
      {"low source rate", 1, 8000, 3000, 100, 0, 0, 0, 0, 15, false},
      {"one hertz", 1, 1, 1, 100, 0, 0, 0, 0, 15, false},
      // Steps of 40 and 180 frames: a byte spans more than a few hundred frames.
      {"wide steps", 2, 192000, 60000, 100, 240, 3, 0, 0, 4, false},
      {"widest steps", 1, 768000, 200000, 100, 0, 0, 0, 0, 0, false},
      {"tiny source", 1, 44100, 7, 100, 0, 0, 0, 0, 15, false},
      {"tiny source wide steps", 1, 96000, 50, 100, 240, 0, 0, 0, 0, false},
      // Runs that cross the cache's pages.
      {"pages stereo", 2, 44100, 300000, 100, 0, 0, 0, 0, 15, false},
      {"pages equaliser", 1, 44100, 600000, 90, 0, 3, 0, -2, 15, true},
      // Odd levels: the counter's edges at 125 and 1, where a step of 2 still fits.
      {"loud from an odd start", 1, 44100, 3000, 400, 0, 0, 0, 0, 15, false, 125},
      {"loud from the top", 2, 44100, 3000, 400, 0, 0, 0, 0, 15, false, 127},
      {"loud from level 1", 1, 44100, 3000, 400, 0, 0, 0, 0, 15, false, 1},
  };
  return cases;
}

RenderParams stream_params(const StreamCase& c) {
  RenderParams p = kRenderParamsDefaults;
  p.amp = c.amp, p.pitch = c.pitch, p.low = c.low, p.mid = c.mid, p.high = c.high, p.encode = c.encode;
  p.bit_reverse = c.reverse;
  p.start_level = c.start;
  return p;
}

TEST_F(Encoder, EveryPathMatchesTheOneDecisionAlgorithm) {
  for (const StreamCase& c : stream_cases()) {
    SCOPED_TRACE(c.name);
    source_release(&slot_);
    source_release(&second_);
    const std::vector<int16_t> signal = test_signal(c.frames * c.channels, c.frames);
    SourceFile* a = open_samples(signal, c.channels, c.rate);
    SourceFile* b = open_second(signal, c.channels, c.rate);
    const RenderParams p = stream_params(c);
    RenderState fast = setup(a, p);
    // The two states run over separate sources with equal samples, so neither stream's reads can
    // disturb the other.
    RenderState slow = setup(b, p);
    ASSERT_GT(fast.total_bits, 0);
    const int32_t count = (fast.total_bits + 7) / 8 + 3;  // and a few fill bytes
    Bytes got;
    for (int32_t i = 0; i < count; ++i) got.push_back(encode_byte(&fast));
    const Bytes want = reference_stream(&slow, count);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i << " of " << got.size();
    EXPECT_EQ(fast.enc_level, slow.enc_level);
    EXPECT_EQ(fast.position, slow.position);
    // Equal counts show that the fast path conditions as many frames as the reference, neither
    // stopping short nor running ahead.
    EXPECT_EQ(fast.ring_count, slow.ring_count);
    EXPECT_EQ(fast.lp300, slow.lp300);
    EXPECT_EQ(fast.lp3000, slow.lp3000);
    // A failed read yields zeros, on which both streams could agree, so matching bytes alone would
    // not reveal it.
    EXPECT_EQ(a->failed, 0);
  }
}

TEST_F(Encoder, ChunksGiveTheSameBytesAndStateAsSingleCalls) {
  for (const StreamCase& c : stream_cases()) {
    for (const int32_t chunk : {1, 3, 64, 4096}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunks of " << chunk);
      source_release(&slot_);
      source_release(&second_);
      const std::vector<int16_t> signal = test_signal(c.frames * c.channels, c.frames);
      const RenderParams p = stream_params(c);
      RenderState single = setup(open_samples(signal, c.channels, c.rate), p);
      RenderState chunked = setup(open_second(signal, c.channels, c.rate), p);
      const int32_t count = (single.total_bits + 7) / 8 + 5;
      Bytes want, got(count);
      for (int32_t i = 0; i < count; ++i) want.push_back(encode_byte(&single));
      // The last chunk is cut to what is left of got. The five extra bytes let a chunk run from
      // real decisions on into fill bits.
      for (int32_t done = 0; done < count; done += chunk)
        encode_bytes(&chunked, got.data() + done, std::min(chunk, count - done));
      ASSERT_EQ(got, want);
      EXPECT_EQ(chunked.enc_level, single.enc_level);
      EXPECT_EQ(chunked.enc_bits, single.enc_bits);
      EXPECT_EQ(chunked.position, single.position);
      EXPECT_EQ(chunked.ring_count, single.ring_count);
      EXPECT_EQ(chunked.lp300, single.lp300);
      EXPECT_EQ(chunked.lp3000, single.lp3000);
      for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(chunked.ring[k], single.ring[k]);
    }
  }
}

TEST_F(Encoder, CounterStaysEvenAndInRange) {
  const std::vector<int16_t> signal = test_signal(20000, 3, 32767);
  SourceFile* source = open_samples(signal);
  RenderParams p = kRenderParamsDefaults;
  p.amp = 400;
  RenderState state = setup(source, p);
  int32_t level = 64;
  bool hit_top = false, hit_floor = false;
  for (const uint8_t byte : encode_all(&state)) {
    for (int32_t i = 0; i < 8; ++i) {
      level = dac_step(level, (byte >> i) & 1);
      // The level starts at 64 and moves by 2, so it stays even and its top is 126, not 127.
      ASSERT_EQ(level % 2, 0);
      ASSERT_GE(level, 0);
      ASSERT_LE(level, 126);
      hit_top |= level == 126;
      hit_floor |= level == 0;
    }
  }
  // The decoder that replays the bits ends where the encoder's counter stands.
  EXPECT_EQ(level, state.enc_level);
  EXPECT_TRUE(hit_top && hit_floor) << "the loud signal should reach both rails";
}

TEST_F(Encoder, LengthIsCeilOfTheBitCount) {
  for (int32_t frames : {1, 2, 3, 10, 11, 12, 13, 100, 1000}) {
    source_release(&slot_);
    SourceFile* source = open_samples(test_signal(frames, 9));
    RenderState state = setup(source);
    // Adding step - 1 before dividing rounds up, so a bit that starts anywhere before the end of
    // the source is counted. A frame is 1 << 30 units, and two frames already overflow 32 signed
    // bits, hence the cast.
    const int64_t expected_bits = (static_cast<int64_t>(frames) * (1 << 30) + state.step - 1) / state.step;
    EXPECT_EQ(state.total_bits, expected_bits) << frames;
  }
}

TEST_F(Encoder, FailedReadSetsTheFlagAndEncodingGoesOn) {
  // Two pages of samples; the second page's fill fails.
  SourceFile* source = open_samples(test_signal(300000, 4));
  RenderState state = setup(source);
  int32_t bytes = 0;
  // Goes far enough that the first page has been read, so the failure set next hits a later read.
  while (state.ring_count < 1000) {
    encode_byte(&state);
    ++bytes;
  }
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 1, -1);
  const int32_t total = (state.total_bits + 7) / 8;
  for (; bytes < total; ++bytes) encode_byte(&state);
  EXPECT_EQ(source->failed, 1);
  EXPECT_EQ(state.enc_bits, total * 8);
}

}  // namespace
