/*
 * Pins down the contract of a buffered file writer on top of the memory file system: when bytes
 * wait in the buffer, when they go to the platform, and how a failure is reported. The tests write
 * through a BufferedFile, close it, and compare the stored bytes, the number of platform writes or
 * the error flag. Faults are armed for a numbered call before that call happens, and the
 * parameterised tests run once with a write that fails outright and once with a short one.
 */
#include "export/file_write.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "tests/support/memory_file_system.h"

namespace {

class FileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { memfs_install(); }
  void TearDown() override { memfs_uninstall(); }

  // A missing file is recorded as a test failure but gives an empty vector, so the calling test
  // runs on to its own comparison.
  std::vector<uint8_t> contents(const char* path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get(path, &bytes));
    return bytes;
  }
};

// Values wrap after 255, so a block longer than 256 bytes repeats: with first = 3, byte 256 is 3
// again.
std::vector<uint8_t> counting_bytes(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST_F(FileWriteTest, OpenClearsTheRecordFirst) {
  BufferedFile file;
  // Garbage in the record proves that the open sets the fields checked below itself and does not
  // lean on zeroed memory.
  memset(&file, 0xAB, sizeof file);
  ASSERT_TRUE(file_open_write(&file, "/mem/out"));
  EXPECT_NE(file.handle, kNoFile);
  EXPECT_FALSE(file.write_error);
  EXPECT_EQ(file.count, 0u);
  EXPECT_TRUE(file_close(&file));
  EXPECT_EQ(contents("/mem/out").size(), 0u);
}

TEST_F(FileWriteTest, FailedOpenLeavesNoHandle) {
  memfs_fail(MemFsCall::OpenWrite, 1);
  BufferedFile file;
  memset(&file, 0xAB, sizeof file);
  EXPECT_FALSE(file_open_write(&file, "/mem/out"));
  EXPECT_EQ(file.handle, kNoFile);
  EXPECT_FALSE(file.write_error);
  EXPECT_EQ(file.count, 0u);
  EXPECT_FALSE(file_close(&file));  // nothing to close is a failure too
}

TEST_F(FileWriteTest, SmallWritesWaitInTheBufferUntilItWouldOverflow) {
  BufferedFile file;
  ASSERT_TRUE(file_open_write(&file, "/mem/out"));
  std::vector<uint8_t> a = counting_bytes(1000, 0), b = counting_bytes(24, 7), c = counting_bytes(1, 99);
  EXPECT_TRUE(file_write(&file, a.data(), 1000));
  EXPECT_TRUE(file_write(&file, b.data(), 24));  // exactly full: still no platform write
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 0);
  EXPECT_EQ(file.count, 1024u);
  EXPECT_TRUE(file_write(&file, c.data(), 1));  // would pass 1024: the 1024 go out first
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 1);
  EXPECT_EQ(file.count, 1u);
  EXPECT_TRUE(file_close(&file));
  // The one byte left in the buffer goes out at the close, which makes the second platform write.
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 2);
  std::vector<uint8_t> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(contents("/mem/out"), expected);
}

TEST_F(FileWriteTest, LargeBlocksBypassTheBufferAfterWhatIsPending) {
  BufferedFile file;
  ASSERT_TRUE(file_open_write(&file, "/mem/out"));
  std::vector<uint8_t> head = counting_bytes(10, 200), block = counting_bytes(1024, 3), big = counting_bytes(8192, 5);
  EXPECT_TRUE(file_write(&file, head.data(), 10));
  // 1024 is exactly the buffer's size and already counts as large: it is not copied into the
  // buffer, even though that is empty once the 10 pending bytes are out.
  EXPECT_TRUE(file_write(&file, block.data(), 1024));
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 2);  // the 10 pending bytes, then the block in one call
  EXPECT_EQ(file.count, 0u);
  EXPECT_TRUE(file_write(&file, big.data(), 8192));
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 3);
  EXPECT_TRUE(file_close(&file));
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 3);  // nothing left to flush
  std::vector<uint8_t> expected = head;
  expected.insert(expected.end(), block.begin(), block.end());
  expected.insert(expected.end(), big.begin(), big.end());
  EXPECT_EQ(contents("/mem/out"), expected);
}

