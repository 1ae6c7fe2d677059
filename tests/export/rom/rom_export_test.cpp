// The conversion job with the encoder, padding and pieces, over the in-memory
// file system in both path styles, with a fault at every platform call.
#include "export/rom_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/rate_math.h"
#include "engine/render_setup.h"
#include "engine/trellis_encoder.h"
#include "export/conversion.h"
#include "export/piece_commit.h"
#include "tests/export/export_test_support.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

struct Style {
  const char* name;
  MemoryPathStyle style;
  std::string dir;  // with its separator
};

const Style kStyles[] = {
    {"windows", MemoryPathStyle::Windows, "M:\\work\\"},
    {"posix", MemoryPathStyle::Posix, "/mem/"},
};

// 20000 frames at 44100 Hz: 15031 bits, 1879 bytes; at 8000 Hz: 82851 bits, 10357
// bytes, three pieces.
constexpr int32_t kFrames = 20000;

const char* encoder_name(DmcEncoder e) { return dmc_encoder_name(e); }

class RomExportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (begun_) memory_world_end();
  }

  // A fresh memory world in the style with the source and these files.
  void begin(const Style& style, uint32_t rate = 8000, const std::map<std::string, std::vector<uint8_t>>& files = {}) {
    if (begun_) memory_world_end();
    memory_world_begin(style.style);
    begun_ = true;
    dir_ = style.dir;
    ASSERT_TRUE(open_memory_source(dir_ + "in.wav", pcm16_wav(test_signal(kFrames, 1, rate), 1, rate)));
    for (const auto& [path, bytes] : files) memfs_put(path, bytes);
  }

  std::string path(const std::string& name) const { return dir_ + name; }
  std::vector<uint8_t> bytes_at(const std::string& name) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get(path(name), &bytes)) << name;
    return bytes;
  }
  // Every file but the source.
  std::map<std::string, std::vector<uint8_t>> files() {
    std::map<std::string, std::vector<uint8_t>> all;
    for (const std::string& p : memfs_list()) {
      if (p == path("in.wav")) continue;
      memfs_get(p, &all[p]);
    }
    return all;
  }

  const char* run(const std::string& name, int32_t kind, const RomOptions& options) {
    conversion_counters_reset();
    return run_conversion_with(path(name).c_str(), kind, options);
  }

  // The stream straight from the encoders on a state of its own.
  static std::vector<uint8_t> stream(DmcEncoder encoder, int64_t bytes) {
    RenderState state;
    render_state_init(&state);
    render_setup(&state, current_source(), &g_render_params, true);
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    if (encoder != DmcEncoder::Greedy) {
      auto trellis = std::make_unique<TrellisEncoder>();
      if (encoder == DmcEncoder::Heard) {
        heard_encoder_start(trellis.get(), &state);
      } else {
        trellis_encoder_start(trellis.get(), &state);
      }
      for (uint8_t& b : out) b = trellis_encode_byte(trellis.get());
    } else {
      for (uint8_t& b : out) b = encode_byte(&state);
    }
    return out;
  }
  static int32_t total_bits() {
    RenderState state;
    render_state_init(&state);
    render_setup(&state, current_source(), &g_render_params, true);
    return state.total_bits;
  }

  std::string dir_;
  bool begun_ = false;
};

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& pieces) {
  std::vector<uint8_t> all;
  for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(RomExportTest, DefaultsAreTheWindowsJob) {
  begin(kStyles[0]);
  for (int32_t kind : {kExportDmc, kExportWav}) {
    conversion_counters_reset();
    ASSERT_EQ(run_conversion(path("window.out").c_str(), kind), nullptr);
    ASSERT_EQ(run("cli.out", kind, kRomOptionsDefaults), nullptr);
    EXPECT_EQ(bytes_at("cli.out"), bytes_at("window.out")) << kind;
  }
}

TEST_F(RomExportTest, TrellisAndPaddedStreamsKeepTheFillRule) {
  for (DmcEncoder encoder : {DmcEncoder::Greedy, DmcEncoder::Trellis, DmcEncoder::Heard}) {
    for (bool pad : {false, true}) {
      SCOPED_TRACE(std::string(encoder_name(encoder)) + (pad ? " padded" : ""));
      begin(kStyles[0], 44100);
      ASSERT_EQ(run("out.dmc", kExportDmc, RomOptions{encoder, pad, false}), nullptr);
      const std::vector<uint8_t> out = bytes_at("out.dmc");
      const int32_t bits = total_bits();
      const int64_t natural = (int64_t{bits} + 7) / 8;
      EXPECT_EQ(static_cast<int64_t>(out.size()), pad ? rom_padded_bytes(natural) : natural);
      EXPECT_EQ(out, stream(encoder, static_cast<int64_t>(out.size())));
      if (pad) {
        EXPECT_EQ(out.size() % 16, 1u);
      }
      // Every bit after the source's: 1 below the centre, else 0.
      int32_t level = 64;
      for (size_t i = 0; i < 8 * out.size(); ++i) {
        const int32_t bit = (out[i / 8] >> (i % 8)) & 1;
        if (static_cast<int64_t>(i) >= bits) {
          ASSERT_EQ(bit, level < 64 ? 1 : 0) << "bit " << i;
        }
        level = dac_step(level, bit);
      }
      EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
    }
  }
}

// From any start level, the fill after the source's bits walks to the end
// level, and the trellis's own path ends beside it.
TEST_F(RomExportTest, StartAndEndLevels) {
  const RenderParams saved = g_render_params;
  for (DmcEncoder encoder : {DmcEncoder::Greedy, DmcEncoder::Trellis, DmcEncoder::Heard}) {
    for (const int32_t start : {0, 64, 127}) {
      for (const int32_t end : {0, 41, 64, 127}) {
        SCOPED_TRACE(std::string(encoder_name(encoder)) + " start " + std::to_string(start) + " end " +
                     std::to_string(end));
        begin(kStyles[1], 44100);
        g_render_params.start_level = start;
        RomOptions options{encoder, true, false};
        options.end_level = end;
        ASSERT_EQ(run("out.dmc", kExportDmc, options), nullptr);
        const std::vector<uint8_t> out = bytes_at("out.dmc");
        const int32_t bits = total_bits();
        int32_t level = start;
        for (size_t i = 0; i < 8 * out.size(); ++i) {
          const int32_t bit = (out[i / 8] >> (i % 8)) & 1;
          if (static_cast<int64_t>(i) == bits && encoder != DmcEncoder::Greedy) {
            EXPECT_LE(std::abs(level - end), 2) << "the search's end";
          }
          if (static_cast<int64_t>(i) >= bits) {
            ASSERT_EQ(bit, level < end ? 1 : 0) << "bit " << i;
          }
          level = dac_step(level, bit);
        }
        EXPECT_LE(std::abs(level - end), 2);
        EXPECT_EQ(level & 1, start & 1);
      }
    }
  }
  g_render_params = saved;
}

TEST_F(RomExportTest, PiecesPlayedBackToBackAreTheStream) {
  for (const Style& style : kStyles) {
    for (DmcEncoder encoder : {DmcEncoder::Greedy, DmcEncoder::Trellis, DmcEncoder::Heard}) {
      for (bool pad : {false, true}) {
        SCOPED_TRACE(std::string(style.name) + " " + encoder_name(encoder) + (pad ? " padded" : ""));
        begin(style);
        ASSERT_EQ(run("song.dmc", kExportDmc, RomOptions{encoder, pad, true}), nullptr);
        const RomLayout layout = rom_layout((int64_t{total_bits()} + 7) / 8, pad, true);
        ASSERT_EQ(layout.pieces, 3);
        std::vector<std::vector<uint8_t>> pieces;
        for (const char* name : {"song.000.dmc", "song.001.dmc", "song.002.dmc"}) pieces.push_back(bytes_at(name));
        EXPECT_EQ(pieces[0].size(), 4081u);
        EXPECT_EQ(pieces[1].size(), 4081u);
        EXPECT_EQ(static_cast<int64_t>(pieces[2].size()), layout.last_piece_bytes);
        if (pad) {
          EXPECT_EQ(pieces[2].size() % 16, 1u);
        }
        EXPECT_EQ(joined(pieces), stream(encoder, layout.total_bytes));
        EXPECT_FALSE(memfs_exists(path("song.dmc")));
        EXPECT_FALSE(memfs_exists(path("song.003.dmc")));
        EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
        EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
      }
    }
  }
}

TEST_F(RomExportTest, AShortStreamIsOnePieceWithItsNumber) {
  begin(kStyles[1], 44100);
  ASSERT_EQ(run("short.dmc", kExportDmc, RomOptions{DmcEncoder::Greedy, false, true}), nullptr);
  EXPECT_EQ(bytes_at("short.000.dmc"), stream(DmcEncoder::Greedy, (total_bits() + 7) / 8));
  EXPECT_FALSE(memfs_exists(path("short.001.dmc")));
}

// The model's plain output at sample n is the level after bit n x 12500 / bit
// length (the last bit held), quantised.
std::vector<int16_t> plain_rendering(const std::vector<uint8_t>& bytes, int32_t bits, int64_t samples,
                                     const RenderParams& params) {
  std::vector<int32_t> levels;
  int32_t level = 64;
  for (int32_t i = 0; i < bits; ++i) {
    level = dac_step(level, (bytes[static_cast<size_t>(i / 8)] >> (i % 8)) & 1);
    levels.push_back(level);
  }
  const int64_t bit_length = int64_t{dmc_period(params.decode)} * 308;
  std::vector<int16_t> out;
  for (int64_t n = 0; n < samples; ++n) {
    int64_t bit = n * 12500 / bit_length;
    if (bit > bits - 1) bit = bits - 1;
    out.push_back(quantise_level(levels[static_cast<size_t>(bit)], params.bits));
  }
  return out;
}

std::vector<int16_t> wav_samples(const std::vector<uint8_t>& file) {
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < file.size(); i += 2)
    samples.push_back(static_cast<int16_t>(file[i] | (file[i + 1] << 8)));
  return samples;
}

