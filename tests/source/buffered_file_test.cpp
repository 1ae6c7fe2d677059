/*
 * Checks buffered file access at two levels. The fixture tests run on an in-memory file system,
 * where a chosen call can be made to fail or fall short, and look at both the return value and the
 * state left in the record. The NativeFileSeam tests use the platform's own calls on real files,
 * for what memory can't show: sharing, path limits, the working directory and sizes around 2 GiB.
 * Those tests create files or directories under fixed or process-based names and remove them
 * again.
 */
#include "source/buffered_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <climits>
#include <unistd.h>
#endif

#include "source/platform_file.h"
#include "source/source_file.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/wav_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Installs the in-memory table for one test and takes it out afterwards, because the
// NativeFileSeam tests in the same program need the disk.
class BufferedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { memfs_install(); }
  void TearDown() override { memfs_uninstall(); }
};

// The record is filled with 0xAB first, so a field can only pass if file_open_read wrote it. The
// second half asks the same of a failed open.
TEST_F(BufferedFileTest, OpenReadClearsTheRecord) {
  memfs_put("/mem/f", Bytes{1, 2, 3, 4, 5});
  BufferedFile f;
  std::memset(&f, 0xAB, sizeof f);
  ASSERT_TRUE(file_open_read(&f, "/mem/f"));
  EXPECT_FALSE(f.write_error);
  EXPECT_EQ(f.count, 0u);
  EXPECT_NE(f.handle, kNoFile);
  EXPECT_TRUE(file_close(&f));
  EXPECT_EQ(f.handle, kNoFile);

  std::memset(&f, 0xAB, sizeof f);
  EXPECT_FALSE(file_open_read(&f, "/mem/missing"));
  EXPECT_EQ(f.handle, kNoFile);
  EXPECT_FALSE(f.write_error);
  EXPECT_EQ(f.count, 0u);
}

TEST_F(BufferedFileTest, SeekReadAndSize) {
  memfs_put("/mem/f", Bytes{10, 11, 12, 13, 14, 15});
  BufferedFile f;
  ASSERT_TRUE(file_open_read(&f, "/mem/f"));
  EXPECT_EQ(file_size(&f), 6);
  uint8_t b[4] = {};
  ASSERT_TRUE(file_seek(&f, 2));
  ASSERT_TRUE(file_read_exact(&f, b, 3));
  EXPECT_EQ(b[0], 12);
  EXPECT_EQ(b[2], 14);
  // The reads so far end at offset 5 of 6, so a request for two bytes must fail as a whole rather
  // than report a partial read.
  EXPECT_FALSE(file_read_exact(&f, b, 2)) << "only one byte is left";
  EXPECT_FALSE(file_seek(&f, 0x80000000u)) << "negative as a signed offset";
  EXPECT_FALSE(file_seek(&f, 0xFFFFFFFFu));
  // The largest signed 32-bit offset is accepted although the file has six bytes: seeking past the
  // end is no error in itself.
  EXPECT_TRUE(file_seek(&f, 0x7FFFFFFFu));
  // The count so far plus one picks the very next call, however many seeks came before.
  memfs_fail(MemFsCall::Seek, memfs_calls(MemFsCall::Seek) + 1);
  EXPECT_FALSE(file_seek(&f, 0));
  memfs_fail(MemFsCall::Size, memfs_calls(MemFsCall::Size) + 1);
  EXPECT_EQ(file_size(&f), -1);
  // Armed before the seek, which is not a Read call. The seek returns to offset 0, where bytes
  // exist, so the failure below comes from the fault and not from the end of the file.
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 1);
  ASSERT_TRUE(file_seek(&f, 0));
  EXPECT_FALSE(file_read_exact(&f, b, 1));
  EXPECT_TRUE(file_close(&f));
}

// A table whose size call reports what the test wants.
int64_t g_fake_size;
int64_t fake_size(FileHandle) { return g_fake_size; }

TEST_F(BufferedFileTest, SizeAbove2GiBIsAFailure) {
  // A copy of the in-memory table with only the size call replaced. fake_size ignores its handle,
  // so the made-up handle 1 below is enough.
  PlatformFileOps ops = *memfs_ops();
  ops.size = fake_size;
  platform_file_ops_set(&ops);
  BufferedFile f = {};
  f.handle = 1;
  // The limit is the largest int32_t. 4294967296 + 5 is there because cutting it to 32 bits would
  // leave a believable 5.
  const struct {
    int64_t size;
    int32_t want;
  } cases[] = {{0, 0}, {2147483647, 2147483647}, {2147483648LL, -1}, {4294967296LL + 5, -1}, {-1, -1}};
  for (auto c : cases) {
    g_fake_size = c.size;
    EXPECT_EQ(file_size(&f), c.want) << c.size;
  }
  platform_file_ops_set(memfs_ops());
}

