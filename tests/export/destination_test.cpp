// Outputs that cannot be written are refused before anything is converted: no
// temporary file is made, no byte is rendered, and the failure names the file and
// the reason.
#include "export/destination.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/conversion.h"
#include "export/rom_export.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

constexpr const char* kInput = "M:\\work\\in.wav";
const std::vector<uint8_t> kOld = {'o', 'l', 'd'};

// Keeps the source's bytes in wav_ so that a case can build the world anew and later prove that
// the source was not changed.
class DestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_world_begin(MemoryPathStyle::Windows);
    ASSERT_TRUE(open_memory_source(kInput, pcm16_wav(test_signal(100000, 1, 44100), 1, 44100)));
    wav_ = pcm16_wav(test_signal(100000, 1, 44100), 1, 44100);
  }
  void TearDown() override { memory_world_end(); }
  std::vector<uint8_t> wav_;
};

struct RefusalCase {
  const char* name;
  const char* output;
  void (*arrange)();
  // Asks for numbered pieces such as s.000.dmc; such cases run for the .dmc kind only.
  bool split;
  const char* result;
  const char* reason;  // what the failure's reason says
};

// In the piece case only s.001.dmc is blocked, while s.000.dmc is an ordinary old file: the
// refusal has to come from looking at the later pieces before the first one is written. The last
// case fails the platform's own creation check, and the reason stays empty.
const RefusalCase kRefusals[] = {
    {"a directory", "M:\\work\\folder.dmc", [] { memory_paths_add_directory("M:\\work\\folder.dmc"); }, false,
     kTextCannotWrite, "a directory"},
    {"a piece name taken by a directory", "M:\\work\\s.dmc", [] { memory_paths_add_directory("M:\\work\\s.001.dmc"); },
     true, kTextCannotWrite, "a directory"},
    {"the source itself", kInput, [] {}, false, kTextCannotWrite, "the input file itself"},
    {"a name the platform cannot make", "M:\\work\\new.dmc",
     [] { memory_paths_fail(MemPathCall::CanCreate, memory_paths_calls(MemPathCall::CanCreate) + 1); }, false,
     kTextCannotCreate, ""},
};

TEST_F(DestinationTest, RefusedBeforeAnyByteIsRendered) {
  for (const RefusalCase& c : kRefusals) {
    for (int32_t kind : {kExportDmc, kExportWav}) {
      if (c.split && kind != kExportDmc) continue;
      SCOPED_TRACE(std::string(c.name) + (kind == kExportDmc ? " .dmc" : " .wav"));
      // A new world for each run drops the directories and armed faults of the previous one; the
      // world from SetUp is given up as well.
      memory_world_end();
      memory_world_begin(MemoryPathStyle::Windows);
      ASSERT_TRUE(open_memory_source(kInput, wav_));
      memfs_put("M:\\work\\s.000.dmc", kOld);
      c.arrange();
      // Reset after the source is opened, so that the zero expected below counts the conversion's
      // own opens. Temporary names are compared with a number taken beforehand instead.
      memfs_reset_counts();
      const int temp_names = memory_paths_calls(MemPathCall::TempName);
      conversion_counters_reset();
      const RomOptions options{DmcEncoder::Greedy, false, c.split};
      EXPECT_STREQ(run_conversion_with(c.output, kind, options), c.result);
      EXPECT_EQ(memfs_calls(MemFsCall::OpenWrite), 0);
      EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), temp_names);
      EXPECT_EQ(g_conversion_counters.progress_permille.load(), 0);
      // With split on, the file named is the blocked piece, not the s.dmc that was asked for.
      EXPECT_NE(std::string(conversion_failure().file).find(c.split ? "s.001.dmc" : c.output), std::string::npos)
          << conversion_failure().file;
      EXPECT_STREQ(conversion_failure().reason, c.reason);
      std::vector<uint8_t> bytes;
      EXPECT_TRUE(memfs_get(kInput, &bytes));
      EXPECT_EQ(bytes, wav_);
      EXPECT_TRUE(memfs_get("M:\\work\\s.000.dmc", &bytes));
      EXPECT_EQ(bytes, kOld);
    }
  }
}

TEST_F(DestinationTest, AFailedWriteNamesTheOutputNotItsTemporaryFile) {
  memfs_fail(MemFsCall::Write, memfs_calls(MemFsCall::Write) + 2);
  EXPECT_STREQ(run_conversion("M:\\work\\out.dmc", kExportDmc), kTextCannotWrite);
  EXPECT_STREQ(conversion_failure().file, "M:\\work\\out.dmc");
  // The first piece takes a single write, so the second write belongs to s.001.dmc. The count is
  // read again because the failed conversion has written too.
  memfs_fail(MemFsCall::Write, memfs_calls(MemFsCall::Write) + 2);  // the second piece's
  conversion_counters_reset();
  EXPECT_STREQ(run_conversion_with("M:\\work\\s.dmc", kExportDmc, RomOptions{DmcEncoder::Greedy, false, true}),
               kTextCannotWrite);
  EXPECT_STREQ(conversion_failure().file, "M:\\work\\s.001.dmc");
  conversion_counters_reset();
  EXPECT_EQ(run_conversion("M:\\work\\out.dmc", kExportDmc), nullptr);
  EXPECT_STREQ(conversion_failure().file, "");  // a success clears it
}

}  // namespace
