// kiv-convert's --encoder, --pad and --split, parsed and run in the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "engine/render_setup.h"
#include "export/conversion.h"
#include "export/rom_export.h"
#include "tests/cli/cli_test_support.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

ParseResult parse(std::vector<std::string> words, CliOptions* options) {
  return parse_words(std::move(words), options);
}

TEST(CliRomOptions, DefaultsAreTheWindowsOutput) {
  CliOptions options;
  ASSERT_EQ(parse({"in.wav", "out.dmc"}, &options).status, ParseStatus::Ok);
  EXPECT_EQ(options.rom.encoder, DmcEncoder::Greedy);
  EXPECT_FALSE(options.rom.pad);
  EXPECT_FALSE(options.rom.split);
}

struct RomCase {
  std::vector<std::string> words;
  DmcEncoder encoder;
  bool pad, split;
};

TEST(CliRomOptions, EncoderPadAndSplit) {
  const RomCase cases[] = {
      {{"--encoder=trellis", "in.wav", "out.dmc"}, DmcEncoder::Trellis, false, false},
      {{"--encoder", "greedy", "in.wav", "out.dmc"}, DmcEncoder::Greedy, false, false},
      {{"in.wav", "--encoder", "trellis", "out.wav"}, DmcEncoder::Trellis, false, false},
      {{"--encoder=heard", "in.wav", "out.dmc"}, DmcEncoder::Heard, false, false},
      {{"--pad", "in.wav", "out.dmc"}, DmcEncoder::Greedy, true, false},
      {{"--split", "in.wav", "out.dmc"}, DmcEncoder::Greedy, false, true},
      {{"--split", "--pad", "--encoder=trellis", "in.wav", "out.wav"}, DmcEncoder::Trellis, true, true},
      {{"--info", "--pad", "--split", "in.wav"}, DmcEncoder::Greedy, true, true},
  };
  for (const RomCase& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    CliOptions options;
    ParseResult r = parse(c.words, &options);
    ASSERT_EQ(r.status, ParseStatus::Ok) << r.message;
    EXPECT_EQ(options.rom.encoder, c.encoder);
    EXPECT_EQ(options.rom.pad, c.pad);
    EXPECT_EQ(options.rom.split, c.split);
  }
}

TEST(CliRomOptions, BadValuesAreUsageErrors) {
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--encoder=fast", "in.wav", "out.dmc"},
       "kiv-convert: --encoder must be greedy or trellis or heard, not 'fast'"},
      {{"--encoder=Trellis", "in.wav", "out.dmc"},
       "kiv-convert: --encoder must be greedy or trellis or heard, not 'Trellis'"},
      {{"in.wav", "out.dmc", "--encoder"}, "kiv-convert: --encoder needs a value in greedy or trellis or heard"},
      {{"--pad=yes", "in.wav", "out.dmc"}, "kiv-convert: --pad takes no value"},
      {{"--split=4", "in.wav", "out.dmc"}, "kiv-convert: --split takes no value"},
  };
  for (const auto& c : cases) {
    CliOptions options;
    ParseResult r = parse(c.words, &options);
    ASSERT_EQ(r.status, ParseStatus::UsageError) << c.message;
    EXPECT_STREQ(r.message, c.message);
  }
}

constexpr const char* kInput = "M:\\work\\in.wav";

class CliRomRun : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_world_begin(MemoryPathStyle::Windows);
    memfs_put(kInput, pcm16_wav(test_signal(30000, 1, 8000), 1, 8000));  // 124276 bits: four pieces
  }
  void TearDown() override { memory_world_end(); }

  int run(std::vector<std::string> words) { return run_words(std::move(words), out_.file(), err_.file()); }
  std::vector<uint8_t> file(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get(path, &bytes)) << path;
    return bytes;
  }
  // What the library's job writes with these options, at the given path.
  std::vector<uint8_t> library(const RomOptions& options, int32_t kind, const std::string& path) {
    EXPECT_TRUE(source_open(current_source(), kInput));
    conversion_counters_reset();
    EXPECT_EQ(run_conversion_with("M:\\work\\reference.out", kind, options), nullptr);
    source_close(current_source());
    std::vector<uint8_t> bytes = file(path);
    memfs_remove(path);
    return bytes;
  }

  Capture out_{"kiv-cli-rom.out"};
  Capture err_{"kiv-cli-rom.err"};
};

TEST_F(CliRomRun, TrellisWritesTheLibrarysTrellisStream) {
  ASSERT_EQ(run({"--encoder=trellis", kInput, "M:\\work\\out.dmc"}), kExitOk) << err_.text();
  const std::vector<uint8_t> written = file("M:\\work\\out.dmc");
  EXPECT_EQ(written, library({DmcEncoder::Trellis, false, false}, kExportDmc, "M:\\work\\reference.out"));
  EXPECT_NE(written, library(kRomOptionsDefaults, kExportDmc, "M:\\work\\reference.out"));
}

