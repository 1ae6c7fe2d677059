#pragma once
// A game's DPCM samples packed into switchable banks at $C000: each sample on a
// 64-byte boundary, none across a bank's end, in as few banks as can be found
// (an exact search for small sets, first-fit decreasing beyond), identical
// samples stored once. Pure functions: sizes in, places out.
#include <cstdint>
#include <vector>

inline constexpr int32_t kBankBase = 0xC000;                  // where every bank is switched in
inline constexpr int32_t kBankAlign = 64;                     // the $4012 address unit
inline constexpr int32_t kBankVectorBytes = 6;                // $FFFA-$FFFF at the end of a 16 KiB bank
inline constexpr int32_t kBankExactSearchMax = 12;            // distinct samples the exact search takes
inline constexpr int32_t kBankMaxBanks = 256;                 // a bank number fits a byte
inline constexpr int32_t kBankSizes[] = {4096, 8192, 16384};  // what --bank-size accepts
inline constexpr int32_t kBankDefaultSize = 16384;            // all of $C000-$FFFF

bool bank_size_is_valid(int32_t bank_size);

struct BankRequest {
  int32_t bank_size;
  // The last bank keeps its last kBankVectorBytes free: where $C000 + bank_size
  // is $10000, the CPU's vectors go there.
  bool reserve_vectors;
};

struct BankPlace {
  int32_t bank;    // 0..banks-1
  int32_t offset;  // from the bank's start, a multiple of kBankAlign
};

struct BankLayout {
  const char* refusal;            // none, or why the set cannot be packed
  int32_t refused_item;           // the item the refusal is about; -1 for none
  int32_t banks;                  // how many
  std::vector<BankPlace> places;  // one per item, in the items' order; the same place for equal items
  std::vector<int32_t> used;      // per bank: the bytes from its start to the end of its last sample
  std::vector<int32_t> free;      // per bank: what is left, the reserved vectors not counted
  bool exact;                     // the bank count is the fewest there are
};

inline constexpr char kTextBankSampleTooLong[] = "longer than a bank";
inline constexpr char kTextBankTooMany[] = "more than 256 banks";

// item_bytes: each sample's length (>= 1); same_as[i] is the index of an earlier
// item with the very same bytes, or i itself. Equal items share the first's place.
// Within a bank the samples lie in the items' order; banks are numbered as the
// search fills them. Deterministic for the same arguments.
BankLayout bank_layout(const std::vector<int32_t>& item_bytes, const std::vector<int32_t>& same_as,
                       const BankRequest& request);

// The fewest banks any packing could take: total aligned bytes over the bank size,
// rounded up (the figure the first-fit packing is measured against).
int32_t bank_lower_bound(const std::vector<int32_t>& distinct_bytes, const BankRequest& request);
