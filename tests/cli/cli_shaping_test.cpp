// kiv-convert's shaping options and .dmc input, parsed and run in the process:
// the values they take, the errors that write nothing, a .dmc rendered back, and
// the shaped bytes in an include file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/cli_shaping.h"
#include "tests/cli/cli_test_support.h"
#include "tests/export/export_test_support.h"
#include "tests/export/include_reader.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"

namespace {

// Rebuilds a command line for failure messages. Each word is followed by a space, the last one
// too, so a caller can append another word directly.
std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += w + " ";
  return line;
}

// A time is either seconds with a decimal point or a frame count ending in f; a bare "1" is
// neither and is refused. Seconds are kept as whole digits plus a count of decimals, so nothing is
// rounded until the sample rate is known: "0.25" is 25 with 2 decimals, and 25 * 44100 / 100 =
// 11025.
TEST(CliShapingOptions, SpanTimes) {
  struct Case {
    const char* text;
    bool ok;
    // The defaults let a refused text be listed with just its string and false.
    bool in_frames = false;
    int64_t value = 0;
    int32_t decimals = 0;
    // Rounded to the nearest frame: 0.00001 s is 0.441 frames and gives 0, while 0.00002 s is
    // 0.882 and gives 1.
    int64_t frame_at_44100 = 0;
  } const cases[] = {
      {"1.5", true, false, 15, 1, 66150},
      {"0.25", true, false, 25, 2, 11025},
      {"66150f", true, true, 66150, 0, 66150},
      {"2.", true, false, 2, 0, 88200},
      {".5", true, false, 5, 1, 22050},
      {"0.00001", true, false, 1, 5, 0},
      {"0.00002", true, false, 2, 5, 1},
      {"0f", true, true, 0, 0, 0},
      {"1", false},
      {"1.5f", false},
      {"f", false},
      {"-1.0", false},
      {"1.2.3", false},
      {"", false},
      {"1.5s", false},
      {".", false},
      {"12345678901234567890f", false},
      {"0.123456789", true, false, 123456789, 9, 5444},
      {"0.1234567890", false},
      {"1.0000000001", false},
  };
  for (const auto& c : cases) {
    SpanTime t{};
    // Null means the text was accepted; otherwise this is the error message.
    const char* expected = parse_span_time(c.text, &t);
    EXPECT_EQ(expected == nullptr, c.ok) << c.text;
    // Fields are compared only after a successful parse, since a refused text promises nothing
    // about them.
    if (!c.ok || expected) continue;
    EXPECT_TRUE(t.given) << c.text;
    EXPECT_EQ(t.in_frames, c.in_frames) << c.text;
    EXPECT_EQ(t.value, c.value) << c.text;
    EXPECT_EQ(t.decimals, c.decimals) << c.text;
    EXPECT_EQ(span_time_frame(t, 44100), c.frame_at_44100) << c.text;
  }
}

