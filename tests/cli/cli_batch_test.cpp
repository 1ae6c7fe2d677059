// kiv-convert over many inputs, in the process over the memory file system: one
// output per input, the same bytes as one at a time, a line per file, names
// refused before anything is written.
#include "cli/cli_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_run.h"
#include "export/conversion.h"
#include "export/platform_paths.h"
#include "tests/cli/cli_test_support.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

struct PathCase {
  const char* separators;  // the rule the case holds under; null: both
  const char* dir;
  const char* input;
  const char* extension;
  const char* output;
};

TEST(BatchOutputPath, BaseNameInTheDirectoryWithTheFormatsExtension) {
  const PathCase cases[] = {
      {nullptr, "out", "kick.wav", ".dmc", "out/kick.dmc"},
      {nullptr, "out/", "a/b/kick.wav", ".s", "out/kick.s"},
      {nullptr, "/", "drum.loop.wav", ".wav", "/drum.loop.wav"},
      {nullptr, "o", "dir/.hidden", ".dmc", "o/.hidden.dmc"},
      {kWindowsSeparators, "C:\\out", "D:\\kits\\snare.WAV", ".h", "C:\\out\\snare.h"},
      {kWindowsSeparators, "C:\\out\\", "snare", ".asm", "C:\\out\\snare.asm"},
      {kWindowsSeparators, "c\\", "tone.wav", ".dmc", "c\\tone.dmc"},
      // A backslash is part of a POSIX name: the directory "c\" gets a slash.
      {kPosixSeparators, "c\\", "tone.wav", ".dmc", "c\\/tone.dmc"},
      {kPosixSeparators, "out", "a\\b.wav", ".s", "out/a\\b.s"},
      {kPosixSeparators, "C:\\out", "D:\\kits\\snare.WAV", ".h", "C:\\out/D:\\kits\\snare.h"},
  };
  int checked = 0;
  for (const PathCase& c : cases) {
    if (c.separators && strcmp(c.separators, platform_path_ops()->separators) != 0) continue;
    char out[260];
    ASSERT_TRUE(batch_output_path(c.dir, c.input, c.extension, out, sizeof out)) << c.input;
    EXPECT_STREQ(out, c.output);
    checked++;
  }
  EXPECT_EQ(checked, 7);  // the common cases and the platform's own
  char small[8];
  EXPECT_FALSE(batch_output_path("out", "kick.wav", ".dmc", small, sizeof small));
}

TEST(PathNames, EachRuleCutsAtItsOwnSeparators) {
  struct Case {
    const char* path;
    const char* posix;
    const char* windows;
  };
  const Case cases[] = {
      {"a/b/kick.wav", "kick.wav", "kick.wav"},
      {"c\\tone.dmc", "c\\tone.dmc", "tone.dmc"},
      {"x/y\\z", "y\\z", "z"},
      {"plain", "plain", "plain"},
      {"dir/", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(path_base_name(c.path, kPosixSeparators), c.posix) << c.path;
    EXPECT_STREQ(path_base_name(c.path, kWindowsSeparators), c.windows) << c.path;
  }
  EXPECT_FALSE(path_is_separator('\0', kWindowsSeparators));
}

class CliBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_world_begin(MemoryPathStyle::Posix);
    memory_paths_add_directory("/mem/out");
    memory_paths_add_directory("/mem/alone");
    for (int i = 0; i < 6; i++)
      memfs_put(input(i), pcm16_wav(test_signal(8000 + 3000 * i, 1 + i % 2, 22050 + 5000 * i), 1 + i % 2,
                                    22050 + 5000 * static_cast<uint32_t>(i)));
  }
  void TearDown() override { memory_world_end(); }

  static std::string input(int i) { return "/mem/in" + std::to_string(i) + ".wav"; }

  int run(std::vector<std::string> words) { return run_words(std::move(words), out_.file(), err_.file()); }

  std::vector<uint8_t> file(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get(path, &bytes)) << path;
    return bytes;
  }

  // What kiv-convert writes for one input on its own, under the same name elsewhere.
  std::vector<uint8_t> single(const std::vector<std::string>& options, const std::string& in, const char* ext) {
    const std::string out = "/mem/alone/" + in.substr(5, in.size() - 5 - 4) + ext;
    std::vector<std::string> words = options;
    words.push_back(in);
    words.push_back(out);
    Capture out_file("kiv-batch-single.out"), err_file("kiv-batch-single.err");
    EXPECT_EQ(run_words(words, out_file.file(), err_file.file()), kExitOk) << err_file.text();
    std::vector<uint8_t> bytes = file(out);
    memfs_remove(out);
    return bytes;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> found;
    std::istringstream in(err_.text());
    std::string line;
    while (std::getline(in, line)) found.push_back(line);
    std::sort(found.begin(), found.end());
    return found;
  }

  Capture out_{"kiv-batch-test.out"};
  Capture err_{"kiv-batch-test.err"};
};