TEST_F(BufferedFileTest, CloseWritesPendingBytesAndReportsFailures) {
  BufferedFile f = {};
  // The record is set up by hand: a handle from the table, bytes in the buffer and their number in
  // count. Closing alone has to write them out.
  f.handle = memfs_ops()->open_write("/mem/out");
  ASSERT_NE(f.handle, kNoFile);
  std::memcpy(f.buffer, "abc", 3);
  f.count = 3;
  EXPECT_TRUE(file_close(&f));
  Bytes got;
  ASSERT_TRUE(memfs_get("/mem/out", &got));
  EXPECT_EQ(got, (Bytes{'a', 'b', 'c'}));

  // A short write, a failed write and a failed close each make close false.
  for (int fault = 0; fault < 3; ++fault) {
    SCOPED_TRACE(fault);
    f = {};
    f.handle = memfs_ops()->open_write("/mem/out");
    f.count = 10;
    if (fault == 0) memfs_short(MemFsCall::Write, memfs_calls(MemFsCall::Write) + 1, 9);
    if (fault == 1) memfs_fail(MemFsCall::Write, memfs_calls(MemFsCall::Write) + 1);
    if (fault == 2) memfs_fail(MemFsCall::Close, memfs_calls(MemFsCall::Close) + 1);
    EXPECT_FALSE(file_close(&f));
    // Whatever went wrong, the handle is given up and the pending count dropped, so a failed close
    // leaks nothing and is not to be repeated.
    EXPECT_EQ(f.handle, kNoFile);
    EXPECT_EQ(f.count, 0u);
    EXPECT_EQ(memfs_open_handles(), 0);
  }
  f = {};
  EXPECT_FALSE(file_close(&f)) << "nothing to close";
}

TEST_F(BufferedFileTest, FlushKeepsTheErrorSticky) {
  BufferedFile f = {};
  f.handle = memfs_ops()->open_write("/mem/out");
  f.count = 4;
  memfs_fail(MemFsCall::Write, memfs_calls(MemFsCall::Write) + 1);
  // The failed flush drops its four bytes instead of keeping them for another try. That is why the
  // error must last until close: a later good write can't bring them back.
  file_flush(&f);
  EXPECT_TRUE(f.write_error);
  EXPECT_EQ(f.count, 0u);
  f.count = 4;
  file_flush(&f);  // this write works, the error stays
  EXPECT_TRUE(f.write_error);
  EXPECT_FALSE(file_close(&f));
}

// The platform's own calls on a real file in the working directory.
TEST(NativeFileSeam, RoundTripOnDisk) {
  const PlatformFileOps* ops = platform_file_ops_native();
  const char* name = "kiv_native_seam_test.tmp";
  FileHandle w = ops->open_write(name);
  ASSERT_NE(w, kNoFile);
#ifdef _WIN32
  EXPECT_EQ(ops->open_write(name), kNoFile) << "a file open for writing is not shared";
#endif
  const char text[] = "0123456789";
  uint32_t n = 0;
  ASSERT_TRUE(ops->write(w, text, 10, &n));
  EXPECT_EQ(n, 10u);
  ASSERT_TRUE(ops->close(w));

  BufferedFile f;
  ASSERT_TRUE(file_open_read(&f, name));
  BufferedFile g;
  ASSERT_TRUE(file_open_read(&g, name)) << "readers share";
  EXPECT_TRUE(file_close(&g));
  EXPECT_EQ(file_size(&f), 10);
  char buf[8] = {};
  // Six bytes from offset 4 end exactly at the end of the file. One more byte fails, and a seek to
  // 0 makes the same record readable again.
  ASSERT_TRUE(file_seek(&f, 4));
  ASSERT_TRUE(file_read_exact(&f, buf, 6));
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_FALSE(file_read_exact(&f, buf, 1));
  ASSERT_TRUE(file_seek(&f, 0));
  ASSERT_TRUE(file_read_exact(&f, buf, 2));
  EXPECT_EQ(std::string(buf, 2), "01");
  EXPECT_TRUE(file_close(&f));

  char full[260];
  // On success the returned length leaves out the terminating zero, unlike the size returned for a
  // buffer that is too small.
  uint32_t length = ops->full_path(name, full, sizeof full);
  ASSERT_GT(length, std::strlen(name));
  ASSERT_LT(length, sizeof full);
  EXPECT_EQ(std::strlen(full), length);
  EXPECT_EQ(std::string(full + length - std::strlen(name)), name);
  // The full name opens the same file.
  ASSERT_TRUE(file_open_read(&f, full));
  EXPECT_EQ(file_size(&f), 10);
  EXPECT_TRUE(file_close(&f));
  // Too small a buffer: the size needed, with its terminating zero.
  char tiny[4];
  EXPECT_EQ(ops->full_path(name, tiny, sizeof tiny), length + 1);
  std::remove(name);
  EXPECT_EQ(ops->open_read(name), kNoFile);
}