// --info's levels in dBFS: 2^23 is full scale, a negative offset is as loud as its magnitude.
TEST(CliShapingOptions, LevelsInDbfs) {
  // The level is 20 * log10(|level| / 2^23), to one decimal: 4194304 is half of full scale, so
  // -6.0, and a single step is -138.5. Zero has no logarithm and needs its own text.
  const struct {
    int32_t level;
    const char* text;
  } cases[] = {{8388608, "0.0 dBFS"},  {4194304, "-6.0 dBFS"}, {-4194304, "-6.0 dBFS"},
               {838861, "-20.0 dBFS"}, {-1, "-138.5 dBFS"},    {0, "-inf dBFS"}};
  for (const auto& c : cases) {
    char text[24];
    dbfs_text(c.level, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.level;
  }
}

TEST(CliShapingOptions, ValuesAndDefaults) {
  CliOptions o;
  ASSERT_EQ(parse_words({"in.wav", "out.dmc"}, &o).status, ParseStatus::Ok);
  EXPECT_FALSE(o.shaping.trim || o.shaping.normalize || o.shaping.dc_block || o.shaping.fit || o.shaping.loop);
  // 4081 is 16 * 255 + 1, the longest sample the console's length register can ask for.
  EXPECT_EQ(o.shaping.max_bytes, 4081);
  ASSERT_EQ(parse_words({"--trim", "--normalize", "in.wav", "out.dmc"}, &o).status, ParseStatus::Ok);
  EXPECT_TRUE(o.shaping.trim && o.shaping.normalize);
  // Given without a value, --trim and --normalize take their own defaults, -48 and -1 dB; the next
  // parse shows an explicit value replacing them.
  EXPECT_EQ(o.shaping.trim_db, -48);
  EXPECT_EQ(o.shaping.normalize_db, -1);
  ASSERT_EQ(parse_words({"--trim=-20", "--normalize=-6", "--dc-block", "--fit", "--max-bytes", "1000", "--loop",
                         "--start=0.5", "--end", "1000f", "in.wav", "out.dmc"},
                        &o)
                .status,
            ParseStatus::Ok);
  EXPECT_EQ(o.shaping.trim_db, -20);
  EXPECT_EQ(o.shaping.normalize_db, -6);
  EXPECT_TRUE(o.shaping.dc_block && o.shaping.fit && o.shaping.loop);
  EXPECT_EQ(o.shaping.max_bytes, 1000);
  // Start is in seconds and end in frames. The parser accepts the pair without ordering it,
  // because that needs the source's sample rate; the order is checked when the run has opened the
  // source.
  EXPECT_TRUE(o.shaping.start.given && !o.shaping.start.in_frames);
  EXPECT_TRUE(o.shaping.end.given && o.shaping.end.in_frames);
}

// Usage errors, each a line that names the option.
TEST(CliShapingOptions, BadAndContradictoryOptions) {
  // Each case must fail in parsing alone, with no file involved. Two ends given in the same unit
  // are already compared here, by their value and not their spelling: 1.5 and 1.50 are 15/10 and
  // 150/100, hence equal and refused. A separate "-20" after --trim is read as an option of its
  // own, because --trim is complete without a value. With --loop, a given end level has to match
  // the start level, whether that is given too or is the default 64.
  struct Case {
    std::vector<std::string> words;
    const char* names;
  } const cases[] = {
      {{"--start=1", "in.wav", "o.dmc"}, "--start must be seconds"},
      {{"--end=x", "in.wav", "o.dmc"}, "--end must be seconds"},
      // Past 9 decimals or 18 digits: the limit named, not the general form.
      {{"--start=0.1234567890", "in.wav", "o.dmc"}, "--start must be seconds with at most 9 decimals"},
      {{"--end=12345678901234567890f", "in.wav", "o.dmc"}, "--end must be a time of at most 18 digits"},
      {{"--trim=5", "in.wav", "o.dmc"}, "--trim must be a whole number in -120..0"},
      {{"--trim", "-20", "in.wav", "o.dmc"}, "unknown option '-20'"},
      {{"--normalize=-61", "in.wav", "o.dmc"}, "--normalize must be a whole number in -60..0"},
      {{"--max-bytes=16", "in.wav", "o.dmc"}, "--max-bytes must be a whole number in 17.."},
      {{"--dc-block=1", "in.wav", "o.dmc"}, "--dc-block takes no value"},
      {{"--normalize", "--amp=50", "in.wav", "o.dmc"}, "--normalize sets the gain"},
      {{"--loop", "--split", "in.wav", "o.dmc"}, "--loop makes one sample"},
      {{"--loop", "--end-level=70", "in.wav", "o.dmc"}, "--loop ends on the start level"},
      {{"--loop", "--start-level=3", "--end-level=64", "in.wav", "o.dmc"}, "--loop ends on the start level"},
      {{"--fit", "--encode=3", "in.wav", "o.dmc"}, "--fit chooses the encode rate"},
      {{"--start=0.5", "--end=0.25", "in.wav", "o.dmc"}, "--end must come after --start"},
      {{"--start=100f", "--end=100f", "in.wav", "o.dmc"}, "--end must come after --start"},
      {{"--start=1.5", "--end=1.50", "in.wav", "o.dmc"}, "--end must come after --start"},
      {{"--output-dir=out", "a.wav", "b.DMC"}, "'b.DMC': a .dmc INPUT renders alone"},
  };
  for (const auto& c : cases) {
    CliOptions o;
    const ParseResult r = parse_words(c.words, &o);
    EXPECT_EQ(r.status, ParseStatus::UsageError) << joined(c.words);
    // A part of the message is enough: it ties the error to the right option while leaving the
    // rest of the wording free.
    EXPECT_NE(std::string(r.message).find(c.names), std::string::npos) << r.message;
  }
}

constexpr const char* kInput = "M:\\work\\in.wav";
constexpr const char* kOut = "M:\\work\\out";

class CliShapingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_world_begin(MemoryPathStyle::Windows);
    // 3000 frames at 22050 Hz, about 0.136 s: 500 silent, 2000 loud, 500 silent. The silent ends
    // give --trim something to cut, and the short length keeps the default .dmc at 564 bytes.
    std::vector<int16_t> samples(3000, 0);  // silence around a loud middle
    const std::vector<int16_t> loud = test_signal(2000, 1, 22050);
    std::copy(loud.begin(), loud.end(), samples.begin() + 500);
    memfs_put(kInput, pcm16_wav(samples, 1, 22050));
    // A constant 3 of 32768 is about -81 dBFS, too quiet for --trim to keep but not zero; the
    // all-zero file below is for --normalize, which has no peak to scale there.
    memfs_put("M:\\work\\silent.wav", pcm16_wav(std::vector<int16_t>(500, 3), 1, 22050));  // below -48 dBFS
    memfs_put("M:\\work\\zero.wav", pcm16_wav(std::vector<int16_t>(500, 0), 1, 22050));
  }
  void TearDown() override { memory_world_end(); }

  // Captures are made anew for each call and their text copied out, so out_ and err_ describe the
  // latest run only. Read them before calling run again.
  int run(std::vector<std::string> words) {
    Capture out("kiv-shaping-test.out"), err("kiv-shaping-test.err");
    const int code = run_words(std::move(words), out.file(), err.file());
    out_ = out.text();
    err_ = err.text();
    return code;
  }
  std::vector<uint8_t> file(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get(path, &bytes)) << path;
    return bytes;
  }

  std::string out_, err_;
};

