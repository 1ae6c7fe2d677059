// ADPCM sources opened from memory: the layout checks, the frame arithmetic, the
// block-header scan, the block step and its faults, through a recording codec that
// wraps the built-in decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "source/adpcm.h"
#include "source/adpcm_codec.h"
#include "source/adpcm_decoder.h"
#include "source/platform_file.h"
#include "source/source_file.h"
#include "tests/source/adpcm/adpcm_fixtures.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/wav_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where each fault acts: OpenFails in rec_open, the Size ones in rec_output_size, the rest in
// rec_convert once the real conversion has run. SizeOneMebibyte is no error but the largest size a
// source accepts.
enum class Fault {
  None,
  OpenFails,
  SizeFails,
  SizeZero,
  SizeTooLarge,
  SizeOneMebibyte,
  ConvertFails,
  SourceShort,
  OutputZero,
  OutputPastBuffer,
  OutputPartFrame,
  OutputHalfBlock,
  ScribbleThenFail,
};

// What the recording codec saw, and what it is told to do wrong.
struct Recorder {
  // opens counts streams really obtained, so it can be balanced against closes; converts counts
  // calls, failed ones included.
  int opens = 0, closes = 0, converts = 0;
  Bytes description;
  AdpcmPcmTarget target{};
  // The input of each conversion, copied in call order because the caller's buffer is reused.
  std::vector<Bytes> sources;
  Fault fault = Fault::None;
  int fault_on_convert = 0;  // 0: every conversion; n: the nth only
} g_rec;

const AdpcmCodecOps* inner() { return adpcm_codec_builtin(); }

AcmStream rec_open(const uint8_t* description, const AdpcmPcmTarget* target) {
  // The length is the 18 fixed bytes plus the 16-bit extra size at offset 16. The copy is made
  // before the fault check, so a refused open is recorded too.
  g_rec.description.assign(description, description + 18 + (description[16] | description[17] << 8));
  g_rec.target = *target;
  if (g_rec.fault == Fault::OpenFails) return nullptr;
  AcmStream stream = inner()->open(description, target);
  if (stream) ++g_rec.opens;
  return stream;
}

// The size faults answer without asking the built-in decoder. 1048577 is one byte over the limit
// of 1 MiB, 1048576 exactly on it.
bool rec_output_size(AcmStream stream, uint32_t source_bytes, uint32_t* output_bytes) {
  switch (g_rec.fault) {
    case Fault::SizeFails: return false;
    case Fault::SizeZero: *output_bytes = 0; return true;
    case Fault::SizeTooLarge: *output_bytes = 1048577; return true;
    case Fault::SizeOneMebibyte: *output_bytes = 1048576; return true;
    default: return inner()->output_size(stream, source_bytes, output_bytes);
  }
}

bool rec_convert(AcmStream stream, const uint8_t* source, uint32_t source_bytes, uint8_t* output, uint32_t capacity,
                 uint32_t* source_used, uint32_t* output_used) {
  ++g_rec.converts;
  g_rec.sources.emplace_back(source, source + source_bytes);
  // The real conversion runs first and the fault then spoils its result, so a fault that shortens
  // the output still leaves correct samples in front.
  bool ok = inner()->convert(stream, source, source_bytes, output, capacity, source_used, output_used);
  // converts has already been raised for this call, so fault_on_convert counts from 1.
  if (g_rec.fault_on_convert != 0 && g_rec.fault_on_convert != g_rec.converts) return ok;
  switch (g_rec.fault) {
    case Fault::ConvertFails: return false;
    case Fault::SourceShort: *source_used -= 1; break;
    case Fault::OutputZero: *output_used = 0; break;
    // Claims one stereo frame more than the buffer holds; nothing is written there.
    case Fault::OutputPastBuffer: *output_used = capacity + 4; break;
    case Fault::OutputPartFrame: *output_used -= 2; break;  // tests use stereo here
    // Half the output, rounded down to whole stereo frames. A block of 505 frames is 2020 bytes;
    // half is 1010, cut to 1008, which is 252 frames.
    case Fault::OutputHalfBlock: *output_used = *output_used / 2 / 4 * 4; break;
    // Overwrites the whole buffer, so samples served from it afterwards would read 0x5555 and not
    // match.
    case Fault::ScribbleThenFail: std::memset(output, 0x55, capacity); return false;
    default: break;
  }
  return ok;
}

void rec_close(AcmStream stream) {
  ++g_rec.closes;
  inner()->close(stream);
}

// Positional, so the order has to follow the members of AdpcmCodecOps.
const AdpcmCodecOps kRecorder = {rec_open, rec_output_size, rec_convert, rec_close};

