/*
 * Runs conversions end to end against an in-memory file system and path layer, then checks the
 * bytes produced and the state left behind. A fixture opens one generated source; a case arms a
 * fault or a cancel by call number, converts, compares the destination with the engine's own bytes
 * and looks for stray KIV (temporary) and KIB (backup) files. The call numbers tie the cases to
 * the order of steps: temporary file, chunk writes, close, backup, final move. Changing that order
 * or the source length shifts which step a fault hits. Settings, progress and the cancel request
 * are process-wide.
 */
#include "export/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

constexpr const char* kInput = "M:\\work\\in.wav";
constexpr const char* kDest = "M:\\work\\out.dmc";
constexpr int32_t kFrames = 179720;
const std::vector<uint8_t> kOldContents = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

struct ProgressCase {
  double fraction;
  int32_t permille;
};

// Permille is the fraction times 1000, cut and not rounded: 0.9999 gives 999.9 and is stored as
// 999, so 1000 appears only once the fraction reaches 1. NaN compares false with every bound, yet
// it must come out as 0.
TEST(ReportProgress, StoresTruncatedPermilleClampedToTheRange) {
  const ProgressCase cases[] = {
      {0.0, 0},         {0.0005, 0},    {0.8192, 819}, {0.9999, 999},
      {1.0, 1000},      {1.5, 1000},    {-0.25, 0},    {std::numeric_limits<double>::quiet_NaN(), 0},
      {INFINITY, 1000}, {-INFINITY, 0}, {0.5, 500},
  };
  conversion_counters_reset();
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.fraction);
    EXPECT_TRUE(report_progress(c.fraction));
    EXPECT_EQ(g_conversion_counters.progress_permille.load(), c.permille);
  }
}

TEST(ReportProgress, FalseOnceCancelledUntilTheCountersAreReset) {
  conversion_counters_reset();
  EXPECT_TRUE(report_progress(0.1));
  conversion_request_cancel();
  EXPECT_FALSE(report_progress(0.2));
  EXPECT_EQ(g_conversion_counters.progress_permille.load(), 200);  // still stored
  // The request is not used up by being reported once; it holds until the reset, which clears it
  // together with the progress.
  EXPECT_FALSE(report_progress(0.3));
  conversion_counters_reset();
  EXPECT_EQ(g_conversion_counters.progress_permille.load(), 0);
  EXPECT_TRUE(report_progress(0.3));
}

// Gives each case a new in-memory world with Windows paths and one open source. That source's
// handle stays open during the conversion, which is why the handle check expects one and not zero.
class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_world_begin(MemoryPathStyle::Windows);
    // Four whole .dmc chunks and a short fifth that waits in the buffer for the close.
    ASSERT_TRUE(open_memory_source(kInput, pcm16_wav(test_signal(kFrames, 1, 44100), 1, 44100)));
  }
  void TearDown() override { memory_world_end(); }

  std::vector<uint8_t> file(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get(path, &bytes)) << path;
    return bytes;
  }

  // The destination holds exactly its old contents (or is still absent), and no
  // temporary or backup file is left.
  void expect_untouched(const char* dest, bool existed) {
    if (existed) {
      EXPECT_EQ(file(dest), kOldContents);
    } else {
      EXPECT_FALSE(memfs_exists(dest));
    }
    EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
    EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
    EXPECT_EQ(memfs_open_handles(), 1);  // the source
  }
};

TEST_F(ConversionTest, TheFixtureSourceFillsFourChunksAndABufferedRest) {
  // The size must lie between 16384 and 17408 bytes, so that a fifth, partly filled chunk is left
  // for the close. If a change to the signal or the settings breaks this, the write numbers in the
  // step faults must be counted again.
  std::vector<uint8_t> bytes = engine_dmc_bytes(g_render_params);
  EXPECT_GT(bytes.size(), 4u * 4096u);
  EXPECT_LT(bytes.size(), 4u * 4096u + 1024u);
}

TEST_F(ConversionTest, NewDestinationGetsTheEncoderBytes) {
  EXPECT_EQ(run_conversion(kDest, kExportDmc), nullptr);
  EXPECT_EQ(file(kDest), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
  EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), 1);  // no backup for a new file
}

