// Include files: labels every target accepts, and the text read back by a small
// assembler of each dialect into the bytes and values a player needs.
#include "export/include_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "export/conversion.h"
#include "export/conversion_job.h"
#include "export/file_write.h"
#include "export/platform_paths.h"
#include "tests/export/export_test_support.h"
#include "tests/export/include_reader.h"
#include "tests/support/memory_file_system.h"

namespace {

struct LabelCase {
  const char* path;
  const char* label;
};

TEST(IncludeLabel, MadeFromTheBaseNameAndValidEverywhere) {
  // The directory and the last extension go, and bytes that no label may hold become '_', one for
  // each byte, so the two-byte u-umlaut gives two. A leading digit or '_' gets "sample_" in front,
  // a reserved word "_sample" behind. A leading dot is not an extension: ".s" becomes "_s" and
  // then "sample__s". "a_very_long_sample_name" is over 16 characters, so 11 of them stay and '_'
  // plus four hex digits follow.
  const LabelCase cases[] = {
      {"out/drum.s", "drum"},
      {"kits/Kick-01.h", "Kick_01"},
      {"808 snare.asm", "sample_808_snare"},
      {"_x.s", "sample__x"},
      {"lda.s", "lda_sample"},
      {"X.asm", "X_sample"},
      {"Int.h", "Int_sample"},
      {"incbin.asm", "incbin_sample"},
      {"-", "sample"},
      {"dir/.s", "sample__s"},
      {"drum.loop.s", "drum_loop"},
      {"a_very_long_sample_name.s", "a_very_long_9e60"},
      {"main.h", "main_sample"},
      {"printf.h", "printf_sample"},
      {"NULL.h", "NULL_sample"},
      {"Main.h", "Main"},  // C tells case apart
      {"\xc3\xbcmlaut.h", "sample___mlaut"},
      {"noext", "noext"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.path);
    char label[kIncludeLabelCapacity];
    include_label_from_path(c.path, label);
    EXPECT_STREQ(label, c.label);
    // The repaired label must not be reserved itself, or the prefix or suffix would have gained
    // nothing.
    EXPECT_FALSE(include_label_is_reserved(label));
  }
}

// Assembler words and C keywords are refused in any case, as "adc" and "ADC" show. C library names
// are refused only as C spells them, so "printf" is reserved while "PRINTF" is free, and "EOF" is
// reserved while "eof" is free.
TEST(IncludeLabel, ReservedWordsInAnyCaseAndCNamesAsWritten) {
  for (const char* word : {"adc", "ADC", "x", "Y", "while", "db", "DW", "equ", "org", "asm", "main", "printf", "exit",
                           "EOF", "size_t", "bool", "read", "waitvsync"})
    EXPECT_TRUE(include_label_is_reserved(word)) << word;
  for (const char* word : {"drum", "adcx", "kick_1", "sample", "Main", "PRINTF", "eof"})
    EXPECT_FALSE(include_label_is_reserved(word)) << word;
}

TEST(IncludeLabel, TheSeparatorsAreThePlatformsOwn) {
  struct Case {
    const char* separators;
    const char* path;
    const char* label;
  };
  // A backslash ends a directory only under the Windows separators. Under the POSIX ones it is an
  // ordinary character that no label may hold, so "c\tone" becomes "c_tone".
  const Case cases[] = {
      {kWindowsSeparators, "C:\\kits\\Kick-01.h", "Kick_01"},
      {kWindowsSeparators, "c\\tone.s", "tone"},
      {kPosixSeparators, "c\\tone.s", "c_tone"},
      {kPosixSeparators, "kits/c\\tone.s", "c_tone"},
  };
  for (const Case& c : cases) {
    // Replacing just the separators in a copy of the native table gives the same results on
    // whichever host runs the test.
    PlatformPathOps ops = *platform_path_ops_native();
    ops.separators = c.separators;
    platform_path_ops_set(&ops);
    char label[kIncludeLabelCapacity];
    include_label_from_path(c.path, label);
    // ops lives only for this round of the loop, so the platform must let go of its address before
    // the round ends.
    platform_path_ops_set(nullptr);
    EXPECT_STREQ(label, c.label) << c.path;
  }
}

// Names that differ only past the cut keep distinct labels, each within the
// length every target takes.
TEST(IncludeLabel, ACutKeepsLongNamesApart) {
  // The three drum names share their first 16 characters, "drum_kit_snare_0", so a plain cut at
  // that length would make them one label; likewise the two long ones, at "a_very_long_samp".
  const char* const names[] = {"drum_kit_snare_01.s", "drum_kit_snare_02.s", "drum_kit_snare_03.s",
                               "a_very_long_sample_name_take_1.s", "a_very_long_sample_name_take_2.s"};
  std::vector<std::string> labels;
  for (const char* name : names) {
    char label[kIncludeLabelCapacity];
    include_label_from_path(name, label);
    EXPECT_LE(strlen(label), kIncludeLabelMax) << name;
    // The start of the name survives the cut, so the label can still be recognised.
    EXPECT_EQ(std::string(label).substr(0, 8), std::string(name).substr(0, 8));
    for (const std::string& other : labels) EXPECT_FALSE(include_labels_clash(label, other.c_str())) << label;
    labels.push_back(label);
  }
}

TEST(IncludeLabel, ClashesAreNamesInCommonInSomeTarget) {
  struct Case {
    const char* a;
    const char* b;
    bool clash;
  };
  // Labels clash when they match without regard to case, or when one equals a name that the
  // other's include derives, such as kick_size, tone_000 or tone_starts. Piece numbers have
  // exactly three digits, which leaves tone_00 and tone_0000 free. An ending like "_size" matters
  // only after the same base: "a" and "b_size" do not clash.
  const Case cases[] = {
      {"snare_a", "snare_a", true},  {"Kick", "kick", true},        {"kick", "kick_size", true},
      {"KICK_SIZE", "kick", true},   {"tone", "tone_000", true},    {"tone", "tone_017_length", true},
      {"tone", "tone_starts", true}, {"kick", "kick_dmc_h", true},  {"kick", "kick_2", false},
      {"kick", "kick_hard", false},  {"kick", "kickdrum", false},   {"tone", "tone_0000", false},
      {"tone", "tone_00", false},    {"snare_a", "snare_b", false}, {"a", "b_size", false},
  };
  for (const Case& c : cases) {
    // Checked both ways round, because callers compare labels in whatever order the names come.
    EXPECT_EQ(include_labels_clash(c.a, c.b), c.clash) << c.a << " " << c.b;
    EXPECT_EQ(include_labels_clash(c.b, c.a), c.clash) << c.b << " " << c.a;
  }
}

TEST(IncludeLabel, ManyNamesTakeLabelsThatNeverClash) {
  struct Case {
    std::vector<const char*> names;
    std::vector<const char*> labels;
    // The index of the entry that forced a rename, or -1 where the name kept its own label.
    std::vector<int32_t> clashed_with;
  };
  // In the third case "tone_000" gives way because "tone" could be split into pieces of that name,
  // and "Tone" because case alone does not separate labels. In the fourth the label already fills
  // 16 characters, so two of them make room for "_2".
  const Case cases[] = {
      {{"o/snare-a.s", "o/snare_a.s"}, {"snare_a", "snare_a_2"}, {-1, 0}},
      // A name's own label stays; the renamed one takes the next free number.
      {{"snare-a.s", "snare_a.s", "snare_a_2.s"}, {"snare_a", "snare_a_3", "snare_a_2"}, {-1, 0, -1}},
      {{"tone.s", "tone_000.s", "Tone.s"}, {"tone", "tone_000_2", "Tone_2"}, {-1, 0, 0}},
      {{"abcdefghijklmnop.s", "abcdefghijklmnop.h"}, {"abcdefghijklmnop", "abcdefghijklmn_2"}, {-1, 0}},
      {{"kick.s", "snare.s"}, {"kick", "snare"}, {-1, -1}},
  };
  for (const Case& c : cases) {
    std::vector<IncludeLabelChoice> out(c.names.size());
    include_labels_unique(c.names.data(), c.names.size(), out.data());
    for (size_t i = 0; i < c.names.size(); i++) {
      EXPECT_STREQ(out[i].label, c.labels[i]) << c.names[i];
      EXPECT_EQ(out[i].clashed_with, c.clashed_with[i]) << c.names[i];
      // Compares all pairs of final labels, since a renamed one could run into a label other than
      // the one it first clashed with.
      for (size_t j = 0; j < i; j++) EXPECT_FALSE(include_labels_clash(out[i].label, out[j].label));
    }
  }
}

TEST(IncludeLabel, GuardsOfClashingLabelsDiffer) {
  struct Case {
    const char* path;
    const char* label;
    const char* guard;
  };
  // When the label is simply the file's own name, the guard is that label in upper case followed
  // by _DMC_H.
  const Case cases[] = {
      {"out/kick.h", "kick", "KICK_DMC_H"},
      {"snare_a.h", "snare_a", "SNARE_A_DMC_H"},
      {"-", "sample", "SAMPLE_DMC_H"},  // standard output: as a file named sample.h
  };
  for (const Case& c : cases) {
    char guard[kIncludeGuardCapacity];
    include_guard(c.path, c.label, guard);
    EXPECT_STREQ(guard, c.guard) << c.path;
  }
  // Labels that clash across runs: the guards still differ.
  const char* const paths[] = {"snare_a.h", "snare-a.h", "Snare_A.h", "x/snare a.h", "snare_a_2.h"};
  // Three of these paths give the label snare_a, and Snare_A turns into the same text once in
  // upper case. The label alone would therefore give equal guards, and a C file including two of
  // the headers would silently lose the second, so the path has to count as well.
  std::vector<std::string> guards;
  for (const char* path : paths) {
    char label[kIncludeLabelCapacity];
    include_label_from_path(path, label);
    char guard[kIncludeGuardCapacity];
    include_guard(path, label, guard);
    for (const std::string& other : guards) EXPECT_NE(other, guard) << path;
    guards.push_back(guard);
  }
  char label[kIncludeLabelCapacity];
  include_label_from_path("drum_kit_snare_01.h", label);
  char guard[kIncludeGuardCapacity];
  include_guard("drum_kit_snare_01.h", label, guard);
  EXPECT_STREQ(label, "drum_kit_sn_c899");
  EXPECT_STREQ(guard, "DRUM_KIT_SN_C899_DMC_H");  // the cut label's hash, once
}

TEST(IncludeSegment, NamesTheAssemblerAccepts) {
  // The last name here has 32 characters and is accepted; the last one of the next list has 33 and
  // is not. A leading digit, a space, a quote and an empty name are refused too.
  for (const char* name : {"DPCM", "samples_2", "_X", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"})
    EXPECT_TRUE(include_segment_is_valid(name)) << name;
  for (const char* name : {"", "2DPCM", "DP CM", "DP\"CM", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"})
    EXPECT_FALSE(include_segment_is_valid(name)) << name;
}

// Bytes i * 37 + 11, with the chunk that fails the source when asked.
struct PatternFeed {
  SourceFile source{};
  int64_t next = 0;
  int32_t fills = 0;
  // The count of fills starts at 0, so -1 matches no call and the feed does not fail unless a test
  // asks for it.
  int32_t fail_at_fill = -1;
};

// Carries on from next, so the pattern runs unbroken across chunks of whatever size the writer
// asks for. A failing fill still delivers bytes and only sets the flag, so the writer has to look
// at the source to notice.
void pattern_fill(void* context, uint8_t* out, int32_t count) {
  PatternFeed* feed = static_cast<PatternFeed*>(context);
  if (feed->fills++ == feed->fail_at_fill) feed->source.failed = 1;
  for (int32_t i = 0; i < count; i++) out[i] = static_cast<uint8_t>(feed->next++ * 37 + 11);
}

std::vector<uint8_t> pattern(int64_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  // Computes each byte from its position alone, without chunks. As 37 is odd, the values repeat
  // only after 256 bytes, so data shifted by less than that cannot match by accident.
  for (int64_t i = 0; i < count; i++) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

class IncludeWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { memfs_install(); }
  void TearDown() override { memfs_uninstall(); }

  // The include text for layout; result is the writer's.
  std::string write(IncludeSyntax syntax, const RomLayout& layout, const char** result, PatternFeed* feed = nullptr) {
    // Used when the caller passes no feed, so that the pattern begins at byte 0 for each include.
    PatternFeed own;
    if (!feed) feed = &own;
    IncludeTarget target{};
    target.syntax = syntax;
    // The path only supplies the names, giving the label kick. The text itself goes to /inc.
    include_label_from_path("out/kick.s", target.label);
    include_guard("out/kick.s", target.label, target.guard);
    target.segment = "SAMPLES";
    target.rate_index = 13;
    target.start_level = 40;
    BufferedFile file;
    EXPECT_TRUE(file_open_write(&file, "/inc"));
    // The counters are global, so progress left by an earlier write must not show up in what a
    // test reads afterwards.
    conversion_counters_reset();
    *result =
        write_include(&file, target, layout, DmcByteSource{pattern_fill, feed, &feed->source}, &g_conversion_counters);
    // The close has to come before the text is read back, because the end of it may still be
    // waiting in the buffer.
    EXPECT_TRUE(file_close(&file));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get("/inc", &bytes));
    return std::string(bytes.begin(), bytes.end());
  }
};

struct DialectCase {
  IncludeSyntax syntax;
  AsmDialect dialect;
  // False where the include defines no _address constants; the test then expects the reader not to
  // find them.
  bool has_address;
};

const DialectCase kDialects[] = {
    {IncludeSyntax::Ca65, AsmDialect::Ca65, true},
    {IncludeSyntax::Asm6, AsmDialect::Asm6, true},
    {IncludeSyntax::Nesasm, AsmDialect::Nesasm, false},
};

// A stream length in bytes before padding, how it is laid out, and the address at which the
// include is assembled.
struct LayoutCase {
  int64_t stream;
  bool pad, split;
  uint32_t origin;
};

// Lengths around the rule that the console plays 16n + 1 bytes. 4081 is 16 * 255 + 1, the most a
// piece holds, and 1 is the least. With padding, 9000 becomes 4081 + 4081 + 849, the last piece
// growing from 838 to 16 * 53 + 1. The odd origins make the alignment insert bytes before the
// first piece.
const LayoutCase kLayouts[] = {
    {1000, false, false, 0xC000},  // not 16n + 1
    {1000, true, false, 0xC123},   // padded, placed after other data
    {4081, false, false, 0xC000}, {1, false, false, 0xC040}, {9000, true, true, 0xC001},  // three pieces
    {8162, false, true, 0xC000},                                                          // two whole pieces
    {1024, false, false, 0xC000},  // 16n bytes: the console plays 1009
};

TEST_F(IncludeWriterTest, EachDialectReadsBackToTheBytesAndTheRegisterValues) {
  for (const DialectCase& d : kDialects) {
    for (const LayoutCase& l : kLayouts) {
      SCOPED_TRACE(testing::Message() << "syntax " << static_cast<int>(d.syntax) << ", stream " << l.stream
                                      << (l.pad ? " pad" : "") << (l.split ? " split" : "") << " at " << l.origin);
      const RomLayout layout = rom_layout(l.stream, l.pad, l.split);
      // Success is reported as a null pointer, so a non-null start value makes sure that the
      // writer really set it.
      const char* result = "not run";
      const std::string text = write(d.syntax, layout, &result);
      ASSERT_EQ(result, nullptr);
      const AsmImage image = assemble(text, d.dialect, l.origin);
      ASSERT_EQ(image.error, "") << text.substr(0, 2000);
      if (d.dialect == AsmDialect::Ca65) {
        EXPECT_EQ(image.segments, std::vector<std::string>{"SAMPLES"});
        EXPECT_TRUE(image.restores_segment);
      }
      EXPECT_EQ(image.symbol("kick_rate"), 13);
      EXPECT_EQ(image.symbol("kick_level"), 40);
      // Runs to the layout's full length, so the bytes that padding adds are expected from the
      // feed as well.
      const std::vector<uint8_t> all = pattern(layout.total_bytes);
      size_t offset = 0;
      for (int32_t i = 0; i < layout.pieces; i++) {
        char label[32];
        // A single piece takes the plain label, while several are numbered from kick_000. The
        // format without a conversion simply ignores the extra argument.
        snprintf(label, sizeof label, layout.pieces == 1 ? "kick" : "kick_%03d", static_cast<int>(i));
        const std::string name(label);
        const int64_t size = i + 1 < layout.pieces ? kRomPieceMaxBytes : layout.last_piece_bytes;
        const int64_t address = image.symbol(name);
        // The console can start a sample only at multiples of 64 bytes. From origin 0xC001 the
        // first piece therefore lands at 0xC040.
        EXPECT_EQ(address % 64, 0) << name;
        EXPECT_GE(address, l.origin);
        EXPECT_EQ(image.symbol(name + "_size"), size);
        // The value for the length register, which stands for 16 * value + 1 bytes: 4081 gives
        // 255, the largest a byte can hold, and 1000 gives 62, rounded down.
        EXPECT_EQ(image.symbol(name + "_length"), (size - 1) / 16);
        // The value for the address register counts 64-byte steps from 0xC000, so a piece at
        // 0xC040 gives 1 and one at 0xD040 gives 65. Where the dialect has no such constant, the
        // lookup must give -1.
        EXPECT_EQ(image.symbol(name + "_address"), d.has_address ? (address - 0xC000) / 64 : -1);
        EXPECT_EQ(image.at(name, static_cast<size_t>(size)),
                  std::vector<uint8_t>(all.begin() + static_cast<long>(offset),
                                       all.begin() + static_cast<long>(offset) + size));
        offset += static_cast<size_t>(size);
        if (layout.pieces > 1) {
          // The tables exist only for split samples and must repeat the constants of each piece in
          // order, so that a player can step through them by index.
          EXPECT_EQ(image.at("kick_lengths", layout.pieces)[i], image.symbol(name + "_length"));
          if (d.has_address) {
            EXPECT_EQ(image.at("kick_addresses", layout.pieces)[i], image.symbol(name + "_address"));
          }
          // Two bytes for each piece, low byte first, holding its full address.
          const std::vector<uint8_t> start = image.at("kick_starts", 2 * layout.pieces);
          EXPECT_EQ(start[2 * i] | start[2 * i + 1] << 8, address);
        }
      }
      // The count is defined only when there is more than one piece; -1 means that the include
      // leaves it out.
      EXPECT_EQ(image.symbol("kick_pieces"), layout.pieces > 1 ? layout.pieces : -1);
      // A last piece that is not 16n + 1 bytes long loses its tail when played. 1000 gives 999 %
      // 16 = 7 and 1024 gives 15, so those includes carry the note about padding; 4081 gives 0 and
      // must not.
      const bool cut = (layout.last_piece_bytes - 1) % 16 != 0;
      EXPECT_EQ(text.find("--pad lengthens it") != std::string::npos, cut);
    }
  }
}

TEST_F(IncludeWriterTest, TheReaderCatchesWhatAnAssemblerWouldRefuse) {
  struct Bad {
    AsmDialect dialect;
    const char* text;
  };
  // The read-back test is worth only as much as the reader's strictness, so each of these texts
  // breaks one rule of its dialect and has to come back with an error. $100 is 256, one more than
  // a byte holds.
  const Bad cases[] = {
      {AsmDialect::Nesasm, ".db $01\n"},                            // directive in the first column
      {AsmDialect::Nesasm, "  .align 64\n"},                        // no .align
      {AsmDialect::Nesasm, "x = 3\n"},                              // .equ, not =
      {AsmDialect::Nesasm, "  kick:\n"},                            // label not in the first column
      {AsmDialect::Asm6, ".segment \"DPCM\"\n"},                    // no segments
      {AsmDialect::Asm6, "  .byte $01\n"},                          // .db
      {AsmDialect::Ca65, "  .db $01\n"},                            // .byte
      {AsmDialect::Ca65, ".pushseg\n"},                             // never popped
      {AsmDialect::Ca65, "a:\na:\n"},                               // twice
      {AsmDialect::Ca65, "  .byte missing\n"},                      // unknown
      {AsmDialect::Ca65, "  .byte $100\n"},                         // too large
      {AsmDialect::Nesasm, "abcdefghijklmnopqrstuvwxyz_abcde:\n"},  // 32 characters
  };
  for (const Bad& c : cases) EXPECT_NE(assemble(c.text, c.dialect, 0xC000).error, "") << c.text;
}

TEST_F(IncludeWriterTest, CText) {
  const char* result = "not run";
  // 20 bytes give a length value of (20 - 1) / 16 = 1. The first bytes are 11, 11 + 37 = 48 and 48
  // + 37 = 85, which print as 0x0b, 0x30 and 0x55. The reader does not know C, so the test looks
  // for fragments of text.
  const std::string one = write(IncludeSyntax::C, rom_layout(20, false, false), &result);
  ASSERT_EQ(result, nullptr);
  for (const char* part : {"#ifndef KICK_DMC_H\n#define KICK_DMC_H\n", "#pragma rodata-name (push, \"SAMPLES\")",
                           "const unsigned char kick[20] = {\n  0x0b,0x30,0x55,", "#define KICK_SIZE 20\n",
                           "#define KICK_LENGTH 1\n", "#define KICK_RATE 13\n", "#define KICK_LEVEL 40\n"})
    EXPECT_NE(one.find(part), std::string::npos) << part;
  // 5000 bytes split into 4081 and 919, and padding lengthens the second piece to 16 * 58 + 1 =
  // 929.
  const std::string pieces = write(IncludeSyntax::C, rom_layout(5000, true, true), &result);
  ASSERT_EQ(result, nullptr);
  for (const char* part : {"const unsigned char kick_000[4081] = {", "const unsigned char kick_001[929] = {",
                           "#define KICK_PIECES 2\n", "kick_starts[2] = {\n  kick_000,\n  kick_001,\n};",
                           "kick_sizes[2] = {\n  KICK_000_SIZE,\n  KICK_001_SIZE,\n};"})
    EXPECT_NE(pieces.find(part), std::string::npos) << part;
}

TEST_F(IncludeWriterTest, ReportsBeforeEveryChunkAndStopsOnCancelOrAFailedSource) {
  const char* result = "not run";
  PatternFeed feed;
  // Fills count from 0, so the second one fails.
  feed.fail_at_fill = 1;
  write(IncludeSyntax::Ca65, rom_layout(10000, false, false), &result, &feed);
  EXPECT_STREQ(result, kTextSourceReadFailed);
  // Progress is stored before a chunk is fetched. It therefore stands at the one whole chunk of
  // 4096 bytes, which is 409 permille of 10000, although the next fetch was already under way.
  EXPECT_EQ(g_conversion_counters.progress_permille.load(), 4096 * 1000 / 10000);

  PatternFeed later;
  memfs_put("/inc", {});
  BufferedFile file;
  ASSERT_TRUE(file_open_write(&file, "/inc"));
  IncludeTarget target{IncludeSyntax::Asm6, "kick", "KICK_DMC_H", "DPCM", 15, 64};
  ConversionCounters counters{};
  // Set before the writer starts, so the check ahead of the first chunk must see it; the feed's
  // fill count staying at 0 below proves that no data was fetched.
  counters.cancel_requested.exchange(1);
  EXPECT_STREQ(write_include(&file, target, rom_layout(100, false, false),
                             DmcByteSource{pattern_fill, &later, &later.source}, &counters),
               kTextCancelled);
  EXPECT_EQ(later.fills, 0);
  // Its result does not matter here; the call only gives the handle back before the file system is
  // removed.
  file_close(&file);
}

// Through the job: the include holds exactly the .dmc of the same settings.
class IncludeJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_world_begin(MemoryPathStyle::Posix);
    // The world has to exist before a source can be opened in it. 50000 frames at 44100 Hz are a
    // little over a second of mono sound.
    ASSERT_TRUE(open_memory_source("/mem/in.wav", pcm16_wav(test_signal(50000, 1, 44100), 1, 44100)));
  }
  void TearDown() override { memory_world_end(); }

  std::vector<uint8_t> file(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(memfs_get(path, &bytes)) << path;
    return bytes;
  }
};

TEST_F(IncludeJobTest, TheIncludeHoldsTheDmcOfTheSameSettings) {
  // Covers the defaults, another encoder with padding, and a segment name of its own. None of them
  // asks for a split, so each include holds one piece under the plain label.
  const RomOptions options[] = {
      kRomOptionsDefaults,
      {DmcEncoder::Trellis, true, false},
      {DmcEncoder::Greedy, true, false, -1, "SND"},
  };
  for (const RomOptions& rom : options) {
    SCOPED_TRACE(static_cast<int>(rom.encoder) * 10 + rom.pad);
    // Both the reference .dmc and the includes are made from this one job, so a difference between
    // them can only come from the file format.
    ConversionJob job = conversion_job_from_globals(rom);
    // Comes back below as the rate constant, which shows that the include describes the job's
    // settings and not the defaults.
    job.params.encode = 12;
    ASSERT_EQ(run_conversion_job(job, "/mem/ref.dmc", kExportDmc), nullptr);
    // The space in the name cannot stay in a label, which is why the lookups below ask for
    // Snare_2.
    ASSERT_EQ(run_conversion_job(job, "/mem/Snare 2.s", kExportCa65), nullptr);
    ASSERT_EQ(run_conversion_job(job, "/mem/snare.asm", kExportNesasm), nullptr);
    const std::vector<uint8_t> dmc = file("/mem/ref.dmc");
    const std::vector<uint8_t> text = file("/mem/Snare 2.s");
    const AsmImage image = assemble(std::string(text.begin(), text.end()), AsmDialect::Ca65, 0xC000);
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.segments, std::vector<std::string>{rom.segment ? rom.segment : "DPCM"});
    EXPECT_EQ(image.at("Snare_2", dmc.size()), dmc);
    // Needed besides the comparison above, which reads only as many bytes as the .dmc has and
    // would not notice a longer sample.
    EXPECT_EQ(image.symbol("Snare_2_size"), static_cast<int64_t>(dmc.size()));
    EXPECT_EQ(image.symbol("Snare_2_rate"), 12);
    EXPECT_EQ(image.symbol("Snare_2_level"), 64);
    const std::vector<uint8_t> nesasm = file("/mem/snare.asm");
    EXPECT_EQ(assemble(std::string(nesasm.begin(), nesasm.end()), AsmDialect::Nesasm, 0xC000).at("snare", dmc.size()),
              dmc);
  }
}

TEST_F(IncludeJobTest, SplitIncludeHoldsThePiecesInOrder) {
  ConversionJob job = conversion_job_from_globals({DmcEncoder::Greedy, true, true});
  job.params.pitch = -200;  // long enough for pieces
  // With splitting on, this writes numbered files such as ref.000.dmc, which serve as the
  // reference for the pieces.
  ASSERT_EQ(run_conversion_job(job, "/mem/ref.dmc", kExportDmc), nullptr);
  ASSERT_EQ(run_conversion_job(job, "/mem/tone.asm", kExportAsm6), nullptr);
  const std::vector<uint8_t> text = file("/mem/tone.asm");
  const AsmImage image = assemble(std::string(text.begin(), text.end()), AsmDialect::Asm6, 0xC000);
  ASSERT_EQ(image.error, "");
  const int64_t pieces = image.symbol("tone_pieces");
  // With fewer than two pieces the loop would prove nothing about their order, so the test stops
  // here and shows the beginning of the include.
  ASSERT_GE(pieces, 2) << std::string(text.begin(), text.begin() + 400);
  for (int64_t i = 0; i < pieces; i++) {
    char name[32], piece[32];
    snprintf(name, sizeof name, "tone_%03d", static_cast<int>(i));
    snprintf(piece, sizeof piece, "/mem/ref.%03d.dmc", static_cast<int>(i));
    const std::vector<uint8_t> expected = file(piece);
    // Each piece is read at its own label, so the filler that aligns the next one to 64 bytes does
    // not enter the comparison.
    EXPECT_EQ(image.at(name, expected.size()), expected) << name;
  }
  EXPECT_FALSE(memfs_exists("/mem/tone.000.asm")) << "an include holds its pieces itself";
}

}  // namespace
