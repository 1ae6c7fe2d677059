/*
 * Exercises the two-page sample cache behind source_sample and source_span, and the bounds of
 * source_read_frames, on WAV files held in a memory file system. Many tests open a file whose
 * samples follow a known pattern, read it by sample index, and look at the slot's page table to
 * see which page was filled or replaced. Faults injected into chosen file calls show what a failed
 * fill or close leaves behind. Other tests compare the block conversions of a fill with the
 * single-sample rules, and follow the slot through close, reopen and release.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "source/sample_decode.h"
#include "tests/source/test_util.h"
#include "tests/support/wav_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A value for every sample index that differs from its neighbours and from the
// sample one page away.
int16_t pattern(int32_t i) {
  // 7919 * 262144 is a multiple of 65536, so the first term alone would repeat every 262144
  // samples; the second adds 13 for each such block, and a read from the wrong block shows up.
  return static_cast<int16_t>((static_cast<uint32_t>(i) * 7919u + (i >> 18) * 13u) & 0xFFFF);
}

Bytes pattern16(int32_t samples) {
  std::vector<int16_t> s(samples);
  for (int32_t i = 0; i < samples; ++i) s[i] = pattern(i);
  return wav_pcm16(s);
}

WavFormat pcm(uint16_t channels, uint16_t bits) {
  WavFormat f;
  f.channels = channels;
  f.bits = bits;
  return f;
}

class SourceCache : public MemorySourceTest {
 protected:
  // Takes the count of samples over all channels, not of frames, so a stereo call needs an even
  // number. It returns void because the fatal gtest checks in it require that.
  void open_pattern(int32_t samples, uint16_t channels) {
    ASSERT_TRUE(open_bytes(wav_simple(pcm(channels, 16), pattern16(samples)))) << message();
    ASSERT_EQ(slot_.sample_count, samples);
  }
};

TEST_F(SourceCache, FreshOpenState) {
  open_pattern(1000, 1);
  EXPECT_EQ(slot_.page_start[0], -1);
  EXPECT_EQ(slot_.page_start[1], -1);
  EXPECT_EQ(slot_.page_count[0], 0);
  EXPECT_EQ(slot_.page_count[1], 0);
  EXPECT_EQ(slot_.next_victim, 0);
  EXPECT_EQ(slot_.failed, 0);
  EXPECT_EQ(slot_.decoded_block, kNoBlock);
  EXPECT_NE(slot_.cache, nullptr);
}

// Indexes count samples, not frames: this stereo source has 500 frames, and 1000 is the first
// index past its end. A bad index answers 0 just as a failed fill does, so only the failed flag
// tells the two apart.
TEST_F(SourceCache, OutOfRangeIndexGivesZeroAndNoFailure) {
  open_pattern(1000, 2);
  for (int32_t index : {-1, 1000, INT32_MIN, INT32_MAX, 1001}) {
    EXPECT_EQ(source_sample(&slot_, index), 0) << index;
    EXPECT_EQ(slot_.failed, 0) << index;
  }
  EXPECT_EQ(slot_.page_start[0], -1) << "no fill for a bad index";
  // Also with a page loaded, whose range must not leak past the source.
  EXPECT_EQ(source_sample(&slot_, 999), pattern(999));
  EXPECT_EQ(source_sample(&slot_, 1000), 0);
  EXPECT_EQ(source_sample(&slot_, -1), 0);
  EXPECT_EQ(slot_.failed, 0);
}

// Samples are interleaved, so frame n has its left sample at index 2n and its right one at 2n + 1.
TEST_F(SourceCache, StereoIndexingAndFirstPageBoundary) {
  open_pattern(2 * 300000, 2);
  EXPECT_EQ(slot_.frame_count, 300000u);
  EXPECT_EQ(source_sample(&slot_, 0), pattern(0));
  EXPECT_EQ(source_sample(&slot_, 1), pattern(1));  // right channel of frame 0
  EXPECT_EQ(source_sample(&slot_, kCachePageSamples - 1), pattern(kCachePageSamples - 1));
  EXPECT_EQ(slot_.page_start[0], 0);
  EXPECT_EQ(slot_.page_count[0], kCachePageSamples);
  EXPECT_EQ(slot_.page_start[1], -1);
  EXPECT_EQ(source_sample(&slot_, kCachePageSamples),
            pattern(kCachePageSamples));  // the first frame of the second page, left
  EXPECT_EQ(slot_.page_start[1], kCachePageSamples);
  EXPECT_EQ(source_sample(&slot_, kCachePageSamples + 1), pattern(kCachePageSamples + 1));
}

// next_victim names the page slot that the next miss overwrites. With two slots it is enough to
// point it at the other slot after each read, hit or miss, which makes the least recently read
// page the one to go.
TEST_F(SourceCache, ReplacementIsLeastRecentlyUsed) {
  open_pattern(5 * kCachePageSamples + 100, 1);
  const int32_t P = kCachePageSamples;
  EXPECT_EQ(source_sample(&slot_, 5), pattern(5));  // miss: page 0
  EXPECT_EQ(slot_.page_start[0], 0);
  EXPECT_EQ(slot_.next_victim, 1);
  EXPECT_EQ(source_sample(&slot_, P + 5), pattern(P + 5));  // miss: page 1
  EXPECT_EQ(slot_.page_start[1], P);
  EXPECT_EQ(slot_.next_victim, 0);
  // Page 0, page 1, page 0 again: the next miss replaces page 1.
  EXPECT_EQ(source_sample(&slot_, 17), pattern(17));
  EXPECT_EQ(source_sample(&slot_, P + 17), pattern(P + 17));
  // This hit leaves slot 0 as the newest, so the miss below must take slot 1 although slot 1 was
  // filled later.
  EXPECT_EQ(source_sample(&slot_, 18), pattern(18));
  EXPECT_EQ(slot_.next_victim, 1);
  EXPECT_EQ(source_sample(&slot_, 3 * P + 1), pattern(3 * P + 1));
  EXPECT_EQ(slot_.page_start[0], 0);
  EXPECT_EQ(slot_.page_start[1], 3 * P);
  EXPECT_EQ(slot_.next_victim, 0);
  // Now page 0 is the older one.
  EXPECT_EQ(source_sample(&slot_, 2 * P), pattern(2 * P));
  EXPECT_EQ(slot_.page_start[0], 2 * P);
  EXPECT_EQ(slot_.page_start[1], 3 * P);
  // The two pages never hold the same range, and both still answer.
  EXPECT_EQ(source_sample(&slot_, 3 * P + 2), pattern(3 * P + 2));
  EXPECT_EQ(source_sample(&slot_, 2 * P + 2), pattern(2 * P + 2));
  EXPECT_EQ(slot_.page_start[0], 2 * P);
  EXPECT_EQ(slot_.page_start[1], 3 * P);
}

TEST_F(SourceCache, SmallSourceFitsOnePage) {
  open_pattern(1001, 1);
  EXPECT_EQ(source_sample(&slot_, 1000), pattern(1000));
  EXPECT_EQ(slot_.page_start[0], 0);
  EXPECT_EQ(slot_.page_count[0], 1001);
}

// With P for the page size: 2P samples end in a full page, 2P + 2 leave 2 samples in a third page,
// and 2P - 2 leave P - 2 in the second.
TEST_F(SourceCache, LastPageCount) {
  for (int32_t samples :
       {kCachePageSamples * 2, kCachePageSamples * 2 + 2, kCachePageSamples + (kCachePageSamples - 2)}) {
    SCOPED_TRACE(samples);
    open_pattern(samples, 2);
    EXPECT_EQ(source_sample(&slot_, samples - 1), pattern(samples - 1));
    int p = slot_.page_start[0] == (samples - 1) / kCachePageSamples * kCachePageSamples ? 0 : 1;
    int32_t rest = samples % kCachePageSamples;
    EXPECT_EQ(slot_.page_count[p], rest ? rest : kCachePageSamples);
  }
}

TEST_F(SourceCache, EverySampleReadsBackAcrossManyFills) {
  // Stereo, so each fill reads several buffers of read_size bytes.
  const int32_t samples = 3 * kCachePageSamples + 4098;
  open_pattern(samples, 2);
  for (int32_t i = 0; i < samples; ++i)
    if (source_sample(&slot_, i) != pattern(i)) FAIL() << "index " << i;
  // And backwards, which misses on every page change.
  for (int32_t i = samples - 1; i >= 0; i -= 4099) ASSERT_EQ(source_sample(&slot_, i), pattern(i)) << i;
  EXPECT_EQ(slot_.failed, 0);
}

// The failing read belongs to page 1, which goes to slot 1. Page 0 stays intact in slot 0, and
// reading it makes slot 1 the victim again, so page 2 then replaces the failed page.
TEST_F(SourceCache, FailedFillSetsFailedAndTheOtherPageStillAnswers) {
  open_pattern(3 * kCachePageSamples, 1);
  EXPECT_EQ(source_sample(&slot_, 10), pattern(10));
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 1);
  EXPECT_EQ(source_sample(&slot_, kCachePageSamples + 10), 0);
  EXPECT_EQ(slot_.failed, 1);
  EXPECT_EQ(slot_.page_start[1], kCachePageSamples) << "the page keeps its new range";
  EXPECT_EQ(source_sample(&slot_, 11), pattern(11));
  EXPECT_EQ(source_sample(&slot_, kCachePageSamples - 1), pattern(kCachePageSamples - 1));
  // A later fill can succeed, but failed stays until the next open.
  EXPECT_EQ(source_sample(&slot_, 2 * kCachePageSamples + 1), pattern(2 * kCachePageSamples + 1));
  EXPECT_EQ(slot_.failed, 1);
  ASSERT_TRUE(source_open(&slot_, "/mem/test.wav"));
  EXPECT_EQ(slot_.failed, 0);
}

// 1000 mono samples take 2000 bytes, so a read cut to 1999 lacks a single byte, and that already
// counts as a failed fill.
TEST_F(SourceCache, SeekFailureAndShortReadFailTheFill) {
  for (MemFsCall call : {MemFsCall::Seek, MemFsCall::Read}) {
    open_pattern(1000, 1);
    if (call == MemFsCall::Seek)
      memfs_fail(call, memfs_calls(call) + 1);
    else
      memfs_short(call, memfs_calls(call) + 1, 1999);
    EXPECT_EQ(source_sample(&slot_, 500), 0);
    EXPECT_EQ(slot_.failed, 1);
    memfs_clear_faults();
  }
}

// The second argument is the first frame and the third the frame count; the source has 100 frames.
// Starting at 100 with none is allowed, 101 is not even then, and 50 + 51 is one too many.
TEST_F(SourceCache, ReadFramesBounds) {
  open_pattern(200, 2);
  std::vector<int16_t> out(400, 0x5555);
  EXPECT_FALSE(source_read_frames(&slot_, 101, 0, out.data()));
  EXPECT_FALSE(source_read_frames(&slot_, 50, 51, out.data()));
  EXPECT_FALSE(source_read_frames(&slot_, 0, 101, out.data()));
  // 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a limit tested on the plain sum would let this
  // through.
  EXPECT_FALSE(source_read_frames(&slot_, 1, 0xFFFFFFFFu, out.data()));
  EXPECT_TRUE(source_read_frames(&slot_, 100, 0, out.data()));
  EXPECT_EQ(out[0], 0x5555) << "nothing written for no frames";
  ASSERT_TRUE(source_read_frames(&slot_, 50, 50, out.data()));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], pattern(100 + i)) << i;
  EXPECT_EQ(out[100], 0x5555);
}

// Every accepted layout through a page fill that takes several reads.
TEST_F(SourceCache, ConvertedFormatsThroughTheCache) {
  const int32_t frames = 270001;  // past one read buffer for every layout
  struct Case {
    const char* name;
    uint16_t tag, channels, bits;
  };
  const Case cases[] = {{"u8 mono", 1, 1, 8},     {"u8 stereo", 1, 2, 8},   {"s24 mono", 1, 1, 24},
                        {"s24 stereo", 1, 2, 24}, {"s32 stereo", 1, 2, 32}, {"f32 mono", 3, 1, 32},
                        {"f32 stereo", 3, 2, 32}, {"s16 stereo", 1, 2, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t samples = frames * c.channels;
    Bytes data;
    uint32_t x = 99;
    for (int32_t i = 0; i < samples; ++i) {
      x = x * 1103515245u + 12345u;
      // Skipping the three lowest bits of x avoids the weakest ones: bit 0 of this generator
      // merely alternates.
      for (int b = 0; b < c.bits / 8; ++b) data.push_back(static_cast<uint8_t>(x >> (8 * b + 3)));
    }
    if (c.tag == 3) {
      // Keep the floats finite and mostly in range.
      for (int32_t i = 0; i < samples; ++i) {
        float f = std::sin(i * 0.001f) * 1.25f;
        memcpy(&data[i * 4], &f, 4);
      }
    }
    WavFormat f = pcm(c.channels, c.bits);
    f.format_tag = c.tag;
    ASSERT_TRUE(open_bytes(wav_simple(f, data))) << message();
    ASSERT_EQ(slot_.sample_count, samples);
    const int stride = c.bits / 8;
    for (int32_t i = 0; i < samples; ++i) {
      int16_t want = c.tag == 3 ? float_sample_to_16(&data[i * stride]) : pcm_sample_to_16(&data[i * stride], c.bits);
      if (source_sample(&slot_, i) != want) FAIL() << "index " << i;
    }
    EXPECT_EQ(slot_.failed, 0);
  }
}

// The page fill converts whole reads at a time; every edge of the per-sample
// rules must come out the same, wherever it falls in a read.
TEST_F(SourceCache, BlockConversionsKeepEveryEdgeOfTheSampleRules) {
  // Raw 24-bit patterns on both sides of a rounding edge: 0xFFFF81 is -127 and gives 0, 0xFFFF80
  // is -128 and gives -1.
  std::vector<uint32_t> s24 = {0,        1,        127,      128,      129,      255,      256,
                               383,      384,      8388479,  8388480,  8388607,  0xFFFFFF, 0xFFFF81,
                               0xFFFF80, 0xFFFF7F, 0x800000, 0x800001, 0x80007F, 0x800080};
  std::vector<uint32_t> s32 = {0,           32767,       32768,       32769,       98303,
                               98304,       2147450879u, 2147450880u, 0x7FFFFFFFu, 0x80000000u,
                               0x80000001u, 0x80008000u, 0xFFFF8000u, 0xFFFF7FFFu, 0xFFFFFFFFu};
  std::vector<uint32_t> f32;
  auto bits_of = [](float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
  };
  // 0.49999997f / 32768 scales to just under a half and must give 0. Adding 0.5 to it in float
  // arithmetic would round to 1.0 and give 1, so a conversion has to avoid that shortcut.
  for (float f : {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -3.0f, 0.5f, 1.0f / 65536, -1.0f / 65536, 32767.5f / 32768,
                  32767.4999f / 32768, -32767.5f / 32768, 0.49999997f / 32768, -0.49999997f / 32768, 1e-40f, -1e-40f})
    f32.push_back(bits_of(f));
  // Infinities and NaNs, quiet and signalling, are listed as bits so that no float operation can
  // alter them on the way.
  for (uint32_t u : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u, 0x7F800001u}) f32.push_back(u);
  for (int32_t k = -32768; k < 32768; k += 97) f32.push_back(bits_of((static_cast<float>(k) + 0.5f) / 32768));
  uint32_t x = 7;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1664525u + 1013904223u;
    s24.push_back(x >> 8);
    s32.push_back(x);
    f32.push_back(x);  // every kind of float, NaNs too
  }
  struct Case {
    const char* name;
    uint16_t tag, bits;
    const std::vector<uint32_t>* values;
  };
  const std::vector<uint32_t> u8 = [] {
    std::vector<uint32_t> v;
    for (uint32_t b = 0; b < 256; ++b) v.push_back(b);
    return v;
  }();
  const Case cases[] = {{"u8", 1, 8, &u8}, {"s24", 1, 24, &s24}, {"s32", 1, 32, &s32}, {"f32", 3, 32, &f32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int stride = c.bits / 8;
    Bytes data;
    // Each value at every offset within a vector's width of samples.
    for (int shift = 0; shift < 17; ++shift)
      for (size_t i = 0; i < c.values->size() + static_cast<size_t>(shift); ++i) {
        // Each copy begins with shift zero samples, which push the values that much further along;
        // the 17 copies follow one another in one file.
        const uint32_t v = i < static_cast<size_t>(shift) ? 0 : (*c.values)[i - static_cast<size_t>(shift)];
        for (int b = 0; b < stride; ++b) data.push_back(static_cast<uint8_t>(v >> (8 * b)));
      }
    WavFormat f = pcm(1, c.bits);
    f.format_tag = c.tag;
    ASSERT_TRUE(open_bytes(wav_simple(f, data))) << message();
    for (int32_t i = 0; i < slot_.sample_count; ++i) {
      const int16_t want =
          c.tag == 3 ? float_sample_to_16(&data[i * stride]) : pcm_sample_to_16(&data[i * stride], c.bits);
      ASSERT_EQ(source_sample(&slot_, i), want) << "index " << i;
    }
  }
}

// A span runs from the index to the end of its page or of the source, whichever comes first, and
// count says how long it is; a bad index gives null and 0.
TEST_F(SourceCache, SpansAreTheCachedSamplesToThePageEnd) {
  open_pattern(2 * kCachePageSamples + 1000, 1);
  int32_t count = -1;
  EXPECT_EQ(source_span(&slot_, -1, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(source_span(&slot_, 2 * kCachePageSamples + 1000, &count), nullptr);
  EXPECT_EQ(count, 0);
  // By the time 17 is read, page 2 has replaced page 0, so page 0 has to be filled again.
  for (int32_t index : {0, 5, kCachePageSamples - 1, kCachePageSamples, 2 * kCachePageSamples + 999, 17}) {
    const int16_t* span = source_span(&slot_, index, &count);
    ASSERT_NE(span, nullptr) << index;
    const int32_t page_end =
        std::min(index / kCachePageSamples * kCachePageSamples + kCachePageSamples, 2 * kCachePageSamples + 1000);
    EXPECT_EQ(count, page_end - index) << index;
    // The step grows with i (0, 1, 2, 3, 5, 7, 10), so a long span is checked closely at its start
    // and thinly further on.
    for (int32_t i = 0; i < count; i += 1 + i / 3) ASSERT_EQ(span[i], pattern(index + i)) << index << "+" << i;
    // The page read last: the next single read is a hit on it.
    EXPECT_EQ(slot_.next_victim, slot_.page_start[0] == index / kCachePageSamples * kCachePageSamples ? 1 : 0) << index;
  }
  EXPECT_EQ(slot_.failed, 0);
}

// Closing gives up the file and empties the page table but keeps the cache memory, the rate and
// the channels; source_release is what frees the cache. 22050 and 2 differ from the start values
// 44100 and 1, so a reset would show.
TEST_F(SourceCache, CloseKeepsCacheRateAndChannels) {
  WavFormat f = pcm(2, 16);
  f.sample_rate = 22050;
  ASSERT_TRUE(open_bytes(wav_simple(f, pattern16(100))));
  EXPECT_EQ(source_sample(&slot_, 3), pattern(3));
  int16_t* cache = slot_.cache;
  source_close(&slot_);
  EXPECT_EQ(slot_.cache, cache);
  EXPECT_EQ(slot_.sample_rate, 22050u);
  EXPECT_EQ(slot_.channels, 2);
  EXPECT_EQ(slot_.sample_count, 0);
  EXPECT_EQ(slot_.frame_count, 0u);
  EXPECT_EQ(slot_.file.handle, kNoFile);
  EXPECT_EQ(slot_.fmt_chunk, nullptr);
  EXPECT_EQ(slot_.read_buffer, nullptr);
  EXPECT_EQ(slot_.decoded_block, kNoBlock);
  EXPECT_EQ(slot_.page_start[0], -1);
  EXPECT_EQ(slot_.page_start[1], -1);
  EXPECT_EQ(slot_.page_count[0], 0);
  EXPECT_EQ(slot_.path[0], 0);
  // With sample_count at 0 every index is out of range, so the kept cache cannot answer with old
  // samples.
  EXPECT_EQ(source_sample(&slot_, 3), 0);
  EXPECT_EQ(memfs_open_handles(), 0);
  // The kept cache is reused by the next open.
  ASSERT_TRUE(source_open(&slot_, "/mem/test.wav"));
  EXPECT_EQ(slot_.cache, cache);
  source_release(&slot_);
  EXPECT_EQ(slot_.cache, nullptr);
  source_release(&slot_);  // harmless when repeated
}

TEST_F(SourceCache, ReopeningTheSlotClosesTheEarlierFile) {
  open_pattern(100, 1);
  memfs_put("/mem/b.wav", wav_simple(pcm(2, 16), pattern16(100)));
  ASSERT_TRUE(source_open(&slot_, "/mem/b.wav"));
  EXPECT_EQ(memfs_open_handles(), 1);
  EXPECT_FALSE(memfs_is_open("/mem/test.wav"));
  EXPECT_EQ(slot_.channels, 2);
}

// A failed open does not bring the earlier source back: it leaves the slot empty and its file
// closed.
TEST_F(SourceCache, FailedOpenEmptiesTheSlot) {
  open_pattern(100, 1);
  EXPECT_EQ(source_sample(&slot_, 1), pattern(1));
  memfs_put("/mem/bad.wav", Bytes(100, 'x'));
  EXPECT_FALSE(source_open(&slot_, "/mem/bad.wav"));
  EXPECT_EQ(message(), "malformed wave file");
  EXPECT_EQ(slot_.sample_count, 0);
  EXPECT_EQ(slot_.page_start[0], -1);
  EXPECT_EQ(memfs_open_handles(), 0);
  EXPECT_EQ(source_sample(&slot_, 1), 0);
}

// The handle must be forgotten even when the close reports an error, or a later close could use it
// again.
TEST_F(SourceCache, CloseFailureOfTheInputIsHarmless) {
  open_pattern(100, 1);
  memfs_fail(MemFsCall::Close, memfs_calls(MemFsCall::Close) + 1);
  source_close(&slot_);
  EXPECT_EQ(slot_.file.handle, kNoFile);
  EXPECT_EQ(memfs_open_handles(), 0);
}

}  // namespace
