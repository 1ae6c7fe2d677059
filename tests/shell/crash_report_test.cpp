// The crash report written by a program on the shell that crashes on purpose.
#include "tests/shell/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Exit code expected of the child after its crash, whether or not a report could be created.
constexpr DWORD kFilterContinued = 70;

// One crash seen from outside: how the child ended, the hexadecimal values it noted under their
// keys in the info file, and the report both raw and split into lines.
struct CrashRun {
  ChildRun child;
  std::map<std::string, uint32_t> info;
  std::string report;
  std::vector<std::string> lines;
};

// Splits at LF and drops one CR before it. all_crlf turns false on a bare LF or on a last line
// without an ending, so "a\r\nb" gives a and b with false. Empty text gives no lines and leaves it
// true.
std::vector<std::string> split_lines(const std::string& text, bool* all_crlf) {
  std::vector<std::string> lines;
  *all_crlf = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      *all_crlf = false;
      lines.push_back(text.substr(start));
      break;
    }
    if (end == start || text[end - 1] != '\r') *all_crlf = false;
    // For "ab\r\n" the LF is at 3, and taking one off for the CR leaves a length of 2. The test
    // against start keeps an empty line from looking at the character of the line before.
    lines.push_back(text.substr(start, end - start - (end > start && text[end - 1] == '\r' ? 1 : 0)));
    start = end + 1;
  }
  return lines;
}

// Zero-padded lower case, as the report prints addresses: 0x1234 becomes 00001234.
std::string hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(v));
  return text;
}