TEST_F(CliBatchTest, EveryInputGivesWhatItGivesAlone) {
  struct FormatCase {
    std::vector<std::string> options;
    const char* ext;
  };
  const FormatCase cases[] = {
      {{}, ".dmc"},
      {{"--format=wav", "--amp=150"}, ".wav"},
      {{"--format=ca65", "--pad", "--encode=13"}, ".s"},
      {{"--format=c", "--encoder=trellis"}, ".h"},
      {{"--format=nesasm", "--split"}, ".asm"},
      // Each input's own span, gain, offset and fitted rate.
      {{"--trim=-20", "--normalize=-2", "--dc-block", "--fit", "--max-bytes=600"}, ".dmc"},
      {{"--format=ca65", "--loop", "--start=100f", "--end=0.3"}, ".s"},
      {{"--format=wav", "--trim", "--loop", "--encoder=trellis"}, ".wav"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.ext);
    for (const char* jobs : {"-j1", "-j4"}) {
      std::vector<std::string> words = c.options;
      words.push_back(jobs);
      words.push_back("--output-dir=/mem/out");
      for (int i = 0; i < 6; i++) words.push_back(input(i));
      ASSERT_EQ(run(words), kExitOk) << err_.text();
      for (int i = 0; i < 6; i++) {
        const std::string name = "/mem/out/in" + std::to_string(i) + c.ext;
        EXPECT_EQ(file(name), single(c.options, input(i), c.ext)) << name << " " << jobs;
      }
    }
  }
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
}

TEST_F(CliBatchTest, ABrokenInputFailsAloneAndIsNamedWithItsText) {
  memfs_put("/mem/broken.wav", std::vector<uint8_t>{'n', 'o', 't', ' ', 'w', 'a', 'v', 'e'});
  EXPECT_EQ(
      run({"-j", "3", "--output-dir=/mem/out", input(0), "/mem/broken.wav", input(1), "/mem/missing.wav", input(2)}),
      kExitFailed);
  const std::vector<std::string> found = lines();
  ASSERT_EQ(found.size(), 5u) << err_.text();
  EXPECT_EQ(found[0], "/mem/broken.wav: malformed wave file (not a RIFF/WAVE file)");
  for (int i = 0; i < 3; i++) {
    const std::string out = "/mem/out/in" + std::to_string(i) + ".dmc";
    EXPECT_EQ(found[static_cast<size_t>(i + 1)],
              input(i) + " -> " + out + ": " + std::to_string(single({}, input(i), ".dmc").size()) + " bytes");
    EXPECT_EQ(file(out), single({}, input(i), ".dmc"));
  }
  EXPECT_EQ(found[4], "/mem/missing.wav: cannot open file");
  EXPECT_FALSE(memfs_exists("/mem/out/broken.dmc"));
  EXPECT_FALSE(memfs_exists("/mem/out/missing.dmc"));
  EXPECT_EQ(out_.text(), "");
}