TEST_F(RomExportTest, AWavSoundsTheBytesTheDmcHolds) {
  for (DmcEncoder encoder : {DmcEncoder::Greedy, DmcEncoder::Trellis, DmcEncoder::Heard}) {
    for (bool pad : {false, true}) {
      for (bool split : {false, true}) {
        SCOPED_TRACE(std::string(encoder_name(encoder)) + (pad ? " padded" : "") + (split ? " split" : ""));
        begin(kStyles[0]);
        g_render_params.decode = 9;
        g_model_output = false;
        const RomOptions options{encoder, pad, split};
        ASSERT_EQ(run("out.dmc", kExportDmc, options), nullptr);
        ASSERT_EQ(run("out.wav", kExportWav, options), nullptr);
        std::vector<uint8_t> dmc =
            split ? joined({bytes_at("out.000.dmc"), bytes_at("out.001.dmc"), bytes_at("out.002.dmc")})
                  : bytes_at("out.dmc");
        const int32_t bits = pad ? static_cast<int32_t>(8 * dmc.size()) : total_bits();
        const uint64_t samples = render_output_count(9, static_cast<uint64_t>(bits));
        const std::vector<int16_t> heard = wav_samples(bytes_at("out.wav"));
        ASSERT_EQ(heard.size(), samples);
        EXPECT_EQ(heard, plain_rendering(dmc, bits, static_cast<int64_t>(samples), g_render_params));
      }
    }
  }
}