TEST_F(FileWriteTest, IntegersAreLittleEndianOneByteAtATime) {
  BufferedFile file;
  ASSERT_TRUE(file_open_write(&file, "/mem/out"));
  file_put_u8(&file, 0x5A);
  file_put_u16le(&file, 0x1234);
  file_put_u32le(&file, 0xA1B2C3D4u);
  file_put_u16le(&file, 0xFFFE);
  // 1 + 2 + 4 + 2 bytes, all still in the buffer, so the integers share it with file_write and
  // cause no platform write of their own.
  EXPECT_EQ(file.count, 9u);
  EXPECT_TRUE(file_close(&file));
  EXPECT_EQ(contents("/mem/out"), (std::vector<uint8_t>{0x5A, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF}));
}

// The two ways a platform write can go wrong; the writer has to treat both as the same failure.
// The name becomes the suffix of the test's name.
struct WriteFault {
  const char* name;
  bool short_write;  // false: the call fails outright
};

class FileWriteFaultTest : public FileWriteTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(FileWriteFaultTest, AFailedBlockWriteIsStickyUntilTheClose) {
  if (GetParam().short_write)
    memfs_short(MemFsCall::Write, 1, 100);
  else
    memfs_fail(MemFsCall::Write, 1);
  BufferedFile file;
  ASSERT_TRUE(file_open_write(&file, "/mem/out"));
  // Larger than the 1024-byte buffer, so it goes straight to the platform and meets the armed
  // fault within this call.
  std::vector<uint8_t> block = counting_bytes(2048, 0);
  EXPECT_FALSE(file_write(&file, block.data(), 2048));
  EXPECT_TRUE(file.write_error);
  EXPECT_FALSE(file_write(&file, block.data(), 2048));  // this one reaches the file, but the flag stays
  // Three bytes would fit in the buffer without any platform write, so false can only come from
  // the flag kept since the first failure.
  EXPECT_FALSE(file_write(&file, block.data(), 3));
  EXPECT_FALSE(file_close(&file));
  EXPECT_EQ(file.handle, kNoFile);
}

TEST_P(FileWriteFaultTest, AFlushThatFailsAtTheCloseFailsTheClose) {
  BufferedFile file;
  ASSERT_TRUE(file_open_write(&file, "/mem/out"));
  file_put_u32le(&file, 1);
  // Still succeeds: 4 + 3 bytes only reach the buffer. The fault armed next hits the flush, which
  // makes the close the only place left to report it.
  EXPECT_TRUE(file_write(&file, "abc", 3));
  if (GetParam().short_write)
    memfs_short(MemFsCall::Write, 1, 2);
  else
    memfs_fail(MemFsCall::Write, 1);
  EXPECT_FALSE(file_close(&file));
}

TEST_P(FileWriteFaultTest, AFailedFlushFailsTheNextWriteEvenWhenThatReachesTheFile) {
  BufferedFile file;
  ASSERT_TRUE(file_open_write(&file, "/mem/out"));
  file_put_u32le(&file, 1);  // pending
  if (GetParam().short_write)
    memfs_short(MemFsCall::Write, 1, 1);
  else
    memfs_fail(MemFsCall::Write, 1);
  std::vector<uint8_t> block = counting_bytes(4096, 0);
  EXPECT_FALSE(file_write(&file, block.data(), 4096));
  // The 4 pending bytes are the first write and meet the fault; the 4096-byte block is the second
  // and goes through. The call above still returns false, because the file now lacks its
  // beginning.
  EXPECT_EQ(memfs_calls(MemFsCall::Write), 2);
  EXPECT_FALSE(file_close(&file));
}

INSTANTIATE_TEST_SUITE_P(Faults, FileWriteFaultTest,
                         ::testing::Values(WriteFault{"Failed", false}, WriteFault{"Short", true}),
                         [](const ::testing::TestParamInfo<WriteFault>& info) { return info.param.name; });

TEST_F(FileWriteTest, AFailingCloseFailsTheFileEvenWhenEveryWriteWorked) {
  BufferedFile file;
  ASSERT_TRUE(file_open_write(&file, "/mem/out"));
  EXPECT_TRUE(file_write(&file, "abc", 3));
  memfs_fail(MemFsCall::Close, 1);
  EXPECT_FALSE(file_close(&file));
  // The handle is given up even though the close failed, so a second close cannot act on it, and
  // the file system counts no handle as open.
  EXPECT_EQ(file.handle, kNoFile);
  EXPECT_EQ(memfs_open_handles(), 0);
}

}  // namespace
