#pragma once
// The include file of a bank set: every bank's bytes from $C000 (ca65 and cc65: in
// segment SEGMENT0, SEGMENT1, ...), each sample under its label, and a table of
// what a player writes for each sample: the bank number, $4012, $4013, $4010 and
// $4011, in the samples' order. Plus a raw image of every bank for .incbin.
#include <cstdint>
#include <string>
#include <vector>

#include "export/bank_layout.h"
#include "export/include_label.h"
#include "export/include_syntax.h"

struct BankSample {
  char label[kIncludeLabelCapacity];
  int32_t bytes;        // 16n + 1
  int32_t rate_index;   // $4010's rate
  bool loop;            // $4010's loop flag
  int32_t start_level;  // $4011
  int32_t same_as;      // the first sample with these very bytes: its index, or this one's
};

// The register values of one sample at its place.
struct BankRegisters {
  uint8_t address;  // $4012: (address - $C000) / 64
  uint8_t length;   // $4013: (bytes - 1) / 16
  uint8_t rate;     // $4010: rate index, $40 for the loop flag
  uint8_t level;    // $4011
};
BankRegisters bank_registers(const BankSample& sample, const BankPlace& place);

struct BankSet {
  IncludeSyntax syntax;
  char name[kIncludeLabelCapacity];  // of the set's own names: NAME_table, NAME_banks, ...
  const char* segment;               // ca65 and cc65: bank N goes in segment + N
  BankRequest request;
  BankLayout layout;
  std::vector<BankSample> samples;
};

// The first name the include would define twice, compared in any case (C's
// macros are upper case): two samples' labels alike, or a sample's name like one
// of the set's (NAME_table, ...); "" when none is. first and second: the samples
// concerned (-1: the set's own name).
struct BankNameClash {
  std::string name;
  int32_t first, second;
};
BankNameClash bank_name_clash(const BankSet& set);

// Each bank's image: bank_size bytes, the samples at their places, zero around.
std::vector<std::vector<uint8_t>> bank_images(const BankSet& set,
                                              const std::vector<const std::vector<uint8_t>*>& bytes);

// The whole include; none on success, else "cannot write file".
const char* write_bank_include(BufferedFile* file, const BankSet& set, const std::vector<std::vector<uint8_t>>& images);
