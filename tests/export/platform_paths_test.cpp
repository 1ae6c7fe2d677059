/*
 * Checks how directory_cut_backslash and directory_cut_slash split the directory off a full path,
 * each by its own separator, and what they do when the result does not fit the caller's buffer.
 */
#include "export/platform_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CutCase {
  const char* full;
  const char* dir;  // null: no directory
};

// Takes the cut as a function pointer so both variants share one loop. The buffer's text is
// compared only after a successful cut; a failed one promises nothing about it here.
void check_cuts(bool (*cut)(const char*, char*, uint32_t), const std::vector<CutCase>& cases) {
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.full);
    char dir[kPathCapacity] = "untouched";
    EXPECT_EQ(cut(c.full, dir, sizeof dir), c.dir != nullptr);
    if (c.dir) {
      EXPECT_STREQ(dir, c.dir);
    }
  }
}

// A drive root keeps its backslash because "C:" alone means the current directory of that drive on
// Windows. For the same reason "C:out.dmc" has no directory to cut.
TEST(DirectoryCut, WindowsCutsAtTheLastBackslashAndKeepsADriveRoot) {
  check_cuts(directory_cut_backslash, {
                                          {"C:\\music\\out.dmc", "C:\\music"},
                                          {"C:\\out.dmc", "C:\\"},
                                          {"C:\\a\\b\\c.wav", "C:\\a\\b"},
                                          {"\\\\server\\share\\x.dmc", "\\\\server\\share"},
                                          {"C:\\music\\", "C:\\music"},
                                          {"C:out.dmc", nullptr},
                                          {"/unix/path.dmc", nullptr},
                                          {"noseparator", nullptr},
                                      });
}

TEST(DirectoryCut, PosixCutsAtTheLastSlashAndKeepsTheRoot) {
  check_cuts(directory_cut_slash, {
                                      {"/home/me/out.dmc", "/home/me"},
                                      {"/out.dmc", "/"},
                                      {"/a/b/", "/a/b"},
                                      {"/a\\b.dmc", "/"},  // a backslash is an ordinary character here
                                      {"C:\\music\\out.dmc", nullptr},
                                      {"plain", nullptr},
                                  });
}

TEST(DirectoryCut, FailsWhenTheDirectoryDoesNotFit) {
  std::string windows = "C:\\" + std::string(20, 'd') + "\\f";
  std::string posix = "/" + std::string(20, 'd') + "/f";
  char dir[64];
  // The directory is 3 + 20 = 23 characters. The whole path has 25, so a capacity of 24 also shows
  // that only the directory has to fit. The POSIX one is 21 characters and needs 22.
  EXPECT_TRUE(directory_cut_backslash(windows.c_str(), dir, 24));  // 23 characters and the NUL
  EXPECT_FALSE(directory_cut_backslash(windows.c_str(), dir, 23));
  EXPECT_TRUE(directory_cut_slash(posix.c_str(), dir, 22));
  EXPECT_FALSE(directory_cut_slash(posix.c_str(), dir, 21));
}

}  // namespace