// Runs each test on one slot, with files held in memory and the recording codec installed. Both
// sets of operations and g_rec are global, so SetUp resets them and TearDown undoes them, checking
// on the way that no stream or file handle is left.
class AdpcmSource : public ::testing::Test {
 protected:
  void SetUp() override {
    memfs_install();
    g_rec = Recorder{};
    adpcm_codec_ops_set(&kRecorder);
    slot_ = SourceFile{};
    // Zero would name block 0 as already decoded, and a page start of 0 the first page as loaded,
    // so the empty state needs its own values.
    slot_.decoded_block = kNoBlock;
    slot_.page_start[0] = slot_.page_start[1] = -1;
  }
  void TearDown() override {
    // The release has to come before the two checks, and before the operations are taken away, or
    // the closes it causes would not be counted.
    source_release(&slot_);
    EXPECT_EQ(g_rec.opens, g_rec.closes) << "a codec stream was left open";
    EXPECT_EQ(memfs_open_handles(), 0) << "a file was left open";
    adpcm_codec_ops_set(nullptr);
    platform_file_ops_set(nullptr);
    memfs_uninstall();
  }
  // Reuses one path and one slot, so a test that opens several files closes the slot between them.
  bool open(const Bytes& file) {
    memfs_put("/mem/a.wav", file);
    return source_open(&slot_, "/mem/a.wav");
  }
  // Building a std::string from a null pointer is undefined, hence the substitute text.
  std::string message() const { return slot_.message ? slot_.message : "(null)"; }
  // Goes through source_sample, interleaved channels included. That call gives 0 on a failure, so
  // a mismatch here can also mean a read that failed.
  std::vector<int16_t> read_all() {
    std::vector<int16_t> out(static_cast<size_t>(slot_.sample_count));
    for (int32_t i = 0; i < slot_.sample_count; ++i) out[static_cast<size_t>(i)] = source_sample(&slot_, i);
    return out;
  }
  // The reference decodes the zero-filled last block in full, and the resize drops the frames that
  // the data does not hold. 1000 bytes of mono IMA at 256 decode to 4 * 505 = 2020 frames, cut to
  // 1972.
  std::vector<int16_t> expected(uint16_t tag, int channels, int block_align, const Bytes& data, uint32_t frames) {
    std::vector<int16_t> all = reference_decode(tag, channels, block_align, data);
    all.resize(static_cast<size_t>(frames) * channels);
    return all;
  }
  SourceFile slot_;
  // A fixed seed, and a new fixture for each test, so the blocks of a test do not depend on which
  // tests ran before it.
  std::mt19937 rng_{12345};
};

Bytes fmt_for(uint16_t tag, int channels, int block_align) {
  return tag == kIma ? ima_fmt(channels, 8000, block_align) : ms_fmt(channels, 8000, block_align);
}

