// The bank set's include read back by the small assembler of tests/export: each
// label holds its sample's bytes at the place the layout gave it, the constants
// and the table say what a player writes, and names that would clash are found.
#include "export/bank_include.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/file_write.h"
#include "tests/export/include_reader.h"
#include "tests/support/memory_file_system.h"

namespace {

// The two lists run in step: bytes[i] is the content of set.samples[i], copies included.
struct Kit {
  BankSet set;
  std::vector<std::vector<uint8_t>> bytes;  // each sample's own
};

// In make_kit same_as is the index of the sample whose bytes are used, a sample's own index when
// it is no copy. A label too long for its array is cut by snprintf, not written past the end.
BankSample sample(const char* label, int32_t bytes, int32_t rate, bool loop, int32_t level, int32_t same_as) {
  BankSample s{};
  snprintf(s.label, sizeof s.label, "%s", label);
  s.bytes = bytes;
  s.rate_index = rate;
  s.loop = loop;
  s.start_level = level;
  s.same_as = same_as;
  return s;
}

// Four samples in 4 KiB banks, the last a copy of the first.
Kit make_kit(IncludeSyntax syntax) {
  Kit kit;
  kit.set.syntax = syntax;
  snprintf(kit.set.name, sizeof kit.set.name, "kit");
  kit.set.segment = "DPCM";
  kit.set.request = BankRequest{4096, false};
  // The sizes have the form 16 n + 1 that the length register can express, and they need two
  // banks: kick and snare together take 5122 bytes and snare and loop 4098, both over 4096, so
  // snare stands alone and loop can only join kick.
  kit.set.samples = {sample("kick", 2049, 15, false, 64, 0), sample("snare", 3073, 12, false, 32, 1),
                     sample("loop", 1025, 14, true, 10, 2), sample("kick2", 2049, 15, false, 64, 0)};
  std::vector<int32_t> item_bytes, same;
  for (size_t i = 0; i < kit.set.samples.size(); ++i) {
    const BankSample& s = kit.set.samples[i];
    std::vector<uint8_t> b(static_cast<size_t>(s.bytes));
    // The samples begin with different bytes, 1, 32 and 63, and a shift by one 64-byte step
    // changes each byte by 192 modulo 256, so a sample swapped or misplaced by one step shows up
    // in the comparison.
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(k * 7 + i * 31 + 1);
    // The copy must really hold the first sample's bytes, as its same_as says; the pattern made
    // for it is dropped.
    kit.bytes.push_back(i == 3 ? kit.bytes[0] : b);
    item_bytes.push_back(s.bytes);
    same.push_back(s.same_as);
  }
  kit.set.layout = bank_layout(item_bytes, same, kit.set.request);
  return kit;
}

// Installs the in-memory file system around each test, so that the include is written and read
// back without touching the disk.
class BankInclude : public testing::Test {
 protected:
  void SetUp() override { memfs_install(); }
  void TearDown() override { memfs_uninstall(); }

