// How crash_report_install forms the report's path and title.
#include "shell/crash_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row installs again and must see a path built afresh from its own arguments. The directory
// gets one backslash unless it is empty, null or already ends in one, and the name is cut to eight
// characters before the suffix: averylongname gives AVERYLON.CRASH. Only ASCII letters are raised,
// so \xe4\xf6z keeps its first two bytes and ends in Z.
TEST(CrashReportInstall, PathFromDirectoryAndName) {
  struct Case {
    const char* directory;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"C:\\kiv", "kiv", "C:\\kiv\\KIV.CRASH"},
      {"C:\\kiv\\", "kiv", "C:\\kiv\\KIV.CRASH"},
      {"C:\\", "Kiv", "C:\\KIV.CRASH"},
      {"", "kiv", "KIV.CRASH"},
      {nullptr, "kiv", "KIV.CRASH"},
      {"C:\\d", "averylongname", "C:\\d\\AVERYLON.CRASH"},
      {"C:\\d", "exactly8", "C:\\d\\EXACTLY8.CRASH"},
      {"C:\\d", "a-b_c.9z", "C:\\d\\A-B_C.9Z.CRASH"},
      {"C:\\d", "", "C:\\d\\.CRASH"},
      {"C:\\d", nullptr, "C:\\d\\.CRASH"},
      {"C:\\d", "\xe4\xf6z", "C:\\d\\\xe4\xf6Z.CRASH"},
      {"C:/unix/style", "x", "C:/unix/style\\X.CRASH"},
  };
  for (const Case& c : cases) {
    crash_report_install(c.directory, c.name, "t");
    EXPECT_EQ(std::string(crash_report_path()), c.path)
        << "directory [" << (c.directory ? c.directory : "none") << "] name [" << (c.name ? c.name : "none") << "]";
  }
}

TEST(CrashReportInstall, DirectoryIsCutAt243Characters) {
  std::string base = "C:\\";
  // Three characters of base plus 240 of d fill the limit of 243 exactly.
  std::string directory = base + std::string(kCrashDirMax - base.size(), 'd');
  ASSERT_EQ(directory.size(), 243u);

  // The cut falls right before EXTRA, so everything added here must vanish without a trace in the
  // path.
  crash_report_install((directory + "EXTRA\\more").c_str(), "kivkivkivkiv", "t");
  EXPECT_EQ(std::string(crash_report_path()), directory + "\\KIVKIVKI.CRASH");

  crash_report_install(directory.c_str(), "kiv", "t");
  EXPECT_EQ(std::string(crash_report_path()), directory + "\\KIV.CRASH");

  // A backslash at the cut is kept and not doubled.
  std::string ending = directory.substr(0, 242) + "\\";
  crash_report_install((ending + "zzz").c_str(), "kiv", "t");
  EXPECT_EQ(std::string(crash_report_path()), ending + "KIV.CRASH");

  // 243 characters plus a backslash, eight for the name and six for the suffix make 258, which
  // with the terminating null still fits a MAX_PATH buffer.
  std::string longest = directory + "\\KIVKIVKI.CRASH";
  EXPECT_LT(longest.size(), static_cast<size_t>(MAX_PATH));
}

TEST(CrashReportInstall, TitleIsCutAt95Characters) {
  std::string title(200, 't');
  // Index 94 is the last character kept and 95 the first one dropped, so different letters there
  // show a cut that is off by one.
  title[94] = 'x';
  title[95] = 'y';
  crash_report_install("C:\\", "kiv", title.c_str());
  EXPECT_EQ(std::string(crash_report_title()), title.substr(0, 95));
  crash_report_install("C:\\", "kiv", "kiv");
  EXPECT_EQ(std::string(crash_report_title()), "kiv");
  crash_report_install("C:\\", "kiv", nullptr);
  EXPECT_EQ(std::string(crash_report_title()), "");
}

TEST(CrashReportInstall, InstallsTheFilter) {
  // Windows hands out the current filter only as the return value of setting another one. The
  // second call therefore reads what was installed and puts the earlier filter back in the same
  // step.
  LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(nullptr);
  crash_report_install("C:\\", "kiv", "kiv");
  LPTOP_LEVEL_EXCEPTION_FILTER installed = SetUnhandledExceptionFilter(before);
  EXPECT_EQ(installed, &crash_filter);
}

}  // namespace