TEST_F(ConversionTest, ExistingDestinationIsReplacedWholeAndItsBackupRemoved) {
  // If the old file were overwritten in place, its tail of 0xEE bytes would remain past the new
  // end and the comparison of the whole file would fail.
  memfs_put(kDest, std::vector<uint8_t>(100000, 0xEE));  // longer than the new file
  EXPECT_EQ(run_conversion(kDest, kExportDmc), nullptr);
  EXPECT_EQ(file(kDest), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), 2);
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
}

TEST_F(ConversionTest, ReadOnlyDestinationIsReplacedAndItsBackupRemoved) {
  // The backup keeps the attribute through the move; only clearing it lets the
  // backup be removed.
  memfs_put(kDest, kOldContents);
  memory_paths_set_read_only(kDest);
  EXPECT_EQ(run_conversion(kDest, kExportDmc), nullptr);
  EXPECT_EQ(file(kDest), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
}

TEST_F(ConversionTest, AnyKindButDmcWritesTheWav) {
  // Only the .dmc kind is singled out; 0, 3 and -1 give the same output as the .wav kind. From the
  // second pass on, the output already exists and is replaced.
  for (int32_t kind : {kExportWav, 0, 3, -1}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(run_conversion("M:\\work\\out.wav", kind), nullptr);
    std::vector<uint8_t> bytes = file("M:\\work\\out.wav");
    std::vector<uint8_t> samples = le16_bytes(engine_samples(g_render_params, g_model_output));
    // The first 44 bytes are the header. A mismatch has to stop the test here, because an iterator
    // 44 bytes in would be out of bounds for a shorter file.
    ASSERT_EQ(bytes.size(), 44 + samples.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()), samples);
  }
}

TEST_F(ConversionTest, UsesTheProcessWideSettings) {
  g_render_params.bit_reverse = true;
  g_render_params.pitch = -33;
  g_model_output = false;
  ASSERT_EQ(run_conversion(kDest, kExportDmc), nullptr);
  EXPECT_EQ(file(kDest), engine_dmc_bytes(g_render_params));
  ASSERT_EQ(run_conversion("M:\\work\\out.wav", kExportWav), nullptr);
  std::vector<uint8_t> bytes = file("M:\\work\\out.wav");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()), le16_bytes(engine_samples(g_render_params, false)));
}

TEST_F(ConversionTest, DriveRootKeepsItsBackslash) {
  // Only M:\ is a directory here: a temporary name asked for in "M:" would fail.
  EXPECT_EQ(run_conversion("M:\\out.dmc", kExportDmc), nullptr);
  EXPECT_EQ(file("M:\\out.dmc"), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
}

TEST_F(ConversionTest, NameWithoutDirectoryIsMadeAbsoluteFirst) {
  EXPECT_EQ(run_conversion("plain.dmc", kExportDmc), nullptr);
  EXPECT_EQ(file("M:\\work\\plain.dmc"), engine_dmc_bytes(g_render_params));
}

TEST_F(ConversionTest, NoFramesIsNothingToConvertAndTouchesNoFile) {
  // Closing the source leaves zero frames. The frame check has to come before everything else: not
  // even the full path may be asked for.
  source_close(current_source());
  memfs_reset_counts();
  EXPECT_STREQ(run_conversion(kDest, kExportDmc), kTextNothingToConvert);
  EXPECT_STREQ(run_conversion(kDest, kExportWav), kTextNothingToConvert);
  EXPECT_EQ(memfs_calls(MemFsCall::FullPath), 0);
  EXPECT_EQ(memfs_calls(MemFsCall::OpenWrite), 0);
  EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), 0);
  EXPECT_FALSE(memfs_exists(kDest));
}

TEST_F(ConversionTest, TooLongOutputIsRefusedBeforeAnyFile) {
  // At 1 Hz two octaves down, a thousand frames make more than 10^9 model samples
  // when played back at the slowest rate.
  ASSERT_TRUE(open_memory_source(kInput, pcm16_wav(test_signal(1000, 1, 1), 1, 1)));
  g_render_params.pitch = -240;
  g_render_params.decode = 0;
  memfs_reset_counts();
  EXPECT_STREQ(run_conversion(kDest, kExportWav), kTextTooLong);
  EXPECT_STREQ(run_conversion(kDest, kExportDmc), kTextTooLong);
  EXPECT_EQ(memfs_calls(MemFsCall::OpenWrite), 0);
  EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), 0);
}

