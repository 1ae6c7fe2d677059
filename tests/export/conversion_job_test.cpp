// The conversion job on records of its own: sources, settings and counters apart
// from the process-wide ones, several jobs at once in threads.
#include "export/conversion_job.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/export/export_test_support.h"

namespace fs = std::filesystem;

namespace {

// Everything one conversion takes, so that the same case can run through the process-wide settings
// and as a job of its own.
struct JobCase {
  const char* name;
  RenderParams params;
  bool model_output;
  RomOptions rom;
  int32_t kind;
};

// The names become file names in the test's directory and must differ, since the jobs write at the
// same time. The values are positional: reordering the fields of RenderParams or RomOptions would
// change the cases.
const JobCase kCases[] = {
    {"window.dmc", kRenderParamsDefaults, true, kRomOptionsDefaults, kExportDmc},
    {"loud.wav", {250, 30, 6, 0, -6, 12, 14, 5, false}, true, kRomOptionsDefaults, kExportWav},
    {"plain.wav", {80, -40, 0, 0, 0, 15, 15, 7, true}, false, kRomOptionsDefaults, kExportWav},
    {"trellis.dmc", {100, 0, 0, 3, 0, 9, 9, 7, false}, true, {DmcEncoder::Trellis, true, false}, kExportDmc},
    {"padded.wav", kRenderParamsDefaults, true, {DmcEncoder::Greedy, true, false}, kExportWav},
    {"slow.dmc", {100, 120, 0, 0, 0, 0, 0, 7, false}, true, kRomOptionsDefaults, kExportDmc},
};
constexpr size_t kCaseCount = sizeof kCases / sizeof kCases[0];

class ConversionJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named after the running test, so that different tests do not clear each other's files; what
    // an earlier run left behind is removed first.
    dir_ = fs::temp_directory_path(error) / (std::string("kiv-job-") + info->name());
    fs::remove_all(dir_, error);
    ASSERT_TRUE(fs::create_directories(dir_, error)) << error.message();
    // Tests in one process share these globals, so each test starts from their initial state.
    source_slots_init();
    render_params_init();
    conversion_counters_reset();
    input_ = path("in.wav");
    ASSERT_TRUE(write_host_file(input_, pcm16_wav(test_signal(60000, 2, 32000), 2, 32000)));
  }
  void TearDown() override {
    // Sources are released before the directory goes, since a file still open may refuse to be
    // deleted on Windows.
    release_sources();
    std::error_code error;
    fs::remove_all(dir_, error);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // What the window's path (the process-wide source and settings) writes for c.
  std::vector<uint8_t> through_globals(const JobCase& c) {
    EXPECT_TRUE(source_open(current_source(), input_.c_str()));
    g_render_params = c.params;
    g_model_output = c.model_output;
    // The prefix keeps the reference apart from the file a job writes for the same case.
    const std::string out = path(std::string("ref-") + c.name);
    EXPECT_EQ(run_conversion_with(out.c_str(), c.kind, c.rom), nullptr) << c.name;
    source_close(current_source());
    render_params_init();
    return read_host_file(out);
  }

  fs::path dir_;
  std::string input_;
};

// A job of its own in a thread: its own source slot, opened and released there.
struct ThreadJob {
  // The case and paths are filled in before the thread starts; the result is read after it is
  // joined. Null means success, so the result starts as a text, and a job that never ran cannot
  // pass for a good one.
  const JobCase* c;
  std::string input, output;
  ConversionCounters counters{};
  const char* result = "not run";
};

void run_thread_job(ThreadJob* t) {
  SourceFile source{};
  source_init_slot(&source);
  if (!source_open(&source, t->input.c_str())) {
    t->result = source.message;
    return;
  }
  // The job holds pointers to the source and the counters, so both must outlive the run; the
  // source is released only after it.
  const ConversionJob job{&source, t->c->params, t->c->model_output, t->c->rom, &t->counters};
  t->result = run_conversion_job(job, t->output.c_str(), t->c->kind);
  source_release(&source);
}

TEST_F(ConversionJobTest, ParallelJobsWriteWhatTheWindowsPathWritesOneAtATime) {
  std::vector<std::vector<uint8_t>> expected;
  // Made one after another before any thread starts, because each run sets the process-wide source
  // and settings.
  for (const JobCase& c : kCases) expected.push_back(through_globals(c));

  // Settings of the window that no job may pick up.
  g_render_params.amp = 0;
  g_render_params.encode = 3;
  g_model_output = false;
  // Sized once and not grown afterwards: the threads keep pointers to its elements.
  std::vector<ThreadJob> jobs(kCaseCount);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kCaseCount; i++) {
    jobs[i].c = &kCases[i];
    jobs[i].input = input_;
    jobs[i].output = path(kCases[i].name);
    threads.emplace_back(run_thread_job, &jobs[i]);
  }
  // Joining makes each thread's result and file complete before they are read below.
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < kCaseCount; i++) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(jobs[i].result, nullptr);
    // Two empty files would compare equal, so an empty reference is ruled out.
    EXPECT_FALSE(expected[i].empty());
    EXPECT_EQ(read_host_file(jobs[i].output), expected[i]);
  }
  EXPECT_EQ(g_conversion_counters.progress_permille.load(), 0) << "the jobs report to their own counters";
}

TEST_F(ConversionJobTest, ProgressGoesToTheJobsCounters) {
  SourceFile source{};
  source_init_slot(&source);
  ASSERT_TRUE(source_open(&source, input_.c_str()));
  ConversionCounters counters{};
  // At rate 15 the source makes more than one 4096-sample chunk of .wav.
  const ConversionJob job{&source, kRenderParamsDefaults, true, kRomOptionsDefaults, &counters};
  EXPECT_EQ(run_conversion_job(job, path("out.wav").c_str(), kExportWav), nullptr);
  EXPECT_GT(counters.progress_permille.load(), 0);
  // The last report stays in the counter after the job returns and is below 1000 even on success,
  // so the end of a job is told by its result, not by full progress.
  EXPECT_LT(counters.progress_permille.load(), 1000);
  EXPECT_EQ(g_conversion_counters.progress_permille.load(), 0);
  source_release(&source);
}

TEST_F(ConversionJobTest, ACancelStopsOnlyTheJobWhoseCountersHoldIt) {
  // Old content at the output path shows that a cancelled job leaves an existing file as it was.
  ASSERT_TRUE(write_host_file(path("a.dmc"), {'o', 'l', 'd'}));
  std::vector<ThreadJob> jobs(2);
  for (size_t i = 0; i < 2; i++) {
    jobs[i].c = &kCases[0];
    jobs[i].input = input_;
    jobs[i].output = path(i == 0 ? "a.dmc" : "b.dmc");
  }
  // Set before the thread starts, so the outcome does not depend on timing; it also shows that a
  // job honours a request already waiting in its counters.
  jobs[0].counters.cancel_requested.exchange(1);
  std::thread first(run_thread_job, &jobs[0]);
  std::thread second(run_thread_job, &jobs[1]);
  first.join();
  second.join();
  EXPECT_STREQ(jobs[0].result, kTextCancelled);
  EXPECT_EQ(read_host_file(path("a.dmc")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(jobs[1].result, nullptr);
  // The reference is made only now, with both threads joined, and shows that the neighbour's
  // cancel left the second job's output whole.
  EXPECT_EQ(read_host_file(path("b.dmc")), through_globals(kCases[0]));
}

}  // namespace