// Gives each test a directory of its own, runs the crashing child with its files there, and holds
// the checks that the tests share.
class CrashReport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_path("crash");
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
  }
  void TearDown() override {
    // The files go first, because RemoveDirectoryA only removes an empty directory.
    for (const std::string& f : cleanup_) DeleteFileA(f.c_str());
    RemoveDirectoryA(dir_.c_str());
  }

  // report_path empty: the report is expected in dir_ as <name>.CRASH.
  CrashRun crash(const std::string& scenario, const std::string& name, const std::string& title,
                 const std::string& directory, const std::string& report_path) {
    CrashRun run;
    std::string info_path = dir_ + "\\info.txt";
    // Both paths are noted before the child starts, so they are removed even when a later check
    // fails.
    cleanup_.push_back(info_path);
    cleanup_.push_back(report_path);
    std::string line = "\"" + test_directory() + "\\shell_crash_app.exe\" " + scenario + " " + info_path + " " + name +
                       " " + title + " " + directory;
    // A crash report takes well under a second; a hang is a failure.
    run.child = run_child(line, -1, 20000);
    // These are EXPECT and not ASSERT because the ASSERT macros return without a value, which a
    // function returning CrashRun does not allow.
    EXPECT_TRUE(run.child.started);
    EXPECT_TRUE(run.child.finished);
    EXPECT_TRUE(run.child.boxes.empty());
    bool crlf = false;
    for (const std::string& l : split_lines(read_file(info_path), &crlf)) {
      // An info line is a key, one space and a hexadecimal number. Lines without a space are
      // skipped, and a key that is missing later makes at() throw in the test that asks for it.
      size_t space = l.find(' ');
      if (space != std::string::npos) run.info[l.substr(0, space)] = std::strtoul(l.c_str() + space + 1, nullptr, 16);
    }
    run.report = read_file(report_path);
    run.lines = split_lines(run.report, &crlf);
    // An empty report passes here, since one test expects none. The others notice it through the
    // line count.
    EXPECT_TRUE(run.report.empty() || crlf) << "every line ends with CR LF";
    return run;
  }

  CrashRun crash_here(const std::string& scenario) { return crash(scenario, "kiv", "kiv", dir_, dir_ + "\\KIV.CRASH"); }

  // Line 2 of an access violation at the instruction the info file names.
  std::string fault_in_exe(const CrashRun& run, const char* where, const char* access) {
    // The offset is the address less the load base: 0x00401234 in an image at 0x00400000 is
    // printed as exe + 00001234.
    const uint32_t base = run.info.at("base");
    const uint32_t at = run.info.at(where);
    return "exception c0000005 at " + hex8(at) + " (exe + " + hex8(at - base) + "), " + access;
  }

  // Lines 1 to 6 common to every report; returns the stack lines.
  std::vector<std::string> check_head(const CrashRun& run, const std::string& title, const std::string& line2) {
    EXPECT_EQ(run.child.exit_code, kFilterContinued);
    EXPECT_GE(run.lines.size(), 6u) << run.report;
    // The count was only an EXPECT, so this return is what keeps the indexing below within the
    // lines.
    if (run.lines.size() < 6) return {};
    const uint32_t base = run.info.at("base");
    EXPECT_EQ(run.lines[0], title + " crash");
    EXPECT_EQ(run.lines[1], line2);
    EXPECT_EQ(run.lines[2], "image base " + hex8(base));
    EXPECT_EQ(run.lines[5], "stack, exe + offsets:");
    return std::vector<std::string>(run.lines.begin() + 6, run.lines.end());
  }

  // Every stack line is well formed, in order, within the scan and inside the image.
  void check_stack_lines(const CrashRun& run, const std::vector<std::string>& stack) {
    const uint32_t size = run.info.at("size");
    int previous = -1;
    for (const std::string& l : stack) {
      unsigned offset = 0;
      unsigned long value = 0;
      char tail = 0;
      // The extra %c must find nothing. A result of 2 means the line ended after the value, while
      // trailing text would make it 3.
      ASSERT_EQ(std::sscanf(l.c_str(), "  [esp+%4x] %8lx%c", &offset, &value, &tail), 2) << l;
      // Twelve characters up to the closing bracket, one space and eight digits.
      EXPECT_EQ(l.size(), 21u) << l;
      EXPECT_EQ(offset % 4, 0u) << l;
      EXPECT_LT(offset, 8192u) << l;
      // Starting from -1 lets offset 0 pass as the first line; after that the offsets must
      // strictly rise, which also rules out duplicates.
      EXPECT_GT(static_cast<int>(offset), previous) << l;
      previous = static_cast<int>(offset);
      // Both bounds are exclusive: a word at offset 0x1000 itself is not listed, and the last
      // possible one is size - 1.
      EXPECT_GT(value, 0x1000ul) << l;
      EXPECT_LT(value, static_cast<unsigned long>(size)) << l;
    }
  }

  // Fills values in the order of the report: eax, ebx, ecx, edx, esi, edi, ebp, esp. The tests
  // rely on esp being index 7.
  void registers(const CrashRun& run, uint32_t* values) {
    ASSERT_GE(run.lines.size(), 5u);
    unsigned long r[8];
    ASSERT_EQ(std::sscanf(run.lines[3].c_str(), "eax %8lx ebx %8lx ecx %8lx edx %8lx", &r[0], &r[1], &r[2], &r[3]), 4)
        << run.lines[3];
    ASSERT_EQ(std::sscanf(run.lines[4].c_str(), "esi %8lx edi %8lx ebp %8lx esp %8lx", &r[4], &r[5], &r[6], &r[7]), 4)
        << run.lines[4];
    // Four groups of a three-letter name, a space and eight digits are 48 characters, and the
    // three spaces between them make 51.
    EXPECT_EQ(run.lines[3].size(), 51u);
    EXPECT_EQ(run.lines[4].size(), 51u);
    for (int i = 0; i < 8; ++i) values[i] = static_cast<uint32_t>(r[i]);
  }

  std::string dir_;
  std::vector<std::string> cleanup_;
};

