/*
 * Turns a laid-out set of DPCM samples into raw bank images and an assembler or C include.
 * bank_images fills the images, and write_bank_include prints its bytes from them, driving a
 * Writer through a fixed order: header, bank bytes, sample names, set constants, table. It does
 * not look for names defined twice; bank_name_clash answers that separately. The samples and the
 * layout's places share one index. A sample whose same_as is its own index is stored, while a
 * duplicate only gets names and a table row.
 */
#include "export/bank_include.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "export/conversion.h"
#include "export/file_write.h"

namespace {

constexpr int32_t kBytesPerLine = 16;  // a divisor of 64: every sample starts a line
constexpr int32_t kTableColumns = 5;

// What the bank include needs beyond the sample's include, per target.
struct BankSyntaxRow {
  const char* bank_open;  // before bank N's bytes: segment (%s) and N (%d)
  const char* bank_close;
  const char* table_open;   // the table's name (%s) and its row count (%d)
  const char* table_row;    // starts a row of the five values
  const char* table_close;  // after the last row
  const char* alias;        // a label (%s) for the bytes of another (%s)
};

// write_bank_include indexes this by the IncludeSyntax value, so the rows must keep the enum's
// order; the static_assert below checks only their number. The second row repeats .base $C000 for
// each bank, so that labels count from $C000 again. C has no alias form, hence its nullptr, which
// sample_constants tests before use.
const BankSyntaxRow kBankSyntax[] = {
    {".segment \"%s%d\"\n", "", "%s:\n", "  .byte ", "", "%s = %s\n"},
    {"  .base $C000\n", "", "%s:\n", "  .db ", "", "%s = %s\n"},
    {"", "", "%s:\n", "  .db ", "", "%s .equ %s\n"},
    {"#ifdef __CC65__\n#pragma rodata-name (push, \"%s%d\")\n#endif\n",
     "};\n#ifdef __CC65__\n#pragma rodata-name (pop)\n#endif\n", "const unsigned char %s[%d][5] = {\n", "  {", "};\n",
     nullptr},
};
static_assert(sizeof kBankSyntax / sizeof kBankSyntax[0] == 4, "one row per IncludeSyntax");

// bank_name_clash knows the generated names only through these two lists and its own _bankN loop,
// so a suffix newly written by the Writer has to be added here too. The empty suffix stands for
// the label itself, and _dmc_h for the C include guard.
const char* const kSampleSuffixes[] = {"", "_bank", "_address", "_length", "_rate", "_level", "_size"};
const char* const kSetSuffixes[] = {"_table", "_samples", "_banks", "_bank_size", "_dmc_h"};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Refers to the caller's set without copying it, so it must not outlive the set. The methods
// report no errors: a failed write stays in file->write_error, which write_bank_include tests once
// at the end.
struct Writer {
  BufferedFile* file;
  const BankSet& set;
  const IncludeSyntaxRow& row;
  const BankSyntaxRow& bank_row;

  bool is_c() const { return set.syntax == IncludeSyntax::C; }

  // Definitions and table rows both get their names here, so they match: kick with _bank gives
  // kick_bank, or KICK_BANK where upper_constants is set. Labels in front of bytes and the table's
  // own name do not pass through here and keep their case.
  std::string name(const char* label, const char* suffix) const {
    const std::string joined = std::string(label) + suffix;
    return row.upper_constants ? upper(joined) : joined;
  }

  void comment(const char* text) const { include_put(file, "%s%s%s\n", row.comment_open, text, row.comment_close); }

  void constant(const char* label, const char* suffix, long long value) const {
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    include_put(file, row.constant, name(label, suffix).c_str(), text);
  }

  void header() const {
    char text[256];
    const int32_t samples = static_cast<int32_t>(set.samples.size());
    snprintf(text, sizeof text, "%s: %d samples in %d bank%s of %d bytes at $C000, made by kiv-convert", set.name,
             static_cast<int>(samples), static_cast<int>(set.layout.banks), set.layout.banks == 1 ? "" : "s",
             static_cast<int>(set.request.bank_size));
    comment(text);
    snprintf(text, sizeof text, "%s_table: a row a sample, in order: bank, $4012, $4013, $4010, $4011", set.name);
    comment(text);
    for (int32_t bank = 0; bank < set.layout.banks; ++bank) {
      // Counts stored samples only, while the first header line includes duplicates: when the
      // third of three samples repeats the first, that line says 3 and the bank counts add up to
      // 2.
      int32_t count = 0;
      for (size_t i = 0; i < set.samples.size(); ++i)
        if (set.samples[i].same_as == static_cast<int32_t>(i) && set.layout.places[i].bank == bank) count++;
      const bool vectors = set.request.reserve_vectors && bank == set.layout.banks - 1;
      snprintf(text, sizeof text, "bank %d: %d bytes used, %d free, %d sample%s%s", static_cast<int>(bank),
               static_cast<int>(set.layout.used[static_cast<size_t>(bank)]),
               static_cast<int>(set.layout.free[static_cast<size_t>(bank)]), static_cast<int>(count),
               count == 1 ? "" : "s", vectors ? "; the last 6 bytes kept for the vectors" : "");
      comment(text);
    }
    if (set.syntax == IncludeSyntax::Ca65 || is_c()) {
      snprintf(text, sizeof text, "bank N's bytes are segment %sN: the linker places each at $C000 of its bank",
               set.segment);
      comment(text);
    }
    if (set.syntax == IncludeSyntax::Nesasm) comment("each bank's bytes go at $C000 of its bank (.bank and .org)");
  }