// What the window's preview plays with ROM options is what their .wav export writes.
TEST_F(RomExportTest, TheRenderingPlaysTheSamplesOfTheWavExport) {
  struct Case {
    const char* name;
    RomOptions options;
    int32_t start_level;
  } cases[] = {
      {"defaults", kRomOptionsDefaults, 64},
      {"trellis", RomOptions{DmcEncoder::Trellis, false, false}, 64},
      {"heard padded", RomOptions{DmcEncoder::Heard, true, false}, 64},
      {"padded to an end level", RomOptions{DmcEncoder::Greedy, true, false, 0}, 20},
      {"split", RomOptions{DmcEncoder::Greedy, false, true}, 64},
      {"loop", RomOptions{DmcEncoder::Greedy, false, false, -1, nullptr, nullptr, nullptr, true}, 100},
      {"trellis loop", RomOptions{DmcEncoder::Trellis, false, false, -1, nullptr, nullptr, nullptr, true}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    begin(kStyles[0]);
    g_render_params.decode = 12;
    g_render_params.start_level = c.start_level;
    ASSERT_EQ(run("out.wav", kExportWav, c.options), nullptr);
    const std::vector<int16_t> written = wav_samples(bytes_at("out.wav"));
    const char* refusal = "unset";
    RomRendering* rendering = rom_rendering_start(current_source(), g_render_params, c.options, true, &refusal);
    ASSERT_NE(rendering, nullptr);
    EXPECT_EQ(refusal, nullptr);
    std::vector<int16_t> played;
    int16_t block[1000];
    for (int32_t n; (n = render_samples(rom_rendering_model(rendering), block, 1000)) > 0;)
      played.insert(played.end(), block, block + n);
    rom_rendering_end(rendering);
    ASSERT_GT(written.size(), 1000u);
    EXPECT_EQ(played, written);
  }
  begin(kStyles[0]);
  g_render_params.span_first = 10;
  g_render_params.span_end = 10;  // nothing kept
  const char* refusal = nullptr;
  EXPECT_EQ(rom_rendering_start(current_source(), g_render_params, kRomOptionsDefaults, true, &refusal), nullptr);
  EXPECT_STREQ(refusal, "nothing to convert");
}

TEST_F(RomExportTest, PaddingLengthensTheModelledWavAfterTheSameStart) {
  begin(kStyles[0], 44100);
  ASSERT_EQ(run("plain.wav", kExportWav, kRomOptionsDefaults), nullptr);
  ASSERT_EQ(run("padded.wav", kExportWav, RomOptions{DmcEncoder::Greedy, true, false}), nullptr);
  const std::vector<int16_t> plain = wav_samples(bytes_at("plain.wav"));
  const std::vector<int16_t> padded = wav_samples(bytes_at("padded.wav"));
  const int64_t bytes = rom_padded_bytes((total_bits() + 7) / 8);
  ASSERT_EQ(padded.size(), render_output_count(15, static_cast<uint64_t>(8 * bytes)));
  ASSERT_GT(padded.size(), plain.size());
  // The last sample of the plain rendering already hears the first padding bit.
  EXPECT_EQ(std::vector<int16_t>(padded.begin(), padded.begin() + static_cast<int64_t>(plain.size()) - 1),
            std::vector<int16_t>(plain.begin(), plain.end() - 1));
}

TEST_F(RomExportTest, ProgressRunsOverAllPieces) {
  begin(kStyles[0]);
  std::vector<int32_t> seen;
  watch_writes([&seen](int) { seen.push_back(g_conversion_counters.progress_permille.load()); });
  ASSERT_EQ(run("p.dmc", kExportDmc, RomOptions{DmcEncoder::Greedy, true, true}), nullptr);
  unwatch_writes();
  const RomLayout layout = rom_layout((total_bits() + 7) / 8, true, true);
  // One chunk a piece (a piece is shorter than a chunk), each reported before it is written.
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < layout.pieces; ++i)
    expected.push_back(static_cast<int32_t>(static_cast<double>(i * kRomPieceMaxBytes) /
                                            static_cast<double>(layout.total_bytes) * 1000.0));
  // The writes after the pieces' are the commit journal's.
  ASSERT_GE(seen.size(), expected.size());
  seen.resize(expected.size());
  EXPECT_EQ(seen, expected);
}

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};

