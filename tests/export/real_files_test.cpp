// The conversion job on the platform's own file system: a real temporary file, a
// real replace, real failures to create.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "export/conversion.h"
#include "tests/export/export_test_support.h"

namespace fs = std::filesystem;

namespace {

class RealFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path(error) / (std::string("kiv-export-") + info->name());
    fs::remove_all(dir_, error);
    ASSERT_TRUE(fs::create_directories(dir_, error)) << error.message();
    source_slots_init();
    render_params_init();
    conversion_counters_reset();
    std::string input = path("in.wav");
    ASSERT_TRUE(write_file(input, pcm16_wav(test_signal(30000, 2, 44100), 2, 44100)));
    ASSERT_TRUE(source_open(current_source(), input.c_str())) << current_source()->message;
  }
  void TearDown() override {
    release_sources();
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
  }

  static std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
  }

  // The names in the test directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_, error))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path dir_;
};

TEST_F(RealFilesTest, NewDmcFileAndNothingElse) {
  EXPECT_EQ(run_conversion(path("out.dmc").c_str(), kExportDmc), nullptr);
  EXPECT_EQ(read_file(path("out.dmc")), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.dmc"}));
}

TEST_F(RealFilesTest, ExistingDestinationIsReplacedWhole) {
  ASSERT_TRUE(write_file(path("out.dmc"), std::vector<uint8_t>(200000, 0x77)));
  EXPECT_EQ(run_conversion(path("out.dmc").c_str(), kExportDmc), nullptr);
  EXPECT_EQ(read_file(path("out.dmc")), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.dmc"}));
}

TEST_F(RealFilesTest, ReadOnlyDestinationIsReplacedAndNoBackupStays) {
  ASSERT_TRUE(write_file(path("out.dmc"), {'o', 'l', 'd'}));
  std::error_code error;
  fs::permissions(path("out.dmc"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(run_conversion(path("out.dmc").c_str(), kExportDmc), nullptr);
  EXPECT_EQ(read_file(path("out.dmc")), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.dmc"}));
}

TEST_F(RealFilesTest, WavReadsBackThroughTheSource) {
  ASSERT_TRUE(write_file(path("out.wav"), {1, 2, 3}));
  ASSERT_EQ(run_conversion(path("out.wav").c_str(), kExportWav), nullptr);
  std::vector<int16_t> expected = engine_samples(g_render_params, g_model_output);
  SourceFile* back = staging_source();
  ASSERT_TRUE(source_open(back, path("out.wav").c_str())) << back->message;
  ASSERT_EQ(back->sample_count, static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < back->sample_count; i++) ASSERT_EQ(source_sample(back, i), expected[i]) << i;
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST_F(RealFilesTest, MissingDirectoryCannotBeCreated) {
  std::string dest = (dir_ / "missing" / "out.dmc").string();
  EXPECT_STREQ(run_conversion(dest.c_str(), kExportDmc), kTextCannotCreate);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav"}));
}

TEST_F(RealFilesTest, DirectoryThatIsAFileCannotBeCreated) {
  ASSERT_TRUE(write_file(path("plainfile"), {'x'}));
  std::string dest = (dir_ / "plainfile" / "out.dmc").string();
  EXPECT_STREQ(run_conversion(dest.c_str(), kExportDmc), kTextCannotCreate);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "plainfile"}));
  EXPECT_EQ(read_file(path("plainfile")), std::vector<uint8_t>{'x'});
}

TEST_F(RealFilesTest, DestinationThatIsADirectoryStaysAndLeavesNoTemporaryFile) {
  std::error_code error;
  ASSERT_TRUE(fs::create_directory(dir_ / "taken.dmc", error));
  ASSERT_TRUE(write_file((dir_ / "taken.dmc" / "inside").string(), {'y'}));
  EXPECT_STREQ(run_conversion(path("taken.dmc").c_str(), kExportDmc), kTextCannotWrite);
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "taken.dmc"}));
  EXPECT_EQ(read_file((dir_ / "taken.dmc" / "inside").string()), std::vector<uint8_t>{'y'});
}

TEST_F(RealFilesTest, CancelLeavesTheOldFile) {
  ASSERT_TRUE(write_file(path("out.dmc"), {'o', 'l', 'd'}));
  conversion_request_cancel();
  EXPECT_STREQ(run_conversion(path("out.dmc").c_str(), kExportDmc), kTextCancelled);
  EXPECT_EQ(read_file(path("out.dmc")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.wav", "out.dmc"}));
}

}  // namespace
