// Destinations on a real POSIX file system: the source under another name (a
// symbolic link, a hard link), device nodes, FIFOs and links as outputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "export/conversion.h"
#include "export/rom_export.h"
#include "tests/export/export_test_support.h"

namespace {

// Works in a directory of its own under /tmp with the source on disk, opened once the slots and
// the settings are initialised.
class PosixDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char pattern[] = "/tmp/kiv-destinations.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    source_slots_init();
    render_params_init();
    conversion_counters_reset();
    wav_ = pcm16_wav(test_signal(20000, 1, 44100), 1, 44100);
    put(path("in.wav"), wav_);
    ASSERT_TRUE(source_open(current_source(), path("in.wav").c_str()));
  }
  void TearDown() override {
    release_sources();
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // ASSERT_TRUE returns from this function alone; the caller goes on after a failed write.
  static void put(const std::string& p, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(write_host_file(p, bytes)); }
  // Names in the directory that the job may have left: temporary and backup files.
  int leftovers() const {
    // The shell returns the status of grep, which is 0 on a match, so the result is a flag and not
    // a count. Subdirectories are not looked into.
    std::string command = "ls '" + dir_ + "' | grep -q '^KI[VB]'";
    return system(command.c_str()) == 0 ? 1 : 0;
  }
  std::string dir_;
  std::vector<uint8_t> wav_;
};

// Comparing path texts would miss most of these names. The symbolic links and the sub/.. form can
// be resolved to one path, but a hard link has nothing to resolve, so the files themselves have to
// be compared.
TEST_F(PosixDestinationTest, TheSourceUnderAnyOfItsNamesIsRefused) {
  ASSERT_EQ(symlink(path("in.wav").c_str(), path("link.wav").c_str()), 0);
  ASSERT_EQ(link(path("in.wav").c_str(), path("hard.wav").c_str()), 0);
  ASSERT_EQ(symlink("link.wav", path("link_to_link.wav").c_str()), 0);
  const std::string relative_dir = dir_ + "/sub";
  // The directory must exist, since the system walks through sub before it goes back up.
  ASSERT_EQ(mkdir(relative_dir.c_str(), 0700), 0);
  for (const std::string& name : {path("in.wav"), path("link.wav"), path("hard.wav"), path("link_to_link.wav"),
                                  relative_dir + "/../in.wav", dir_ + "//in.wav"}) {
    for (int32_t kind : {kExportWav, kExportDmc}) {
      SCOPED_TRACE(name + (kind == kExportDmc ? " dmc" : " wav"));
      EXPECT_STREQ(run_conversion_with(name.c_str(), kind, RomOptions{DmcEncoder::Trellis, false, false}),
                   kTextCannotWrite);
      EXPECT_STREQ(conversion_failure().reason, "the input file itself");
      EXPECT_STREQ(run_conversion(name.c_str(), kind), kTextCannotWrite);
      EXPECT_EQ(read_host_file(path("in.wav")), wav_);
      EXPECT_EQ(leftovers(), 0);
    }
  }
}

// An existing target of the wrong kind cannot be written, while the dangling link's target cannot
// be created, its directory being absent. Opening a FIFO for writing without a reader normally
// blocks, so a missing refusal could hang the test instead of failing it.
TEST_F(PosixDestinationTest, DevicesFifosAndLinksToDirectoriesAreRefusedAndStayAsTheyWere) {
  ASSERT_EQ(mkfifo(path("pipe.dmc").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("folder", path("folder_link.dmc").c_str()), 0);
  ASSERT_EQ(symlink("nowhere/at/all", path("dangling.dmc").c_str()), 0);
  // Only devices of the test's own: a fault here must not replace the system's.
  const bool can_make_devices = mknod(path("null.dmc").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  // mknod usually needs privileges; without them this link just dangles and the two device cases
  // are left out.
  ASSERT_EQ(symlink("null.dmc", path("null_link.dmc").c_str()), 0);
  struct Case {
    std::string name;
    mode_t type;  // what it still is afterwards (via lstat)
    const char* result;
  };
  std::vector<Case> cases = {{path("pipe.dmc"), S_IFIFO, kTextCannotWrite},
                             {path("folder_link.dmc"), S_IFLNK, kTextCannotWrite},
                             {path("dangling.dmc"), S_IFLNK, kTextCannotCreate}};
  if (can_make_devices) {
    cases.push_back({path("null.dmc"), S_IFCHR, kTextCannotWrite});
    cases.push_back({path("null_link.dmc"), S_IFLNK, kTextCannotWrite});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(run_conversion(c.name.c_str(), kExportDmc), c.result);
    struct stat info;
    // lstat looks at the link itself. A replacement carried out by mistake would leave a regular
    // file here.
    ASSERT_EQ(lstat(c.name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type);
    EXPECT_EQ(leftovers(), 0);
  }
  if (can_make_devices) {
    struct stat info;
    ASSERT_EQ(stat(path("null.dmc").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

TEST_F(PosixDestinationTest, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0700), 0);
  put(path("real/target.dmc"), {'o', 'l', 'd'});
  ASSERT_EQ(chmod(path("real/target.dmc").c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/target.dmc", path("out.dmc").c_str()), 0);
  EXPECT_EQ(run_conversion(path("out.dmc").c_str(), kExportDmc), nullptr);
  struct stat info;
  ASSERT_EQ(lstat(path("out.dmc").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read_host_file(path("real/target.dmc")), engine_dmc_bytes(g_render_params));
  // The target's mode 0640 must carry over to the new file that takes its place.
  ASSERT_EQ(stat(path("real/target.dmc").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(leftovers(), 0);
  // leftovers() sees the top directory only, and a temporary file may be made beside the target.
  EXPECT_EQ(system(("ls '" + dir_ + "/real' | grep -q '^KI[VB]'").c_str()) == 0, false);
}

}  // namespace
