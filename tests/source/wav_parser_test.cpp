/*
 * Builds wave files byte by byte in memory, opens them through a private slot and checks what the
 * parser made of them. A typical test joins chunks with the builder helpers, passes them to
 * open_bytes, then reads the slot's format fields, counts or message. The cases cover the plain
 * walk from chunk to chunk, the recovery search that follows a damaged header, the limits on both,
 * refused formats and failing file calls. The WavScan tests skip the walk and call the search
 * directly on an open file. Many loops reopen the same slot without closing it, so they also rely
 * on source_open releasing the previous source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/wav_parser.h"
#include "source/kiv_assert.h"
#include "tests/source/test_util.h"
#include "tests/support/wav_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sample i, counted across all channels, holds i * 37 - 1000, so a value tells which position it
// was read from: index 0 gives -1000, index 1 gives -963. Long ramps wrap in the cast to 16 bits.
Bytes ramp16(int frames, int channels) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames * channels; ++i) s.push_back(static_cast<int16_t>(i * 37 - 1000));
  return wav_pcm16(s);
}

// The tag and block align keep WavFormat's own defaults. Tests that need other values, such as
// float or a wrong alignment, overwrite those fields on the returned copy.
WavFormat pcm(uint16_t channels, uint16_t bits, uint32_t rate = 44100) {
  WavFormat f;
  f.channels = channels;
  f.bits = bits;
  f.sample_rate = rate;
  return f;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins raw pieces without adding headers or pad bytes, for layouts that the chunk builders would
// not produce.
Bytes cat(std::vector<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class WavParser : public MemorySourceTest {};

TEST_F(WavParser, CanonicalStereo16) {
  Bytes data = ramp16(100, 2);
  ASSERT_TRUE(open_bytes(wav_simple(pcm(2, 16), data))) << message();
  EXPECT_EQ(slot_.format.format_tag, 1);
  EXPECT_EQ(slot_.format.channels, 2);
  EXPECT_EQ(slot_.format.block_align, 4);
  EXPECT_EQ(slot_.format.bits_per_sample, 16);
  EXPECT_EQ(slot_.format.sample_rate, 44100u);
  // The RIFF header takes 12 bytes and a chunk header 8, so the body of "fmt " starts at 20. Its
  // 16 bytes and the next chunk header put the samples at 20 + 16 + 8 = 44.
  EXPECT_EQ(slot_.format.fmt_offset, 20u);
  EXPECT_EQ(slot_.format.fmt_size, 16u);
  EXPECT_EQ(slot_.format.data_offset, 44u);
  EXPECT_EQ(slot_.format.data_size, data.size());
  EXPECT_EQ(slot_.frame_count, data.size() / 4);
  // sample_count counts both channels: 400 bytes make 100 frames of 4 bytes, or 200 samples.
  EXPECT_EQ(slot_.sample_count, 200);
  EXPECT_EQ(slot_.channels, 2);
  EXPECT_EQ(slot_.sample_rate, 44100u);
  EXPECT_EQ(slot_.read_size, 262144u);  // reads of 256 KiB
  EXPECT_STREQ(slot_.path, "/mem/test.wav");
  EXPECT_EQ(source_sample(&slot_, 0), -1000);
  EXPECT_EQ(source_sample(&slot_, 1), -1000 + 37);
  EXPECT_EQ(source_sample(&slot_, 199), -1000 + 37 * 199);
}

TEST_F(WavParser, RiffLengthIsIgnored) {
  for (int64_t length : {int64_t(0), int64_t(1), int64_t(0xFFFFFFFF), int64_t(7)}) {
    SCOPED_TRACE(length);
    // The last argument overrides the length field of the RIFF header. The file really holds 20
    // bytes of samples, so ten frames must come out whether that field says 0, 1, 7 or the 32-bit
    // maximum.
    auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("data", ramp16(10, 1))}, length);
    ASSERT_TRUE(open_bytes(bytes)) << message();
    EXPECT_EQ(slot_.frame_count, 10u);
  }
}

TEST_F(WavParser, OddChunkWithoutPadByte) {
  auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("LIST", Bytes(25, 'x'), false),
                         wav_chunk("data", ramp16(10, 1))});
  ASSERT_TRUE(open_bytes(bytes)) << message();
  // The 24 is the whole "fmt " chunk, header and body. With no pad byte, the samples start at 12 +
  // 24 + 8 + 25 + 8 = 77; a walk that assumed a pad would look for "data" one byte too late.
  EXPECT_EQ(slot_.format.data_offset, 12u + 24 + 8 + 25 + 8);
  EXPECT_EQ(slot_.frame_count, 10u);
  EXPECT_EQ(source_sample(&slot_, 0), -1000);
}

TEST_F(WavParser, OddChunkWithPadByte) {
  auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("LIST", Bytes(25, 'x'), true),
                         wav_chunk("data", ramp16(10, 1))});
  ASSERT_TRUE(open_bytes(bytes)) << message();
  // The pad byte makes the LIST body take 26 bytes in the file although its size field says 25,
  // which moves the samples to 78.
  EXPECT_EQ(slot_.format.data_offset, 12u + 24 + 8 + 26 + 8);
  EXPECT_EQ(slot_.frame_count, 10u);
  EXPECT_EQ(source_sample(&slot_, 9), -1000 + 9 * 37);
}

TEST_F(WavParser, OddChunkWhereBothPositionsLookPlausibleSkipsThePad) {
  // The pad byte is a printable 'd' and "data" follows: "ddata" reads as a
  // plausible header at both n and n + 1, so the byte is skipped.
  Bytes list(25, 'x');
  auto bytes = cat({wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("LIST", list, false)}), text("d"),
                    text("data")});
  // The "data" header is written by hand because the stray 'd' has to sit directly before it. The
  // size 20 matches the ten 16-bit samples appended below.
  wav_put32(&bytes, 20);
  Bytes samples = ramp16(10, 1);
  bytes.insert(bytes.end(), samples.begin(), samples.end());
  ASSERT_TRUE(open_bytes(bytes)) << message();
  EXPECT_EQ(slot_.format.data_offset, 12u + 24 + 8 + 25 + 1 + 8);
}

// The chunk after an odd one is found only by the walk's own step, not by the
// recovery search (which looks for "data" and "fmt " only): a "fact" there counts
// exactly when the step over the odd chunk was right.
TEST_F(WavParser, OddChunkStepReachesTheChunkAfterIt) {
  Bytes fact;
  wav_put32(&fact, 1234);
  for (bool pad : {true, false}) {
    SCOPED_TRACE(pad ? "pad byte" : "no pad byte");
    // The "fact" chunk ends the file exactly, the tightest size that is believable.
    auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("data", ramp16(10, 1)),
                           wav_chunk("LIST", Bytes(25, 'x'), pad), wav_chunk("fact", fact)});
    ASSERT_TRUE(open_bytes(bytes)) << message();
    EXPECT_EQ(slot_.format.fact_samples, 1234u);
    EXPECT_EQ(slot_.frame_count, 10u);
  }
}

TEST_F(WavParser, OddChunkNearTheEndSkipsOneByte) {
  // Fewer than 9 bytes after the odd chunk: the pad is assumed and the walk ends.
  auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("data", ramp16(10, 1)),
                         wav_chunk("LIST", Bytes(3, 'x'), false)});
  // Skipping one of these five bytes leaves four, too few for another 8-byte header. By then "fmt
  // " and "data" are both known, so the file still opens.
  bytes.insert(bytes.end(), {'a', 'b', 'c', 'd', 'e'});
  ASSERT_TRUE(open_bytes(bytes)) << message();
  EXPECT_EQ(slot_.frame_count, 10u);
}

TEST_F(WavParser, StreamingWriterZeroDataSizeRunsToTheEnd) {
  // The data chunk declares size 0 but 200 bytes of samples follow. The first of them, -1000, is
  // stored as 0x18 0xFC, which cannot begin a valid chunk identifier, so the bytes are taken as
  // samples up to the end of the file.
  auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(2, 16))), wav_chunk("data", ramp16(50, 2), true, 0)}, 0);
  ASSERT_TRUE(open_bytes(bytes)) << message();
  EXPECT_EQ(slot_.format.data_size, 200u);
  EXPECT_EQ(slot_.frame_count, 50u);
}

TEST_F(WavParser, ZeroDataSizeFollowedByARealChunkStaysEmpty) {
  // An empty "data" followed by a genuine chunk, then the real "data".
  auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("data", {}),
                         wav_chunk("junk", Bytes(6, 0)), wav_chunk("data", ramp16(7, 1))});
  ASSERT_TRUE(open_bytes(bytes)) << message();
  EXPECT_EQ(slot_.frame_count, 7u);
  // The empty "data" must not count as the first one, or the later samples would be ignored. The
  // 14 is the junk chunk, 8 bytes of header and 6 of body, so the samples start at 66.
  EXPECT_EQ(slot_.format.data_offset, 12u + 24 + 8 + 14 + 8);
}

TEST_F(WavParser, ZeroDataSizeWithLessThanEightBytesLeftIsMalformed) {
  auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("data", {})});
  // Six bytes cannot hold a chunk header, and they are not taken as samples of the zero-size
  // "data" either. The file is then left without any data and is refused.
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6});
  EXPECT_FALSE(open_bytes(bytes));
  EXPECT_EQ(message(), "malformed wave file");
}

TEST_F(WavParser, OversizeDataIsCutToTheFileAndToWholeFrames) {
  Bytes samples = ramp16(30, 2);
  // 30 frames of 4 bytes are 120 bytes; removing 3 leaves 117. The declared 100000 is first cut to
  // those 117 and then down to a multiple of 4, giving 116 bytes or 29 frames.
  samples.erase(samples.end() - 3, samples.end());  // 29 frames and one byte
  auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(2, 16))), wav_chunk("data", samples, false, 100000)});
  ASSERT_TRUE(open_bytes(bytes)) << message();
  EXPECT_EQ(slot_.format.data_size, 29u * 4);
  EXPECT_EQ(slot_.frame_count, 29u);
}

TEST_F(WavParser, PartialFrameAtTheEndIsCut) {
  Bytes samples = ramp16(9, 2);
  samples.push_back(0);
  samples.push_back(0);
  // The data is 38 bytes long, nine frames and half of a tenth. Both the byte size and the frame
  // count drop the half, so they stay in step.
  ASSERT_TRUE(open_bytes(wav_simple(pcm(2, 16), samples))) << message();
  EXPECT_EQ(slot_.format.data_size, 36u);
  EXPECT_EQ(slot_.frame_count, 9u);
}

TEST_F(WavParser, WrongBlockAlignIsCorrected) {
  struct Case {
    uint16_t tag, channels, bits;
    int32_t block_align;
    uint16_t want;
  };
  // The wanted alignment is channels * bits / 8, whatever the file says: stereo 16-bit gives 4
  // even when the header claims 2. A claimed 0 is corrected as well for a supported format, as the
  // 8-bit stereo case shows.
  const Case cases[] = {{1, 2, 16, 2, 4}, {1, 1, 24, 4, 3}, {1, 2, 8, 0, 2}, {3, 2, 32, 4, 8}, {1, 1, 32, 1000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << " bits " << c.bits << " align " << c.block_align);
    WavFormat f = pcm(c.channels, c.bits);
    f.format_tag = c.tag;
    f.block_align = c.block_align;
    // The data is sized for five frames of the right alignment. Dividing by the claimed one would
    // show up in the count: in the first case 20 bytes / 2 would give ten frames.
    ASSERT_TRUE(open_bytes(wav_simple(f, Bytes(c.want * 5, 0)))) << message();
    EXPECT_EQ(slot_.format.block_align, c.want);
    EXPECT_EQ(slot_.frame_count, 5u);
  }
}

TEST_F(WavParser, ListRunningPastTheEndStartsTheSearch) {
  auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("LIST", Bytes(10, 'z'), true, 5000),
                         wav_chunk("data", ramp16(12, 1))});
  ASSERT_TRUE(open_bytes(bytes)) << message();
  // LIST claims 5000 bytes but its chunk takes 18, header included. The search therefore has to
  // look inside the claimed range to find "data", whose samples start at 12 + 24 + 18 + 8 = 62.
  EXPECT_EQ(slot_.format.data_offset, 12u + 24 + 18 + 8);
  EXPECT_EQ(slot_.frame_count, 12u);
}

TEST_F(WavParser, ListRunningPastTheEndAfterBothChunksEndsTheWalk) {
  auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("data", ramp16(12, 1)),
                         wav_chunk("LIST", Bytes(10, 'z'), true, 5000)});
  // The same damage after both needed chunks costs nothing: there is nothing left to search for,
  // so what was found before it is kept.
  ASSERT_TRUE(open_bytes(bytes)) << message();
  EXPECT_EQ(slot_.frame_count, 12u);
}

TEST_F(WavParser, BadIdentifiersStartTheSearch) {
  // The literals are split because a \x escape takes in all hex digits that follow it: written in
  // one piece, "\x7fc" would be a single escape and not the two characters meant here.
  const char* ids[] = {
      "\x01"
      "abc",
      " abc",
      "ab\x7f"
      "c",
      "\x80"
      "xyz",
      "ab\x1f"
      "c"};
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    // The bad chunk's body holds no header of its own, so the search passes over it and arrives at
    // the real "data". The next test covers a body that does contain one.
    auto bytes = wav_file(
        {wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk(id, Bytes(6, 1)), wav_chunk("data", ramp16(4, 1))});
    ASSERT_TRUE(open_bytes(bytes)) << message();
    EXPECT_EQ(slot_.frame_count, 4u);
    EXPECT_EQ(source_sample(&slot_, 3), -1000 + 3 * 37);
  }
}

TEST_F(WavParser, ChunkWithABadIdentifierIsNotSteppedOver) {
  // The bad chunk's size would step over a "data" inside it; the search finds that
  // one instead, so a walk that took the identifier as valid lands on the later one.
  Bytes inner = wav_file({wav_chunk("data", ramp16(3, 1))});
  // Dropping the 12-byte RIFF header leaves a bare "data" chunk of 14 bytes, which becomes the
  // body of the badly named chunk.
  inner.erase(inner.begin(), inner.begin() + 12);
  const char* ids[] = {
      "a\x7f"
      "bc",
      "ab\x7f"
      "c",
      "abc\x7f",
      "\x7f"
      "abc",
      "ab\x1f"
      "c"};
  for (const char* id : ids) {
    SCOPED_TRACE(testing::Message() << "identifier bytes " << int(id[0]) << " " << int(id[1]) << " " << int(id[2])
                                    << " " << int(id[3]));
    auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk(std::string(id, 4), inner),
                           wav_chunk("data", ramp16(5, 1))});
    ASSERT_TRUE(open_bytes(bytes)) << message();
    // The inner samples start at 12 + 24 + 8 + 8 = 52 and make three frames. Stepping over the bad
    // chunk by its size would give the five frames of the later "data".
    EXPECT_EQ(slot_.format.data_offset, 12u + 24 + 8 + 8);
    EXPECT_EQ(slot_.frame_count, 3u);
  }
}

TEST_F(WavParser, IdentifierWithInnerSpaceIsValid) {
  auto bytes = wav_file(
      {wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("a  b", Bytes(6, 1)), wav_chunk("data", ramp16(4, 1))});
  ASSERT_TRUE(open_bytes(bytes)) << message();
  // Spaces after the first byte do not spoil an identifier, as "fmt " itself shows, while the test
  // above lists " abc" as bad. The 14 is this chunk's 8-byte header and 6-byte body.
  EXPECT_EQ(slot_.format.data_offset, 12u + 24 + 14 + 8);
}

TEST_F(WavParser, SearchFindsFmtWhenItIsStillMissing) {
  // Garbage right after the RIFF header hides nothing; the search finds "fmt ".
  Bytes bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes rest = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 8))), wav_chunk("data", Bytes{1, 2, 3})});
  bytes.insert(bytes.end(), rest.begin() + 12, rest.end());
  ASSERT_TRUE(open_bytes(bytes)) << message();
  // Eleven zero bytes put "fmt " at 23. Stepping over empty 8-byte headers from 12 would pass 20
  // and 28 and miss it, so only a search byte by byte gets there.
  EXPECT_EQ(slot_.format.fmt_offset, 23u + 8);
  EXPECT_EQ(slot_.frame_count, 3u);
}

TEST_F(WavParser, SearchReachIsOneMebibytePastTheBadHeader) {
  // The last window may start just below the limit and reaches 4096 bytes on.
  const struct {
    uint32_t gap;
    bool found;
  } cases[] = {{1048576u - 72, true}, {1048576u + 4096 + 64, false}};
  // The reach is tested from both sides. In the second case "data" lies beyond even a window that
  // starts on the last byte below the limit, so the file stays without data.
  for (auto [gap, want] : cases) {
    SCOPED_TRACE(gap);
    auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16)))});
    size_t bad = bytes.size();
    bytes.insert(bytes.end(), 8, 0);  // an invalid header, then zeros
    // The size is counted from the start of the bad header, whose 8 bytes are part of the gap. In
    // the first case "data" therefore begins at 36 + 1048504 = 1048540.
    bytes.resize(bad + gap, 0);
    Bytes rest = wav_file({wav_chunk("data", ramp16(4, 1))});
    bytes.insert(bytes.end(), rest.begin() + 12, rest.end());
    EXPECT_EQ(open_bytes(bytes), want) << message();
    if (!want) {
      EXPECT_EQ(message(), "malformed wave file");
    }
  }
}

TEST_F(WavParser, ManyFalseDataHeadersWithoutFmtEndQuickly) {
  // Each false hit leads back to the same damage; the walk must not go on and on.
  Bytes bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // Each round adds a believable 9-byte chunk: a "data" header of size 1 and one zero byte. "fmt "
  // never comes, so no number of hits can complete the file.
  for (int i = 0; i < 5000; ++i) {
    Bytes h = text("data");
    wav_put32(&h, 1);
    h.push_back(0);
    bytes.insert(bytes.end(), h.begin(), h.end());
  }
  bytes.insert(bytes.end(), 16, 0);
  EXPECT_FALSE(open_bytes(bytes));
  EXPECT_EQ(message(), "malformed wave file");
}

TEST_F(WavParser, RecoveryCountIsBounded) {
  // Each damaged header before "fmt " costs one search, which finds the "data" after
  // it; "fmt " comes last. At the limit the file opens, one more refuses it.
  for (int damaged : {kWavMaxRecoveries - 1, kWavMaxRecoveries, kWavMaxRecoveries + 1}) {
    SCOPED_TRACE(damaged);
    Bytes bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (int i = 0; i < damaged; ++i) {
      Bytes bad = {1, 1, 1, 1, 0, 0, 0, 0};
      Bytes data = text("data");
      wav_put32(&data, 2);
      // The samples count up from 100, so the value read back later tells which "data" was kept.
      // Two bytes per chunk keep the sizes even and pad bytes out of this test.
      Bytes sample = wav_pcm16({static_cast<int16_t>(100 + i)});
      bytes.insert(bytes.end(), bad.begin(), bad.end());
      bytes.insert(bytes.end(), data.begin(), data.end());
      bytes.insert(bytes.end(), sample.begin(), sample.end());
    }
    Bytes fmt = text("fmt ");
    wav_put32(&fmt, 16);
    Bytes body = wav_fmt_bytes(pcm(1, 16));
    bytes.insert(bytes.end(), fmt.begin(), fmt.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    const bool want = damaged <= kWavMaxRecoveries;
    EXPECT_EQ(open_bytes(bytes), want) << message();
    if (want) {
      // The first "data" stays chosen however many the later searches find: its body starts at 12
      // + 8 + 8 = 28 and its sample is 100.
      EXPECT_EQ(slot_.format.data_offset, 12u + 8 + 8);
      EXPECT_EQ(source_sample(&slot_, 0), 100);
    } else {
      EXPECT_EQ(message(), "malformed wave file");
    }
  }
}

TEST_F(WavParser, ChunkCountIsBounded) {
  // Thousands of small chunks before "data" are walked; an absurd number is
  // refused rather than walked header by header.
  // "fmt ", the junk chunks and "data": chunks + 2 headers.
  for (int chunks : {1000, kWavMaxChunkHeaders - 2, kWavMaxChunkHeaders - 1, kWavMaxChunkHeaders}) {
    SCOPED_TRACE(chunks);
    std::vector<WavChunk> list = {wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16)))};
    // Empty chunks take 8 bytes each, so the count of headers grows while the file stays small.
    for (int i = 0; i < chunks; ++i) list.push_back(wav_chunk("junk", {}));
    list.push_back(wav_chunk("data", ramp16(3, 1)));
    // The header of "data" counts too. With kWavMaxChunkHeaders - 2 junk chunks the total is
    // exactly the limit and the file opens; one more puts "data" out of reach.
    bool want = chunks + 2 <= kWavMaxChunkHeaders;
    EXPECT_EQ(open_bytes(wav_file(list)), want) << message();
    if (!want) {
      EXPECT_EQ(message(), "malformed wave file");
    }
  }
}

// One file that must not open and the message it must leave. "malformed" stands for a broken
// structure or a zero block align in a format that is not supported, "unsupported" for a readable
// description of a format that is not handled.
struct Refusal {
  const char* name;
  Bytes bytes;
  const char* text;
};

std::vector<Refusal> refusals() {
  // 64 zero bytes hold at least one frame of the formats used here, so a refusal comes from the
  // description and not from a lack of data.
  auto with_fmt = [](WavFormat f, Bytes data = Bytes(64, 0)) { return wav_simple(f, data); };
  WavFormat three = pcm(3, 16), zero_hz = pcm(1, 16, 0), fast = pcm(1, 16, 768001), twelve = pcm(1, 12);
  WavFormat float8 = pcm(1, 8), float64 = pcm(1, 64), mulaw = pcm(1, 8), pcm4 = pcm(1, 4);
  // A block align of 1 keeps the 4-bit case on the "unsupported" path. With 0 it would be reported
  // as malformed, like the ADPCM case below.
  pcm4.block_align = 1;
  float8.format_tag = 3;
  float64.format_tag = 3;
  mulaw.format_tag = 7;
  WavFormat mulaw0 = mulaw;
  mulaw0.block_align = 0;
  WavFormat twelve0 = twelve;
  twelve0.block_align = 0;
  WavFormat adpcm0 = pcm(1, 4);
  adpcm0.format_tag = 17;
  adpcm0.block_align = 0;
  Bytes twelve_bytes = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  Bytes rifx = wav_simple(pcm(1, 16), Bytes(8, 0));
  // Byte 3 is the last letter of "RIFF". In the next case byte 8 is the first letter of "WAVE".
  // Either one alone must be enough to refuse the file.
  rifx[3] = 'X';
  Bytes wave = wav_simple(pcm(1, 16), Bytes(8, 0));
  wave[8] = 'A';
  WavFormat ext = pcm(1, 32);
  std::vector<Refusal> r = {
      {"3 channels", with_fmt(three), "unsupported wave file"},
      {"0 channels", with_fmt(pcm(0, 16)), "unsupported wave file"},
      {"0 Hz", with_fmt(zero_hz), "unsupported wave file"},
      {"768001 Hz", with_fmt(fast), "unsupported wave file"},
      {"12-bit", with_fmt(twelve), "unsupported wave file"},
      {"4-bit PCM", with_fmt(pcm4), "unsupported wave file"},
      {"8-bit float", with_fmt(float8), "unsupported wave file"},
      {"64-bit float", with_fmt(float64), "unsupported wave file"},
      {"mu-law", with_fmt(mulaw), "unsupported wave file"},
      {"mu-law block align 0", with_fmt(mulaw0), "malformed wave file"},
      {"12-bit block align 0", with_fmt(twelve0), "malformed wave file"},
      {"ADPCM block align 0", with_fmt(adpcm0), "malformed wave file"},
      {"text file", text("This is just a text file, not a wave file at all.\n"), "malformed wave file"},
      {"empty file", {}, "malformed wave file"},
      {"11 bytes", Bytes(twelve_bytes.begin(), twelve_bytes.end() - 1), "malformed wave file"},
      {"12-byte RIFF", twelve_bytes, "malformed wave file"},
      {"RIFX", rifx, "malformed wave file"},
      {"not WAVE", wave, "malformed wave file"},
      {"no fmt", wav_file({wav_chunk("data", Bytes(8, 0))}), "malformed wave file"},
      {"no data", wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16)))}), "malformed wave file"},
      {"only empty data", wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("data", {})}),
       "malformed wave file"},
      {"fmt of 14 bytes", wav_file({wav_chunk("fmt ", Bytes(14, 1)), wav_chunk("data", Bytes(8, 0))}),
       "malformed wave file"},
      // The 16th byte, past the chunk, would complete a believable PCM description.
      {"fmt of 15 bytes",
       wav_file({wav_chunk("fmt ",
                           [] {
                             Bytes f = wav_fmt_bytes(pcm(1, 16));
                             // The byte cut off is the high byte of the bit depth, which is 0 for
                             // 16 bits. A zero read from beyond the chunk would quietly restore
                             // it, so the size has to be checked before the fields.
                             f.resize(15);
                             return f;
                           }()),
                 wav_chunk("data", Bytes(8, 0))}),
       "malformed wave file"},
      {"fmt of 4097 bytes",
       wav_file(
           {wav_chunk("fmt ", wav_fmt_bytes_extra(pcm(1, 16), Bytes(4097 - 18, 0))), wav_chunk("data", Bytes(8, 0))}),
       "malformed wave file"},
      {"data shorter than a frame", wav_simple(pcm(2, 16), Bytes(3, 0)), "malformed wave file"},
      {"extensible with 24 valid bits in 32",
       wav_file({wav_chunk("fmt ", wav_fmt_extensible(ext, 24, 3)), wav_chunk("data", Bytes(16, 0))}),
       "unsupported wave file"},
      {"extensible sub-format 2",
       wav_file({wav_chunk("fmt ", wav_fmt_extensible(ext, 32, 2)), wav_chunk("data", Bytes(16, 0))}),
       "unsupported wave file"},
      {"extensible without extension",
       wav_file({wav_chunk("fmt ",
                           [] {
                             WavFormat f = pcm(1, 16);
                             // This tag says that the real format stands in an extension, but a
                             // 16-byte "fmt " has no room for one, so the format cannot be
                             // determined.
                             f.format_tag = 0xFFFE;
                             return wav_fmt_bytes(f);
                           }()),
                 wav_chunk("data", Bytes(16, 0))}),
       "unsupported wave file"},
  };
  Bytes bad_guid = wav_fmt_extensible(ext, 32, 1);
  // Byte 39 is the last byte of the sub-format GUID. The format code at its front still says PCM,
  // so the refusal depends on comparing the rest of the GUID too.
  bad_guid[39] ^= 1;
  r.push_back({"extensible with a foreign GUID",
               wav_file({wav_chunk("fmt ", bad_guid), wav_chunk("data", Bytes(16, 0))}), "unsupported wave file"});
  Bytes small_extra = wav_fmt_extensible(ext, 32, 1);
  // Byte 16 is the low byte of the extra size. The extension needs 22 bytes, which with the 18
  // before it make the 40-byte chunk; 21 would leave out the last GUID byte.
  small_extra[16] = 21;
  r.push_back({"extensible extra size 21", wav_file({wav_chunk("fmt ", small_extra), wav_chunk("data", Bytes(16, 0))}),
               "unsupported wave file"});
  Bytes big_extra = wav_fmt_extensible(ext, 32, 1);
  big_extra[16] = 23;  // claims more than the 40-byte chunk holds
  r.push_back({"extensible extra size past the chunk",
               wav_file({wav_chunk("fmt ", big_extra), wav_chunk("data", Bytes(16, 0))}), "unsupported wave file"});
  return r;
}

TEST_F(WavParser, Refusals) {
  for (const Refusal& r : refusals()) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(open_bytes(r.bytes));
    EXPECT_EQ(message(), r.text);
    // A refused open must leave the slot empty: no samples, no file handle and no buffers.
    // Otherwise the next round, which opens the same slot, would leak them.
    EXPECT_EQ(slot_.sample_count, 0);
    EXPECT_EQ(slot_.file.handle, kNoFile);
    EXPECT_EQ(slot_.fmt_chunk, nullptr);
    EXPECT_EQ(slot_.read_buffer, nullptr);
    EXPECT_EQ(memfs_open_handles(), 0);
  }
}

TEST_F(WavParser, AcceptedFormats) {
  struct Case {
    const char* name;
    Bytes fmt;
    uint16_t tag;
    uint16_t block_align;
  };
  WavFormat f32 = pcm(2, 32);
  f32.format_tag = 3;
  // For the extensible entries the expected tag is that of the sub-format, 1 or 3, so later code
  // does not have to know about the wrapper. The sizes 18 and 4096 and the rates 1 and 768000 test
  // what is still accepted at or near the edges.
  std::vector<Case> cases = {
      {"8-bit mono", wav_fmt_bytes(pcm(1, 8)), 1, 1},
      {"24-bit stereo", wav_fmt_bytes(pcm(2, 24)), 1, 6},
      {"32-bit mono", wav_fmt_bytes(pcm(1, 32)), 1, 4},
      {"float stereo", wav_fmt_bytes(f32), 3, 8},
      {"fmt of 18 bytes", wav_fmt_bytes_extra(pcm(1, 16), {}), 1, 2},
      {"fmt of 4096 bytes", wav_fmt_bytes_extra(pcm(1, 16), Bytes(4096 - 18, 7)), 1, 2},
      {"extensible float", wav_fmt_extensible(pcm(2, 32), 32, 3, 3), 3, 8},
      {"extensible PCM 24", wav_fmt_extensible(pcm(2, 24), 24, 1, 3), 1, 6},
      {"extensible PCM 16 mono", wav_fmt_extensible(pcm(1, 16), 16, 1, 4), 1, 2},
      {"1 Hz", wav_fmt_bytes(pcm(1, 16, 1)), 1, 2},
      {"768000 Hz", wav_fmt_bytes(pcm(1, 16, 768000)), 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(open_bytes(wav_file({wav_chunk("fmt ", c.fmt), wav_chunk("data", Bytes(48, 0x40))}))) << message();
    EXPECT_EQ(slot_.format.format_tag, c.tag);
    EXPECT_EQ(slot_.format.block_align, c.block_align);
    // 48 is a multiple of all the alignments listed, so no partial frame is cut: 24-bit stereo
    // gives 48 / 6 = 8 frames.
    EXPECT_EQ(slot_.frame_count, 48u / c.block_align);
    EXPECT_EQ(slot_.format.fmt_size, c.fmt.size());
    // The copy of "fmt " ends in two zero bytes.
    EXPECT_EQ(slot_.fmt_chunk[c.fmt.size()], 0);
    EXPECT_EQ(slot_.fmt_chunk[c.fmt.size() + 1], 0);
    // The kept chunk is a plain copy of the bytes in the file, although the format fields may
    // already hold resolved values.
    EXPECT_EQ(0, memcmp(slot_.fmt_chunk, c.fmt.data(), c.fmt.size()));
  }
}

TEST_F(WavParser, FactShorterThanFourBytesIsIgnored) {
  for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
    SCOPED_TRACE(size);
    // The byte after a short "fact" would make a count if the walk read past it.
    auto bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("fact", Bytes(size, 7)),
                           wav_chunk("data", ramp16(5, 1))});
    ASSERT_TRUE(open_bytes(bytes)) << message();
    EXPECT_EQ(slot_.format.fact_samples, 0u);
  }
}

TEST_F(WavParser, OnlyTheFirstFmtAndDataCountAndTheLastFactWins) {
  Bytes fact1, fact2;
  wav_put32(&fact1, 111);
  wav_put32(&fact2, 222);
  auto bytes = wav_file({wav_chunk("fact", fact1), wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))),
                         wav_chunk("fmt ", wav_fmt_bytes(pcm(2, 8))), wav_chunk("data", ramp16(5, 1)),
                         wav_chunk("fact", fact2), wav_chunk("fact", Bytes{9, 9}), wav_chunk("data", ramp16(9, 1))});
  ASSERT_TRUE(open_bytes(bytes)) << message();
  EXPECT_EQ(slot_.format.channels, 1);
  EXPECT_EQ(slot_.format.bits_per_sample, 16);
  EXPECT_EQ(slot_.frame_count, 5u);
  // The 2-byte "fact" near the end is too short to hold a count, so it does not disturb the 222
  // read before it.
  EXPECT_EQ(slot_.format.fact_samples, 222u);
}

TEST_F(WavParser, DataBeforeFmt) {
  auto bytes = wav_file({wav_chunk("data", ramp16(6, 2)), wav_chunk("fmt ", wav_fmt_bytes(pcm(2, 16)))});
  ASSERT_TRUE(open_bytes(bytes)) << message();
  EXPECT_EQ(slot_.frame_count, 6u);
  // The frame count needs the block align, which is known only once "fmt " has been read. The walk
  // must remember where "data" was, at 12 + 8 = 20, and carry on to the end.
  EXPECT_EQ(slot_.format.data_offset, 20u);
}

TEST_F(WavParser, PreparingASlotThatStillHoldsASourceStops) {
  if (!kKivChecks) GTEST_SKIP() << "preconditions are not checked in this build";
  // The threadsafe style runs the death test in a freshly started process, which goes through this
  // test again up to the statement that must die.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(open_bytes(wav_simple(pcm(1, 16), ramp16(3, 1)))) << message();
  // wav_prepare is called directly while the slot still holds an open source. The statement runs
  // in the child process only, so the slot here stays intact for TearDown to release.
  EXPECT_DEATH(wav_prepare(&slot_, "/mem/test.wav"), "a slot is prepared only after source_close");
}

TEST_F(WavParser, MissingFileCannotBeOpened) {
  EXPECT_FALSE(source_open(&slot_, "/mem/none.wav"));
  EXPECT_EQ(message(), "cannot open file");
}

TEST_F(WavParser, FullPathOf260CharactersIsRefused) {
  memfs_put("/mem/a.wav", wav_simple(pcm(1, 16), ramp16(3, 1)));
  // A full path of 259 characters is the longest accepted. One more is refused with its own
  // message before the file itself comes into question.
  memfs_set_full_path_length(259);
  EXPECT_TRUE(source_open(&slot_, "/mem/a.wav")) << message();
  memfs_set_full_path_length(260);
  EXPECT_FALSE(source_open(&slot_, "/mem/a.wav"));
  EXPECT_EQ(message(), "invalid or unsupported wav");
  memfs_set_full_path_length(0);
  // The count of calls has not been reset since SetUp, so the next call is the number made so far
  // plus one.
  memfs_fail(MemFsCall::FullPath, memfs_calls(MemFsCall::FullPath) + 1);
  EXPECT_FALSE(source_open(&slot_, "/mem/a.wav"));
  EXPECT_EQ(message(), "invalid or unsupported wav");
}

TEST_F(WavParser, RelativePathIsMadeFull) {
  memfs_set_directory("/mem/dir/");
  memfs_put("/mem/dir/r.wav", wav_simple(pcm(1, 16), ramp16(3, 1)));
  ASSERT_TRUE(source_open(&slot_, "r.wav")) << message();
  // The slot keeps the full path rather than the one passed in, so it does not depend on the
  // current directory later.
  EXPECT_STREQ(slot_.path, "/mem/dir/r.wav");
}

// Each call the parser makes can fail; the failure decides the text.
TEST_F(WavParser, IoFailuresDuringTheWalk) {
  Bytes bytes = wav_file({wav_chunk("fmt ", wav_fmt_bytes(pcm(1, 16))), wav_chunk("LIST", Bytes(3, 'a')),
                          wav_chunk("data", ramp16(8, 1))});
  memfs_put("/mem/f.wav", bytes);
  // Count the calls of a clean open first.
  ASSERT_TRUE(source_open(&slot_, "/mem/f.wav")) << message();
  source_close(&slot_);
  int reads = memfs_calls(MemFsCall::Read);
  int seeks = memfs_calls(MemFsCall::Seek);
  ASSERT_GE(reads, 5);
  for (MemFsCall call : {MemFsCall::Read, MemFsCall::Seek}) {
    int total = call == MemFsCall::Read ? reads : seeks;
    for (int nth = 1; nth <= total; ++nth) {
      SCOPED_TRACE(testing::Message() << (call == MemFsCall::Read ? "read " : "seek ") << nth);
      // nth is counted from this reset. Clearing the old fault as well means that one call at most
      // fails in each round.
      memfs_reset_counts();
      memfs_clear_faults();
      memfs_fail(call, nth);
      bool ok = source_open(&slot_, "/mem/f.wav");
      // The 5th seek and read are the pad-byte probe after the odd LIST chunk: its
      // failure only assumes the pad, which is right here. The last ones re-read
      // "fmt "; every other one is the walk's.
      if (nth == 5) {
        EXPECT_TRUE(ok) << message();
      } else if (nth == total) {
        // By the time "fmt " is read again the walk has already succeeded, so this failure gives a
        // different message from those before it.
        EXPECT_FALSE(ok);
        EXPECT_EQ(message(), "unsupported wave file");
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(message(), "malformed wave file");
      }
      source_close(&slot_);
    }
  }
  memfs_clear_faults();
  memfs_reset_counts();
  // Without the file size no chunk size can be checked, so this counts as malformed. A failing
  // open below is reported as a file that cannot be opened.
  memfs_fail(MemFsCall::Size, 1);
  EXPECT_FALSE(source_open(&slot_, "/mem/f.wav"));
  EXPECT_EQ(message(), "malformed wave file");
  memfs_clear_faults();
  memfs_reset_counts();
  memfs_fail(MemFsCall::OpenRead, 1);
  EXPECT_FALSE(source_open(&slot_, "/mem/f.wav"));
  EXPECT_EQ(message(), "cannot open file");
}

TEST_F(WavParser, FailedRereadOfFmtIsUnsupported) {
  Bytes bytes = wav_simple(pcm(1, 16), ramp16(8, 1));
  memfs_put("/mem/f.wav", bytes);
  ASSERT_TRUE(source_open(&slot_, "/mem/f.wav"));
  source_close(&slot_);
  // The last read of a clean open is the re-read of "fmt ".
  int reads = memfs_calls(MemFsCall::Read);
  memfs_reset_counts();
  memfs_fail(MemFsCall::Read, reads);
  EXPECT_FALSE(source_open(&slot_, "/mem/f.wav"));
  EXPECT_EQ(message(), "unsupported wave file");
  memfs_clear_faults();
  memfs_reset_counts();
  // The read succeeds but delivers 15 of the 16 bytes. It must be treated like a failed read, or
  // the last byte of the copy would not come from the file.
  memfs_short(MemFsCall::Read, reads, 15);
  EXPECT_FALSE(source_open(&slot_, "/mem/f.wav"));
  EXPECT_EQ(message(), "unsupported wave file");
}

TEST_F(WavParser, OpeningReadsNoSampleData) {
  Bytes bytes = wav_simple(pcm(2, 16), ramp16(100000, 2));
  memfs_put("/mem/big.wav", bytes);
  memfs_reset_counts();
  ASSERT_TRUE(source_open(&slot_, "/mem/big.wav"));
  // RIFF header, two chunk headers, 16 bytes of "fmt " twice.
  EXPECT_EQ(memfs_bytes_read(), 12u + 8 + 16 + 8 + 16);
}

// wav_scan_for_chunk over windows of 4096 bytes overlapping by 7.
class WavScan : public MemorySourceTest {
 protected:
  // Opens the slot's file without source_open, so that the search runs alone with no walk before
  // it. The file is closed again before returning, which lets a test call this several times and
  // leaves no handle for TearDown to complain about.
  uint32_t scan_at(Bytes bytes, uint32_t start, uint32_t limit, bool need_fmt) {
    memfs_put("/mem/s", bytes);
    EXPECT_TRUE(file_open_read(&slot_.file, "/mem/s"));
    uint32_t found = wav_scan_for_chunk(&slot_, start, limit, need_fmt);
    file_close(&slot_.file);
    return found;
  }
  // Overwrites 8 bytes in place, so a second call at the same position replaces the first header;
  // the buffer must already reach at + 8. The size is stored low byte first: 4097 becomes 1, 16,
  // 0, 0.
  static void put_header(Bytes* b, size_t at, const char* id, uint32_t size) {
    memcpy(b->data() + at, id, 4);
    for (int i = 0; i < 4; ++i) (*b)[at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
};

TEST_F(WavScan, FindsHeadersAcrossWindowBoundaries) {
  // Windows start every 4096 - 7 = 4089 bytes. A header at 4088 just fits the first window, while
  // one at 4089 has only 7 bytes there and is found at the start of the second. A smaller overlap
  // would lose headers on the boundary.
  for (size_t at :
       {size_t(0), size_t(4088), size_t(4089), size_t(4090), size_t(4095), size_t(4096), size_t(8170), size_t(8185)}) {
    SCOPED_TRACE(at);
    Bytes b(20000, 0);
    put_header(&b, at, "data", 10);
    EXPECT_EQ(scan_at(b, 0, 20000, false), at);
  }
}

TEST_F(WavScan, DataSizeMustFitTheFile) {
  Bytes b(100, 0);
  put_header(&b, 50, "data", 42);  // room is 100 - 50 - 8 = 42
  EXPECT_EQ(scan_at(b, 0, 100, false), 50u);
  put_header(&b, 50, "data", 43);
  EXPECT_EQ(scan_at(b, 0, 100, false), kWavNotFound);
  // The search does not accept an empty "data", although the walk may take one as running to the
  // end of the file.
  put_header(&b, 50, "data", 0);
  EXPECT_EQ(scan_at(b, 0, 100, false), kWavNotFound);
}

TEST_F(WavScan, FmtOnlyWhenNeeded) {
  Bytes b(200, 0);
  put_header(&b, 20, "fmt ", 16);
  put_header(&b, 100, "data", 8);
  EXPECT_EQ(scan_at(b, 0, 200, true), 20u);
  EXPECT_EQ(scan_at(b, 0, 200, false), 100u);
  // 15 is one less than the smallest usable "fmt ", so the search passes it by and reports the
  // "data" at 100 instead.
  put_header(&b, 20, "fmt ", 15);
  EXPECT_EQ(scan_at(b, 0, 200, true), 100u);
  put_header(&b, 20, "fmt ", 4097);
  EXPECT_EQ(scan_at(b, 0, 200, true), 100u);
}

TEST_F(WavScan, FmtSizeIsBoundedAt4096) {
  // Room for either size: only the bound tells them apart.
  Bytes b(10000, 0);
  // The chunk would end at 20 + 8 + 4096 = 4124, well inside the 10000 bytes.
  put_header(&b, 20, "fmt ", 4096);
  put_header(&b, 9000, "data", 8);
  EXPECT_EQ(scan_at(b, 0, 10000, true), 20u);
  put_header(&b, 20, "fmt ", 4097);
  EXPECT_EQ(scan_at(b, 0, 10000, true), 9000u);
}

TEST_F(WavScan, StartAndLimit) {
  Bytes b(20000, 0);
  put_header(&b, 10, "data", 8);
  put_header(&b, 12000, "data", 8);
  // Starting at 11, one byte past the first header, leaves that header out. In the next check
  // start and limit are equal, so no window is read at all and even the header at 10 goes unseen.
  EXPECT_EQ(scan_at(b, 11, 20000, false), 12000u);
  EXPECT_EQ(scan_at(b, 10, 10, false), kWavNotFound);
  // Windows start at 11, 4100 and 8189; the limit stops new windows only, so the
  // header at 12000 is found once the window at 8189 may start.
  EXPECT_EQ(scan_at(b, 11, 8189, false), kWavNotFound);
  // The window at 8189 reaches up to 12285, which covers the whole header at 12000 although that
  // lies far beyond the limit.
  EXPECT_EQ(scan_at(b, 11, 8190, false), 12000u);
}

}  // namespace