// A file that cannot be written is named on the line with the input: the line
// says which output of the batch failed, not only which input.
TEST_F(CliBatchTest, AFailedOutputIsNamedOnItsLine) {
  struct Case {
    MemFsCall call;
    std::vector<std::string> options;
    const char* ext;
    const char* text;
  };
  const Case cases[] = {
      {MemFsCall::OpenWrite, {}, ".dmc", "cannot create file"},
      {MemFsCall::Write, {"--format=wav"}, ".wav", "cannot write file"},
      {MemFsCall::Write, {"--format=c"}, ".h", "cannot write file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    Capture err("kiv-batch-failed.err");
    memfs_fail(c.call, memfs_calls(c.call) + 1, -1);
    std::vector<std::string> words = c.options;
    words.insert(words.end(), {"-j1", "--output-dir=/mem/out", input(1)});
    EXPECT_EQ(run_words(words, out_.file(), err.file()), kExitFailed);
    memfs_clear_faults();
    EXPECT_EQ(err.text(), input(1) + " -> /mem/out/in1" + c.ext + ": " + c.text + "\n");
  }
}

// The shaping is resolved for each input: one it refuses is a line of its own,
// and the others are written as they would be alone.
TEST_F(CliBatchTest, AnInputTheShapingRefusesFailsAlone) {
  // Inputs 0 and 1 are 8000 and 11000 frames at 22050 and 27050 Hz: 0.36 and
  // 0.41 s; the others are longer.
  const std::vector<std::string> options = {"--start=0.4"};
  std::vector<std::string> words = options;
  words.push_back("--output-dir=/mem/out");
  for (int i = 0; i < 4; i++) words.push_back(input(i));
  EXPECT_EQ(run(words), kExitFailed);
  const std::vector<std::string> found = lines();
  ASSERT_EQ(found.size(), 4u) << err_.text();
  EXPECT_EQ(found[0], input(0) + ": --start is at frame 8820, past the source's end at frame 8000");
  for (int i = 1; i < 4; i++) {
    const std::string out = "/mem/out/in" + std::to_string(i) + ".dmc";
    const std::vector<uint8_t> alone = single(options, input(i), ".dmc");
    EXPECT_EQ(found[static_cast<size_t>(i)], input(i) + " -> " + out + ": " + std::to_string(alone.size()) + " bytes");
    EXPECT_EQ(file(out), alone);
  }
  EXPECT_FALSE(memfs_exists("/mem/out/in0.dmc"));
}

struct RefusalCase {
  std::vector<std::string> words;
  const char* message;
};

TEST_F(CliBatchTest, NamesThatClashAreRefusedBeforeAnythingIsWritten) {
  memfs_put("/mem/other/in0.wav", file(input(0)));
  memfs_put("/mem/IN1.wav", file(input(1)));
  memfs_put("/mem/in2.000.wav", file(input(2)));
  memory_paths_add_directory(".");
  memory_paths_add_directory("/mem//.");
  const RefusalCase cases[] = {
      {{"--output-dir=/mem/out", input(3), input(0), "/mem/other/in0.wav"},
       "kiv-convert: '/mem/in0.wav' and '/mem/other/in0.wav' would both write '/mem/out/in0.dmc'; nothing was "
       "written"},
      {{"--output-dir=/mem/out", input(1), "/mem/IN1.wav"},
       "kiv-convert: '/mem/in1.wav' and '/mem/IN1.wav' would both write '/mem/out/in1.dmc'; nothing was written"},
      {{"--split", "--output-dir=/mem/out", "/mem/in2.000.wav", input(2)},
       "kiv-convert: '/mem/in2.000.wav' would write '/mem/out/in2.000.dmc', a name of the pieces of "
       "'/mem/in2.wav'; nothing was written"},
      {{"--format=wav", "--output-dir=/mem", input(4)},
       "kiv-convert: '/mem/in4.wav' would replace the input '/mem/in4.wav'; nothing was written"},
      // The same file under two spellings: only the full names match.
      {{"--format=wav", "--output-dir=.", "in4.wav"},
       "kiv-convert: './in4.wav' would replace the input 'in4.wav'; nothing was written"},
      {{"--format=wav", "--output-dir=/mem//.", "/mem/./in4.wav"},
       "kiv-convert: '/mem//./in4.wav' would replace the input '/mem/./in4.wav'; nothing was written"},
      {{"--output-dir=/mem/in4.wav", input(4)}, "kiv-convert: '/mem/in4.wav' is not a directory; nothing was written"},
      // A missing directory is not made for a batch that is refused.
      {{"--output-dir=/mem/new/sub", input(1), "/mem/IN1.wav"},
       "kiv-convert: '/mem/in1.wav' and '/mem/IN1.wav' would both write '/mem/new/sub/in1.dmc'; nothing was written"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.message);
    Capture err("kiv-batch-refusal.err");
    EXPECT_EQ(run_words(c.words, out_.file(), err.file()), kExitUsage);
    EXPECT_EQ(err.text(), std::string(c.message) + "\n");
    for (const std::string& name : memfs_list()) EXPECT_EQ(name.rfind("/mem/out/", 0), std::string::npos) << name;
    EXPECT_FALSE(memfs_exists("/mem/in4.wav.tmp"));
    EXPECT_EQ(platform_path_ops()->kind("/mem/new"), PathKind::None);
  }
  // Pieces of an input with a piece-like name of its own are fine when nothing else owns it.
  EXPECT_EQ(run({"--split", "--output-dir=/mem/out", "/mem/in2.000.wav"}), kExitOk) << err_.text();
}

// A missing --output-dir is made with its parents, and the first line says so; one
// that cannot be made is named with the reason, and nothing is written.
TEST_F(CliBatchTest, AMissingDirectoryIsMadeWithItsParents) {
  ASSERT_EQ(run({"-j2", "--output-dir=/mem/made/deep/er/", input(0), input(1)}), kExitOk) << err_.text();
  for (const char* dir : {"/mem/made", "/mem/made/deep", "/mem/made/deep/er"})
    EXPECT_EQ(platform_path_ops()->kind(dir), PathKind::Directory) << dir;
  const std::string text = err_.text();
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "kiv-convert: '/mem/made/deep/er/': made the directory, which did not exist");
  EXPECT_EQ(file("/mem/made/deep/er/in0.dmc"), single({}, input(0), ".dmc"));
  EXPECT_EQ(file("/mem/made/deep/er/in1.dmc"), single({}, input(1), ".dmc"));

  // A second run finds it there: no such line.
  Capture again("kiv-batch-again.err");
  ASSERT_EQ(run_words({"--output-dir=/mem/made/deep/er", input(2)}, out_.file(), again.file()), kExitOk);
  EXPECT_EQ(again.text().find("made the directory"), std::string::npos) << again.text();

  memory_paths_fail(MemPathCall::MakeDirectory, memory_paths_calls(MemPathCall::MakeDirectory) + 2);
  Capture failed("kiv-batch-failed.err");
  EXPECT_EQ(run_words({"--output-dir=/mem/x/y", input(0)}, out_.file(), failed.file()), kExitFailed);
  EXPECT_EQ(failed.text(),
            "kiv-convert: '/mem/x/y': cannot make the directory (cannot create file); nothing was written\n");
  EXPECT_EQ(platform_path_ops()->kind("/mem/x/y"), PathKind::None);
}

