/*
 * Runs the converter's command line inside the test process against an in-memory file system, then
 * checks exit codes, the text on both output streams and the bytes at the destination. The fixture
 * begins a memory world holding one stereo source, and its runs go through run_words with two
 * capture files. Where output bytes or reported counts matter, the expected value comes from the
 * engine, driven directly with the same settings. Several failure cases plant known bytes at the
 * destination, provoke an error or a cancel, and check that those bytes survive.
 */
#include "cli/cli_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render_setup.h"
#include "export/conversion.h"
#include "export/dmc_rate.h"
#include "tests/cli/cli_test_support.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

constexpr const char* kInput = "M:\\work\\in.wav";
// Planted at a destination before a run that must fail; finding these four bytes afterwards shows
// that the file was neither replaced nor truncated.
const std::vector<uint8_t> kOld = {'k', 'e', 'e', 'p'};

class CliRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_world_begin(MemoryPathStyle::Windows);
    // 60000 stereo frames at 32000 Hz last 1.875 s, long enough for the default .dmc to pass 4081
    // bytes and for a conversion to take several writes.
    memfs_put(kInput, pcm16_wav(test_signal(60000, 2, 32000), 2, 32000));
  }
  void TearDown() override { memory_world_end(); }

  int run(std::vector<std::string> words) { return run_words(std::move(words), out_.file(), err_.file()); }

  std::vector<uint8_t> file(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get(path, &bytes)) << path;
    return bytes;
  }

  // What the library's own job writes with these settings.
  std::vector<uint8_t> library_output(const RenderParams& params, bool model_output, int32_t kind) {
    // Builds the reference by hand: open the source, set the two engine globals, then convert. The
    // bytes are read before the file is removed, and the parameters are reset at the end so that
    // these settings don't carry over into whatever runs next in the process.
    EXPECT_TRUE(source_open(current_source(), kInput));
    g_render_params = params;
    g_model_output = model_output;
    conversion_counters_reset();
    // A null result means success; anything else is the error text.
    EXPECT_EQ(run_conversion("M:\\work\\reference.out", kind), nullptr);
    source_close(current_source());
    std::vector<uint8_t> bytes = file("M:\\work\\reference.out");
    memfs_remove("M:\\work\\reference.out");
    render_params_init();
    return bytes;
  }

  Capture out_{"kiv-cli-test.out"};
  Capture err_{"kiv-cli-test.err"};
};

TEST_F(CliRunTest, DefaultDmcIsTheLibrarysOutput) {
  EXPECT_EQ(run({kInput, "M:\\work\\out.dmc"}), kExitOk);
  // Not a terminal: no progress bar; only the note on a sample longer than the console plays.
  EXPECT_EQ(err_.text(), "kiv-convert: note: the .dmc is " + std::to_string(file("M:\\work\\out.dmc").size()) +
                             " bytes, more than 4081 (--fit lowers the rate, --split cuts pieces)\n");
  EXPECT_EQ(out_.text(), "");
  // Comparing with the engine's own job at default parameters shows that the command line adds no
  // setting of its own.
  EXPECT_EQ(file("M:\\work\\out.dmc"), library_output(render_params_defaults(), true, kExportDmc));
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_EQ(memfs_open_handles(), 0);
}

TEST_F(CliRunTest, EverySettingReachesTheEngine) {
  // The same values are given twice, here as a struct and below as words. The words mix `--low=3`
  // with `--high 5`, and `--pitch -37` shows that a separate word starting with a minus is still
  // taken as the value.
  RenderParams params = render_params_defaults();
  params.amp = 250;
  params.pitch = -37;
  params.low = 3;
  params.mid = -4;
  params.high = 5;
  params.encode = 9;
  params.decode = 4;
  params.bits = 5;
  params.bit_reverse = true;
  EXPECT_EQ(run({"--amp=250", "--pitch", "-37", "--low=3", "--mid=-4", "--high", "5", "--encode=9", "--decode=4",
                 "--bits=5", "--bit-reverse", "--no-model", kInput, "M:\\work\\out.wav"}),
            kExitOk)
      << err_.text();
  EXPECT_EQ(file("M:\\work\\out.wav"), library_output(params, false, kExportWav));
  // The explicit format wins over the .wav extension. This run leaves out --decode, --bits and
  // --no-model, yet is compared with params that still hold decode 4 and bits 5: those two belong
  // to playback and must not change the .dmc bytes.
  EXPECT_EQ(run({"--format=dmc", "--amp=250", "--pitch=-37", "--low=3", "--mid=-4", "--high=5", "--encode=9",
                 "--bit-reverse", kInput, "M:\\work\\out.wav"}),
            kExitOk);
  EXPECT_EQ(file("M:\\work\\out.wav"), library_output(params, true, kExportDmc));
}