TEST_F(AdpcmSource, FramesOfWholeAndPartialBlocks) {
  struct Case {
    const char* name;
    uint16_t tag;
    int channels, block_align;
    uint32_t data_bytes, frames_per_block, frames;
  };
  // IMA stereo data comes in groups of 8 bytes, 4 for the left channel and then 4 for the right,
  // and a frame needs both. Past the last whole group, 4 bytes therefore give no frame and 7 give
  // 3 * 2 = 6. In Microsoft stereo one byte is one frame: 20 - 14 = 6, plus the 2 of the header.
  const Case cases[] = {
      // 3 blocks of 505 and 232 bytes: 2 x 228 + 1 = 457 more.
      {"ima mono 256, 1000 bytes", kIma, 1, 256, 1000, 505, 1972},
      // Remainder 21 - 8 = 13: 8 + 1, and 13 mod 8 = 5 gives 2 more.
      {"ima stereo 2048, 2 blocks and 21", kIma, 2, 2048, 2 * 2048 + 21, 2041, 2 * 2041 + 11},
      {"ima stereo, remainder 12 holds the header frame", kIma, 2, 2048, 2048 + 12, 2041, 2042},
      {"ima stereo, remainder 15", kIma, 2, 2048, 2048 + 15, 2041, 2041 + 1 + 6},
      {"ima stereo, remainder 16 is a whole group", kIma, 2, 2048, 2048 + 16, 2041, 2041 + 9},
      {"ima mono, remainder shorter than the header", kIma, 1, 256, 256 + 3, 505, 505},
      {"ima mono, remainder of the header alone", kIma, 1, 256, 256 + 4, 505, 506},
      // 500 frames per block; 232 - 7 = 225 bytes give 450 + 2.
      {"ms mono 256, 1000 bytes", kMs, 1, 256, 1000, 500, 1952},
      {"ms stereo 512, 1 block and 20", kMs, 2, 512, 512 + 20, 500, 500 + 6 + 2},
      {"ms stereo, remainder shorter than the header", kMs, 2, 512, 512 + 13, 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One block more than fits, then cut to size, so the remainder is the start of a real block:
    // 1000 / 256 + 1 = 4 blocks, 1024 bytes cut to 1000.
    Bytes data =
        random_blocks(&rng_, c.tag, c.channels, c.block_align, static_cast<int>(c.data_bytes / c.block_align) + 1);
    data.resize(c.data_bytes);
    ASSERT_TRUE(open(adpcm_wav(fmt_for(c.tag, c.channels, c.block_align), data))) << message();
    EXPECT_EQ(slot_.adpcm.frames_per_block, c.frames_per_block);
    EXPECT_EQ(slot_.frame_count, c.frames);
    EXPECT_EQ(slot_.adpcm.frame_count, c.frames);
    EXPECT_EQ(slot_.sample_count, static_cast<int32_t>(c.frames) * c.channels);
    // Counting from the full data length has to agree with what the open worked out.
    EXPECT_EQ(adpcm_frames_in(&slot_, c.data_bytes), c.frames);
    EXPECT_EQ(read_all(), expected(c.tag, c.channels, c.block_align, data, c.frames));
    EXPECT_EQ(slot_.failed, 0);
    source_close(&slot_);
  }
}

TEST_F(AdpcmSource, FactChunkLimitsTheFramesButNeverRaisesThem) {
  Bytes data = random_blocks(&rng_, kIma, 1, 256, 4);
  data.resize(1000);
  // A fact value of 0 sets no limit, just like a missing chunk. usable_bytes covers whole blocks
  // up to the last frame kept, but no more than the data: 1 frame keeps 256 bytes, while 1972
  // frames need 4 blocks, 1024 bytes, and get the 1000 there are.
  struct Case {
    int64_t fact;
    uint32_t frames, usable_bytes;
  };
  // 1972 frames from the blocks; 1000 frames need 2 blocks of 505.
  const Case cases[] = {{1000, 1000, 512}, {1972, 1972, 1000}, {5000, 1972, 1000},
                        {0, 1972, 1000},   {-1, 1972, 1000},   {1, 1, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fact);
    ASSERT_TRUE(open(adpcm_wav(ima_fmt(1, 8000, 256), data, c.fact))) << message();
    EXPECT_EQ(slot_.frame_count, c.frames);
    EXPECT_EQ(slot_.adpcm.usable_bytes, c.usable_bytes);
    EXPECT_EQ(read_all(), expected(kIma, 1, 256, data, c.frames));
    source_close(&slot_);
  }
}

TEST_F(AdpcmSource, BlocksPastTheFactChunkAreNotChecked) {
  Bytes data = random_blocks(&rng_, kIma, 1, 256, 4);
  // The step index of block 2, one past the largest valid value of 88. With 505 frames per block,
  // frame 999 lies in block 1.
  data[2 * 256 + 2] = 89;
  ASSERT_TRUE(open(adpcm_wav(ima_fmt(1, 8000, 256), data, 1000))) << message();
  EXPECT_EQ(slot_.frame_count, 1000u);
}

TEST_F(AdpcmSource, ABadBlockHeaderEndsTheSourceThere) {
  struct Case {
    const char* name;
    uint16_t tag;
    int channels, block_align;
    size_t bad_block, bad_byte;
    uint8_t value;
    uint32_t frames_per_block;
  };
  // bad_byte is where the format keeps the checked value: the IMA step index at 4 * k + 2 for
  // channel k, so 6 for the right one, and the Microsoft predictor at byte k. The standard table
  // has 7 pairs, which makes predictor 7 the first invalid one.
  const Case cases[] = {
      {"ima step index 89", kIma, 1, 256, 2, 2, 89, 505},
      {"ima right step index 255", kIma, 2, 264, 3, 6, 255, 257},
      {"ms predictor 7", kMs, 1, 256, 1, 0, 7, 500},
      {"ms right predictor 200", kMs, 2, 256, 4, 1, 200, 244},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = random_blocks(&rng_, c.tag, c.channels, c.block_align, 6);
    data[c.bad_block * c.block_align + c.bad_byte] = c.value;
    ASSERT_TRUE(open(adpcm_wav(fmt_for(c.tag, c.channels, c.block_align), data))) << message();
    // Blocks in front of the bad one stay playable. In the first case block 2 is bad, which leaves
    // 512 bytes and 1010 frames.
    EXPECT_EQ(slot_.adpcm.usable_bytes, c.bad_block * c.block_align);
    EXPECT_EQ(slot_.frame_count, c.bad_block * c.frames_per_block);
    EXPECT_EQ(read_all(), expected(c.tag, c.channels, c.block_align, data, slot_.frame_count));
    source_close(&slot_);
  }
}

TEST_F(AdpcmSource, ABadFirstBlockRefusesTheFile) {
  Bytes data = random_blocks(&rng_, kIma, 1, 256, 3);
  // With block 0 bad no frame is left, and the open fails rather than giving an empty source.
  data[2] = 89;
  EXPECT_FALSE(open(adpcm_wav(ima_fmt(1, 8000, 256), data)));
  EXPECT_EQ(message(), "unsupported wave file");
  EXPECT_EQ(slot_.sample_count, 0);
  EXPECT_EQ(slot_.acm_stream, nullptr);
}

// Overwrites a little-endian 16-bit field in a copy. In the fmt bytes used below, 14 is the bits
// per sample, 16 the extra size, 18 the samples per block and 20 the coefficient count.
Bytes with16(Bytes bytes, size_t offset, uint32_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  return bytes;
}

// Leaves the extra size field as it was, so callers that need a consistent description patch
// offset 16 as well.
Bytes truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST_F(AdpcmSource, DescriptionsThatAreRefused) {
  MsCoefficients none;
  // n pairs, all present: only the bound on the count can refuse them.
  auto pairs = [](size_t n) {
    MsCoefficients c = ms_standard_coefficients();
    // Repeats the 7 standard pairs until there are n, keeping both lists the same length, as
    // ms_fmt needs.
    for (size_t i = c.coef1.size(); i < n; ++i) {
      c.coef1.push_back(c.coef1[i % 7]);
      c.coef2.push_back(c.coef2[i % 7]);
    }
    return c;
  };
  struct Case {
    const char* name;
    uint16_t tag;
    Bytes fmt;
    int block_align;
    bool opens;
  };
  const Bytes ima = ima_fmt(1, 8000, 256);
  const Bytes ms = ms_fmt(1, 8000, 256);
  // Most rows change one field of a description that opens. An extra size of 3 claims one byte
  // more than the 20-byte chunk has. Stereo block align 260 leaves 252 bytes after the header, not
  // a multiple of the 8-byte group, while 264 leaves 256. Some rows pass 0 samples per block
  // because the implied count does not fit the 16-bit field: block align 3 gives -1 and 32772
  // gives 65537.
  const Case cases[] = {
      {"ima as written", kIma, ima, 256, true},
      {"3 bits", kIma, with16(ima, 14, 3), 256, false},
      {"fmt of 16 bytes", kIma, truncated(ima, 16), 256, false},
      {"fmt of 18 bytes, extra size 0", kIma, with16(truncated(ima, 18), 16, 0), 256, false},
      {"extra size 0", kIma, with16(ima, 16, 0), 256, false},
      {"extra size 1", kIma, with16(ima, 16, 1), 256, false},
      {"extra size past the chunk", kIma, with16(ima, 16, 3), 256, false},
      {"ima mono block align 3", kIma, ima_fmt(1, 8000, 3, 0), 3, false},
      {"ima stereo block align 260", kIma, ima_fmt(2, 8000, 260), 260, false},
      {"ima stereo block align 264", kIma, ima_fmt(2, 8000, 264), 264, true},
      {"ms as written", kMs, ms, 256, true},
      {"ms stereo block align 13", kMs, ms_fmt(2, 8000, 13, ms_standard_coefficients(), 0), 13, false},
      {"ms fmt of 20 bytes", kMs, with16(truncated(ms, 20), 16, 2), 256, false},
      {"ms without coefficients", kMs, ms_fmt(1, 8000, 256, none), 256, false},
      {"ms coefficient count 257", kMs, with16(ms, 20, 257), 256, false},
      {"ms 8 pairs, 7 present", kMs, with16(ms, 20, 8), 256, false},
      {"ms 6 of 7 pairs", kMs, with16(ms, 20, 6), 256, true},
      {"ms 256 pairs", kMs, ms_fmt(1, 8000, 256, pairs(256)), 256, true},
      {"ms 257 pairs", kMs, ms_fmt(1, 8000, 256, pairs(257)), 256, false},
      // 65537 and 65536 frames per block; one below each still opens.
      {"ima mono block align 32772", kIma, ima_fmt(1, 8000, 32772, 0), 32772, false},
      {"ima mono block align 32771", kIma, ima_fmt(1, 8000, 32771), 32771, true},
      {"ms mono block align 32774", kMs, ms_fmt(1, 8000, 32774, ms_standard_coefficients(), 0), 32774, false},
      {"ms mono block align 32773", kMs, ms_fmt(1, 8000, 32773), 32773, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int channels = c.fmt[2];
    // A random Microsoft stereo block writes 14 header bytes, so a 13-byte block would be written
    // past its end. The description keeps the small value under test.
    const int block_align = c.block_align < 14 ? 14 : c.block_align;
    Bytes data = random_blocks(&rng_, c.tag, channels, block_align, 2);
    // Predictor 0 in every block, which even a table of one pair holds.
    if (c.tag == kMs)
      for (int b = 0; b < 2; ++b)
        for (int k = 0; k < channels; ++k) data[static_cast<size_t>(b * block_align + k)] = 0;
    bool opened = open(adpcm_wav(c.fmt, data));
    EXPECT_EQ(opened, c.opens) << message();
    // A refused file must leave no stream behind in the slot, whichever check turned it down.
    if (!c.opens) {
      EXPECT_EQ(message(), "unsupported wave file");
      EXPECT_EQ(slot_.acm_stream, nullptr);
    }
    source_close(&slot_);
  }
}

TEST_F(AdpcmSource, DataShorterThanABlockHeaderIsRefused) {
  // 7 bytes, one short of the 8-byte stereo header, so there is not even one frame.
  EXPECT_FALSE(open(adpcm_wav(ima_fmt(2, 8000, 264), Bytes(7, 0))));
  EXPECT_EQ(message(), "unsupported wave file");
  EXPECT_EQ(g_rec.opens, 0) << "refused before a stream is opened";
}

TEST_F(AdpcmSource, TheCodecIsToldTheLayoutOfTheBlockAlign) {
  // Whatever count the file states, both the codec and the slot get the one that follows from the
  // block align: 252 * 2 + 1 = 505.
  for (int written : {0, 1234, 505, 65535}) {
    SCOPED_TRACE(written);
    Bytes data = random_blocks(&rng_, kIma, 1, 256, 2);
    // The built-in decoder refuses a layout it does not hold, so the open shows it too.
    ASSERT_TRUE(open(adpcm_wav(ima_fmt(1, 22050, 256, written), data))) << message();
    // Stops the test here if the description is too short, since the next line reads bytes 18 and
    // 19.
    ASSERT_GE(g_rec.description.size(), 20u);
    EXPECT_EQ(g_rec.description[18] | g_rec.description[19] << 8, 505);
    EXPECT_EQ(slot_.fmt_chunk[18] | slot_.fmt_chunk[19] << 8, 505);
    // The target is 16-bit PCM at the file's rate: 1 channel * 2 bytes gives block align 2, and
    // 22050 * 2 gives 44100 bytes per second.
    EXPECT_EQ(g_rec.target.format_tag, 1);
    EXPECT_EQ(g_rec.target.channels, 1);
    EXPECT_EQ(g_rec.target.sample_rate, 22050u);
    EXPECT_EQ(g_rec.target.bytes_per_second, 44100u);
    EXPECT_EQ(g_rec.target.block_align, 2);
    EXPECT_EQ(g_rec.target.bits_per_sample, 16);
    EXPECT_EQ(g_rec.target.extra_size, 0);
    // One block is read and one is decoded at a time, so the sizes are the block align and 505
    // frames of 2 bytes.
    EXPECT_EQ(slot_.read_size, 256u);
    EXPECT_EQ(slot_.decode_size, 505u * 2);
    source_close(&slot_);
  }
}

TEST_F(AdpcmSource, StreamFailuresAtOpen) {
  struct Case {
    Fault fault;
    const char* text;
  };
  // A codec that gives no stream has its own message; a decoded size that is unusable counts as an
  // unsupported file.
  const Case cases[] = {{Fault::OpenFails, "adpcm unavailable"},
                        {Fault::SizeFails, "unsupported wave file"},
                        {Fault::SizeZero, "unsupported wave file"},
                        {Fault::SizeTooLarge, "unsupported wave file"}};
  Bytes data = random_blocks(&rng_, kMs, 2, 512, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_rec.fault = c.fault;
    EXPECT_FALSE(open(adpcm_wav(ms_fmt(2, 44100, 512), data)));
    EXPECT_EQ(message(), c.text);
    EXPECT_EQ(slot_.acm_stream, nullptr);
    EXPECT_EQ(slot_.decode_buffer, nullptr);
    // g_rec is not reset in this loop, so the totals are compared. The size faults come after a
    // stream was opened, and the failed open has to close it again.
    EXPECT_EQ(g_rec.opens, g_rec.closes);
  }
  // The largest decoded block there may be.
  g_rec.fault = Fault::SizeOneMebibyte;
  ASSERT_TRUE(open(adpcm_wav(ms_fmt(2, 44100, 512), data))) << message();
  EXPECT_EQ(slot_.decode_size, 1048576u);
  // A block really decodes to 500 frames * 4 = 2000 bytes, far less than the announced size; the
  // frames still have to match.
  EXPECT_EQ(read_all(), expected(kMs, 2, 512, data, 1000));
}

TEST_F(AdpcmSource, ConversionFaultsFailTheRead) {
  // OutputHalfBlock is left out because it is no failure: a short result in whole frames is
  // accepted, as the next test shows.
  const Fault faults[] = {Fault::ConvertFails,     Fault::SourceShort,     Fault::OutputZero,
                          Fault::OutputPastBuffer, Fault::OutputPartFrame, Fault::ScribbleThenFail};
  Bytes data = random_blocks(&rng_, kIma, 2, 512, 3);
  for (Fault fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    g_rec = Recorder{};
    ASSERT_TRUE(open(adpcm_wav(ima_fmt(2, 8000, 512), data))) << message();
    // Set after the open, so the source starts out intact and the fault hits the first read.
    g_rec.fault = fault;
    std::vector<int16_t> out(100);
    EXPECT_FALSE(source_read_frames(&slot_, 0, 50, out.data()));
    // source_sample has no result code: it gives 0 and the failure shows in the failed flag.
    EXPECT_EQ(source_sample(&slot_, 0), 0);
    EXPECT_EQ(slot_.failed, 1);
    // A spoiled block must not count as held, or a later read would be served from it.
    EXPECT_EQ(slot_.decoded_block, kNoBlock);
    source_close(&slot_);
  }
}

TEST_F(AdpcmSource, AShortConversionLeavesTheRestOfTheBlockUnreadable) {
  Bytes data = random_blocks(&rng_, kIma, 2, 512, 2);
  ASSERT_TRUE(open(adpcm_wav(ima_fmt(2, 8000, 512), data))) << message();
  g_rec.fault = Fault::OutputHalfBlock;
  std::vector<int16_t> want = expected(kIma, 2, 512, data, 1010);
  std::vector<int16_t> out(20);
  // 10 stereo frames are 20 samples, well inside the half that was decoded.
  ASSERT_TRUE(source_read_frames(&slot_, 0, 10, out.data()));
  EXPECT_EQ(out, std::vector<int16_t>(want.begin(), want.begin() + 20));
  EXPECT_LT(slot_.decoded_frames, 505u);
  // Frames 500 to 504 belong to the block by its layout, but lie past what the codec delivered.
  EXPECT_FALSE(source_read_frames(&slot_, 500, 5, out.data()));
  // Up to the last decoded frame and not one past it, whether a read starts there
  // or runs into it.
  const uint32_t decoded = slot_.decoded_frames;
  // Guards the unsigned decoded - 1 below, which would wrap at 0.
  ASSERT_GT(decoded, 0u);
  EXPECT_TRUE(source_read_frames(&slot_, decoded - 1, 1, out.data()));
  // Frames are interleaved, so the left sample of frame n is at index 2 * n.
  EXPECT_EQ(out[0], want[2 * (decoded - 1)]);
  EXPECT_FALSE(source_read_frames(&slot_, decoded, 1, out.data()));
  EXPECT_FALSE(source_read_frames(&slot_, decoded - 2, 3, out.data()));
}

TEST_F(AdpcmSource, TheLastDecodedBlockIsReused) {
  Bytes data = random_blocks(&rng_, kMs, 1, 256, 3);
  ASSERT_TRUE(open(adpcm_wav(ms_fmt(1, 8000, 256), data))) << message();
  std::vector<int16_t> want = expected(kMs, 1, 256, data, 1500);
  std::vector<int16_t> out(1500);
  struct Step {
    uint32_t first, count;
    int converts;
  };
  // converts is the running total, with 500 frames per block. Frames 10 to 499 still come from
  // block 0; 499 and 500 cross into block 1, the second conversion; 600 stays there. Going back to
  // frame 0 costs a third, as one block is held at a time. The full read then starts with block 0
  // in hand and converts blocks 1 and 2, which makes 5.
  const Step steps[] = {{0, 10, 1}, {10, 490, 1}, {499, 2, 2}, {600, 10, 2}, {0, 1, 3}, {0, 1500, 5}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.first);
    ASSERT_TRUE(source_read_frames(&slot_, s.first, s.count, out.data()));
    EXPECT_EQ(g_rec.converts, s.converts);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + s.count, want.begin() + s.first));
  }
  EXPECT_EQ(slot_.decoded_block, 2u);
}