  // Gives back the include's text and, through images, the bank contents it was written from, so
  // the caller can check both against the samples. The pointers collected here refer into
  // kit.bytes, which the caller keeps alive.
  std::string write(const Kit& kit, std::vector<std::vector<uint8_t>>* images) {
    std::vector<const std::vector<uint8_t>*> bytes;
    for (const auto& b : kit.bytes) bytes.push_back(&b);
    *images = bank_images(kit.set, bytes);
    BufferedFile file;
    EXPECT_TRUE(file_open_write(&file, "/kit"));
    EXPECT_EQ(write_bank_include(&file, kit.set, *images), nullptr);
    // Closed before it is read back, as a buffered file may hold its last bytes until then.
    EXPECT_TRUE(file_close(&file));
    std::vector<uint8_t> text;
    EXPECT_TRUE(memfs_get("/kit", &text));
    return std::string(text.begin(), text.end());
  }
};

// Pairs the syntax the writer uses with the dialect the reader expects; the two must name the same
// assembler.
struct DialectCase {
  IncludeSyntax syntax;
  AsmDialect dialect;
};

// The banks follow each other in the text; asm6 starts each at $C000 with .base,
// NESASM leaves that to the program's .bank and .org.
TEST_F(BankInclude, ReadsBackIntoEachSampleAndItsRegisters) {
  for (const DialectCase& d :
       {DialectCase{IncludeSyntax::Asm6, AsmDialect::Asm6}, DialectCase{IncludeSyntax::Nesasm, AsmDialect::Nesasm}}) {
    SCOPED_TRACE(d.dialect == AsmDialect::Asm6 ? "asm6" : "nesasm");
    const Kit kit = make_kit(d.syntax);
    // Stops here on a refused layout, since everything below indexes its places and its used
    // sizes.
    ASSERT_EQ(kit.set.layout.refusal, nullptr);
    ASSERT_EQ(kit.set.layout.banks, 2);
    std::vector<std::vector<uint8_t>> images;
    const std::string text = write(kit, &images);
    const AsmImage image = assemble(text, d.dialect, 0xC000);
    ASSERT_EQ(image.error, "") << text.substr(0, 2000);
    for (size_t i = 0; i < kit.set.samples.size(); ++i) {
      const BankSample& s = kit.set.samples[i];
      const BankPlace& p = kit.set.layout.places[i];
      SCOPED_TRACE(s.label);
      const std::string label = s.label;
      EXPECT_EQ(image.symbol(label + "_bank"), p.bank);
      // The address register counts 64-byte steps from $C000, so an offset of 2112 would give 33.
      EXPECT_EQ(image.symbol(label + "_address"), p.offset / 64);
      // The length register stands for 16 n + 1 bytes: 2049 bytes give 128.
      EXPECT_EQ(image.symbol(label + "_length"), (s.bytes - 1) / 16);
      // Bit 6 of $4010 is the loop flag, so the looping sample at rate 14 gives $4E.
      EXPECT_EQ(image.symbol(label + "_rate"), s.rate_index | (s.loop ? 0x40 : 0));
      EXPECT_EQ(image.symbol(label + "_level"), s.start_level);
      EXPECT_EQ(image.symbol(label + "_size"), s.bytes);
      // The text lays bank after bank; its bytes of bank b begin after the used
      // bytes of the banks before it.
      int64_t before = 0;
      for (int32_t b = 0; b < p.bank; ++b) before += kit.set.layout.used[static_cast<size_t>(b)];
      // Checked before the iterators are made, since a range past the end of the image would be
      // undefined.
      ASSERT_LE(before + p.offset + s.bytes, static_cast<int64_t>(image.bytes.size()));
      const std::vector<uint8_t> at(image.bytes.begin() + before + p.offset,
                                    image.bytes.begin() + before + p.offset + s.bytes);
      EXPECT_EQ(at, kit.bytes[i]);
      EXPECT_EQ(std::vector<uint8_t>(images[static_cast<size_t>(p.bank)].begin() + p.offset,
                                     images[static_cast<size_t>(p.bank)].begin() + p.offset + s.bytes),
                kit.bytes[i]);
      // Only asm6 addresses restart with each bank. Without .bank and .org the NESASM text counts
      // on through the second bank, where a label lies higher than $C000 plus its offset; the byte
      // comparison above covers both.
      if (d.dialect == AsmDialect::Asm6) {
        EXPECT_EQ(image.symbol(label), 0xC000 + p.offset);
      }
      // The table's row: bank, $4012, $4013, $4010, $4011. It follows the last
      // bank's bytes, which asm6 addresses from $C000 again.
      const int64_t last_bank_start = d.dialect == AsmDialect::Asm6 ? kit.set.layout.used[0] : 0;
      const int64_t table = image.symbol("kit_table") - 0xC000 + last_bank_start;
      ASSERT_GE(table, 0);
      ASSERT_LE(table + 5 * static_cast<int64_t>(kit.set.samples.size()), static_cast<int64_t>(image.bytes.size()));
      const std::vector<uint8_t> row(image.bytes.begin() + table,
                                     image.bytes.begin() + table + 5 * static_cast<int64_t>(kit.set.samples.size()));
      // Five bytes a row, rows in the order of the samples.
      const size_t r = 5 * i;
      EXPECT_EQ(row[r], p.bank);
      EXPECT_EQ(row[r + 1], p.offset / 64);
      EXPECT_EQ(row[r + 2], (s.bytes - 1) / 16);
      EXPECT_EQ(row[r + 3], s.rate_index | (s.loop ? 0x40 : 0));
      EXPECT_EQ(row[r + 4], s.start_level);
    }
    // The copy gets a label of its own at the first sample's address, and still counts as one of
    // the four samples below.
    EXPECT_EQ(image.symbol("kick2"), image.symbol("kick"));
    EXPECT_EQ(image.symbol("kit_samples"), 4);
    EXPECT_EQ(image.symbol("kit_banks"), 2);
    EXPECT_EQ(image.symbol("kit_bank_size"), 4096);
    EXPECT_NE(text.find("; bank 0: "), std::string::npos);
  }
}

TEST(BankNames, ClashesFoundInAnyCase) {
  struct Case {
    const char* name;
    std::vector<const char*> labels;
    const char* clash;  // "" for none
  };
  const Case cases[] = {
      {"distinct labels", {"kick", "snare"}, ""},
      {"the same label twice", {"kick", "snare", "kick"}, "kick"},
      {"labels alike in another case", {"Kick", "kick"}, "kick"},
      {"a label and another's constant", {"kick", "kick_rate"}, "kick_rate"},
      {"a label and another's bank", {"kick_bank", "kick"}, "kick_bank"},
      {"a label and another's piece name, as any includes", {"kick", "kick_001"}, "kick_001"},
      {"a label and the set's table", {"kit_table"}, "kit_table"},
      {"a label and a bank array", {"kit_bank0"}, "kit_bank0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BankSet set{};
    snprintf(set.name, sizeof set.name, "kit");
    // No layout is computed here: the clash search gets labels, a set name and a bank count. One
    // bank is what makes kit_bank0 a name of the set.
    set.layout.banks = 1;
    for (const char* label : c.labels) set.samples.push_back(sample(label, 17, 15, false, 64, 0));
    EXPECT_EQ(bank_name_clash(set).name, c.clash);
  }
}

}  // namespace
