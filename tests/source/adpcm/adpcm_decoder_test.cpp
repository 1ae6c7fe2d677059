// The built-in decoder on hand-worked blocks, on description checks, and against the
// reference decoder (and, in the Windows build, the platform's codec manager) on
// random blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "source/adpcm_codec.h"
#include "source/adpcm_decoder.h"
#include "tests/source/adpcm/adpcm_fixtures.h"
#include "tests/support/wav_builder.h"

namespace {

// Stores the low byte first. Negative values come out in two's complement, so -1 becomes FF FF.
// The block must already reach offset + 1.
void put16(std::vector<uint8_t>* block, size_t offset, int value) {
  (*block)[offset] = static_cast<uint8_t>(value & 0xFF);
  (*block)[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

AdpcmDecoderFormat init_or_fail(const std::vector<uint8_t>& fmt) {
  AdpcmDecoderFormat format;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(adpcm_decoder_init(&format, fmt.data(), static_cast<uint32_t>(fmt.size())));
  return format;
}

std::vector<int16_t> decode(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& block) {
  AdpcmDecoderFormat format = init_or_fail(fmt);
  // One slot per channel and frame, interleaved. The fill of -7 makes a sample that the decoder
  // leaves unwritten differ from a plausible zero.
  std::vector<int16_t> out(static_cast<size_t>(format.frames_per_block * format.channels), -7);
  // The call passes no block length, so the block must hold the block_align bytes that the
  // description promises.
  EXPECT_TRUE(adpcm_decode_block(&format, block.data(), out.data()));
  return out;
}

TEST(AdpcmDecoder, ImaMonoTakesTheLowNibbleFirst) {
  // Header: sample 1000, step index 0 (step 7). Codes 0, 7, 8, 0:
  // 0: +7>>3 = 0 -> 1000, index 0;  7: +(0 + 7 + 3 + 1) -> 1011, index 8 (step 16);
  // 8: -(16>>3) -> 1009, index 7 (step 14);  0: +(14>>3) -> 1010.
  std::vector<uint8_t> block = {0xE8, 0x03, 0, 0, 0x70, 0x08};
  // The six bytes are a 4-byte header and two bytes of codes. Four codes plus the header's own
  // sample give five frames.
  EXPECT_EQ(decode(ima_fmt(1, 8000, 6), block), (std::vector<int16_t>{1000, 1000, 1011, 1009, 1010}));
}

TEST(AdpcmDecoder, ImaStereoAlternatesFourByteGroups) {
  // Both headers: sample 0, index 0. Left codes 7 then seven 0; right 0, 7, then six 0.
  std::vector<uint8_t> block(16, 0);
  block[8] = 0x07;   // left group: low nibble first
  block[12] = 0x70;  // right group
  // After the 7 the step is 16, so the first zero code adds 16>>3 = 2. The steps then fall from 14
  // to 9, and each adds 1. The right channel follows the same curve one frame later.
  std::vector<int16_t> left = {0, 11, 13, 14, 15, 16, 17, 18, 19};
  std::vector<int16_t> right = {0, 0, 11, 13, 14, 15, 16, 17, 18};
  std::vector<int16_t> expected;
  for (size_t i = 0; i < left.size(); ++i) {
    expected.push_back(left[i]);
    expected.push_back(right[i]);
  }
  EXPECT_EQ(decode(ima_fmt(2, 8000, 16), block), expected);
}

TEST(AdpcmDecoder, ImaClipsAtBothEnds) {
  // Step index 88 (step 32767): code 7 adds 4095 + 32767 + 16383 + 8191 = 61436 and
  // stays at index 88, code 15 takes as much away.
  std::vector<uint8_t> block = {0x00, 0x7D, 88, 0, 0xF7, 0xFF};  // 32000
  std::vector<int16_t> out = decode(ima_fmt(1, 8000, 6), block);
  // The clipped value is what the next code starts from: 32000 + 61436 is held at 32767, and 32767
  // - 61436 = -28669 still fits. The next subtraction passes the lower limit, and the last one
  // stays there.
  EXPECT_EQ(out, (std::vector<int16_t>{32000, 32767, 32767 - 61436, -32768, -32768}));
}

TEST(AdpcmDecoder, MsMonoStartsWithSample2AndTakesTheHighNibbleFirst) {
  // Predictor 0 (256, 0), delta 16, sample1 100, sample2 50. Code 1: 100 + 16 = 116,
  // delta 230 * 16 / 256 = 14 -> 16; code 15 (-1): 116 - 16 = 100.
  std::vector<uint8_t> block(8, 0);
  // The mono header is seven bytes: predictor at 0, delta at 1, sample1 at 3, sample2 at 5. The
  // eighth byte holds two codes, so four samples come out.
  put16(&block, 1, 16);
  put16(&block, 3, 100);
  put16(&block, 5, 50);
  block[7] = 0x1F;
  EXPECT_EQ(decode(ms_fmt(1, 8000, 8), block), (std::vector<int16_t>{50, 100, 116, 100}));
}

TEST(AdpcmDecoder, MsStereoGivesTheHighNibbleToTheLeft) {
  // Left: predictor 0, delta 16, samples 10 / 0; code 2 -> 10 + 32 = 42.
  // Right: predictor 1 (512, -256), delta 20, samples 100 / 50; code 14 (-2):
  // (100 * 512 - 50 * 256) / 256 = 150, 150 - 40 = 110.
  std::vector<uint8_t> block(15, 0);
  block[0] = 0;
  block[1] = 1;
  put16(&block, 2, 16);
  put16(&block, 4, 20);
  put16(&block, 6, 10);
  put16(&block, 8, 100);
  put16(&block, 10, 0);
  put16(&block, 12, 50);
  block[14] = 0x2E;
  // Three frames of left and right: the sample2 pair, the sample1 pair, then the decoded pair.
  EXPECT_EQ(decode(ms_fmt(2, 8000, 15), block), (std::vector<int16_t>{0, 50, 10, 100, 42, 110}));
}

TEST(AdpcmDecoder, MsPredictionIsTruncatedTowardsZero) {
  // Predictor 5 (460, -208) with sample1 -1, sample2 0: -460 / 256 is -1 truncated
  // (the codec manager's rounding); sox floors it to -2.
  std::vector<uint8_t> block(8, 0);
  block[0] = 5;
  put16(&block, 1, 16);
  put16(&block, 3, -1);
  put16(&block, 5, 0);
  // A zero code adds nothing to the prediction, so the output shows the rounding directly.
  block[7] = 0x00;
  std::vector<int16_t> out = decode(ms_fmt(1, 8000, 8), block);
  EXPECT_EQ(out[2], -1);
  // Then sample1 and sample2 are both -1: (-460 + 208) / 256 is 0 truncated (-1 floored).
  EXPECT_EQ(out[3], 0);
}

TEST(AdpcmDecoder, MsClipsAndKeepsAGrowingDeltaBounded) {
  // Codes 7 and 8 alternate: the delta triples on every code and the samples swing
  // between the limits; a delta without a bound would overflow (the sanitizer build
  // sees that).
  std::vector<uint8_t> block(256, 0x78);
  block[0] = 0;
  put16(&block, 1, 32767);
  put16(&block, 3, 0);
  put16(&block, 5, 0);
  std::vector<int16_t> out = decode(ms_fmt(1, 8000, 256), block);
  // Outputs 0 and 1 are the header samples. The 249 data bytes then give 498 samples in pairs,
  // high nibble first, so i + 1 stays in range.
  for (size_t i = 2; i < out.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i], 32767);
    EXPECT_EQ(out[i + 1], -32768);
  }
}

TEST(AdpcmDecoder, MsUsesTheCoefficientTableOfTheFile) {
  // An eighth pair (0, 256): the prediction is sample2.
  MsCoefficients coefficients = ms_standard_coefficients();
  coefficients.coef1.push_back(0);
  coefficients.coef2.push_back(256);
  std::vector<uint8_t> block(8, 0);
  // Index 7 is valid only because of the pair appended above; with the standard seven pairs it is
  // refused, as the header test below checks.
  block[0] = 7;
  put16(&block, 1, 16);
  put16(&block, 3, 1000);
  put16(&block, 5, -3000);
  block[7] = 0x00;
  // Weights are in 1/256 units, so 256 repeats sample2 unchanged. Each output then moves into the
  // history, and the two header values go on alternating.
  std::vector<int16_t> out = decode(ms_fmt(1, 8000, 8, coefficients), block);
  EXPECT_EQ(out, (std::vector<int16_t>{-3000, 1000, -3000, 1000}));
}

TEST(AdpcmDecoder, MsLargeCoefficientsNeedMoreThan32Bits) {
  // (-32768, -32768) on two samples of -32768 weighs 2^31: 8388608, clipped to 32767.
  // Then 32767 * -32768 + 2^30 = 32768, and 32768 / 256 = 128.
  MsCoefficients wide;
  wide.coef1 = {-32768};
  // Each product is 2^30 and fits in 32 bits. Only their sum, 2^31, passes the largest signed
  // value, 2147483647. The predictor byte stays 0 and picks this single pair.
  wide.coef2 = {-32768};
  std::vector<uint8_t> block(8, 0);
  put16(&block, 1, 16);
  put16(&block, 3, -32768);
  put16(&block, 5, -32768);
  EXPECT_EQ(decode(ms_fmt(1, 8000, 8, wide), block), (std::vector<int16_t>{-32768, -32768, 32767, 128}));
}

// These descriptions are accepted, and the refusal comes from the block itself. Step indices run
// from 0 to 88 and predictors from 0 to one below the pair count. In IMA stereo the right header
// starts at byte 4, which puts its step index at byte 6.
TEST(AdpcmDecoder, RefusesHeadersItCannotDecode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> fmt;
    size_t offset;  // header byte set to value
    uint8_t value;
  };
  const Case cases[] = {
      {"ima mono step index 89", ima_fmt(1, 8000, 256), 2, 89},
      {"ima stereo right step index 200", ima_fmt(2, 8000, 264), 6, 200},
      {"ms predictor 7 of 7", ms_fmt(1, 8000, 256), 0, 7},
      {"ms stereo right predictor 9 of 7", ms_fmt(2, 8000, 256), 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdpcmDecoderFormat format = init_or_fail(c.fmt);
    // An all-zero block has a valid header, so the one byte set next is the sole reason for the
    // refusal.
    std::vector<uint8_t> block(format.block_align, 0);
    block[c.offset] = c.value;
    std::vector<int16_t> out(static_cast<size_t>(format.frames_per_block * format.channels));
    EXPECT_FALSE(adpcm_decode_block(&format, block.data(), out.data()));
  }
}

// Takes the bytes by value, so each case alters its own copy and the shared descriptions stay
// intact.
std::vector<uint8_t> with16(std::vector<uint8_t> bytes, size_t offset, int value) {
  put16(&bytes, offset, value);
  return bytes;
}

TEST(AdpcmDecoder, AcceptsOnlyDescriptionsItDecodesExactly) {
  MsCoefficients none;
  MsCoefficients many;
  // One pair more than the 256 that a one-byte predictor can select.
  for (int i = 0; i < 257; ++i) {
    many.coef1.push_back(256);
    many.coef2.push_back(0);
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> fmt;
    bool accepted;
  };
  const std::vector<uint8_t> ima = ima_fmt(1, 22050, 512);
  const std::vector<uint8_t> ms = ms_fmt(2, 44100, 2048);
  // The refused sizes sit close to valid ones. 505 is the frame count of 512 bytes in stereo,
  // while mono gives (512 - 4) * 2 + 1 = 1017. A stereo IMA header needs 8 bytes, so 7 is too
  // short, and 260 leaves 252 data bytes, which is no whole number of 8-byte group pairs. Seven MS
  // pairs need 4 + 4 * 7 = 32 extra bytes, and 28 hold only six.
  const Case cases[] = {
      {"ima mono 512", ima, true},
      {"ima stereo 2048", ima_fmt(2, 44100, 2048), true},
      {"ms stereo 2048", ms, true},
      {"ms mono with 256 pairs",
       ms_fmt(1, 8000, 256,
              [] {
                MsCoefficients c;
                for (int i = 0; i < 256; ++i) {
                  c.coef1.push_back(static_cast<int16_t>(i));
                  c.coef2.push_back(0);
                }
                return c;
              }()),
       true},
      {"pcm tag", with16(ima, 0, 1), false},
      {"3 bits", with16(ima, 14, 3), false},
      {"no channels", with16(ima, 2, 0), false},
      {"3 channels", with16(ima, 2, 3), false},
      {"extra size 0", with16(ima, 16, 0), false},
      {"extra size past the description", with16(ima, 16, 3), false},
      {"samples per block disagree", ima_fmt(1, 22050, 512, 505), false},
      {"block align below the header", ima_fmt(2, 8000, 7, 1), false},
      {"ima stereo 260", ima_fmt(2, 8000, 260), false},
      {"ms without coefficients", ms_fmt(1, 8000, 256, none), false},
      {"ms with 257 pairs", ms_fmt(1, 8000, 256, many), false},
      {"ms pairs past the extra size", with16(ms, 16, 4 + 4 * 6), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdpcmDecoderFormat format;
    EXPECT_EQ(adpcm_decoder_init(&format, c.fmt.data(), static_cast<uint32_t>(c.fmt.size())), c.accepted);
  }
  AdpcmDecoderFormat format;
  // The same bytes were accepted at full length; here only the length passed in is too small.
  EXPECT_FALSE(adpcm_decoder_init(&format, ima.data(), 19)) << "shorter than its extra size says";
}

TEST(AdpcmDecoder, MatchesTheReferenceOnRandomBlocks) {
  // A fixed seed gives the same blocks on every run, so a failure can be repeated.
  std::mt19937 rng(2024);
  struct Layout {
    uint16_t tag;
    int channels, block_align;
  };
  // Both ends of the size range are covered: 16 bytes is one IMA group per channel after the
  // headers, and 15 is a single byte after the MS stereo header. 1023 and 31 are odd mono sizes.
  const Layout layouts[] = {{kIma, 1, 256}, {kIma, 1, 1023}, {kIma, 2, 2048}, {kIma, 2, 16},
                            {kMs, 1, 256},  {kMs, 1, 31},    {kMs, 2, 2048},  {kMs, 2, 15}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(std::to_string(l.tag) + " " + std::to_string(l.channels) + "ch " + std::to_string(l.block_align));
    std::vector<uint8_t> fmt =
        l.tag == kIma ? ima_fmt(l.channels, 8000, l.block_align) : ms_fmt(l.channels, 8000, l.block_align);
    for (int b = 0; b < 200; ++b) {
      std::vector<uint8_t> block = random_blocks(&rng, l.tag, l.channels, l.block_align, 1);
      // ASSERT ends the test at the first differing block instead of printing up to 200 of them
      // per layout.
      ASSERT_EQ(decode(fmt, block), reference_decode(l.tag, l.channels, l.block_align, block));
    }
  }
}

// The codec seam as the source drives it: one whole block per conversion.
struct SeamRun {
  // Set in this order as the calls succeed, so the first false flag shows where a run stopped.
  bool opened = false, sized = false, converted = false;
  uint32_t output_size = 0, source_used = 0, output_used = 0;
  std::vector<int16_t> samples;
};

// Opens a stream, asks for the output size, converts into a buffer of that size and closes. If the
// open fails there is nothing to close, and all the fields keep their defaults.
SeamRun run_codec(const AdpcmCodecOps* codec, const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& source) {
  SeamRun run;
  std::vector<uint8_t> description = fmt;
  // The codec's open gets a pointer and no length. The two zero bytes extend the buffer past the
  // description's own end.
  description.resize(description.size() + 2, 0);
  AdpcmPcmTarget target;
  target.format_tag = 1;
  target.channels = static_cast<uint16_t>(fmt[2]);
  // Low byte first, from the lowest three bytes of the rate, which is enough below 2^24. 44100 is
  // stored as 44 AC 00.
  target.sample_rate = static_cast<uint32_t>(fmt[4] | fmt[5] << 8 | fmt[6] << 16);
  // Two bytes per 16-bit sample: 44100 Hz in stereo gives 176400 bytes per second.
  target.bytes_per_second = target.sample_rate * target.channels * 2;
  target.block_align = static_cast<uint16_t>(target.channels * 2);
  target.bits_per_sample = 16;
  target.extra_size = 0;
  AcmStream stream = codec->open(description.data(), &target);
  if (!stream) return run;
  run.opened = true;
  run.sized = codec->output_size(stream, static_cast<uint32_t>(source.size()), &run.output_size);
  // A size of zero skips the conversion, which leaves converted false.
  if (run.sized && run.output_size > 0) {
    std::vector<uint8_t> output(run.output_size);
    run.converted = codec->convert(stream, source.data(), static_cast<uint32_t>(source.size()), output.data(),
                                   run.output_size, &run.source_used, &run.output_used);
    // output_used counts bytes, so half of it is the number of samples. Just the part the codec
    // reports as written is compared later.
    run.samples.resize(run.output_used / 2);
    std::memcpy(run.samples.data(), output.data(), run.samples.size() * 2);
  }
  // Reached whether or not sizing and conversion worked, so an opened stream is closed exactly
  // once.
  codec->close(stream);
  return run;
}

TEST(AdpcmDecoder, BuiltinCodecConvertsWholeBlocks) {
  std::mt19937 rng(7);
  std::vector<uint8_t> fmt = ima_fmt(2, 11025, 1024);
  std::vector<uint8_t> source = random_blocks(&rng, kIma, 2, 1024, 1);
  SeamRun run = run_codec(adpcm_codec_builtin(), fmt, source);
  ASSERT_TRUE(run.opened && run.sized && run.converted);
  // Four bytes per stereo frame. 1024 bytes hold 1016 bytes of codes, which is 1016 frames, plus
  // the header frame: 1017 * 4 = 4068 bytes.
  EXPECT_EQ(run.output_size, static_cast<uint32_t>(ima_frames_per_block(2, 1024) * 4));
  EXPECT_EQ(run.source_used, 1024u);
  EXPECT_EQ(run.output_used, run.output_size);
  EXPECT_EQ(run.samples, reference_decode(kIma, 2, 1024, source));

  // Less than a block has no output size; the stream refuses another target format.
  uint32_t size = 0;
  std::vector<uint8_t> description = fmt;
  description.resize(description.size() + 2, 0);
  AdpcmPcmTarget target = {1, 2, 11025, 11025 * 4, 4, 16, 0};
  AcmStream stream = adpcm_codec_builtin()->open(description.data(), &target);
  ASSERT_NE(stream, nullptr);
  // One byte short of the 1024-byte block.
  EXPECT_FALSE(adpcm_codec_builtin()->output_size(stream, 1023, &size));
  adpcm_codec_builtin()->close(stream);
  AdpcmPcmTarget other_rate = target;
  other_rate.sample_rate = 22050;
  EXPECT_EQ(adpcm_codec_builtin()->open(description.data(), &other_rate), nullptr);
  // The figures of this target agree with each other; it is refused because its channel count
  // differs from that of the stereo description.
  AdpcmPcmTarget mono = {1, 1, 11025, 11025 * 2, 2, 16, 0};
  EXPECT_EQ(adpcm_codec_builtin()->open(description.data(), &mono), nullptr);
}

// In the Windows build the platform codec is the codec manager: it must give what
// the built-in decoder gives, block for block.
TEST(AdpcmDecoder, PlatformCodecMatchesTheBuiltinDecoder) {
  // Both calls return a table of operations. The same pointer means the comparison would run one
  // decoder against itself.
  if (adpcm_codec_ops_native() == adpcm_codec_builtin())
    GTEST_SKIP() << "the platform codec is the built-in decoder here";
  std::mt19937 rng(99);
  struct Layout {
    uint16_t tag;
    int channels, block_align;
    uint32_t rate;
  };
  const Layout layouts[] = {{kIma, 1, 256, 8000}, {kIma, 1, 512, 22050}, {kIma, 2, 2048, 44100}, {kIma, 2, 1024, 48000},
                            {kMs, 1, 256, 8000},  {kMs, 1, 512, 22050},  {kMs, 2, 2048, 44100},  {kMs, 2, 1024, 48000}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(std::to_string(l.tag) + " " + std::to_string(l.channels) + "ch " + std::to_string(l.block_align) +
                 " " + std::to_string(l.rate));
    std::vector<uint8_t> fmt =
        l.tag == kIma ? ima_fmt(l.channels, l.rate, l.block_align) : ms_fmt(l.channels, l.rate, l.block_align);
    for (int b = 0; b < 100; ++b) {
      std::vector<uint8_t> block = random_blocks(&rng, l.tag, l.channels, l.block_align, 1);
      // Each call opens its own stream, so nothing carries over from one block or codec to the
      // next.
      SeamRun platform = run_codec(adpcm_codec_ops_native(), fmt, block);
      SeamRun builtin = run_codec(adpcm_codec_builtin(), fmt, block);
      ASSERT_TRUE(platform.opened && platform.sized && platform.converted);
      // Checking converted is enough here, because run_codec sets it only after the stream was
      // opened and sized.
      ASSERT_TRUE(builtin.converted);
      EXPECT_EQ(platform.output_size, builtin.output_size);
      EXPECT_EQ(platform.source_used, builtin.source_used);
      // The sizes are checked first without stopping, so a mismatch there is reported along with
      // the samples of the block that ends the test.
      ASSERT_EQ(platform.samples, builtin.samples) << "block " << b;
    }
  }
}

}  // namespace
