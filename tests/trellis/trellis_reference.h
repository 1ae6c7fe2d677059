#pragma once
// Independent references for the trellis tests: the greedy rule and an
// exhaustive search over every bit sequence, both on plain target arrays.
#include <cstdint>
#include <vector>

// The greedy encoder's bits for these targets, from level 64.
std::vector<uint8_t> greedy_bits(const std::vector<int32_t>& targets);

// The counter level after each bit, from 64, by the console's rule.
std::vector<int32_t> levels_of(const std::vector<uint8_t>& bits);

// Summed squared error of the levels after each bit against the targets,
// ((L - 64) 2^17 - v)^2. Exact below 2^64, which 16 bits of any targets stay under.
uint64_t squared_error(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits);

// The same sum as a double, for long streams.
double squared_error_double(const std::vector<int32_t>& targets, const std::vector<uint8_t>& bits);

// Every one of the 2^n bit sequences tried: the one of least error; among equal
// errors, the one that takes the greedy bit where two first differ. n <= 20.
std::vector<uint8_t> exhaustive_bits(const std::vector<int32_t>& targets);