TEST_F(CliBatchTest, ACancelStopsTheBatchWithoutAPartialFile) {
  // Long renderings (two octaves down, played at the slowest rate), cancelled once
  // the batch has made its first temporary file.
  memfs_put("/mem/long.wav", pcm16_wav(test_signal(400000, 1, 44100), 1, 44100));
  std::vector<std::string> words = {"--format=wav", "--pitch=-240", "--decode=0", "-j2", "--output-dir=/mem/out"};
  for (int i = 0; i < 3; i++) words.push_back(input(i));
  words.push_back("/mem/long.wav");
  for (int i = 3; i < 6; i++) words.push_back(input(i));
  std::thread cancel([] {
    for (int i = 0; i < 5000 && memory_paths_leftovers("KIV") == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    conversion_request_cancel();
  });
  const int status = run(words);
  cancel.join();
  EXPECT_EQ(status, kExitSignalBase + 2);
  EXPECT_NE(err_.text().find("kiv-convert: cancelled\n"), std::string::npos) << err_.text();
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_FALSE(memfs_exists("/mem/out/long.wav"));
  for (const std::string& name : memfs_list()) {
    if (name.rfind("/mem/out/", 0) != 0) continue;
    const std::string in = "/mem/" + name.substr(9, name.size() - 9 - 4) + ".wav";
    EXPECT_EQ(file(name), single({"--format=wav", "--pitch=-240", "--decode=0"}, in, ".wav"))
        << "a file that is there is whole: " << name;
  }
}

// After a cancel no worker takes another input: with one worker cancelled inside
// the first, the inputs after it are neither opened nor reported. The first is
// long (two octaves down at the slowest rate: minutes of output) so that the
// cancel reaches it before it could end.
TEST_F(CliBatchTest, ACancelledBatchOpensNoFurtherInput) {
  memfs_put("/mem/long.wav", pcm16_wav(test_signal(1600000, 1, 44100), 1, 44100));
  watch_writes([](int n) {
    if (n == 1) conversion_request_cancel();
  });
  memfs_reset_counts();
  const int status = run({"--format=wav", "--pitch=-240", "--decode=0", "-j1", "--output-dir=/mem/out", "/mem/long.wav",
                          "/mem/missing.wav", input(0)});
  EXPECT_EQ(status, kExitSignalBase + 2);
  EXPECT_EQ(err_.text(), "kiv-convert: cancelled\n");
  EXPECT_EQ(memfs_calls(MemFsCall::OpenRead), 1) << "only /mem/long.wav";
}

}  // namespace