TEST_F(AdpcmSource, AFailedConversionForgetsTheBlockItOverwrote) {
  Bytes data = random_blocks(&rng_, kIma, 1, 256, 2);
  ASSERT_TRUE(open(adpcm_wav(ima_fmt(1, 8000, 256), data))) << message();
  std::vector<int16_t> want = expected(kIma, 1, 256, data, 1010);
  std::vector<int16_t> out(10);
  ASSERT_TRUE(source_read_frames(&slot_, 0, 10, out.data()));
  g_rec.fault = Fault::ScribbleThenFail;
  // The first conversion, for block 0, has already happened. The second, for block 1, is spoiled
  // and the third works again.
  g_rec.fault_on_convert = 2;
  EXPECT_FALSE(source_read_frames(&slot_, 505, 10, out.data()));
  // Block 0 again: decoded anew, not taken from the scribbled buffer.
  ASSERT_TRUE(source_read_frames(&slot_, 0, 10, out.data()));
  EXPECT_EQ(out, std::vector<int16_t>(want.begin(), want.begin() + 10));
  // Three conversions show that block 0 was decoded a second time.
  EXPECT_EQ(g_rec.converts, 3);
}

TEST_F(AdpcmSource, APartialLastBlockGoesToTheCodecZeroFilled) {
  Bytes data = random_blocks(&rng_, kIma, 1, 256, 3);
  data.resize(2 * 256 + 100);
  ASSERT_TRUE(open(adpcm_wav(ima_fmt(1, 8000, 256), data))) << message();
  // The last 100 bytes are a 4-byte header and 96 bytes of codes: 193 frames, 1203 in all.
  EXPECT_EQ(slot_.frame_count, 2u * 505 + 96 * 2 + 1);
  EXPECT_EQ(read_all(), expected(kIma, 1, 256, data, slot_.frame_count));
  // One conversion per block, and the size is asserted because index 2 is used next.
  ASSERT_EQ(g_rec.sources.size(), 3u);
  const Bytes& last = g_rec.sources[2];
  ASSERT_EQ(last.size(), 256u) << "always the whole block";
  EXPECT_TRUE(std::equal(last.begin(), last.begin() + 100, data.begin() + 512));
  // Zeros after the file's bytes, not what the buffer held of block 1.
  for (size_t i = 100; i < 256; ++i) ASSERT_EQ(last[i], 0) << i;
}