std::vector<uint8_t> old_piece(int i) {
  std::vector<uint8_t> b = kOld;
  b.push_back(static_cast<uint8_t>('0' + i));
  return b;
}

struct SetCase {
  const char* name;
  int32_t old_pieces;  // OUTPUT.000 ... before the run
};

const SetCase kSets[] = {{"no old set", 0}, {"a shorter old set", 2}, {"a longer old set", 5}};

TEST_F(RomExportTest, ANewSetReplacesTheOldOneWhole) {
  for (const Style& style : kStyles) {
    for (const SetCase& c : kSets) {
      SCOPED_TRACE(std::string(style.name) + ", " + c.name);
      begin(style);
      std::map<std::string, std::vector<uint8_t>> before;
      for (int32_t i = 0; i < c.old_pieces; ++i) before[path("s.00" + std::to_string(i) + ".dmc")] = old_piece(i);
      before[path("s.dmc")] = kOld;              // not a piece
      before[path("t.000.dmc")] = kOld;          // another set
      before[path("s.007.dmc")] = old_piece(7);  // past a gap: still an old piece
      before[path("s.999.dmc")] = old_piece(9);  // the last number there is
      before[path("s.0071.dmc")] = kOld;         // not a piece number
      before[path("s.00x.dmc")] = kOld;
      before[path("s.007.dmc.txt")] = kOld;
      before[path("S.008.DMC")] = kOld;  // another name where case counts, the same file where not
      for (const auto& [p, b] : before) {
        memfs_put(p, b);
        memory_paths_set_read_only(p);  // an old piece's backup can be removed only once it is cleared
      }
      ASSERT_EQ(run("s.dmc", kExportDmc, RomOptions{DmcEncoder::Greedy, false, true}), nullptr);
      const std::vector<uint8_t> all = stream(DmcEncoder::Greedy, (total_bits() + 7) / 8);
      std::map<std::string, std::vector<uint8_t>> after = files();
      std::map<std::string, std::vector<uint8_t>> expected;
      expected[path("s.dmc")] = kOld;
      expected[path("t.000.dmc")] = kOld;
      expected[path("s.0071.dmc")] = kOld;
      expected[path("s.00x.dmc")] = kOld;
      expected[path("s.007.dmc.txt")] = kOld;
      expected[path("S.008.DMC")] = kOld;
      expected[path("s.000.dmc")] = std::vector<uint8_t>(all.begin(), all.begin() + 4081);
      expected[path("s.001.dmc")] = std::vector<uint8_t>(all.begin() + 4081, all.begin() + 8162);
      expected[path("s.002.dmc")] = std::vector<uint8_t>(all.begin() + 8162, all.end());
      EXPECT_EQ(after, expected);
    }
  }
}

