#include "engine/wide_math.h"

#include "source/kiv_assert.h"

U128 wide_mul(uint64_t a, uint64_t b) {
  const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const uint64_t ll = a_lo * b_lo;
  const uint64_t lh = a_lo * b_hi;
  const uint64_t hl = a_hi * b_lo;
  const uint64_t hh = a_hi * b_hi;
  // Middle column: each term below 2^64 - 2^33 + 1, their sum needs a carry.
  const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  U128 r;
  r.lo = (mid << 32) | (ll & 0xFFFFFFFFu);
  r.hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  return r;
}

U128 wide_add(U128 a, uint64_t b) {
  U128 r;
  r.lo = a.lo + b;
  r.hi = a.hi + (r.lo < a.lo ? 1 : 0);
  return r;
}

uint64_t wide_div(U128 dividend, uint64_t divisor) {
  KIV_ASSERT(divisor != 0, "a quotient needs a divisor");
  if (dividend.hi >= divisor) return UINT64_MAX;  // quotient needs more than 64 bits
  // Restoring division, one quotient bit at a time; only set-up code calls this.
  uint64_t rem = dividend.hi;
  uint64_t quot = 0;
  for (int i = 63; i >= 0; --i) {
    const bool carry = (rem >> 63) != 0;
    rem = (rem << 1) | ((dividend.lo >> i) & 1u);
    quot <<= 1;
    if (carry || rem >= divisor) {
      rem -= divisor;
      quot |= 1u;
    }
  }
  return quot;
}