TEST_F(AdpcmSource, AReadFailureWhileDecodingSetsFailed) {
  // Long enough, at 600 * 505 = 303000 samples, to reach into a second cache page below.
  Bytes data = random_blocks(&rng_, kIma, 1, 256, 600);
  ASSERT_TRUE(open(adpcm_wav(ima_fmt(1, 8000, 256), data))) << message();
  // The failure is set by call number, so the next read is the one that fails, however many the
  // open needed.
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 1);
  EXPECT_EQ(source_sample(&slot_, 0), 0);
  EXPECT_EQ(slot_.failed, 1);
  // The other page reads, and so does the first block on a later try; the flag stays.
  std::vector<int16_t> want = expected(kIma, 1, 256, data, 600 * 505);
  EXPECT_EQ(source_sample(&slot_, kCachePageSamples + 5), want[kCachePageSamples + 5]);
  std::vector<int16_t> out(10);
  ASSERT_TRUE(source_read_frames(&slot_, 0, 10, out.data()));
  EXPECT_EQ(out, std::vector<int16_t>(want.begin(), want.begin() + 10));
  // Later successes do not clear the flag, so a caller can check it once after many samples.
  EXPECT_EQ(slot_.failed, 1);
}

TEST_F(AdpcmSource, CloseReleasesTheStream) {
  ASSERT_TRUE(open(adpcm_wav(ima_fmt(1, 8000, 256), random_blocks(&rng_, kIma, 1, 256, 2))));
  EXPECT_EQ(g_rec.opens, 1);
  source_close(&slot_);
  EXPECT_EQ(g_rec.closes, 1);
  EXPECT_EQ(slot_.acm_stream, nullptr);
  EXPECT_EQ(slot_.decode_buffer, nullptr);
  EXPECT_EQ(slot_.decoded_block, kNoBlock);
  // A second close finds the stream pointer already null and must not reach the codec.
  adpcm_close_stream(&slot_);
  EXPECT_EQ(g_rec.closes, 1) << "nothing to close twice";
}