TEST_F(CrashReport, ReadOfABadAddress) {
  CrashRun run = crash_here("read");
  std::vector<std::string> stack = check_head(run, "kiv", fault_in_exe(run, "read_at", "reading dead0010"));
  uint32_t r[8];
  registers(run, r);
  EXPECT_EQ(r[0], 0xdead0010u);
  EXPECT_EQ(r[1], 0x11111111u);
  EXPECT_EQ(r[2], 0x22222222u);
  EXPECT_EQ(r[3], 0x33333333u);
  EXPECT_EQ(r[4], 0x44444444u);
  EXPECT_EQ(r[5], 0x55555555u);
  const uint32_t local = run.info.at("local");
  // The stack grows downwards, so esp lies below a local of a calling function, and close to it
  // when both belong to the same thread.
  EXPECT_LT(r[7], local);
  EXPECT_LT(local - r[7], 4096u) << "esp is not the faulting thread's";
  // Stops the test before stack[0] is read from an empty list.
  ASSERT_FALSE(stack.empty());
  // The call's return address into the executable is the word at esp.
  EXPECT_EQ(stack[0].substr(0, 12), "  [esp+0000]");
  check_stack_lines(run, stack);
}

TEST_F(CrashReport, WriteOfABadAddress) {
  CrashRun run = crash_here("write");
  std::vector<std::string> stack = check_head(run, "kiv", fault_in_exe(run, "write_at", "writing beef0020"));
  uint32_t r[8];
  registers(run, r);
  EXPECT_EQ(r[0], 0xbeef0020u);
  EXPECT_EQ(r[1], 0x66666666u);
  check_stack_lines(run, stack);
}

TEST_F(CrashReport, CrashInsideASystemLibraryHasNoExeOffset) {
  CrashRun run = crash_here("system");
  ASSERT_GE(run.lines.size(), 2u) << run.report;
  const std::string& line = run.lines[1];
  EXPECT_EQ(line.substr(0, 22), "exception c0000005 at ");
  // The fault is outside the executable, so an offset from its base would mean nothing and the
  // bracket must be left out.
  EXPECT_EQ(line.find("exe +"), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 18), ", writing dead0040") << line;
  // The address begins after the 22 characters compared above, and strtoul stops by itself at the
  // comma.
  unsigned long address = std::strtoul(line.c_str() + 22, nullptr, 16);
  const uint32_t base = run.info.at("base");
  EXPECT_TRUE(address < base || address >= base + run.info.at("size")) << line;
  // The second line is passed as its own expectation, since its parts were already checked one by
  // one.
  check_stack_lines(run, check_head(run, "kiv", line));
}

TEST_F(CrashReport, ExecutingANonExecutablePageIsReportedAsWriting) {
  CrashRun run = crash_here("exec");
  const std::string page = hex8(run.info.at("exec_page"));
  // When the fetch of an instruction fails, the faulting instruction and the address it could not
  // access are the same, so the page appears twice.
  check_stack_lines(run, check_head(run, "kiv", "exception c0000005 at " + page + ", writing " + page));
}

TEST_F(CrashReport, CrashOnAWorkerThread) {
  CrashRun run = crash_here("thread");
  std::vector<std::string> stack = check_head(run, "kiv", fault_in_exe(run, "read_at", "reading dead0010"));
  uint32_t r[8];
  registers(run, r);
  const uint32_t local = run.info.at("local");
  // The subtraction is unsigned. If the worker's stack lies above the local, the difference wraps
  // to a huge number, so the check holds on whichever side the other stack is.
  EXPECT_GT(local - r[7], 65536u) << "esp is on the main thread's stack";
  check_stack_lines(run, stack);
}

TEST_F(CrashReport, StackScanListsOnlyWordsIntoTheCodeWithin8192Bytes) {
  CrashRun run = crash_here("stack");
  const uint32_t size = run.info.at("size");
  // This test is about the stack, so the second line is accepted as it stands; the condition only
  // avoids indexing a report that is too short.
  std::vector<std::string> stack = check_head(run, "kiv", run.lines.size() > 1 ? run.lines[1] : "");
  uint32_t r[8];
  registers(run, r);
  EXPECT_EQ(r[7], run.info.at("esp"));
  // The expected words sit at the edges: 1001 is the lowest offset accepted, size - 1 the highest,
  // and 1ffc is the last whole word within 8192 bytes. Whatever else the scan met there must stay
  // out.
  EXPECT_EQ(stack, (std::vector<std::string>{"  [esp+0004] 00001001", "  [esp+0008] " + hex8(size - 1),
                                             "  [esp+1ffc] 00002000"}));
}