// Input errors are exit 1 with one line; usage errors exit 2; neither writes.
TEST_F(CliShapingRun, ErrorsWriteNothing) {
  // Frame limits come from the 3000-frame input: its last frame is 2999, so a start of 3000f is
  // already past the end. A start of 0.1 s is 0.1 * 22050 = frame 2205, the same as the end given
  // in frames; this mixed pair parses and is refused only once the rate is known, hence exit 1 and
  // not 2. The 17-byte budget holds 136 bits, while even the slowest rate, about 4182 Hz, needs
  // some 569.
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* text;
  } const cases[] = {
      {{"--start=1.0", kInput, "M:\\work\\o.dmc"}, kExitFailed, "past the source's end"},
      {{"--start=3000f", kInput, "M:\\work\\o.dmc"}, kExitFailed, "past the source's end"},
      {{"--start=0.1", "--end=2205f", kInput, "M:\\work\\o.dmc"}, kExitFailed, "is not after --start"},
      {{"--trim", "M:\\work\\silent.wav", "M:\\work\\o.dmc"}, kExitFailed, "nothing to keep"},
      {{"--normalize", "--start=100f", "--end=200f", "M:\\work\\zero.wav", "M:\\work\\o.wav"},
       kExitFailed,
       "nothing to normalize"},
      {{"--fit", "--max-bytes=17", kInput, "M:\\work\\o.dmc"}, kExitFailed, "no rate fits 17 bytes: the smallest"},
      {{"--loop", "--split", kInput, "M:\\work\\o.dmc"}, kExitUsage, "--loop"},
      {{"--amp=50", "M:\\work\\in.dmc", "M:\\work\\o.wav"}, kExitUsage, "do not apply to a .dmc"},
      {{"--loop", "M:\\work\\in.dmc", "M:\\work\\o.wav"}, kExitUsage, "do not apply to a .dmc"},
      {{"M:\\work\\in.dmc", "M:\\work\\o.dmc"}, kExitUsage, "renders to a .wav OUTPUT only"},
      {{"M:\\work\\missing.dmc", "M:\\work\\o.wav"}, kExitFailed, "cannot open file"},
      {{"M:\\work\\empty.dmc", "M:\\work\\o.wav"}, kExitFailed, "nothing to convert"},
      {{"M:\\work\\in.txt", "M:\\work\\o.wav"}, kExitFailed, "malformed wave file"},
  };
  // Real files stand behind the .dmc usage cases, so their refusal can't come from a missing
  // input; missing.dmc is the one deliberately not created.
  memfs_put("M:\\work\\in.dmc", std::vector<uint8_t>(33, 0x55));
  memfs_put("M:\\work\\empty.dmc", std::vector<uint8_t>{});
  memfs_put("M:\\work\\in.txt", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    EXPECT_EQ(run(c.words), c.code);
    EXPECT_NE(err_.find(c.text), std::string::npos) << err_;
    // The first newline has to be the last character. With an empty err_ both sides would be npos
    // and agree, so this relies on the text check above to rule that out.
    EXPECT_EQ(err_.find('\n'), err_.size() - 1) << err_;  // one line
    // Both possible outputs are looked for whichever one the case names, so a file written under
    // the wrong format would be noticed too.
    EXPECT_FALSE(memfs_exists("M:\\work\\o.dmc"));
    EXPECT_FALSE(memfs_exists("M:\\work\\o.wav"));
    EXPECT_EQ(memory_paths_leftovers("KIV"), 0);
  }
}