// A file system whose reads fail when they touch a given byte range, as a bad
// sector would: the outcome of the open must not depend on how the header scan
// groups its reads.
struct BadRange {
  // Half-open, start up to but not including end, in file offsets; equal values mean no damage.
  uint32_t start = 0, end = 0;
  // A read is not told its offset, so the position of each handle is tracked here.
  std::map<FileHandle, uint32_t> position;
} g_bad;

bool bad_seek(FileHandle file, uint32_t offset) {
  // The position is recorded after the real seek succeeds, so it does not drift from the file's
  // own.
  if (!memfs_ops()->seek(file, offset)) return false;
  g_bad.position[file] = offset;
  return true;
}

bool bad_read(FileHandle file, void* data, uint32_t count, uint32_t* got) {
  // A handle not seen yet gets 0 from the map, the start of the file.
  uint32_t at = g_bad.position[file];
  // Two ranges overlap when each starts before the other ends. Reading 10 bytes at 100 passes if
  // the damage starts at 110 and fails if it starts at 109.
  if (at < g_bad.end && at + count > g_bad.start) {
    *got = 0;
    return false;
  }
  bool ok = memfs_ops()->read(file, data, count, got);
  // Moves on by the bytes actually read, which can be fewer than asked for near the end of the
  // file.
  g_bad.position[file] = at + *got;
  return ok;
}