TEST_F(CrashReport, StackScanStopsAtTheFirstUnreadableWord) {
  CrashRun run = crash_here("edge");
  std::vector<std::string> stack = check_head(run, "kiv", run.lines.size() > 1 ? run.lines[1] : "");
  // The scan ends after the last word it can read, and what it found before that must still be in
  // the report.
  EXPECT_EQ(stack, (std::vector<std::string>{"  [esp+0000] 00002000", "  [esp+003c] 00003000"}));
  EXPECT_EQ(run.report.substr(run.report.size() - 2), "\r\n") << "the report was not completed";
}

TEST_F(CrashReport, NameCutToEightInUpperCaseAndTitleTo95) {
  std::string title(120, 'T');
  title[94] = 'z';
  title[95] = 'y';
  CrashRun run = crash("read", "verylongname", title, dir_, dir_ + "\\VERYLONG.CRASH");
  check_head(run, title.substr(0, 95), run.lines.size() > 1 ? run.lines[1] : "");
}

TEST_F(CrashReport, DirectoryCutAt243Characters) {
  // A directory whose full path is exactly 243 characters, handed over longer.
  std::string deep = dir_ + "\\";
  // Without this check a longer temporary path would make 243 - deep.size() wrap around to an
  // enormous count.
  ASSERT_LT(deep.size(), 243u);
  deep += std::string(243 - deep.size(), 'd');
  ASSERT_EQ(deep.size(), 243u);
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
  std::string report = deep + "\\CUTNAME1.CRASH";
  // The first 243 characters of this argument are deep itself, so the report lands there only if
  // the cut is exact.
  CrashRun run = crash("read", "cutname123", "kiv", deep + "extra\\more", report);
  check_head(run, "kiv", run.lines.size() > 1 ? run.lines[1] : "");
  // deep lies inside dir_, so both must be gone before TearDown can remove dir_.
  DeleteFileA(report.c_str());
  RemoveDirectoryA(deep.c_str());
}

TEST_F(CrashReport, DefaultsAreTheExecutablesDirectoryAndTheName) {
  std::string report = test_directory() + "\\CRASHAPP.CRASH";
  // This path is not in the test's own directory, so a report left by an earlier run could
  // otherwise pass for the new one.
  DeleteFileA(report.c_str());
  CrashRun run = crash("read", "-", "-", "-", report);
  check_head(run, "crashapp", run.lines.size() > 1 ? run.lines[1] : "");
}

TEST_F(CrashReport, ANewCrashReplacesTheOldReport) {
  std::string report = dir_ + "\\KIV.CRASH";
  HANDLE old = CreateFileA(report.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // Far longer than a report, so that a file overwritten without being truncated would still show
  // its tail of #.
  std::string junk(20000, '#');
  DWORD written;
  WriteFile(old, junk.data(), static_cast<DWORD>(junk.size()), &written, nullptr);
  // The handle was opened without sharing; kept open, it would stop the child from creating its
  // report.
  CloseHandle(old);
  CrashRun run = crash_here("write");
  check_head(run, "kiv", run.lines.size() > 1 ? run.lines[1] : "");
  EXPECT_EQ(run.report.find('#'), std::string::npos);
  EXPECT_LT(run.report.size(), junk.size());
}

TEST_F(CrashReport, NothingIsWrittenWhenTheReportCannotBeCreated) {
  std::string missing = dir_ + "\\missing";
  CrashRun run = crash("read", "kiv", "kiv", missing, missing + "\\KIV.CRASH");
  // check_head cannot be used, as it demands six lines. The crash must end in the usual way even
  // with nowhere to write.
  EXPECT_EQ(run.child.exit_code, kFilterContinued);
  EXPECT_TRUE(run.report.empty());
  EXPECT_FALSE(file_exists(missing));
}

}  // namespace
