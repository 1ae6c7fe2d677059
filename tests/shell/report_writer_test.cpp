// The crash report's formatter and buffered writer, written to a real file.
#include "shell/report_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the crash report's text byte by byte. The fixture opens a ReportWriter on a new temporary
// file, the tests send text to it through report_format, and finish flushes, closes and reads the
// file back for comparison. Formatted text may wait in the writer until report_flush, so a file
// must not be read before that call. format_hex is tested alone, and the last test uses a handle
// that cannot be written.
class ReportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "krw", 0, path_);
    file_ = CreateFileA(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    report_open(&writer_, file_);
  }
  void TearDown() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    DeleteFileA(path_);
  }
  std::string finish() {
    // The flush has to come before CloseHandle, or text still held in the writer would be lost.
    // Setting file_ to INVALID_HANDLE_VALUE afterwards keeps TearDown from closing the same handle
    // twice.
    EXPECT_TRUE(report_flush(&writer_));
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    std::string text;
    HANDLE in = CreateFileA(path_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char chunk[1024];
    DWORD got = 0;
    while (ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(in);
    return text;
  }

  char path_[MAX_PATH] = {};
  HANDLE file_ = INVALID_HANDLE_VALUE;
  ReportWriter writer_;
};

TEST(FormatHex, DigitsAndPadding) {
  struct Case {
    uint32_t value;
    int min_digits;
    const char* text;
  };
  const Case cases[] = {
      {0, 8, "00000000"},
      {0x1, 8, "00000001"},
      {0xdeadbeef, 8, "deadbeef"},
      {0xffffffff, 8, "ffffffff"},
      {0x00401000, 8, "00401000"},
      {0xABCDEF, 8, "00abcdef"},
      {0, 4, "0000"},
      {0x1ffc, 4, "1ffc"},
      {0xffff, 4, "ffff"},
      {0x12345, 4, "12345"},
      {0x10, 0, "10"},
      {0, 0, "0"},
      {0x7, 1, "7"},
  };
  for (const Case& c : cases) {
    // Eight digits and the terminating zero, the most a 32-bit value needs. The width is a minimum
    // and cuts nothing: 0x12345 at width 4 gives five digits.
    char out[9];
    int n = format_hex(c.value, c.min_digits, out);
    EXPECT_STREQ(out, c.text) << std::hex << c.value << " width " << c.min_digits;
    EXPECT_EQ(n, static_cast<int>(std::string(c.text).size()));
  }
}

TEST_F(ReportFile, ConversionsAndLineEnds) {
  report_format(&writer_, "%s crash\nexception %08lx at %08lx", "kiv", 0xc0000005ul, 0x0040123aul);
  report_format(&writer_, "  [esp+%04x] %08lx\n", 0x1ffcu, 0x1234ul);
  // A doubled percent gives one, and the unknown conversion %q is copied as it stands.
  report_format(&writer_, "100%% %q\n");
  EXPECT_EQ(finish(), "kiv crash\r\nexception c0000005 at 0040123a  [esp+1ffc] 00001234\r\n100% %q\r\n");
}

TEST_F(ReportFile, EmptyAndNullTexts) {
  report_format(&writer_, "[%s][%s]\n", "", static_cast<const char*>(nullptr));
  EXPECT_EQ(finish(), "[][(null)]\r\n");
}

TEST_F(ReportFile, TrailingPercentIsKept) {
  report_format(&writer_, "end %");
  EXPECT_EQ(finish(), "end %");
}

TEST_F(ReportFile, OutputLongerThanOneBlockKeepsItsOrder) {
  std::string expected;
  for (uint32_t i = 0; i < 1500; ++i) {
    report_format(&writer_, "  [esp+%04x] %08lx\n", i * 4, static_cast<unsigned long>(i * 0x10001u));
    char line[64];
    wsprintfA(line, "  [esp+%04x] %08lx\r\n", i * 4, static_cast<unsigned long>(i * 0x10001u));
    expected += line;
  }
  // A line has 23 bytes with its CR and LF, so 1500 lines make 34500.
  ASSERT_GT(expected.size(), 3u * kReportBlock);
  EXPECT_EQ(finish(), expected);
}

TEST_F(ReportFile, CarriageReturnSplitAcrossABlockBoundary) {
  // The CR of a line end lands as the last byte of the first block.
  std::string filler(kReportBlock - 1, 'a');
  report_format(&writer_, "%s\nb", filler.c_str());
  EXPECT_EQ(finish(), filler + "\r\nb");
}

TEST(ReportWriter, FailedWriteIsSticky) {
  char dir[MAX_PATH], path[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, "krw", 0, path);
  // Opened for reading only: every write fails.
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ReportWriter writer;
  report_open(&writer, file);
  report_format(&writer, "text\n");
  EXPECT_FALSE(report_flush(&writer));
  EXPECT_TRUE(writer.failed);
  // The second text meets a writer that has already failed, and the flush must report failure
  // again.
  report_format(&writer, "more\n");
  EXPECT_FALSE(report_flush(&writer));
  CloseHandle(file);
  DeleteFileA(path);
}

}  // namespace