PlatformFileOps bad_range_ops() {
  // A copy of the in-memory operations with two replaced, so the rest work as before.
  PlatformFileOps ops = *memfs_ops();
  ops.seek = bad_seek;
  ops.read = bad_read;
  return ops;
}

TEST_F(AdpcmSource, HeaderScanFailsOnlyWhereAHeaderCannotBeRead) {
  // Static because its address is installed: if an assertion leaves the test early, TearDown still
  // releases the slot through it.
  static PlatformFileOps ops = bad_range_ops();
  struct Case {
    const char* name;
    int block_align;
    int bad_header_block;  // -1: none
    int bad_range_block;
    uint32_t bad_range_offset, bad_range_bytes;  // within that block
    bool opens;
    int frames_blocks;  // whole blocks the source keeps
  };
  const int blocks = 700;  // several windows of 256-byte blocks
  // A mono IMA header is the first 4 bytes of its block. Damage at offsets 50 or 100 misses it and
  // the file opens; damage to even one header byte refuses the file, unless an invalid header
  // earlier on has already ended the scan. So a bad block 290 keeps 290 blocks although the header
  // of block 300 cannot be read.
  const Case cases[] = {
      {"256: damage inside block data", 256, -1, 300, 100, 10, true, blocks},
      {"256: damage on a header", 256, -1, 300, 2, 1, false, 0},
      {"256: damage on the last header", 256, -1, blocks - 1, 0, 4, false, 0},
      {"256: bad block before data damage", 256, 290, 300, 100, 10, true, 290},
      {"256: bad block before header damage", 256, 290, 300, 0, 4, true, 290},
      {"256: bad block in a later window than damage", 256, 600, 300, 50, 1, true, 600},
      {"16384: damage inside block data", 16384, -1, 5, 100, 10, true, 12},
      {"16384: damage on a header", 16384, -1, 5, 3, 1, false, 0},
      {"16384: bad block before header damage", 16384, 4, 5, 0, 4, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int count = c.block_align == 256 ? blocks : 12;
    Bytes data = random_blocks(&rng_, kIma, 1, c.block_align, count);
    if (c.bad_header_block >= 0) data[static_cast<size_t>(c.bad_header_block * c.block_align + 2)] = 89;
    Bytes file = adpcm_wav(ima_fmt(1, 8000, c.block_align), data);
    // The data chunk is written last and its length is even, so it needs no padding and ends with
    // the file.
    const uint32_t data_offset = static_cast<uint32_t>(file.size() - data.size());
    g_bad.start = data_offset + c.bad_range_block * c.block_align + c.bad_range_offset;
    g_bad.end = g_bad.start + c.bad_range_bytes;
    // Positions left from the previous case must not be taken for those of a new handle.
    g_bad.position.clear();
    memfs_put("/mem/a.wav", file);
    platform_file_ops_set(&ops);
    bool opened = source_open(&slot_, "/mem/a.wav");
    ASSERT_EQ(opened, c.opens) << message();
    if (opened) {
      const uint32_t per_block = static_cast<uint32_t>(ima_frames_per_block(1, c.block_align));
      // Just the count is compared; samples from the damaged range are not read.
      EXPECT_EQ(slot_.frame_count, static_cast<uint32_t>(c.frames_blocks) * per_block);
    } else {
      EXPECT_EQ(message(), "unsupported wave file");
    }
    source_close(&slot_);
    // The next case sets up its file and range first, with the plain operations back in place.
    platform_file_ops_set(memfs_ops());
  }
}

}  // namespace
