#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rate_math.h"
#include "export/conversion.h"
#include "tests/cli/cli_test_support.h"

namespace {

ParseResult parse(std::vector<std::string> words, CliOptions* options) {
  return parse_words(std::move(words), options);
}

TEST(CliOptions, DefaultsAreTheWindowsDefaults) {
  CliOptions options;
  ASSERT_EQ(parse({"in.wav", "out.dmc"}, &options).status, ParseStatus::Ok);
  RenderParams d = render_params_defaults();
  EXPECT_EQ(options.params.amp, d.amp);
  EXPECT_EQ(options.params.pitch, d.pitch);
  EXPECT_EQ(options.params.low, d.low);
  EXPECT_EQ(options.params.mid, d.mid);
  EXPECT_EQ(options.params.high, d.high);
  EXPECT_EQ(options.params.encode, d.encode);
  EXPECT_EQ(options.params.decode, d.decode);
  EXPECT_EQ(options.params.bits, d.bits);
  EXPECT_EQ(options.params.bit_reverse, d.bit_reverse);
  EXPECT_EQ(options.params.start_level, 64);
  EXPECT_EQ(options.params.region, kRegionNtsc);
  EXPECT_EQ(options.rom.end_level, -1);
  EXPECT_TRUE(options.model_output);
  EXPECT_FALSE(options.quiet);
  EXPECT_STREQ(options.input, "in.wav");
  EXPECT_STREQ(options.output, "out.dmc");
}

struct IntCase {
  const char* name;
  int32_t min, max;
  int32_t RenderParams::*field;
};

const IntCase kIntOptions[] = {
    {"amp", 0, 400, &RenderParams::amp},
    {"pitch", -240, 240, &RenderParams::pitch},
    {"low", -24, 24, &RenderParams::low},
    {"mid", -24, 24, &RenderParams::mid},
    {"high", -24, 24, &RenderParams::high},
    {"encode", 0, 15, &RenderParams::encode},
    {"decode", 0, 15, &RenderParams::decode},
    {"bits", 2, 8, &RenderParams::bits},
    {"start-level", 0, 127, &RenderParams::start_level},
};

TEST(CliOptions, EveryNumberOptionTakesItsRangeInBothSpellings) {
  for (const IntCase& c : kIntOptions) {
    for (int32_t value : {c.min, c.max, (c.min + c.max) / 2 + 1}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(value));
      CliOptions options;
      std::string joined = "--" + std::string(c.name) + "=" + std::to_string(value);
      ASSERT_EQ(parse({joined, "in.wav", "out.wav"}, &options).status, ParseStatus::Ok);
      EXPECT_EQ(options.params.*c.field, value);
      ASSERT_EQ(parse({"in.wav", "--" + std::string(c.name), std::to_string(value), "out.wav"}, &options).status,
                ParseStatus::Ok);
      EXPECT_EQ(options.params.*c.field, value);
      EXPECT_STREQ(options.input, "in.wav");
      EXPECT_STREQ(options.output, "out.wav");
    }
  }
}