TEST_F(CliRunTest, UsageErrorTouchesNoFile) {
  memfs_put("M:\\work\\out.dmc", kOld);
  // Counts start from zero here, so the calls checked below belong to the run alone.
  memfs_reset_counts();
  // 401 is one past the top of the range 0..400.
  EXPECT_EQ(run({"--amp=401", kInput, "M:\\work\\out.dmc"}), kExitUsage);
  std::string message = err_.text();
  EXPECT_EQ(message, "kiv-convert: --amp must be a whole number in 0..400, not '401'\n");
  // No open, no path lookup and no temporary name: the words must be rejected before any path is
  // touched.
  for (MemFsCall call : {MemFsCall::OpenRead, MemFsCall::OpenWrite, MemFsCall::FullPath})
    EXPECT_EQ(memfs_calls(call), 0);
  EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), 0);
  EXPECT_EQ(file("M:\\work\\out.dmc"), kOld);
}

TEST_F(CliRunTest, BadSourceIsExitOneWithTheSourcesText) {
  // Six bytes of plain text under a .wav name, so the file opens but has no RIFF header; the error
  // must carry the source's path, not the output's.
  memfs_put("M:\\work\\text.wav", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  memfs_put("M:\\work\\out.dmc", kOld);
  EXPECT_EQ(run({"M:\\work\\text.wav", "M:\\work\\out.dmc"}), kExitFailed);
  EXPECT_EQ(err_.text(), "kiv-convert: M:\\work\\text.wav: malformed wave file (not a RIFF/WAVE file)\n");
  EXPECT_EQ(file("M:\\work\\out.dmc"), kOld);
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
}

TEST_F(CliRunTest, FailedConversionIsExitOneAndLeavesTheDestination) {
  memfs_put("M:\\work\\out.wav", kOld);
  // The failing call is given by its running number, so adding 3 to the count so far picks the
  // third write from here. By then output is under way, which makes this a failure in
  // mid-conversion rather than at creation.
  memfs_fail(MemFsCall::Write, memfs_calls(MemFsCall::Write) + 3);
  EXPECT_EQ(run({"-q", kInput, "M:\\work\\out.wav"}), kExitFailed);
  EXPECT_EQ(err_.text(), "kiv-convert: M:\\work\\out.wav: cannot write file\n");
  EXPECT_EQ(file("M:\\work\\out.wav"), kOld);
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
}

TEST_F(CliRunTest, MissingDirectoryIsCannotCreate) {
  // The directory doesn't exist, so the output can't even be started; the text differs from the
  // "cannot write file" of a write that fails later.
  EXPECT_EQ(run({kInput, "M:\\nowhere\\out.dmc"}), kExitFailed);
  EXPECT_EQ(err_.text(), "kiv-convert: M:\\nowhere\\out.dmc: cannot create file\n");
}

TEST_F(CliRunTest, CancelIsExit130AndLeavesTheDestination) {
  memfs_put("M:\\work\\out.wav", kOld);
  watch_writes([](int n) {
    // Cancelling from inside the third write makes the timing exact, with no thread or delay
    // involved.
    if (n == 3) conversion_request_cancel();
  });
  EXPECT_EQ(run({kInput, "M:\\work\\out.wav"}), kExitCancelled);
  EXPECT_EQ(err_.text(), "kiv-convert: cancelled\n");
  EXPECT_EQ(file("M:\\work\\out.wav"), kOld);
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
}

TEST_F(CliRunTest, ACancelFromAnEarlierRunDoesNotStopTheNext) {
  // Requested before the run begins, so the run has to clear it on the way in; a request that
  // stuck would end this conversion with kExitCancelled.
  conversion_request_cancel();
  EXPECT_EQ(run({kInput, "M:\\work\\out.dmc"}), kExitOk);
}

TEST_F(CliRunTest, InfoDescribesTheSourceAndTheOutput) {
  memfs_reset_counts();
  EXPECT_EQ(run({"--info", "--encode=3", "--decode=10", "--pitch=120", kInput}), kExitOk) << err_.text();
  // Sets the engine up directly with the same three values, so that the expected bit and sample
  // counts are computed rather than written in. Bytes round up to hold the last bits: 9 bits would
  // need (9 + 7) / 8 = 2 bytes.
  ASSERT_TRUE(source_open(current_source(), kInput));
  RenderParams params = render_params_defaults();
  params.encode = 3;
  params.decode = 10;
  params.pitch = 120;
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, true);
  char rates[32];
  format_rate_header(rates, sizeof rates, 3, 10);
  std::string expected =
      "sample rate: 32000\nchannels: 2\nformat: 16-bit pcm\nframes: 60000\nbits: " + std::to_string(state.total_bits) +
      "\ndmc bytes: " + std::to_string((state.total_bits + 7) / 8) +
      "\noutput samples: " + std::to_string(state.total_out) + "\nrates: " + rates +
      "\nregion: ntsc\nstart level: 64\nend level: 64\n$4011 value: 64 ($40)\n";
  EXPECT_EQ(out_.text(), expected);
  // The expected text uses the same formatter as the program may, so the literal pins the actual
  // rates for indexes 3 and 10.
  EXPECT_EQ(std::string(rates), "5593hz > 12604hz");
  EXPECT_EQ(memfs_calls(MemFsCall::OpenWrite), 0);
}