  // Bank bank's bytes from its start to its last sample's end, a label where each
  // sample starts.
  void bank_bytes(int32_t bank, const std::vector<uint8_t>& image) const {
    const int32_t used = set.layout.used[static_cast<size_t>(bank)];
    if (used == 0) {  // the vectors' bank of its own
      char text[64];
      snprintf(text, sizeof text, "bank %d holds no sample", static_cast<int>(bank));
      comment(text);
      return;
    }
    if (is_c()) {
      include_put(file, bank_row.bank_open, set.segment, static_cast<int>(bank));
      include_put(file, "const unsigned char %s_bank%d[%d] = {\n", set.name, static_cast<int>(bank),
                  static_cast<int>(set.layout.used[static_cast<size_t>(bank)]));
    } else {
      include_put(file, bank_row.bank_open, set.segment, static_cast<int>(bank));
    }
    // Duplicates are left out, since they share an offset with their first copy. Offsets are
    // multiples of 64 and lines hold 16 bytes, so the lookup by line start finds every entry:
    // offset 320 is the start of the 21st line.
    std::map<int32_t, size_t> starts;  // offset: the sample that starts there
    for (size_t i = 0; i < set.samples.size(); ++i)
      if (set.samples[i].same_as == static_cast<int32_t>(i) && set.layout.places[i].bank == bank)
        starts.emplace(set.layout.places[i].offset, i);
    for (int32_t start = 0; start < used; start += kBytesPerLine) {
      const auto found = starts.find(start);
      if (found != starts.end()) {
        // In C the whole bank is one array, so a sample's start is marked with a comment instead
        // of a label.
        if (is_c()) {
          comment(set.samples[found->second].label);
        } else {
          include_put(file, "%s:\n", set.samples[found->second].label);
        }
      }
      // Room for six characters a byte, comma included, and 16 more for the line's start and end.
      // A wider byte_format needs a larger buffer, because snprintf returns the untruncated length
      // and that is added to length.
      char line[16 * 6 + 16];
      size_t length = static_cast<size_t>(snprintf(line, sizeof line, "%s", row.byte_line));
      const int32_t end = std::min(used, start + kBytesPerLine);
      for (int32_t i = start; i < end; i++) {
        if (i > start) line[length++] = ',';
        length += static_cast<size_t>(
            snprintf(line + length, sizeof line - length, row.byte_format, image[static_cast<size_t>(i)]));
      }
      length += static_cast<size_t>(snprintf(line + length, sizeof line - length, "%s", row.line_end));
      file_write(file, line, static_cast<uint32_t>(length));
    }
    include_put(file, "%s", bank_row.bank_close);
  }

  void sample_constants(size_t index) const {
    const BankSample& sample = set.samples[index];
    const BankPlace& place = set.layout.places[index];
    const BankRegisters registers = bank_registers(sample, place);
    // A duplicate has no bytes of its own; its label is set equal to the first copy's, which
    // bank_bytes has already written.
    if (sample.same_as != static_cast<int32_t>(index) && bank_row.alias)
      include_put(file, bank_row.alias, sample.label, set.samples[static_cast<size_t>(sample.same_as)].label);
    // The linker configuration decides where a ca65 segment lies, but the register values are
    // computed for $C000. The assertion turns a mismatch into an error: a sample at offset 320
    // must have its label at $C140.
    if (set.syntax == IncludeSyntax::Ca65 && sample.same_as == static_cast<int32_t>(index))
      include_put(file, ".assert %s = $%04X, error, \"%s: segment %s%d must start at $C000\"\n", sample.label,
                  static_cast<unsigned>(kBankBase + place.offset), sample.label, set.segment,
                  static_cast<int>(place.bank));
    constant(sample.label, "_bank", place.bank);
    constant(sample.label, "_address", registers.address);
    constant(sample.label, "_length", registers.length);
    constant(sample.label, "_rate", registers.rate);
    constant(sample.label, "_level", registers.level);
    constant(sample.label, "_size", sample.bytes);
  }