TEST_F(ConversionTest, CannotCreateWhenThePathCannotBeFormed) {
  struct Case {
    const char* name;
    const char* path;
    void (*arrange)();
  };
  // Faults are armed relative to the count so far, so each hits the next call of its kind whatever
  // earlier cases did. A full path of 260 is the shortest one refused for its length; 259 is
  // tested further down.
  const Case cases[] = {
      {"full path fails", kDest, [] { memfs_fail(MemFsCall::FullPath, memfs_calls(MemFsCall::FullPath) + 1); }},
      {"full path of 260", kDest, [] { memfs_set_full_path_length(260); }},
      {"full path too long", kDest, [] { memfs_set_full_path_length(300); }},
      {"no backslash", "/unix/style.dmc", [] {}},
      {"directory missing", "M:\\nowhere\\out.dmc", [] {}},
      {"no temporary name", kDest,
       [] { memory_paths_fail(MemPathCall::TempName, memory_paths_calls(MemPathCall::TempName) + 1); }},
      {"temporary file cannot be opened", kDest,
       [] { memfs_fail(MemFsCall::OpenWrite, memfs_calls(MemFsCall::OpenWrite) + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memfs_put(kDest, kOldContents);
    c.arrange();
    EXPECT_STREQ(run_conversion(c.path, kExportDmc), kTextCannotCreate);
    memfs_set_full_path_length(0);
    expect_untouched(kDest, true);
  }
}

// The POSIX build's rule: paths up to the system's limit, "path too long" past it.
TEST_F(ConversionTest, UnderThePosixRuleLongPathsWorkUpToTheLimit) {
  memfs_set_posix_path_rule(true);
  const std::string long_name = "M:\\work\\" + std::string(600, 'n') + ".dmc";
  EXPECT_EQ(run_conversion(long_name.c_str(), kExportDmc), nullptr);
  EXPECT_TRUE(memfs_exists(long_name));
  memfs_set_full_path_length(kMaxPathCapacity);
  EXPECT_STREQ(run_conversion(kDest, kExportDmc), "path too long");
  // The forced length has to go before the last call, so that the name's own 8 + 600 + 4 = 612
  // characters are what the Windows rule refuses.
  memfs_set_full_path_length(0);
  memfs_set_posix_path_rule(false);
  EXPECT_STREQ(run_conversion(long_name.c_str(), kExportDmc), kTextCannotCreate);  // Windows' 260
}

TEST_F(ConversionTest, FullPathOf259CharactersStillWorks) {
  // 8 characters of directory, 247 of name and 4 of extension make 259.
  std::string long_name = "M:\\work\\" + std::string(259 - 8 - 4, 'n') + ".dmc";
  ASSERT_EQ(long_name.size(), 259u);
  // The temporary name is shorter than the destination here, so it fits too.
  EXPECT_EQ(run_conversion(long_name.c_str(), kExportDmc), nullptr);
  EXPECT_TRUE(memfs_exists(long_name));
}

// Every step after the temporary file exists, failed in turn, with and without an
// old destination.
struct StepFault {
  const char* name;
  const char* result;
  bool needs_existing;  // the step only happens when there is an old file
  // Runs once the old file is in place and just before the conversion, so call numbers are counted
  // from there.
  void (*arrange)();
  int32_t kind = kExportDmc;
};

// 1 means the very next write. The absolute number is worked out when the fault is armed, because
// earlier writes may already have been counted.
void fail_write(int nth_from_now) { memfs_fail(MemFsCall::Write, memfs_calls(MemFsCall::Write) + nth_from_now); }
void fail_path(MemPathCall call, int nth_from_now) { memory_paths_fail(call, memory_paths_calls(call) + nth_from_now); }

// The numbers follow the steps of one conversion. A .dmc takes writes 1 to 4 for its chunks and 5
// for the flush at close; a .wav has its header flushed first, so its third chunk is write 4. Over
// an old file, the second temporary name is the backup's, removal 1 clears the placeholder made
// with that name, move 1 sets the old file aside and move 2 brings in the new one. For a new file,
// move 1 is already the final move.
const StepFault kStepFaults[] = {
    {"FirstChunkWrite", kTextCannotWrite, false, [] { fail_write(1); }},
    {"SecondChunkWrite", kTextCannotWrite, false, [] { fail_write(2); }},
    {"FourthChunkWrite", kTextCannotWrite, false, [] { fail_write(4); }},
    {"LastChunkFlushAtClose", kTextCannotWrite, false, [] { fail_write(5); }},
    {"ShortWrite", kTextCannotWrite, false,
     [] { memfs_short(MemFsCall::Write, memfs_calls(MemFsCall::Write) + 3, 17); }},
    {"Close", kTextCannotWrite, false, [] { memfs_fail(MemFsCall::Close, memfs_calls(MemFsCall::Close) + 1); }},
    {"BackupName", kTextCannotWrite, true, [] { fail_path(MemPathCall::TempName, 2); }},
    {"BackupPlaceholderDelete", kTextCannotWrite, true, [] { fail_path(MemPathCall::Remove, 1); }},
    {"BackupMove", kTextCannotWrite, true, [] { fail_path(MemPathCall::Move, 1); }},
    {"FinalMove", kTextCannotWrite, false, [] { fail_path(MemPathCall::Move, 1); }},
    {"FinalMoveAfterBackup", kTextCannotWrite, true, [] { fail_path(MemPathCall::Move, 2); }},
    // An old file that the platform does not report at the last look (after the two
    // before converting) is not moved aside; the final move then refuses to
    // overwrite it.
    {"DestinationQuery", kTextCannotWrite, true, [] { fail_path(MemPathCall::Kind, 3); }},
    {"WavHeaderFlush", kTextCannotWrite, false, [] { fail_write(1); }, kExportWav},
    {"WavThirdChunkWrite", kTextCannotWrite, false, [] { fail_write(4); }, kExportWav},
    {"WavClose", kTextCannotWrite, false, [] { memfs_fail(MemFsCall::Close, memfs_calls(MemFsCall::Close) + 1); },
     kExportWav},
    {"WavFinalMoveAfterBackup", kTextCannotWrite, true, [] { fail_path(MemPathCall::Move, 2); }, kExportWav},
};

struct StepCase {
  StepFault fault;
  bool existed;
};

// A fault that needs an old file gives one case, the others two: 6 + 2 * 10 = 26 from sixteen
// entries. The two FinalMove cases hit different steps, since move 1 over an old file is the
// backup's.
std::vector<StepCase> step_cases() {
  std::vector<StepCase> cases;
  for (const StepFault& fault : kStepFaults) {
    cases.push_back({fault, true});
    if (!fault.needs_existing) cases.push_back({fault, false});
  }
  return cases;
}

// WithParamInterface is mixed in because ConversionTest already derives from Test; TestWithParam
// would bring in a second Test base.
class ConversionStepTest : public ConversionTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ConversionStepTest, FailureLeavesTheDestinationAsItWasAndNoTemporaryFile) {
  const StepCase& c = GetParam();
  if (c.existed) memfs_put(kDest, kOldContents);
  c.fault.arrange();
  EXPECT_STREQ(run_conversion(kDest, c.fault.kind), c.fault.result);
  expect_untouched(kDest, c.existed);
}

INSTANTIATE_TEST_SUITE_P(Steps, ConversionStepTest, ::testing::ValuesIn(step_cases()),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                           return std::string(info.param.fault.name) + (info.param.existed ? "OverOldFile" : "NewFile");
                         });

TEST_F(ConversionTest, FailedRestoreLeavesTheOldFileUnderItsBackupName) {
  memfs_put(kDest, kOldContents);
  // Move 1, which sets the old file aside, succeeds. Both faults are armed before anything moves,
  // so 2 and 3 count from the same point.
  fail_path(MemPathCall::Move, 2);  // the final move
  fail_path(MemPathCall::Move, 3);  // putting the old file back
  EXPECT_STREQ(run_conversion(kDest, kExportDmc), kTextCannotWrite);
  EXPECT_FALSE(memfs_exists(kDest));
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  // With the destination gone, the backup is the only copy of the old data, so cleaning up must
  // not remove it.
  ASSERT_EQ(memory_paths_leftovers("KIB"), 1);
  for (const std::string& path : memfs_list())
    if (path.find("\\KIB") != std::string::npos) {
      EXPECT_EQ(file(path), kOldContents);
    }
}

TEST_F(ConversionTest, FailedBackupDeleteAfterSuccessKeepsTheNewFile) {
  memfs_put(kDest, kOldContents);
  // Removal 1 is the placeholder of the backup name, cleared before the old file is moved there.
  fail_path(MemPathCall::Remove, 2);  // the backup, once the new file is in place
  EXPECT_EQ(run_conversion(kDest, kExportDmc), nullptr);
  EXPECT_EQ(file(kDest), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_EQ(memory_paths_leftovers("KIB"), 1);  // nothing more can be done about it
}

TEST_F(ConversionTest, DestinationThatIsADirectoryIsNotMovedAside) {
  memory_paths_add_directory("M:\\work\\taken.dmc");
  memfs_put("M:\\work\\taken.dmc\\inside", kOldContents);
  // The directory has to be noticed before the backup step, because a move could rename it
  // together with its contents.
  EXPECT_STREQ(run_conversion("M:\\work\\taken.dmc", kExportDmc), kTextCannotWrite);
  EXPECT_EQ(memory_paths_calls(MemPathCall::Move), 0);
  EXPECT_EQ(file("M:\\work\\taken.dmc\\inside"), kOldContents);
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
}

TEST_F(ConversionTest, SourceReadFailureRemovesTheTemporaryFile) {
  memfs_put(kDest, kOldContents);
  memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 1, -1);
  EXPECT_STREQ(run_conversion(kDest, kExportDmc), kTextSourceReadFailed);
  expect_untouched(kDest, true);
}

class ConversionCancelTest : public ConversionTest, public ::testing::WithParamInterface<std::tuple<int32_t, int>> {};

TEST_P(ConversionCancelTest, CancelAtAnyChunkRemovesTheTemporaryFile) {
  int32_t kind = std::get<0>(GetParam());
  int chunks = std::get<1>(GetParam());
  memfs_put(kDest, kOldContents);
  // A cancel requested before the start must still count, so run_conversion may not clear a
  // pending request; clearing it is up to the caller.
  if (chunks == 0) conversion_request_cancel();
  int first_chunk_write = kind == kExportWav ? 2 : 1;  // after the .wav header's flush
  // The cancel comes from inside the write that delivers the chosen chunk. For a .wav after two
  // chunks that is write 2 + 2 - 1 = 3, the header being write 1. For a .dmc after four, only the
  // short rest remains, and the job must still end as cancelled.
  watch_writes([&](int n) {
    if (n == first_chunk_write + chunks - 1) conversion_request_cancel();
  });
  EXPECT_STREQ(run_conversion(kDest, kind), kTextCancelled);
  expect_untouched(kDest, true);
}

INSTANTIATE_TEST_SUITE_P(Chunks, ConversionCancelTest,
                         ::testing::Combine(::testing::Values(kExportDmc, kExportWav), ::testing::Range(0, 5)),
                         [](const ::testing::TestParamInfo<std::tuple<int32_t, int>>& info) {
                           return std::string(std::get<0>(info.param) == kExportDmc ? "Dmc" : "Wav") + "After" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The atomic replace of the POSIX platform, on the memory seam.
class AtomicReplaceTest : public ConversionTest {
 protected:
  // Does not call the base SetUp, which would begin a Windows world; the helpers and the teardown
  // are shared.
  void SetUp() override {
    memory_world_begin(MemoryPathStyle::Posix);
    ASSERT_TRUE(open_memory_source("/mem/in.wav", pcm16_wav(test_signal(kFrames, 1, 44100), 1, 44100)));
  }
};

TEST_F(AtomicReplaceTest, ReplacesInOneStepWithoutBackup) {
  memfs_put("/mem/out.dmc", kOldContents);
  EXPECT_EQ(run_conversion("/mem/out.dmc", kExportDmc), nullptr);
  EXPECT_EQ(file("/mem/out.dmc"), engine_dmc_bytes(g_render_params));
  EXPECT_EQ(memory_paths_calls(MemPathCall::Replace), 1);
  // A backup would show up here as a move, or below as a second temporary name.
  EXPECT_EQ(memory_paths_calls(MemPathCall::Move), 0);
  EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), 1);
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
}

TEST_F(AtomicReplaceTest, FailedReplaceKeepsTheOldFile) {
  memfs_put("/mem/out.dmc", kOldContents);
  memory_paths_fail(MemPathCall::Replace, 1);
  EXPECT_STREQ(run_conversion("/mem/out.dmc", kExportDmc), kTextCannotWrite);
  expect_untouched("/mem/out.dmc", true);
}

TEST_F(AtomicReplaceTest, FileInTheRootDirectory) {
  EXPECT_EQ(run_conversion("/top.dmc", kExportDmc), nullptr);
  EXPECT_EQ(file("/top.dmc"), engine_dmc_bytes(g_render_params));
}

}  // namespace
