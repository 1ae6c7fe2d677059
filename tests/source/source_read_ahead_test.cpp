// Reading ahead on a thread of its own must leave the samples, the page table
// and the failed flag as the reads in order leave them.
#include "source/source_read_ahead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "source/platform_error.h"
#include "source/platform_file.h"
#include "tests/source/test_util.h"
#include "tests/support/wav_builder.h"

namespace {

// The memory file system's reads, noting a reason when one fails, as the
// platform's seams note theirs.
constexpr int32_t kNotedCode = 5;
const PlatformFileOps* g_inner_ops = nullptr;
bool noting_read(FileHandle file, void* data, uint32_t count, uint32_t* got) {
  if (g_inner_ops->read(file, data, count, got)) return true;
  platform_error_note(kNotedCode);
  return false;
}

int16_t pattern(int32_t i) {
  return static_cast<int16_t>((static_cast<uint32_t>(i) * 40503u + (i >> 18) * 7u) & 0xFFFF);
}

class ReadAhead : public MemorySourceTest {
 protected:
  void open_pages(int32_t samples) {
    std::vector<int16_t> s(static_cast<size_t>(samples));
    for (int32_t i = 0; i < samples; ++i) s[static_cast<size_t>(i)] = pattern(i);
    ASSERT_TRUE(open_bytes(wav_simple(WavFormat{}, wav_pcm16(s)))) << message();
    std::memset(slot_.cache, 0x5A, 2 * kCachePageSamples * sizeof(int16_t));  // nothing left from before
    if (!source_read_ahead_start(&slot_)) GTEST_SKIP() << "one core: no reading ahead";
    ASSERT_NE(slot_.read_ahead, nullptr);
  }
  // Reads [first, end) through spans, as the encoder does; false at the first wrong sample.
  bool read_range(int32_t first, int32_t end) {
    for (int32_t i = first; i < end;) {
      int32_t count = 0;
      const int16_t* span = source_span(&slot_, i, &count);
      if (!span || count <= 0) return false;
      for (int32_t k = 0; k < count && i < end; ++k, ++i)
        if (span[k] != pattern(i)) return false;
    }
    return true;
  }
};

TEST_F(ReadAhead, ReadsInOrderGiveEverySample) {
  const int32_t samples = 5 * kCachePageSamples + 777;
  open_pages(samples);
  EXPECT_TRUE(read_range(0, samples));
  EXPECT_EQ(slot_.failed, 0);
  source_read_ahead_stop(&slot_);
  EXPECT_EQ(slot_.read_ahead, nullptr);
  // Both pages hold what their ranges say.
  for (int p = 0; p < 2; ++p) {
    ASSERT_GE(slot_.page_start[p], 0);
    EXPECT_EQ(slot_.cache[p * kCachePageSamples + 5], pattern(slot_.page_start[p] + 5));
  }
  source_read_ahead_stop(&slot_);  // harmless twice
}

TEST_F(ReadAhead, JumpsAndRereadsStillGiveTheSamples) {
  const int32_t samples = 6 * kCachePageSamples;
  open_pages(samples);
  EXPECT_TRUE(read_range(0, 1000));
  EXPECT_TRUE(read_range(4 * kCachePageSamples + 3, 4 * kCachePageSamples + 5000));  // the page ahead is not this one
  EXPECT_TRUE(read_range(5 * kCachePageSamples - 10, 5 * kCachePageSamples + 10));
  EXPECT_TRUE(read_range(100, 200));
  EXPECT_EQ(source_sample(&slot_, samples), 0);
  EXPECT_EQ(slot_.failed, 0);
}

TEST_F(ReadAhead, AFailedFillAheadCountsOnlyWhenItsPageIsRead) {
  open_pages(4 * kCachePageSamples);
  g_inner_ops = platform_file_ops();
  PlatformFileOps ops = *g_inner_ops;
  ops.read = noting_read;
  platform_file_ops_set(&ops);
  platform_error_clear();
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 3);  // the fill of page 2
  EXPECT_TRUE(read_range(0, 2 * kCachePageSamples));
  // By now the fill of page 2 has been tried (the first miss in page 1 asked for it).
  EXPECT_EQ(slot_.failed, 0) << "a page not yet read has not failed";
  EXPECT_FALSE(platform_error_noted());
  int32_t count = 0;
  source_span(&slot_, 2 * kCachePageSamples, &count);
  EXPECT_EQ(slot_.failed, 1);
  // The reading thread has the reason, as if it had made the failed read.
  EXPECT_TRUE(platform_error_noted());
  EXPECT_EQ(platform_error_code(), kNotedCode);
  source_read_ahead_stop(&slot_);
  platform_file_ops_set(g_inner_ops);
}

TEST_F(ReadAhead, StoppingDropsAFailedPageThatWasNotRead) {
  open_pages(3 * kCachePageSamples);
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 2);  // the fill of page 1, ahead
  EXPECT_TRUE(read_range(0, 1000));
  source_read_ahead_stop(&slot_);
  EXPECT_EQ(slot_.failed, 0);
  // Page 1 is not left looking filled: reading it now fills it again, and works.
  EXPECT_EQ(source_sample(&slot_, kCachePageSamples + 1), pattern(kCachePageSamples + 1));
  EXPECT_EQ(slot_.failed, 0);
}

TEST_F(ReadAhead, CloseEndsTheThread) {
  open_pages(3 * kCachePageSamples);
  EXPECT_TRUE(read_range(0, 10));
  source_close(&slot_);
  EXPECT_EQ(slot_.read_ahead, nullptr);
}

}  // namespace