struct CallCase {
  const char* name;
  bool path_call;
  MemPathCall path;
  MemFsCall fs;
};

const CallCase kCalls[] = {
    {"temp name", true, MemPathCall::TempName, MemFsCall::Write},
    {"kind", true, MemPathCall::Kind, MemFsCall::Write},
    {"move", true, MemPathCall::Move, MemFsCall::Write},
    {"remove", true, MemPathCall::Remove, MemFsCall::Write},
    {"set normal", true, MemPathCall::SetNormal, MemFsCall::Write},
    {"replace", true, MemPathCall::Replace, MemFsCall::Write},
    {"open", false, MemPathCall::Kind, MemFsCall::OpenWrite},
    {"write", false, MemPathCall::Kind, MemFsCall::Write},
    {"close", false, MemPathCall::Kind, MemFsCall::Close},
    {"full path", false, MemPathCall::Kind, MemFsCall::FullPath},
};

int calls_of(const CallCase& c) { return c.path_call ? memory_paths_calls(c.path) : memfs_calls(c.fs); }

// Whatever single platform call fails, the names of the set hold the old pieces
// or the new ones, never a mix, and no temporary file stays behind; a backup may
// only stay when removing it after a success failed.
TEST_F(RomExportTest, AFailureAtAnyCallLeavesTheOldSetOrTheNewOne) {
  const RomOptions options{DmcEncoder::Trellis, true, true};
  for (const Style& style : kStyles) {
    for (const SetCase& set : kSets) {
      std::map<std::string, std::vector<uint8_t>> before;
      for (int32_t i = 0; i < set.old_pieces; ++i)
        before[style.dir + "s.00" + std::to_string(i) + ".dmc"] = old_piece(i);
      // The new set, and how many calls of each kind a clean run makes.
      begin(style, 8000, before);
      memfs_reset_counts();
      ASSERT_EQ(run("s.dmc", kExportDmc, options), nullptr);
      const std::map<std::string, std::vector<uint8_t>> new_set = files();
      std::vector<int> clean;
      for (const CallCase& c : kCalls) clean.push_back(calls_of(c));
      for (size_t k = 0; k < std::size(kCalls); ++k) {
        const CallCase& c = kCalls[k];
        for (int nth = 1; nth <= clean[k]; ++nth) {
          SCOPED_TRACE(std::string(style.name) + ", " + set.name + ": " + c.name + " call " + std::to_string(nth));
          begin(style, 8000, before);
          memfs_reset_counts();
          if (c.path_call) {
            memory_paths_fail(c.path, memory_paths_calls(c.path) + nth);
          } else {
            memfs_fail(c.fs, memfs_calls(c.fs) + nth);
          }
          const char* result = run("s.dmc", kExportDmc, options);
          memfs_clear_faults();
          // Only a failed removal leaves a journal: the one of a commit that was put
          // back, or the committed one whose backups are still there. The next run
          // onto the name finishes the job.
          const bool journal_left = memfs_exists(path("s.dmc.kivjournal")) || memfs_exists(path("s.dmc.kivcommitted"));
          EXPECT_TRUE(!journal_left || (c.path_call && c.path == MemPathCall::Remove));
          if (journal_left) {
            conversion_counters_reset();
            EXPECT_EQ(set_recover_locked(path("s.dmc").c_str(), &g_conversion_counters), nullptr);
            EXPECT_NE(g_conversion_counters.set_repaired.load(), 0);
            EXPECT_FALSE(memfs_exists(path("s.dmc.kivjournal")));
            EXPECT_FALSE(memfs_exists(path("s.dmc.kivcommitted")));
            EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
          }
          std::map<std::string, std::vector<uint8_t>> after = files();
          int backups = 0;
          for (auto it = after.begin(); it != after.end();) {
            if (it->first.find("KIB") != std::string::npos) {
              ++backups;
              it = after.erase(it);
            } else {
              ++it;
            }
          }
          if (result) {
            EXPECT_EQ(after, before) << result;
            EXPECT_EQ(backups, 0);
          } else {
            EXPECT_EQ(after, new_set);
            EXPECT_TRUE(backups == 0 || (c.path_call && c.path == MemPathCall::Remove)) << backups;
          }
          EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
          EXPECT_EQ(memfs_open_handles(), 1);  // the source
        }
      }
    }
  }
}

