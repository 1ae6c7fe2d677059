#pragma once
// Unsigned 128-bit products and quotients for the few set-up computations whose
// intermediates pass 64 bits. Written out by hand because the 32-bit Windows
// compiler has no 128-bit integer type; both builds use this same code.
#include <cstdint>

struct U128 {
  uint64_t hi;
  uint64_t lo;
};

U128 wide_mul(uint64_t a, uint64_t b);
U128 wide_add(U128 a, uint64_t b);
// Quotient truncated toward zero; saturates at UINT64_MAX when it does not fit
// 64 bits. divisor must not be 0.
uint64_t wide_div(U128 dividend, uint64_t divisor);
