/*
 * Checks the 128-bit product, sum and quotient helpers at chosen edges and on random operands from
 * fixed seeds, so that a failure repeats. Products are compared with a second multiplication in
 * 16-bit limbs that shares no code with the one under test. Division is checked backwards, from a
 * numerator built as q * d + r, and so leans on the product and the sum being right.
 */
#include "engine/wide_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

// Schoolbook product in 16-bit limbs: a second, independent way to the same 128 bits.
U128 limb_product(uint64_t a, uint64_t b) {
  // Least significant limb first, each below 2^16 between steps. The largest t is 0xFFFF * 0xFFFF
  // + 0xFFFF + 0xFFFF = 2^32 - 1, so the carry fits 16 bits again.
  uint32_t limbs[8] = {};
  for (int i = 0; i < 4; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      const uint64_t t = ((a >> (16 * i)) & 0xFFFF) * ((b >> (16 * j)) & 0xFFFF) + limbs[i + j] + carry;
      limbs[i + j] = static_cast<uint32_t>(t & 0xFFFF);
      carry = t >> 16;
    }
    // Row i fills limbs i to i + 3, so its leftover carry belongs at i + 4.
    for (int k = i + 4; carry != 0 && k < 8; ++k) {
      const uint64_t t = limbs[k] + carry;
      limbs[k] = static_cast<uint32_t>(t & 0xFFFF);
      carry = t >> 16;
    }
  }
  U128 r{0, 0};
  for (int k = 3; k >= 0; --k) r.lo = (r.lo << 16) | limbs[k];
  for (int k = 7; k >= 4; --k) r.hi = (r.hi << 16) | limbs[k];
  return r;
}

TEST(WideMath, ProductsAtTheEdges) {
  struct Case {
    uint64_t a, b, hi, lo;
  } cases[] = {
      {0, UINT64_MAX, 0, 0},
      {1, UINT64_MAX, 0, UINT64_MAX},
      {uint64_t{1} << 32, uint64_t{1} << 32, 1, 0},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX - 1, 1},
      {UINT64_MAX, 2, 1, UINT64_MAX - 1},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFE00000001u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
    const U128 r = wide_mul(c.a, c.b);
    EXPECT_EQ(r.hi, c.hi);
    EXPECT_EQ(r.lo, c.lo);
  }
}

TEST(WideMath, ProductsAgreeWithLimbArithmetic) {
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    // Mix of full-width and short operands, so carries of every column occur.
    const uint64_t a = rng() >> (rng() % 64);
    const uint64_t b = rng() >> (rng() % 64);
    const U128 got = wide_mul(a, b);
    const U128 want = limb_product(a, b);
    ASSERT_EQ(got.hi, want.hi) << a << " * " << b;
    ASSERT_EQ(got.lo, want.lo) << a << " * " << b;
  }
}

TEST(WideMath, AddCarriesIntoTheHighHalf) {
  const U128 r = wide_add(U128{5, UINT64_MAX}, 2);
  EXPECT_EQ(r.hi, 6u);
  EXPECT_EQ(r.lo, 1u);
  const U128 s = wide_add(U128{5, 7}, 2);
  EXPECT_EQ(s.hi, 5u);
  EXPECT_EQ(s.lo, 9u);
}

TEST(WideMath, DivisionUndoesProductPlusRemainder) {
  std::mt19937_64 rng(777);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t q = rng() >> (rng() % 64);
    uint64_t d = rng() >> (rng() % 64);
    // A shift of up to 63 can leave zero, which neither the % below nor the division can take.
    if (d == 0) d = 1;
    const uint64_t r = rng() % d;
    // With r < d the sum stays below (q + 1) * d, so the quotient is exactly q and fits 64 bits.
    const U128 n = wide_add(wide_mul(q, d), r);
    ASSERT_EQ(wide_div(n, d), q) << q << " * " << d << " + " << r;
  }
}

TEST(WideMath, DivisionSaturatesWhenTheQuotientPasses64Bits) {
  // The quotient outgrows 64 bits as soon as the high half reaches the divisor: here both 2^64 / 1
  // and 3 * 2^64 / 3 are 2^64, one too many.
  EXPECT_EQ(wide_div(U128{1, 0}, 1), UINT64_MAX);
  EXPECT_EQ(wide_div(U128{3, 0}, 3), UINT64_MAX);
  EXPECT_EQ(wide_div(U128{2, 0}, 3), 0xAAAAAAAAAAAAAAAAu);
  // Not saturated but exact: the numerator is (2^64 - 1)^2 plus the largest remainder, 2^64 - 2,
  // the last one whose quotient still fits.
  EXPECT_EQ(wide_div(U128{UINT64_MAX - 1, UINT64_MAX}, UINT64_MAX), UINT64_MAX);
}

}  // namespace
