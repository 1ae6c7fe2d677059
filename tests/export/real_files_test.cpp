// The conversion job on the platform's own file system: a real temporary file, a
// real replace, real failures to create.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "export/conversion.h"
#include "export/piece_commit.h"
#include "export/platform_paths.h"
#include "tests/export/export_test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test runs the conversion job against a fresh temporary directory on the real disk and then
// compares both the bytes of the destination and the full list of names left there, so a stray
// temporary file or backup fails it. SetUp writes in.wav, opens it as the current source and
// resets the shared parameters and counters, which the job reads as globals. The later tests leave
// the plain job for its refusals, a cancel and the lock that guards a set of files.
class RealFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path(error) / (std::string("kiv-export-") + info->name());
    // A run that was killed may have left this directory behind, and its files would show up in
    // names().
    fs::remove_all(dir_, error);
    ASSERT_TRUE(fs::create_directories(dir_, error)) << error.message();
    source_slots_init();
    render_params_init();
    // The counters are global and carry the cancel request, so a cancel made by one test would
    // otherwise stop the next one.
    conversion_counters_reset();
    std::string input = path("in.wav");
    ASSERT_TRUE(write_host_file(input, pcm16_wav(test_signal(30000, 2, 44100), 2, 44100)));
    ASSERT_TRUE(source_open(current_source(), input.c_str())) << current_source()->message;
  }
  void TearDown() override {
    // The sources go first because Windows does not normally delete a file that is still open.
    release_sources();
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The names in the test directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    // With an error code the constructor does not throw; a directory that cannot be opened gives
    // an empty list, which then fails the comparison.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_, error))
      found.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, and the tests compare with a fixed list.
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path dir_;
};

TEST_F(RealFilesTest, NewDmcFileAndNothingElse) {
  // The job returns nullptr on success and otherwise the text that says what went wrong.
  EXPECT_EQ(run_conversion(path("out.dmc").c_str(), kExportDmc), nullptr);
  EXPECT_EQ(read_host_file(path("out.dmc")), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.dmc"}));
}

TEST_F(RealFilesTest, ExistingDestinationIsReplacedWhole) {
  // The old file is far longer than the new one: 20000 frames make 1879 bytes, so these 30000 make
  // about 2800. Writing over it in place without cutting it would leave a tail of 0x77.
  ASSERT_TRUE(write_host_file(path("out.dmc"), std::vector<uint8_t>(200000, 0x77)));
  EXPECT_EQ(run_conversion(path("out.dmc").c_str(), kExportDmc), nullptr);
  EXPECT_EQ(read_host_file(path("out.dmc")), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.dmc"}));
}

TEST_F(RealFilesTest, ReadOnlyDestinationIsReplacedAndNoBackupStays) {
  ASSERT_TRUE(write_host_file(path("out.dmc"), {'o', 'l', 'd'}));
  std::error_code error;
  // With the write bits gone, opening the destination for writing would normally fail, so the job
  // has to put a new file in its place. On POSIX a rename needs write permission on the directory,
  // not on the file it replaces.
  fs::permissions(path("out.dmc"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(run_conversion(path("out.dmc").c_str(), kExportDmc), nullptr);
  EXPECT_EQ(read_host_file(path("out.dmc")), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.dmc"}));
}

TEST_F(RealFilesTest, WavReadsBackThroughTheSource) {
  ASSERT_TRUE(write_host_file(path("out.wav"), {1, 2, 3}));
  ASSERT_EQ(run_conversion(path("out.wav").c_str(), kExportWav), nullptr);
  // The expected samples are rendered from the current source, which must therefore still be
  // in.wav here.
  std::vector<int16_t> expected = engine_samples(g_render_params, g_model_output);
  // Reading back goes through the second slot, so the source that was just converted stays open
  // and unchanged.
  SourceFile* back = staging_source();
  ASSERT_TRUE(source_open(back, path("out.wav").c_str())) << back->message;
  ASSERT_EQ(back->sample_count, static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < back->sample_count; i++) ASSERT_EQ(source_sample(back, i), expected[i]) << i;
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST_F(RealFilesTest, MissingDirectoryCannotBeCreated) {
  std::string dest = (dir_ / "missing" / "out.dmc").string();
  // The job does not make missing directories: it reports that the file cannot be created, and the
  // listing below shows that "missing" did not appear.
  EXPECT_STREQ(run_conversion(dest.c_str(), kExportDmc), kTextCannotCreate);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav"}));
}

TEST_F(RealFilesTest, DirectoryThatIsAFileCannotBeCreated) {
  ASSERT_TRUE(write_host_file(path("plainfile"), {'x'}));
  // The parent exists but is a regular file, so no file can be created under it whatever the
  // permissions are.
  std::string dest = (dir_ / "plainfile" / "out.dmc").string();
  EXPECT_STREQ(run_conversion(dest.c_str(), kExportDmc), kTextCannotCreate);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "plainfile"}));
  EXPECT_EQ(read_host_file(path("plainfile")), std::vector<uint8_t>{'x'});
}

TEST_F(RealFilesTest, DestinationThatIsADirectoryStaysAndLeavesNoTemporaryFile) {
  std::error_code error;
  ASSERT_TRUE(fs::create_directory(dir_ / "taken.dmc", error));
  // The file inside shows whether a failed replace touched the contents of the directory.
  ASSERT_TRUE(write_host_file((dir_ / "taken.dmc" / "inside").string(), {'y'}));
  // Here the parent directory is usable, so the failure is reported as a failed write rather than
  // a failed creation, and a temporary file already made must be removed again.
  EXPECT_STREQ(run_conversion(path("taken.dmc").c_str(), kExportDmc), kTextCannotWrite);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "taken.dmc"}));
  EXPECT_EQ(read_host_file((dir_ / "taken.dmc" / "inside").string()), std::vector<uint8_t>{'y'});
}