  void table() const {
    include_put(file, bank_row.table_open, (std::string(set.name) + "_table").c_str(),
                static_cast<int>(set.samples.size()));
    // The order must agree with the one the header comment tells the reader, and the number of
    // columns with the [5] in C's table_open.
    const char* const columns[kTableColumns] = {"_bank", "_address", "_length", "_rate", "_level"};
    for (const BankSample& sample : set.samples) {
      include_put(file, "%s", bank_row.table_row);
      for (int32_t c = 0; c < kTableColumns; ++c)
        include_put(file, "%s%s", c > 0 ? ", " : "", name(sample.label, columns[c]).c_str());
      include_put(file, "%s", is_c() ? "},\n" : "\n");
    }
    include_put(file, "%s", bank_row.table_close);
  }
};

}  // namespace

// A looped sample of 4081 bytes at offset 320 with rate index 15 gives address 5, length 255 and
// rate $4F. That is the longest 16n + 1 size whose length fits the byte; the cast would drop the
// high bits of a longer one.
BankRegisters bank_registers(const BankSample& sample, const BankPlace& place) {
  return BankRegisters{static_cast<uint8_t>(place.offset / kBankAlign), static_cast<uint8_t>((sample.bytes - 1) / 16),
                       static_cast<uint8_t>(sample.rate_index | (sample.loop ? 0x40 : 0)),
                       static_cast<uint8_t>(sample.start_level)};
}

BankNameClash bank_name_clash(const BankSet& set) {
  // Two samples' labels by the rule for any includes in one program, then every
  // name this include defines, the set's own among them.
  for (size_t i = 0; i < set.samples.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (include_labels_clash(set.samples[j].label, set.samples[i].label))
        return BankNameClash{set.samples[i].label, static_cast<int32_t>(j), static_cast<int32_t>(i)};
  std::map<std::string, int32_t> owners;  // upper-case name: the sample, -1 for the set
  for (const char* suffix : kSetSuffixes) owners.emplace(upper(std::string(set.name) + suffix), -1);
  for (int32_t bank = 0; bank < set.layout.banks; ++bank)
    owners.emplace(upper(std::string(set.name) + "_bank" + std::to_string(bank)), -1);
  for (size_t i = 0; i < set.samples.size(); ++i) {
    for (const char* suffix : kSampleSuffixes) {
      const std::string name = std::string(set.samples[i].label) + suffix;
      // emplace leaves an existing entry alone, so added.first still holds the earlier owner. In a
      // set named kit, a sample labelled kit_bank clashes at its _size suffix: kit_bank_size
      // belongs to the set, so first is -1.
      const auto added = owners.emplace(upper(name), static_cast<int32_t>(i));
      if (!added.second) return BankNameClash{name, added.first->second, static_cast<int32_t>(i)};
    }
  }
  return BankNameClash{"", -1, -1};
}

std::vector<std::vector<uint8_t>> bank_images(const BankSet& set,
                                              const std::vector<const std::vector<uint8_t>*>& bytes) {
  std::vector<std::vector<uint8_t>> images(static_cast<size_t>(set.layout.banks),
                                           std::vector<uint8_t>(static_cast<size_t>(set.request.bank_size), 0));
  for (size_t i = 0; i < set.samples.size(); ++i) {
    // The bytes of a duplicate are never read. For a stored sample the vector must have the length
    // the layout was made with, as memcpy checks no bounds.
    if (set.samples[i].same_as != static_cast<int32_t>(i)) continue;
    const BankPlace& place = set.layout.places[i];
    memcpy(images[static_cast<size_t>(place.bank)].data() + place.offset, bytes[i]->data(), bytes[i]->size());
  }
  return images;
}

const char* write_bank_include(BufferedFile* file, const BankSet& set,
                               const std::vector<std::vector<uint8_t>>& images) {
  const Writer out{file, set, include_syntax_row(set.syntax), kBankSyntax[static_cast<int32_t>(set.syntax)]};
  const std::string guard = upper(std::string(set.name) + "_dmc_h");
  if (out.is_c()) include_put(file, "#ifndef %s\n#define %s\n", guard.c_str(), guard.c_str());
  out.header();
  // Each bank switches to its own segment, so the includer's segment is saved here and restored by
  // .popseg before the table is written. C does the same around each bank, within its kBankSyntax
  // row.
  if (set.syntax == IncludeSyntax::Ca65) include_put(file, ".pushseg\n");
  for (int32_t bank = 0; bank < set.layout.banks; ++bank) out.bank_bytes(bank, images[static_cast<size_t>(bank)]);
  if (set.syntax == IncludeSyntax::Ca65) include_put(file, ".popseg\n");
  // Sample names come before the table because its rows refer to them, and after the bytes because
  // aliases refer to labels there.
  for (size_t i = 0; i < set.samples.size(); ++i) out.sample_constants(i);
  out.constant(set.name, "_samples", static_cast<long long>(set.samples.size()));
  out.constant(set.name, "_banks", set.layout.banks);
  out.constant(set.name, "_bank_size", set.request.bank_size);
  out.table();
  if (out.is_c()) include_put(file, "#endif\n");
  return file->write_error ? kTextCannotWrite : nullptr;
}