// A .dmc played back through the model is the .wav export of the same settings
// (a padded stream, so that the .wav sounds whole bytes as the .dmc holds them).
TEST_F(CliShapingRun, DmcRenderedBackIsTheWavExport) {
  // Playback settings only. For each set, one run encodes the source to a .dmc, one exports it
  // straight to .wav, and one renders that .dmc to .wav; the last two must match byte for byte.
  const std::vector<std::string> settings[] = {
      {},
      {"--bit-reverse"},
      {"--decode=3", "--bits=4"},
      {"--no-model", "--decode=9"},
      {"--no-model", "--bits=2", "--bit-reverse", "--decode=0"},
      {"--region=pal", "--decode=5"},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(joined(s));
    // The region times the encoding as well as the playback.
    std::vector<std::string> encode;
    // Region alone is passed on to the encoding run. The others, --bit-reverse included, are held
    // back, so plain.dmc is a plain stream and they take effect when it is played.
    for (const std::string& w : s)
      if (w.rfind("--region", 0) == 0) encode.push_back(w);
    // These words must stay the same as in the direct export below; a different rate, trim or
    // padding would give the two paths different streams to play.
    for (const char* w : {"--pad", "--encode=12", "--trim", kInput, "M:\\work\\plain.dmc"}) encode.push_back(w);
    ASSERT_EQ(run(encode), kExitOk) << err_;
    std::vector<std::string> wav = s;
    for (const char* w : {"--pad", "--encode=12", "--trim", kInput, "M:\\work\\direct.wav"}) wav.push_back(w);
    ASSERT_EQ(run(wav), kExitOk) << err_;
    // The encoding words are left out here, as the stream is already made; its decode settings
    // have to be given again because the render takes them from the words.
    std::vector<std::string> back = s;
    back.push_back("M:\\work\\plain.dmc");
    back.push_back("M:\\work\\back.wav");
    ASSERT_EQ(run(back), kExitOk) << err_;
    EXPECT_EQ(file("M:\\work\\back.wav"), file("M:\\work\\direct.wav"));
  }
}