TEST_F(CliRomRun, SplitAndPadWriteThePieces) {
  ASSERT_EQ(run({"--split", "--pad", kInput, "M:\\work\\song.dmc"}), kExitOk) << err_.text();
  EXPECT_EQ(err_.text(), "");
  const RomOptions options{DmcEncoder::Greedy, true, true};
  for (const char* piece : {"000", "001", "002", "003"}) {
    const std::string name = std::string("M:\\work\\song.") + piece + ".dmc";
    EXPECT_EQ(file(name), library(options, kExportDmc, std::string("M:\\work\\reference.") + piece + ".out")) << name;
  }
  EXPECT_FALSE(memfs_exists("M:\\work\\song.dmc"));
  EXPECT_FALSE(memfs_exists("M:\\work\\song.004.dmc"));
}

TEST_F(CliRomRun, SplitWavIsOneFileOfThePiecesBackToBack) {
  ASSERT_EQ(run({"--split", kInput, "M:\\work\\out.wav"}), kExitOk) << err_.text();
  EXPECT_EQ(file("M:\\work\\out.wav"), library(kRomOptionsDefaults, kExportWav, "M:\\work\\reference.out"));
  EXPECT_FALSE(memfs_exists("M:\\work\\out.000.wav"));
}

TEST_F(CliRomRun, InfoGivesThePaddedSizeAndThePieces) {
  ASSERT_EQ(run({"--info", "--pad", "--split", kInput}), kExitOk) << err_.text();
  ASSERT_TRUE(source_open(current_source(), kInput));
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &kRenderParamsDefaults, true);
  const RomPlan plan = rom_plan(state, RomOptions{DmcEncoder::Greedy, true, true}, kExportDmc);
  const std::string text = out_.text();
  for (const std::string& line :
       {"dmc bytes: " + std::to_string((state.total_bits + 7) / 8) + "\n",
        "padded dmc bytes: " + std::to_string(3 * 4081 + plan.layout.last_piece_bytes) + "\n",
        "padded output samples: " + std::to_string(plan.model_out) + "\n", std::string("pieces: 4\n"),
        "last piece bytes: " + std::to_string(plan.layout.last_piece_bytes) + "\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_EQ(plan.layout.last_piece_bytes % 16, 1);
  EXPECT_EQ(memfs_calls(MemFsCall::OpenWrite), 0);
}

TEST_F(CliRomRun, InfoWithoutTheOptionsIsUnchanged) {
  ASSERT_EQ(run({"--info", "--encoder=trellis", kInput}), kExitOk);
  const std::string text = out_.text();
  EXPECT_EQ(text.find("padded"), std::string::npos) << text;
  EXPECT_EQ(text.find("pieces"), std::string::npos) << text;
}

// A --split killed during its commit leaves a journal; --info on the set's name or
// on one of its pieces, and a later run onto the name, make the set whole again
// and say which set it is.
TEST_F(CliRomRun, AnInterruptedSplitIsRepairedAndSaidSo) {
  const std::string old_piece = "old";
  struct Case {
    bool committed;  // killed after the commit point
    std::vector<std::string> words;
    int exit;
    const char* said;
  };
  const char* back =
      "M:\\work\\song.dmc: its pieces were left half replaced by an interrupted conversion; the "
      "earlier set is back\n";
  const char* complete =
      "M:\\work\\song.dmc: its pieces were left half replaced by an interrupted conversion; "
      "the new set is complete now\n";
  const Case cases[] = {
      {false, {"--info", "M:\\work\\song.002.dmc"}, kExitOk, back},     // the repaired piece described
      {true, {"--info", "M:\\work\\song.dmc"}, kExitFailed, complete},  // no file of the set's own name
      {false, {"-q", "--split", kInput, "M:\\work\\song.dmc"}, kExitOk, back},
      {true, {"-q", kInput, "M:\\work\\song.dmc"}, kExitOk, complete},
  };
  // The new set as a clean run writes it.
  ASSERT_EQ(run({"-q", "--split", kInput, "M:\\work\\song.dmc"}), kExitOk);
  std::vector<std::vector<uint8_t>> new_set;
  for (int i = 0; i < 4; ++i) new_set.push_back(file("M:\\work\\song.00" + std::to_string(i) + ".dmc"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1] + (c.committed ? ", committed" : ""));
    // Killed at the first change of names after which the journal is where the case wants it.
    bool found = false;
    for (int nth = 1; !found && nth < 100; ++nth) {
      memory_world_end();
      memory_world_begin(MemoryPathStyle::Windows);
      memfs_put(kInput, pcm16_wav(test_signal(30000, 1, 8000), 1, 8000));
      for (int i = 0; i < 4; ++i) memfs_put("M:\\work\\song.00" + std::to_string(i) + ".dmc", old_piece.data(), 3);
      memory_paths_die_at(memory_paths_changes() + nth);
      Capture out("kiv-cli-rom-killed.out"), err("kiv-cli-rom-killed.err");
      run_words({"-q", "--split", kInput, "M:\\work\\song.dmc"}, out.file(), err.file());
      memory_paths_revive();
      found = memfs_exists(c.committed ? "M:\\work\\song.dmc.kivcommitted" : "M:\\work\\song.dmc.kivjournal");
    }
    ASSERT_TRUE(found);
    Capture out("kiv-cli-rom-repair.out"), err("kiv-cli-rom-repair.err");
    EXPECT_EQ(run_words(c.words, out.file(), err.file()), c.exit);
    EXPECT_NE(err.text().find(std::string("kiv-convert: ") + c.said), std::string::npos) << err.text();
    EXPECT_FALSE(memfs_exists("M:\\work\\song.dmc.kivjournal"));
    EXPECT_FALSE(memfs_exists("M:\\work\\song.dmc.kivcommitted"));
    EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
    const bool new_pieces = c.committed || c.words[1] == "--split";
    for (int i = 0; i < 4; ++i) {
      const std::string name = "M:\\work\\song.00" + std::to_string(i) + ".dmc";
      EXPECT_EQ(file(name),
                new_pieces ? new_set[static_cast<size_t>(i)] : std::vector<uint8_t>(old_piece.begin(), old_piece.end()))
          << name;
    }
  }
}