TEST_F(CliRunTest, InfoGivesTheLevelsAndThePalRates) {
  EXPECT_EQ(run({"--info", "--region=pal", "--start-level=0", "--end-level=127", "--encode=13", kInput}), kExitOk)
      << err_.text();
  ASSERT_TRUE(source_open(current_source(), kInput));
  // The levels are left out of these parameters on purpose: start 0 and end 127 must not change
  // the bit or sample counts. Decode isn't given either, so the second rate, 33252hz, is the
  // default index 15 under PAL.
  RenderParams params = render_params_defaults();
  params.encode = 13;
  params.region = kRegionPal;
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, true);
  const std::string text = out_.text();
  for (const std::string& line :
       {"bits: " + std::to_string(state.total_bits), "output samples: " + std::to_string(state.total_out),
        std::string("rates: 21315hz > 33252hz"), std::string("region: pal"), std::string("start level: 0"),
        std::string("end level: 127"), std::string("$4011 value: 0 ($00)")})
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " in\n" << text;
}

TEST_F(CliRunTest, InfoOnASourceTooLongToConvert) {
  // 1000 frames at 1 Hz already last 1000 s, and the lowest pitch stretches them further. The
  // length limit is reported as a result line with zero bits, while the exit code stays kExitOk
  // because --info did its job.
  memfs_put("M:\\work\\slow.wav", pcm16_wav(test_signal(1000, 1, 1), 1, 1));
  EXPECT_EQ(run({"--info", "--pitch=-240", "--decode=0", "M:\\work\\slow.wav"}), kExitOk);
  std::string text = out_.text();
  EXPECT_NE(text.find("sample rate: 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("bits: 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("result: too long: the output would pass 2gb\n"), std::string::npos) << text;
}

TEST_F(CliRunTest, HelpListsEveryOption) {
  EXPECT_EQ(run({"--help"}), kExitOk);
  std::string text = out_.text();
  // Ranges and value lists are looked up along with the option names, so a changed limit has to be
  // changed in the help too.
  for (const char* name :
       {"--amp=N",       "--pitch=N",  "--low=N",       "--mid=N",         "--high=N",        "--encode=N",
        "--decode=N",    "--bits=N",   "--bit-reverse", "--no-model",      "--format=FORMAT", "-q, --quiet",
        "--info",        "-h, --help", "--version",     "--region=REGION", "ntsc or pal",     "--start-level=N",
        "--end-level=N", "0..127",     "0..400",        "-240..240",       "dmc or wav"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  EXPECT_EQ(run({"--version"}), kExitOk);
  EXPECT_NE(out_.text().find("kiv-convert "), std::string::npos);
}

// A stream that takes no writes, as a full disk or a closed pipe would.
class UnwritableStream {
 public:
  // The file is created empty first because "rb" opens only an existing file. Writing to a stream
  // opened for reading fails in the C library, which gives an output error without filling a disk.
  UnwritableStream() : path_(temp_file_path("kiv-cli-unwritable")) {
    FILE* make = fopen(path_.c_str(), "wb");
    if (make) fclose(make);
    file_ = fopen(path_.c_str(), "rb");
  }
  // Closed before removal, since Windows refuses to remove a file that is still open.
  ~UnwritableStream() {
    if (file_) fclose(file_);
    std::remove(path_.c_str());
  }
  FILE* file() const { return file_; }

 private:
  std::string path_;
  FILE* file_ = nullptr;
};

TEST_F(CliRunTest, ReportsThatCannotBeWrittenAreExitOne) {
  const std::vector<std::string> reports[] = {{"--help"}, {"--version"}, {"--info", kInput}};
  for (const std::vector<std::string>& words : reports) {
    SCOPED_TRACE(words[0]);
    UnwritableStream out;
    ASSERT_NE(out.file(), nullptr);
    // A capture per report, so that an error line from one can't satisfy the check for the next.
    Capture err("kiv-cli-unwritable.err");
    EXPECT_EQ(run_words(words, out.file(), err.file()), kExitFailed);
    EXPECT_NE(err.text().find("kiv-convert: cannot write to standard output"), std::string::npos) << err.text();
  }
}

// Progress is in thousandths and the bar has 40 cells: 425 fills 425 * 40 / 1000 = 17 of them and
// reads 42%, the half percent not rounded up. Each drawing starts with a carriage return, has no
// newline and pads the number to three places, so it covers the one before.
TEST(CliProgress, BarWithPercent) {
  Capture err("kiv-cli-progress.err");
  cli_draw_progress(err.file(), 0);
  cli_draw_progress(err.file(), 425);
  cli_draw_progress(err.file(), 1000);
  EXPECT_EQ(err.text(),
            "\r[........................................]   0%"
            "\r[#################.......................]  42%"
            "\r[########################################] 100%");
}

}  // namespace