TEST_F(CliShapingRun, InfoDescribesADmc) {
  memfs_put("M:\\work\\in.dmc", std::vector<uint8_t>(49, 0x55));
  // 49 bytes are 49 * 8 = 392 bits. Rate index 0 names a different frequency in each region, 4182
  // Hz by default and 4177 Hz for PAL, so both are checked.
  ASSERT_EQ(run({"--info", "--decode=0", "M:\\work\\in.dmc"}), kExitOk) << err_;
  EXPECT_NE(out_.find("dmc bytes: 49\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("bits: 392\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("decode rate: 0 (4182 hz)\n"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("note:"), std::string::npos) << out_;  // 16 x 3 + 1 bytes plays as it is
  ASSERT_EQ(run({"--info", "--decode=0", "--region=pal", "M:\\work\\in.dmc"}), kExitOk) << err_;
  EXPECT_NE(out_.find("decode rate: 0 (4177 hz)\n"), std::string::npos) << out_;
  // 50 isn't of the form 16n + 1; the nearest lengths that are would be 49 and 65.
  memfs_put("M:\\work\\in.dmc", std::vector<uint8_t>(50, 0x55));
  ASSERT_EQ(run({"--info", "M:\\work\\in.dmc"}), kExitOk) << err_;
  EXPECT_NE(out_.find("note: the console plays 16n + 1 bytes"), std::string::npos) << out_;
}

// The note on a .dmc longer than the budget: not with --fit or --split, nor for a .wav.
TEST_F(CliShapingRun, NoteOnALongDmc) {
  // The same source makes 564 bytes, under the default budget of 4081 and over the 500 set here,
  // so only the budget decides whether the note is due.
  struct Case {
    std::vector<std::string> words;
    bool note;
  } const cases[] = {
      {{kInput, "M:\\work\\o.dmc"}, false},  // 564 bytes
      {{"--max-bytes=500", kInput, "M:\\work\\o.dmc"}, true},
      {{"--max-bytes=500", "--split", kInput, "M:\\work\\o.dmc"}, false},
      {{"--max-bytes=500", "--fit", kInput, "M:\\work\\o.dmc"}, false},
      {{"--max-bytes=500", kInput, "M:\\work\\o.wav"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.words));
    // The note is advice: a stream over the budget is still written and the run succeeds.
    ASSERT_EQ(run(c.words), kExitOk) << err_;
    EXPECT_EQ(err_.find("note: the .dmc is") != std::string::npos, c.note) << err_;
  }
}

// --info reports what every shaping option chose.
TEST_F(CliShapingRun, InfoReportsTheShaping) {
  // All the shaping options work together in one run, which also shows that none of them excludes
  // another. Only the start of each report line is checked, so the chosen values are free to
  // change.
  ASSERT_EQ(run({"--info", "--trim", "--dc-block", "--normalize=-3", "--fit", "--max-bytes=1000", "--loop", kInput}),
            kExitOk)
      << err_;
  for (const char* line :
       {"kept frames: ", "dc offset removed: ", "normalize: peak ", "fit: rate ", "loop dmc bytes: "})
    EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
}

// An include holds the shaped stream's bytes and the rate --fit chose; a looping
// one tells the player to set the loop flag.
TEST_F(CliShapingRun, IncludesHoldTheShapedBytes) {
  // Each case runs three times with the same shaping: to a .dmc, to an include, and with --info.
  // The include is then assembled, and its bytes are compared with the .dmc and its rate with the
  // one --info reports.
  struct Case {
    std::vector<std::string> shaping;
    const char* format;
    AsmDialect dialect;
    bool loop;
  } const cases[] = {
      {{"--loop"}, "--format=ca65", AsmDialect::Ca65, true},
      {{"--loop", "--trim", "--fit", "--max-bytes=300"}, "--format=asm6", AsmDialect::Asm6, true},
      {{"--trim", "--normalize", "--dc-block", "--fit", "--max-bytes=200", "--pad"},
       "--format=nesasm",
       AsmDialect::Nesasm,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.shaping) + c.format);
    std::vector<std::string> words = c.shaping;
    words.push_back(kInput);
    words.push_back("M:\\work\\sample.dmc");
    ASSERT_EQ(run(words), kExitOk) << err_;
    const std::vector<uint8_t> dmc = file("M:\\work\\sample.dmc");
    // Swaps the .dmc output for the include while keeping the shaping and the input, so that both
    // outputs come from identical settings.
    words.pop_back();
    words.push_back(c.format);
    words.push_back("M:\\work\\sample.inc");
    ASSERT_EQ(run(words), kExitOk) << err_;
    const std::vector<uint8_t> bytes = file("M:\\work\\sample.inc");
    const std::string text(bytes.begin(), bytes.end());
    // Assembled at $C000, where the console's sample memory begins. A failed assembly stops the
    // case here, since the image would have nothing to compare.
    const AsmImage image = assemble(text, c.dialect, 0xC000);
    ASSERT_EQ(image.error, "") << text;
    EXPECT_EQ(image.at("sample", dmc.size()), dmc);
    // Starts again from the shaping alone, as --info takes no output path or format here.
    words = c.shaping;
    words.insert(words.begin(), "--info");
    words.push_back(kInput);
    ASSERT_EQ(run(words), kExitOk) << err_;
    const size_t fit = out_.find("fit: rate ");
    // "fit: rate " is 10 characters long, so the number starts at fit + 10 and stoll stops at the
    // first character that isn't a digit. Without --fit there is no such line, and the include
    // must carry the default rate index, 15.
    const int64_t rate = fit == std::string::npos ? 15 : std::stoll(out_.substr(fit + 10));
    EXPECT_EQ(image.symbol("sample_rate"), rate) << out_;
    const std::string flag = "loops: $4010 = rate index | $40 (the loop flag)";
    // Checked in both directions: the instruction has to be there for a looping sample and absent
    // for the others, where setting the flag would make the player repeat a sample meant to end.
    EXPECT_EQ(text.find(flag) != std::string::npos, c.loop) << text;
  }
}

}  // namespace