// A bank write killed during its commit: the repair, by --info on the include or
// by the next bank write, names the set as a bank set, not as a split's pieces.
TEST_F(CliRomRun, AnInterruptedBankSetIsRepairedAndSaidSo) {
  const std::string old_file = "old";
  const std::vector<std::string> write = {"-q", "--fit", kInput, "--bank=M:\\work\\kit.s"};
  struct Case {
    bool committed;  // killed after the commit point
    std::vector<std::string> words;
    int exit;
    const char* said;
  };
  const Case cases[] = {
      {false, {"--info", "M:\\work\\kit.s"}, kExitFailed, kTextBankSetRolledBack},  // the include is no .wav
      {true, {"--info", "M:\\work\\kit.s"}, kExitFailed, kTextBankSetRolledForward},
      {false, write, kExitOk, kTextBankSetRolledBack},
      {true, write, kExitOk, kTextBankSetRolledForward},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1] + (c.committed ? ", committed" : ""));
    bool found = false;
    for (int nth = 1; !found && nth < 100; ++nth) {
      memory_world_end();
      memory_world_begin(MemoryPathStyle::Windows);
      memfs_put(kInput, pcm16_wav(test_signal(30000, 1, 8000), 1, 8000));
      memfs_put("M:\\work\\kit.s", old_file.data(), 3);
      memfs_put("M:\\work\\kit.bank0.bin", old_file.data(), 3);
      memory_paths_die_at(memory_paths_changes() + nth);
      Capture out("kiv-cli-bank-killed.out"), err("kiv-cli-bank-killed.err");
      run_words(write, out.file(), err.file());
      memory_paths_revive();
      found = memfs_exists(c.committed ? "M:\\work\\kit.s.kivcommitted" : "M:\\work\\kit.s.kivjournal");
    }
    ASSERT_TRUE(found);
    Capture out("kiv-cli-bank-repair.out"), err("kiv-cli-bank-repair.err");
    EXPECT_EQ(run_words(c.words, out.file(), err.file()), c.exit);
    EXPECT_NE(err.text().find(std::string("kiv-convert: M:\\work\\kit.s: ") + c.said + "\n"), std::string::npos)
        << err.text();
    EXPECT_EQ(err.text().find("its pieces"), std::string::npos) << err.text();
    EXPECT_FALSE(memfs_exists("M:\\work\\kit.s.kivjournal"));
    EXPECT_FALSE(memfs_exists("M:\\work\\kit.s.kivcommitted"));
  }
}

TEST_F(CliRomRun, TooManyPiecesIsAFailureThatWritesNothing) {
  memfs_put("M:\\work\\slow.wav", pcm16_wav(test_signal(300, 1, 1), 1, 1));
  EXPECT_EQ(run({"--split", "--pitch=-240", "M:\\work\\slow.wav", "M:\\work\\s.dmc"}), kExitFailed);
  EXPECT_EQ(err_.text(), std::string("kiv-convert: M:\\work\\slow.wav: ") + kTextTooManyPieces + "\n");
  EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), 0);
}

TEST_F(CliRomRun, HelpNamesTheNewOptions) {
  EXPECT_EQ(run({"--help"}), kExitOk);
  const std::string text = out_.text();
  for (const char* name :
       {"--encoder=ENCODER", "greedy or trellis", "--pad", "--split", "16n + 1", "4081", "--format=FORMAT"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
}

}  // namespace
