// What only the POSIX seam promises: a race-free temporary name with the usual
// permissions of a new file, and a replace that is one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "export/conversion.h"
#include "export/platform_paths.h"
#include "tests/export/export_test_support.h"

namespace {

// Works on real files in a new directory for each test, under a fixed umask so the expected modes
// do not depend on who runs it.
class PosixPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kiv-posix-paths.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The umask belongs to the whole process; the call returns the earlier value, which TearDown
    // puts back.
    old_umask_ = umask(022);
  }
  void TearDown() override {
    umask(old_umask_);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // Masks off the file type bits. A path that cannot be read gives 0, which matches none of the
  // modes expected here.
  static mode_t mode_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }
  static void put(const std::string& path, const char* text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
  }
  std::string dir_;
  // The initial value counts when SetUp stops early, since googletest still runs TearDown.
  mode_t old_umask_ = 022;
};

TEST_F(PosixPathsTest, TemporaryNamesAreNewFilesWithThePrefix) {
  const PlatformPathOps* ops = platform_path_ops_native();
  char a[kPathCapacity], b[kPathCapacity];
  ASSERT_TRUE(ops->temp_name(dir_.c_str(), "KIV", a));
  ASSERT_TRUE(ops->temp_name(dir_.c_str(), "KIV", b));
  EXPECT_STRNE(a, b);
  std::string prefix = dir_ + "/KIV";
  EXPECT_EQ(std::string(a).compare(0, prefix.size(), prefix), 0) << a;
  // The call creates the file as well as naming it, which is what reserves the name against
  // another process.
  EXPECT_EQ(ops->kind(a), PathKind::File);
  EXPECT_EQ(ops->kind(b), PathKind::File);
  EXPECT_EQ(ops->kind(dir_.c_str()), PathKind::Directory);
  // 0666 without the umask's 022 is 0644, the mode of an ordinary new file; mkstemp on its own
  // would leave 0600.
  EXPECT_EQ(mode_of(a), 0644u);
  EXPECT_TRUE(ops->remove(a));
  EXPECT_EQ(ops->kind(a), PathKind::None);
  EXPECT_FALSE(ops->temp_name((dir_ + "/missing").c_str(), "KIV", a));
}

// A bare rename would silently replace the destination on POSIX, so move has to refuse when the
// name is taken and leave the source where it was.
TEST_F(PosixPathsTest, MoveNeverReplaces) {
  const PlatformPathOps* ops = platform_path_ops_native();
  put(dir_ + "/a", "a");
  put(dir_ + "/b", "b");
  EXPECT_FALSE(ops->move((dir_ + "/a").c_str(), (dir_ + "/b").c_str()));
  EXPECT_EQ(ops->kind((dir_ + "/a").c_str()), PathKind::File);
  EXPECT_TRUE(ops->move((dir_ + "/a").c_str(), (dir_ + "/c").c_str()));
  EXPECT_EQ(ops->kind((dir_ + "/a").c_str()), PathKind::None);
  EXPECT_EQ(ops->kind((dir_ + "/c").c_str()), PathKind::File);
}

TEST_F(PosixPathsTest, ANewExportGetsTheModeOfANewFileAReplacedOneKeepsItsMode) {
  // A conversion uses process-wide slots, parameters and counters, so they are set up by hand here
  // and the sources released at the end.
  source_slots_init();
  render_params_init();
  conversion_counters_reset();
  std::string input = dir_ + "/in.wav";
  std::vector<uint8_t> wav = pcm16_wav(test_signal(5000, 1, 44100), 1, 44100);
  FILE* f = fopen(input.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(wav.data(), 1, wav.size(), f);
  fclose(f);
  ASSERT_TRUE(source_open(current_source(), input.c_str()));

  struct Case {
    mode_t umask_value, expected;
  };
  const std::string dest = dir_ + "/out.dmc";
  // Each expected mode is 0666 without the umask bits, for example 0666 & ~027 = 0640. The
  // destination is removed first so that every export is a new file.
  for (Case c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}, Case{002, 0664}}) {
    SCOPED_TRACE(c.umask_value);
    unlink(dest.c_str());
    umask(c.umask_value);
    EXPECT_EQ(run_conversion(dest.c_str(), kExportDmc), nullptr);
    umask(022);
    EXPECT_EQ(mode_of(dest), c.expected);
  }
  for (mode_t kept : {0400, 0600, 0640, 0664, 0755}) {
    SCOPED_TRACE(kept);
    put(dest, "old");
    ASSERT_EQ(chmod(dest.c_str(), kept), 0);
    // A new file would get 0600 under this umask, so a result of 0755 can only come from the file
    // that was replaced.
    umask(077);  // what a new file would get does not matter
    EXPECT_EQ(run_conversion(dest.c_str(), kExportDmc), nullptr);
    umask(022);
    EXPECT_EQ(mode_of(dest), kept);
  }
  release_sources();
}

TEST_F(PosixPathsTest, ReplaceKeepsTheOldInodeReadableUntilTheRename) {
  const PlatformPathOps* ops = platform_path_ops_native();
  put(dir_ + "/dest", "old contents");
  put(dir_ + "/temp", "new");
  // The descriptor holds the inode, not the name. A rename only moves the name, whereas copying
  // over the old file would change what this reader sees.
  int reader = open((dir_ + "/dest").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(ops->replace((dir_ + "/temp").c_str(), (dir_ + "/dest").c_str()));
  EXPECT_EQ(ops->kind((dir_ + "/temp").c_str()), PathKind::None);
  char buffer[32] = {};
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 12);  // an open reader still has the whole old file
  EXPECT_STREQ(buffer, "old contents");
  close(reader);
  FILE* f = fopen((dir_ + "/dest").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char now[32] = {};
  EXPECT_EQ(fread(now, 1, sizeof now, f), 3u);
  fclose(f);
  EXPECT_STREQ(now, "new");
  EXPECT_FALSE(ops->replace((dir_ + "/gone").c_str(), (dir_ + "/dest").c_str()));
}

}  // namespace
