#pragma once
// Independent references for the trellis tests: the greedy rule and an
// exhaustive search over every bit sequence, both on plain target arrays, from
// any start level.
#include <cstdint>
#include <vector>

// The greedy encoder's bits for these targets.
std::vector<uint8_t> greedy_bits(const std::vector<int32_t>& targets, int32_t start_level = 64);

// The counter level after each bit, by the console's rule.
std::vector<int32_t> levels_of(const std::vector<uint8_t>& bits, int32_t start_level = 64);

// What level L sounds like in conditioned units: its value on the console's DAC
// curve, scaled so that the curve's slope at the centre level is 2^17 per level
// (a multiple of 2^9, as the search rounds it). The greedy rule compares with
// the straight line (L - 64) 2^17 instead.
int64_t heard_value(int32_t level);

// Summed squared error of the heard values of the levels after each bit against
// the targets. Exact below 2^64, which 20 bits of any targets stay under.
uint64_t squared_error(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits, int32_t start_level = 64);

// The same sum as a double, for long streams.
double squared_error_double(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits,
                            int32_t start_level = 64);

// Every one of the 2^n bit sequences tried: the one of least error; among equal
// errors, the one that takes the greedy bit where two first differ. n <= 20.
// With an end level, only sequences ending within two levels of it count, or
// when none can, those ending nearest it; the lower end of two as near when
// their errors are equal.
std::vector<uint8_t> exhaustive_bits(const std::vector<int32_t>& targets, int32_t start_level = 64,
                                     int32_t end_level = -1);
