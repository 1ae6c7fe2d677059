#pragma once
// A bank set written as one unit: the include and every bank's image are finished
// temporary files first, then committed together with the piece sets' journal
// (export/piece_commit.h), so the set is all old or all new. Images of an
// earlier set with more banks are moved out with it.
#include <cstdint>
#include <vector>

#include "export/bank_include.h"

struct ConversionCounters;

// None on success, else a result text; the file it failed on is in
// conversion_failure().
const char* write_bank_set(const char* output, const BankSet& set, const std::vector<std::vector<uint8_t>>& images,
                           ConversionCounters* counters);