TEST_F(RealFilesTest, CancelLeavesTheOldFile) {
  ASSERT_TRUE(write_host_file(path("out.dmc"), {'o', 'l', 'd'}));
  // The request is made before the job starts and still counts, so run_conversion does not clear
  // it on entry; a caller that wants a fresh run resets the counters first.
  conversion_request_cancel();
  EXPECT_STREQ(run_conversion(path("out.dmc").c_str(), kExportDmc), kTextCancelled);
  EXPECT_EQ(read_host_file(path("out.dmc")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.dmc"}));
}

// The set's lock between holders in one process as between processes: a second
// taker is told busy, not refused, while the first holds it; the lock file goes
// with the last holder; a directory of the lock's name is no busy lock.
TEST_F(RealFilesTest, TheSetLockIsHeldByOneAtATime) {
  const PlatformPathOps* paths = platform_path_ops_native();
  ASSERT_NE(paths->lock, nullptr);
  const std::string name = path("s.dmc.kivlock");
  // The flag starts at the opposite of the expected answer, so the check below passes only if
  // lock() writes it on success too.
  bool busy = true;
  const FileHandle first = paths->lock(name.c_str(), &busy);
  ASSERT_NE(first, kNoFile);
  EXPECT_FALSE(busy);
  EXPECT_TRUE(fs::exists(name));
  for (int attempt = 0; attempt < 3; ++attempt) {
    busy = false;
    EXPECT_EQ(paths->lock(name.c_str(), &busy), kNoFile);
    EXPECT_TRUE(busy);
  }
  // The job's own wait gives up on a cancel.
  SetLock waiting{};
  // These counters are local and already cancelled. The lock is held for the whole call, so
  // without the cancel the take would have nothing to end its wait early.
  ConversionCounters counters{};
  counters.cancel_requested.exchange(1);
  EXPECT_STREQ(set_lock_take(path("s.dmc").c_str(), &counters, &waiting), kTextCancelled);
  paths->unlock(name.c_str(), first);
  EXPECT_FALSE(fs::exists(name));
  // The name can be locked again at once after the release, with no trace of the first holder.
  const FileHandle second = paths->lock(name.c_str(), &busy);
  ASSERT_NE(second, kNoFile);
  paths->unlock(name.c_str(), second);
  EXPECT_EQ(names(), std::vector<std::string>{"in.wav"});

  std::error_code error;
  // A directory in the lock's place will not go away by waiting. It must therefore come back as
  // not busy, or the job would wait for a holder that does not exist.
  ASSERT_TRUE(fs::create_directory(name, error)) << error.message();
  busy = true;
  EXPECT_EQ(paths->lock(name.c_str(), &busy), kNoFile);
  EXPECT_FALSE(busy);
  // With the cancel withdrawn, the result below can come only from the directory and not from the
  // check that ended the earlier wait.
  counters.cancel_requested.exchange(0);
  EXPECT_STREQ(set_lock_take(path("s.dmc").c_str(), &counters, &waiting), kTextCannotCreate);
}

}  // namespace