// Only a second failure, while putting things back, can leave an old piece under
// its backup name; its contents survive there.
TEST_F(RomExportTest, AFailedRestoreKeepsTheOldPieceAsItsBackup) {
  begin(kStyles[0]);
  memfs_put(path("s.000.dmc"), old_piece(0));
  memfs_put(path("s.001.dmc"), old_piece(1));
  memfs_put(path("s.002.dmc"), old_piece(2));
  // Moves: the journal in, old 0 aside, new 0 in, old 1 aside, new 1 in (fails), old 1
  // back, old 0 back (fails).
  memory_paths_fail(MemPathCall::Move, 5);
  memory_paths_fail(MemPathCall::Move, 7);
  EXPECT_STREQ(run("s.dmc", kExportDmc, RomOptions{DmcEncoder::Greedy, false, true}), kTextCannotWrite);
  EXPECT_FALSE(memfs_exists(path("s.000.dmc")));
  EXPECT_EQ(bytes_at("s.001.dmc"), old_piece(1));
  EXPECT_EQ(bytes_at("s.002.dmc"), old_piece(2));
  int kept = 0;
  for (const std::string& p : memfs_list()) {
    std::vector<uint8_t> b;
    memfs_get(p, &b);
    if (p.find("KIB") != std::string::npos && b == old_piece(0)) ++kept;
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  // The journal stays for the next run, which puts the old piece back.
  conversion_counters_reset();
  EXPECT_EQ(set_recover_locked(path("s.dmc").c_str(), &g_conversion_counters), nullptr);
  EXPECT_EQ(g_conversion_counters.set_repaired.load(), static_cast<int32_t>(SetRepair::RolledBack));
  EXPECT_EQ(bytes_at("s.000.dmc"), old_piece(0));
  EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
  EXPECT_FALSE(memfs_exists(path("s.dmc.kivjournal")));
}

// A process killed at any change of names during a split (a piece made, the
// journal, each move, each removal), then a repair as the next run onto the name
// makes it, itself killed at any of its own changes and repaired again: the set's
// names hold the old pieces or the new ones, never a mix; a temporary file or a
// backup's placeholder stays only when the kill came before the journal named it.
TEST_F(RomExportTest, AKillAtAnyPointIsRepairedToOneWholeSet) {
  const RomOptions options{DmcEncoder::Greedy, false, true};
  for (const Style& style : kStyles) {
    for (const SetCase& set : kSets) {
      std::map<std::string, std::vector<uint8_t>> before;
      for (int32_t i = 0; i < set.old_pieces; ++i)
        before[style.dir + "s.00" + std::to_string(i) + ".dmc"] = old_piece(i);
      before[style.dir + "s.dmc"] = kOld;  // the name itself is not a piece
      begin(style, 8000, before);
      const int start = memory_paths_changes();
      ASSERT_EQ(run("s.dmc", kExportDmc, options), nullptr);
      const int changes = memory_paths_changes() - start;
      const std::map<std::string, std::vector<uint8_t>> new_set = files();
      int journals_seen = 0, forward = 0;
      for (int nth = 1; nth <= changes; ++nth) {
        begin(style, 8000, before);
        memory_paths_die_at(memory_paths_changes() + nth);
        run("s.dmc", kExportDmc, options);
        memory_paths_revive();
        const std::map<std::string, std::vector<uint8_t>> killed = files();
        const bool committed = memfs_exists(path("s.dmc.kivcommitted"));
        const bool journal = committed || memfs_exists(path("s.dmc.kivjournal"));
        journals_seen += journal;
        forward += committed;
        // The repair killed at its m-th change (0: not killed), then repaired in full.
        for (int m = 0;; ++m) {
          SCOPED_TRACE(std::string(style.name) + ", " + set.name + ": killed at change " + std::to_string(nth) +
                       ", the repair at " + std::to_string(m));
          begin(style, 8000, killed);
          conversion_counters_reset();
          const int repair_start = memory_paths_changes();
          if (m > 0) {
            memory_paths_die_at(repair_start + m);
            set_recover_locked(path("s.dmc").c_str(), &g_conversion_counters);
            memory_paths_revive();
          }
          const bool repair_done = memory_paths_changes() - repair_start < m;
          EXPECT_EQ(set_recover_locked(path("s.dmc").c_str(), &g_conversion_counters), nullptr);
          EXPECT_EQ(g_conversion_counters.set_repaired.load(),
                    static_cast<int32_t>(!journal    ? SetRepair::None
                                         : committed ? SetRepair::RolledForward
                                                     : SetRepair::RolledBack));
          std::map<std::string, std::vector<uint8_t>> after = files();
          int temps = 0;
          for (auto it = after.begin(); it != after.end();) {
            const bool temp = it->first.find("KIV") != std::string::npos || it->first.find("KIB") != std::string::npos;
            temps += temp;
            it = temp ? after.erase(it) : std::next(it);
          }
          EXPECT_TRUE(temps == 0 || !journal) << temps;
          EXPECT_FALSE(memfs_exists(path("s.dmc.kivjournal")));
          EXPECT_FALSE(memfs_exists(path("s.dmc.kivcommitted")));
          if (committed) {
            EXPECT_EQ(after, new_set);
          } else if (journal) {
            EXPECT_EQ(after, before);
          } else {
            EXPECT_TRUE(after == before || after == new_set);
          }
          if (repair_done || !journal) break;
        }
      }
      // The kills fell before the journal, under it, and after the commit point.
      EXPECT_GT(journals_seen, forward);
      EXPECT_GT(forward, 0);
      EXPECT_LT(journals_seen, changes);
    }
  }
}

// A later run onto the name of a set left mixed by a kill (a new first piece with
// an old second one) repairs the set first and says so: a split then commits its
// own set, a single file leaves the old set whole beside it.
TEST_F(RomExportTest, ALaterRunRepairsTheSetFirst) {
  const RomOptions split{DmcEncoder::Greedy, false, true};
  for (const Style& style : kStyles) {
    for (const bool later_split : {true, false}) {
      SCOPED_TRACE(std::string(style.name) + (later_split ? ", a split" : ", a single file"));
      const std::map<std::string, std::vector<uint8_t>> old_set = {{style.dir + "s.000.dmc", old_piece(0)},
                                                                   {style.dir + "s.001.dmc", old_piece(1)}};
      begin(style, 8000, old_set);
      ASSERT_EQ(run("s.dmc", kExportDmc, split), nullptr);
      const std::map<std::string, std::vector<uint8_t>> new_set = files();
      // The first kill that leaves the new piece 0 beside the old piece 1.
      bool mixed = false;
      for (int nth = 1; !mixed && nth < 100; ++nth) {
        begin(style, 8000, old_set);
        memory_paths_die_at(memory_paths_changes() + nth);
        run("s.dmc", kExportDmc, split);
        memory_paths_revive();
        std::vector<uint8_t> first, second;
        mixed = memfs_get(path("s.000.dmc"), &first) && first == new_set.at(path("s.000.dmc")) &&
                memfs_get(path("s.001.dmc"), &second) && second == old_piece(1);
      }
      ASSERT_TRUE(mixed);
      ASSERT_TRUE(memfs_exists(path("s.dmc.kivjournal")));
      if (later_split) {
        EXPECT_EQ(run("s.dmc", kExportDmc, split), nullptr);
        EXPECT_EQ(files(), new_set);
      } else {
        EXPECT_EQ(run("s.dmc", kExportDmc, RomOptions{DmcEncoder::Trellis, false, false}), nullptr);
        EXPECT_EQ(bytes_at("s.000.dmc"), old_piece(0));
        EXPECT_EQ(bytes_at("s.001.dmc"), old_piece(1));
        EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
        EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
      }
      EXPECT_EQ(g_conversion_counters.set_repaired.load(), static_cast<int32_t>(SetRepair::RolledBack));
      EXPECT_FALSE(memfs_exists(path("s.dmc.kivjournal")));
    }
  }
}

TEST_F(RomExportTest, ADirectoryAmongThePieceNamesStopsTheCommit) {
  begin(kStyles[0]);
  memfs_put(path("s.000.dmc"), old_piece(0));
  memory_paths_add_directory(path("s.001.dmc"));
  EXPECT_STREQ(run("s.dmc", kExportDmc, RomOptions{DmcEncoder::Greedy, false, true}), kTextCannotWrite);
  EXPECT_EQ(bytes_at("s.000.dmc"), old_piece(0));
  EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  EXPECT_EQ(memory_paths_leftovers("KIB"), 0);
}

TEST_F(RomExportTest, ACancelLeavesTheOldSet) {
  begin(kStyles[1]);
  memfs_put(path("s.000.dmc"), old_piece(0));
  watch_writes([](int n) {
    if (n == 2) conversion_request_cancel();
  });
  EXPECT_STREQ(run("s.dmc", kExportDmc, RomOptions{DmcEncoder::Trellis, false, true}), kTextCancelled);
  unwatch_writes();
  std::map<std::string, std::vector<uint8_t>> expected;
  expected[path("s.000.dmc")] = old_piece(0);
  EXPECT_EQ(files(), expected);
}

TEST_F(RomExportTest, MoreThanAThousandPiecesAreRefusedBeforeAnyFile) {
  begin(kStyles[0]);
  // One frame a second, two octaves down at the fastest rate: 132575 bits a frame.
  ASSERT_TRUE(open_memory_source(path("slow.wav"), pcm16_wav(test_signal(300, 1, 1), 1, 1)));
  memfs_remove(path("in.wav"));
  memfs_remove(path("slow.wav"));  // open: its handle keeps the bytes
  g_render_params.pitch = -240;
  EXPECT_STREQ(run("s.dmc", kExportDmc, RomOptions{DmcEncoder::Greedy, false, true}), kTextTooManyPieces);
  EXPECT_EQ(memory_paths_calls(MemPathCall::TempName), 0);
  EXPECT_TRUE(files().empty());
}

RenderState state_with_bits(int32_t bits, int32_t decode) {
  RenderState state;
  render_state_init(&state);
  state.params.decode = decode;
  state.total_bits = bits;
  state.total_out = static_cast<int32_t>(render_output_count(decode, static_cast<uint64_t>(bits)));
  return state;
}

TEST(RomPlan, AThousandPiecesAreTheMost) {
  const RomOptions split{DmcEncoder::Greedy, false, true};
  const RomPlan most = rom_plan(state_with_bits(8 * 1000 * 4081, 15), split, kExportDmc);
  EXPECT_EQ(most.layout.pieces, 1000);
  EXPECT_EQ(most.refusal, nullptr);
  const RomPlan over = rom_plan(state_with_bits(8 * 1000 * 4081 + 1, 15), split, kExportDmc);
  EXPECT_EQ(over.layout.pieces, 1001);
  EXPECT_STREQ(over.refusal, kTextTooManyPieces);
}

TEST(RomPlan, APaddedWavPastTheLimitIsTooLong) {
  // The most bits whose rendering at rate 0 stays within the limit: any padding passes it.
  int32_t bits = 0;
  for (int32_t step = 1 << 30; step > 0; step >>= 1)
    if (render_output_count(0, static_cast<uint64_t>(bits + step)) <= kMaxRenderCount) bits += step;
  ASSERT_NE(bits % 128, 8);  // not already 16n + 1 whole bytes
  const RenderState state = state_with_bits(bits, 0);
  ASSERT_LE(render_output_count(0, static_cast<uint64_t>(bits)), kMaxRenderCount);
  const RomOptions pad{DmcEncoder::Greedy, true, false};
  const RomPlan plan = rom_plan(state, pad, kExportWav);
  ASSERT_GT(plan.model_out, kMaxRenderCount);
  EXPECT_STREQ(plan.refusal, kTextTooLong);
  EXPECT_EQ(rom_plan(state, pad, kExportDmc).refusal, nullptr);
  EXPECT_EQ(rom_plan(state, kRomOptionsDefaults, kExportWav).refusal, nullptr);
}

}  // namespace