// A name whose full form is longer than the platform takes (260 characters on
// Windows, PATH_MAX on POSIX) is refused before any open, by the platform's own
// full-path call; a shorter one gets past the path and fails to open.
TEST(NativeFileSeam, FullPathPastThePlatformsLimitIsRefused) {
#ifdef _WIN32
  const uint32_t limit = 260;
  const char* too_long = "invalid or unsupported wav";
#else
  const uint32_t limit = PATH_MAX;
  const char* too_long = "path too long";
#endif
  EXPECT_EQ(platform_file_ops_native()->path_capacity, limit);
  SourceFile slot;
  source_init_slot(&slot);
  std::string name(limit + 40, 'a');
  EXPECT_FALSE(source_open(&slot, name.c_str()));
  EXPECT_STREQ(slot.message, too_long);
  // Where the limit is above 260, the second name has 300 characters, which shows that the Windows
  // limit is not applied there. Otherwise it is a single character.
  for (const std::string& missing : {std::string("kiv_no_such_file.wav"), std::string(limit > 260 ? 300 : 1, 'b')}) {
    EXPECT_FALSE(source_open(&slot, missing.c_str()));
    EXPECT_STREQ(slot.message, "cannot open file");
  }
  source_release(&slot);
}

#ifndef _WIN32
// A working directory as long as the system allows: the '/' put after it must
// still fit in the name being formed.
TEST(NativeFileSeam, FullPathUnderTheLongestWorkingDirectory) {
  namespace fs = std::filesystem;
  const fs::path start = fs::current_path();
  const fs::path base = fs::temp_directory_path() / ("kiv_long_cwd_" + std::to_string(::getpid()));
  std::string deep = base.string();
  while (deep.size() < PATH_MAX - 1) {
    // The target is PATH_MAX - 1, the longest path that leaves room for its zero. From 4000
    // characters with a PATH_MAX of 4096, part is 4095 - 4000 - 1 = 94, and '/' plus 94 reaches
    // 4095. Parts stop at 200 because file systems commonly limit one name to 255 bytes.
    size_t part = PATH_MAX - 1 - deep.size() - 1;  // after its '/'
    if (part > 200) part = 200;
    if (part == 0) {
      deep += 'z';  // no room for another "/d": lengthen the last name
      break;
    }
    deep += "/" + std::string(part, 'd');
  }
  ASSERT_EQ(deep.size(), static_cast<size_t>(PATH_MAX - 1));
  std::error_code error;
  fs::create_directories(deep, error);
  if (error || ::chdir(deep.c_str()) != 0) {
    fs::remove_all(base, error);
    GTEST_SKIP() << "cannot make a working directory of " << deep.size() << " characters";
  }
  // The result is longer than PATH_MAX, so a buffer of that size would not hold it.
  std::vector<char> out(2 * PATH_MAX);
  const uint32_t length = platform_file_ops_native()->full_path("x.wav", out.data(), static_cast<uint32_t>(out.size()));
  // The working directory belongs to the whole process, so it is put back before the tree is
  // removed and before a check can fail.
  fs::current_path(start);
  fs::remove_all(base, error);
  EXPECT_EQ(std::string(out.data()), deep + "/x.wav");
  EXPECT_EQ(length, deep.size() + 6);
}
#endif

// Sizes at the 2 GiB limit, with sparse files on disk (no data written).
TEST(NativeFileSeam, FilesOf2GiBAndMoreAreMalformed) {
  WavFormat f;
  f.channels = 2;
  std::vector<uint8_t> header =
      wav_file({wav_chunk("fmt ", wav_fmt_bytes(f)), wav_chunk("data", {}, true, 0xFFFFFFF0u)});
  const char* name = "kiv_native_seam_large.tmp";
  // The last size cut to 32 bits would be 1073741868, a plausible 1 GiB file, so it catches a
  // check that looks at the low half only.
  const struct {
    uint64_t size;
    bool opens;
  } cases[] = {{2147483647ull, true}, {2147483648ull, false}, {(5ull << 30) + 44, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.size);
    {
      std::FILE* out = std::fopen(name, "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(header.data(), 1, header.size(), out);
      std::fclose(out);
    }
    std::error_code error;
    // Growing the file fills it with zeros, which is why the last sample is expected to be 0.
    std::filesystem::resize_file(name, c.size, error);
    if (error) {
      std::remove(name);
      GTEST_SKIP() << "cannot make a sparse file of " << c.size << " bytes: " << error.message();
    }
    SourceFile slot;
    source_init_slot(&slot);
    bool opened = source_open(&slot, name);
    EXPECT_EQ(opened, c.opens) << (slot.message ? slot.message : "");
    if (opened) {
      // The oversize data chunk is cut to the file's end, in whole frames.
      EXPECT_EQ(slot.frame_count, (2147483647u - 44) / 4);
      EXPECT_EQ(source_sample(&slot, slot.sample_count - 1), 0);
      EXPECT_EQ(slot.failed, 0);
    } else {
      EXPECT_STREQ(slot.message, "malformed wave file");
    }
    source_release(&slot);
    std::remove(name);
  }
}

}  // namespace