TEST(CliOptions, NumbersOutsideTheRangeNameTheOptionAndTheRange) {
  for (const IntCase& c : kIntOptions) {
    std::string range = std::to_string(c.min) + ".." + std::to_string(c.max);
    const std::string bad_values[] = {std::to_string(c.min - 1),
                                      std::to_string(c.max + 1),
                                      "abc",
                                      "",
                                      "12x",
                                      "99999999999999999999",
                                      "1.5",
                                      " 5",
                                      "\t5",
                                      " -1",
                                      "+ 5"};
    for (const std::string& value : bad_values) {
      SCOPED_TRACE(std::string(c.name) + "=" + value);
      CliOptions options;
      ParseResult r = parse({"--" + std::string(c.name) + "=" + value, "in.wav", "out.dmc"}, &options);
      ASSERT_EQ(r.status, ParseStatus::UsageError);
      std::string message = r.message;
      EXPECT_EQ(message.rfind("kiv-convert: ", 0), 0u) << message;
      EXPECT_NE(message.find("--" + std::string(c.name)), std::string::npos) << message;
      EXPECT_NE(message.find(range), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    CliOptions options;
    ParseResult r = parse({"in.wav", "out.dmc", "--" + std::string(c.name)}, &options);
    ASSERT_EQ(r.status, ParseStatus::UsageError) << c.name;
    EXPECT_NE(std::string(r.message).find(range), std::string::npos) << r.message;
  }
}

TEST(CliOptions, RegionAndEndLevel) {
  const struct {
    std::vector<std::string> words;
    int32_t region, end_level;
  } cases[] = {
      {{"in.wav", "out.dmc"}, kRegionNtsc, -1},
      {{"--region=pal", "in.wav", "out.dmc"}, kRegionPal, -1},
      {{"--region", "ntsc", "in.wav", "out.dmc"}, kRegionNtsc, -1},
      {{"--end-level=0", "in.wav", "out.dmc"}, kRegionNtsc, 0},
      {{"--end-level", "127", "--region=pal", "in.wav", "out.wav"}, kRegionPal, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    CliOptions options;
    ASSERT_EQ(parse(c.words, &options).status, ParseStatus::Ok);
    EXPECT_EQ(options.params.region, c.region);
    EXPECT_EQ(options.rom.end_level, c.end_level);
  }
  const struct {
    std::vector<std::string> words;
    const char* message;
  } errors[] = {
      {{"--region=secam", "in.wav", "out.dmc"}, "kiv-convert: --region must be ntsc or pal, not 'secam'"},
      {{"--region=PAL", "in.wav", "out.dmc"}, "kiv-convert: --region must be ntsc or pal, not 'PAL'"},
      {{"--end-level=128", "in.wav", "out.dmc"},
       "kiv-convert: --end-level must be a whole number in 0..127, not '128'"},
      {{"--end-level=-1", "in.wav", "out.dmc"}, "kiv-convert: --end-level must be a whole number in 0..127, not '-1'"},
  };
  for (const auto& c : errors) {
    CliOptions options;
    ParseResult r = parse(c.words, &options);
    ASSERT_EQ(r.status, ParseStatus::UsageError) << c.message;
    EXPECT_STREQ(r.message, c.message);
  }
}

TEST(CliOptions, NegativeValueAfterASpaceIsTheValue) {
  CliOptions options;
  ASSERT_EQ(parse({"--pitch", "-50", "--low", "-24", "in.wav", "out.dmc"}, &options).status, ParseStatus::Ok);
  EXPECT_EQ(options.params.pitch, -50);
  EXPECT_EQ(options.params.low, -24);
}

TEST(CliOptions, Flags) {
  CliOptions options;
  ASSERT_EQ(parse({"--bit-reverse", "--no-model", "-q", "in.wav", "out.wav"}, &options).status, ParseStatus::Ok);
  EXPECT_TRUE(options.params.bit_reverse);
  EXPECT_FALSE(options.model_output);
  EXPECT_TRUE(options.quiet);
  ASSERT_EQ(parse({"--quiet", "in.wav", "out.wav"}, &options).status, ParseStatus::Ok);
  EXPECT_TRUE(options.quiet);
  ASSERT_EQ(parse({"-h"}, &options).status, ParseStatus::Ok);
  EXPECT_TRUE(options.help);
  ASSERT_EQ(parse({"--help"}, &options).status, ParseStatus::Ok);
  EXPECT_TRUE(options.help);
  ASSERT_EQ(parse({"--version"}, &options).status, ParseStatus::Ok);
  EXPECT_TRUE(options.version);
}

struct KindCase {
  std::vector<std::string> words;
  int32_t kind;  // 0: a usage error
};

TEST(CliOptions, FormatComesFromTheExtensionUnlessGiven) {
  const KindCase cases[] = {
      {{"in.wav", "out.dmc"}, kExportDmc},
      {{"in.wav", "OUT.DMC"}, kExportDmc},
      {{"in.wav", "out.Wav"}, kExportWav},
      {{"in.wav", "out.wav"}, kExportWav},
      {{"in.wav", "out.bin"}, 0},
      {{"in.wav", "dmc"}, 0},
      {{"in.wav", ".dmc"}, kExportDmc},  // nothing but the extension
      {{"in.wav", ".WAV"}, kExportWav},
      {{"in.wav", "out.dmc.bak"}, 0},
      {{"--format=wav", "in.wav", "out.bin"}, kExportWav},
      {{"--format", "dmc", "in.wav", "out.bin"}, kExportDmc},
      {{"--format=wav", "in.wav", "out.dmc"}, kExportWav},
      {{"--format=mp3", "in.wav", "out.dmc"}, 0},
      {{"--format=DMC", "in.wav", "out.dmc"}, 0},
      {{"in.wav", "kick.s"}, kExportCa65},
      {{"in.wav", "KICK.S"}, kExportCa65},
      {{"in.wav", "kick.asm"}, kExportAsm6},
      {{"in.wav", "kick.h"}, kExportC},
      {{"in.wav", "kick.inc"}, 0},
      {{"in.wav", "kick.c"}, 0},
      {{"--format=nesasm", "in.wav", "kick.asm"}, kExportNesasm},
      {{"--format=c", "in.wav", "kick.inc"}, kExportC},
      {{"--format=ca65", "in.wav", "kick.asm"}, kExportCa65},
      {{"--format=asm6", "in.wav", "kick.s"}, kExportAsm6},
      {{"--format=dmc", "in.wav", "kick.s"}, kExportDmc},
  };
  for (const KindCase& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    CliOptions options;
    ParseResult r = parse(c.words, &options);
    if (c.kind == 0) {
      EXPECT_EQ(r.status, ParseStatus::UsageError);
      EXPECT_NE(std::string(r.message).find("--format"), std::string::npos) << r.message;
    } else {
      ASSERT_EQ(r.status, ParseStatus::Ok) << r.message;
      EXPECT_EQ(cli_export_kind(options), c.kind);
    }
  }
}

struct UsageCase {
  std::vector<std::string> words;
  const char* must_mention;
};

TEST(CliOptions, UsageErrors) {
  const UsageCase cases[] = {
      {{}, "INPUT"},
      {{"in.wav"}, "OUTPUT"},
      {{"in.wav", "out.dmc", "extra.dmc"}, "extra.dmc"},
      {{"--bogus", "in.wav", "out.dmc"}, "--bogus"},
      {{"-x", "in.wav", "out.dmc"}, "-x"},
      {{"-qh", "in.wav", "out.dmc"}, "-qh"},
      {{"--quiet=yes", "in.wav", "out.dmc"}, "--quiet"},
      {{"--info", "in.wav", "--output-dir=out"}, "--info"},
      {{"--json", "in.wav", "out.dmc"}, "--json"},
      {{"a.wav", "b.wav", "c.wav"}, "--output-dir"},
      {{"--output-dir=out", "a.wav", "-"}, "standard input"},
      {{"--output-dir="}, "--output-dir must be a directory"},
      {{"a.wav", "--output-dir"}, "--output-dir needs a DIR"},
      {{"--split", "a.wav", "-"}, "--split"},
      {{"--format=wav", "a.DMC", "-"}, "a .dmc INPUT renders into a named .wav OUTPUT"},
      {{"-j", "0", "--output-dir=out", "a.wav"}, "--jobs"},
      {{"--info"}, "INPUT"},
      {{"--format"}, "dmc or wav"},
  };
  for (const UsageCase& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    CliOptions options;
    ParseResult r = parse(c.words, &options);
    ASSERT_EQ(r.status, ParseStatus::UsageError);
    EXPECT_NE(std::string(r.message).find(c.must_mention), std::string::npos) << r.message;
  }
}

TEST(CliOptions, ABankTakesEveryInputAndItsOwnErrors) {
  CliOptions options;
  ASSERT_EQ(parse({"--bank=kit.s", "a.wav", "@list.txt", "b.wav"}, &options).status, ParseStatus::Ok);
  EXPECT_STREQ(options.bank, "kit.s");
  EXPECT_EQ(options.inputs.size(), 3u);
  EXPECT_EQ(options.bank_size, 16384);
  EXPECT_FALSE(options.reserve_vectors);
  ASSERT_EQ(
      parse({"--bank-size=4096", "--reserve-vectors", "--info", "--json", "a.wav", "--bank", "k.h"}, &options).status,
      ParseStatus::Ok);
  EXPECT_EQ(options.bank_size, 4096);
  EXPECT_TRUE(options.reserve_vectors);
  EXPECT_TRUE(options.info && options.json);
  const UsageCase cases[] = {
      {{"--bank=kit.s"}, "missing INPUT"},
      {{"--bank-size=5000", "--bank=kit.s", "a.wav"}, "--bank-size must be 4096, 8192 or 16384, not '5000'"},
      {{"--bank-size=04096", "--bank=kit.s", "a.wav"}, "--bank-size must be"},
      {{"--bank-size=8192", "a.wav", "a.dmc"}, "go with --bank"},
      {{"--reserve-vectors", "a.wav", "a.dmc"}, "go with --bank"},
      {{"--bank=kit.dmc", "a.wav"}, "an include file"},
      {{"--bank=kit", "a.wav"}, "an include file"},
      {{"--bank=kit.s", "--output-dir=out", "a.wav"}, "--output-dir"},
      {{"--bank=kit.s", "--split", "a.wav"}, "--split"},
      {{"--bank=kit.s", "-"}, "standard input"},
      {{"--bank=kit.s", "a.dmc"}, ".dmc"},
      {{"--bank=kit.s", "--json", "a.wav"}, "--json goes with --info"},
      {{"--bank=", "a.wav"}, "--bank must be a file name"},
  };
  for (const UsageCase& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    ParseResult r = parse(c.words, &options);
    ASSERT_EQ(r.status, ParseStatus::UsageError);
    EXPECT_NE(std::string(r.message).find(c.must_mention), std::string::npos) << r.message;
  }
  // --format tells the syntax when the name does not.
  EXPECT_EQ(parse({"--format=nesasm", "--bank=kit.inc", "a.wav"}, &options).status, ParseStatus::Ok);
}

TEST(CliOptions, AManifestLineShapesItsSampleOnly) {
  CliOptions base;
  ASSERT_EQ(parse({"--amp=90", "--encode=12", "--bank=kit.s", "a.wav"}, &base).status, ParseStatus::Ok);
  CliOptions line = base;
  ASSERT_EQ(cli_parse_sample_options({"--pitch=-20", "--start-level", "32", "--loop"}, &line).status, ParseStatus::Ok);
  EXPECT_EQ(line.params.amp, 90);  // the command line's where the line says nothing
  EXPECT_EQ(line.params.encode, 12);
  EXPECT_EQ(line.params.pitch, -20);
  EXPECT_EQ(line.params.start_level, 32);
  EXPECT_TRUE(line.shaping.loop);
  EXPECT_FALSE(base.shaping.loop);
  // The line's choice overrides the command line's where the two cannot go together.
  CliOptions normalized = base;
  ASSERT_EQ(cli_parse_sample_options({"--normalize=-3", "--fit"}, &normalized).status, ParseStatus::Ok);
  EXPECT_TRUE(normalized.shaping.normalize);
  EXPECT_FALSE(normalized.shaping.amp_given);
  EXPECT_TRUE(normalized.shaping.fit);
  EXPECT_EQ(normalized.params.encode, render_params_defaults().encode);
  struct LineCase {
    std::vector<const char*> words;
    const char* must_mention;
  };
  const LineCase cases[] = {
      {{"--bank-size=8192"}, "--bank-size is for the whole run"},
      {{"--format=c"}, "--format is for the whole run"},
      {{"-j", "2"}, "--jobs is for the whole run"},
      {{"--split"}, "--split is for the whole run"},
      {{"other.wav"}, "'other.wav' is not an option"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--normalize", "--amp=80"}, "--normalize sets the gain"},  // both in the line itself
      {{"--amp=500"}, "--amp must be a whole number in 0..400"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.must_mention);
    CliOptions o = base;
    const ParseResult r = cli_parse_sample_options(c.words, &o);
    ASSERT_EQ(r.status, ParseStatus::UsageError);
    EXPECT_NE(std::string(r.message).find(c.must_mention), std::string::npos) << r.message;
  }
}

TEST(CliOptions, SegmentTakesANameTheAssemblerAccepts) {
  CliOptions options;
  ASSERT_EQ(parse({"in.wav", "out.s"}, &options).status, ParseStatus::Ok);
  EXPECT_EQ(options.rom.segment, nullptr);
  ASSERT_EQ(parse({"--segment=SAMPLES_1", "in.wav", "out.s"}, &options).status, ParseStatus::Ok);
  EXPECT_STREQ(options.rom.segment, "SAMPLES_1");
  ASSERT_EQ(parse({"--segment", "RODATA", "in.wav", "out.h"}, &options).status, ParseStatus::Ok);
  EXPECT_STREQ(options.rom.segment, "RODATA");
  for (const char* bad : {"1ST", "MY SEG", "", "A\"B"}) {
    SCOPED_TRACE(bad);
    ParseResult r = parse({std::string("--segment=") + bad, "in.wav", "out.s"}, &options);
    EXPECT_EQ(r.status, ParseStatus::UsageError);
    EXPECT_NE(std::string(r.message).find("--segment must be letters, digits and '_'"), std::string::npos) << r.message;
  }
  EXPECT_EQ(parse({"in.wav", "out.s", "--segment"}, &options).status, ParseStatus::UsageError);
}

TEST(CliOptions, SeveralInputsGoWithAnOutputDirectoryOrInfo) {
  CliOptions options;
  ASSERT_EQ(parse({"-j", "3", "--output-dir=out", "a.wav", "b/c.wav"}, &options).status, ParseStatus::Ok);
  ASSERT_EQ(options.inputs.size(), 2u);
  EXPECT_STREQ(options.inputs[0], "a.wav");
  EXPECT_STREQ(options.inputs[1], "b/c.wav");
  EXPECT_STREQ(options.input, "a.wav");
  EXPECT_EQ(options.output, nullptr);
  EXPECT_STREQ(options.output_dir, "out");
  EXPECT_EQ(options.jobs, 3);
  EXPECT_EQ(cli_export_kind(options), kExportDmc) << "a batch writes .dmc unless told";
  ASSERT_EQ(parse({"-j12", "--output-dir=out", "a.wav"}, &options).status, ParseStatus::Ok);
  EXPECT_EQ(options.jobs, 12);
  ASSERT_EQ(parse({"--jobs=5", "--output-dir=out", "a.wav"}, &options).status, ParseStatus::Ok);
  EXPECT_EQ(options.jobs, 5);
  ASSERT_EQ(parse({"--output-dir", "out", "--format=ca65", "a.wav"}, &options).status, ParseStatus::Ok);
  EXPECT_EQ(options.jobs, 0) << "0: the number of cores";
  EXPECT_EQ(cli_export_kind(options), kExportCa65);
  ASSERT_EQ(parse({"--info", "--json", "a.wav", "b.wav", "c.wav"}, &options).status, ParseStatus::Ok);
  EXPECT_EQ(options.inputs.size(), 3u);
  EXPECT_TRUE(options.json);
  ASSERT_EQ(parse({"a.wav", "b.dmc"}, &options).status, ParseStatus::Ok);
  EXPECT_EQ(options.inputs.size(), 1u);
  EXPECT_STREQ(options.output, "b.dmc");
}

TEST(CliOptions, DashIsStandardInputAndOutput) {
  CliOptions options;
  ASSERT_EQ(parse({"-", "-"}, &options).status, ParseStatus::Ok);
  EXPECT_STREQ(options.input, "-");
  EXPECT_STREQ(options.output, "-");
  EXPECT_EQ(cli_export_kind(options), kExportDmc);
  ASSERT_EQ(parse({"--format=wav", "in.wav", "-"}, &options).status, ParseStatus::Ok);
  EXPECT_EQ(cli_export_kind(options), kExportWav);
  ASSERT_EQ(parse({"--split", "--format=c", "in.wav", "-"}, &options).status, ParseStatus::Ok)
      << "an include holds its pieces itself";
  ASSERT_EQ(parse({"--info", "-"}, &options).status, ParseStatus::Ok);
}

TEST(CliOptions, DoubleDashEndsTheOptions) {
  CliOptions options;
  ASSERT_EQ(parse({"--", "-in.wav", "--out.dmc"}, &options).status, ParseStatus::Ok);
  EXPECT_STREQ(options.input, "-in.wav");
  EXPECT_STREQ(options.output, "--out.dmc");
}

TEST(CliOptions, InfoTakesInputOnly) {
  CliOptions options;
  ASSERT_EQ(parse({"--info", "--encode=3", "in.wav"}, &options).status, ParseStatus::Ok);
  EXPECT_TRUE(options.info);
  EXPECT_EQ(options.params.encode, 3);
  EXPECT_EQ(options.output, nullptr);
}

}  // namespace

namespace {

// The help fits a terminal of 80 columns, and every option that takes a value names it.
TEST(CliHelp, LinesFitEightyColumnsAndValuesAreNamed) {
  Capture help("help.txt");
  cli_print_help(help.file());
  const std::string text = help.text();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_NE(text.find("-j, --jobs=N "), std::string::npos);
  EXPECT_NE(text.find(";\n                         dmc or wav or ca65"), std::string::npos);
}

}  // namespace
