#include "source/sample_decode.h"

#include <cstring>

#include "source/wav_format.h"

namespace {

// Division of a magnitude with rounding half away from zero, then the sign back
// on and the positive side limited; only positive full scale reaches the limit.
int16_t signed_round_shift(bool negative, uint32_t magnitude, int shift) {
  uint32_t m = (magnitude + (1u << (shift - 1))) >> shift;
  if (negative) return m >= 32768 ? int16_t(-32768) : static_cast<int16_t>(-static_cast<int32_t>(m));
  return m > 32767 ? int16_t(32767) : static_cast<int16_t>(m);
}

}  // namespace

int16_t pcm_sample_to_16(const uint8_t* bytes, int bits) {
  switch (bits) {
    case 8: return static_cast<int16_t>((static_cast<int32_t>(bytes[0]) - 128) * 256);
    case 16: return read_le16_signed(bytes);
    case 24: {
      uint32_t u = read_le24(bytes);
      bool negative = (u & 0x800000u) != 0;
      uint32_t magnitude = negative ? 0x1000000u - u : u;
      return signed_round_shift(negative, magnitude, 8);
    }
    case 32: {
      uint32_t u = read_le32(bytes);
      bool negative = (u & 0x80000000u) != 0;
      // Two's complement negation on the unsigned value: -2147483648 gives 2^31.
      uint32_t magnitude = negative ? 0u - u : u;
      // magnitude + 32768 can pass 2^32 only for magnitudes above 2^32 - 32769,
      // which a 32-bit sample cannot have (its largest magnitude is 2^31).
      return signed_round_shift(negative, magnitude, 16);
    }
    default: return 0;
  }
}

int16_t float_sample_to_16(const uint8_t* bytes) {
  uint32_t u = read_le32(bytes);
  float f;
  std::memcpy(&f, &u, sizeof f);
  // NaN fails both comparisons; infinities are caught by the exponent test.
  if ((u & 0x7F800000u) == 0x7F800000u) f = 0.0f;
  if (f > 1.0f) f = 1.0f;
  if (f < -1.0f) f = -1.0f;
  float s = f * 32768.0f;  // exact: a power-of-two scale within range
  if (s < -32768.0f) return -32768;
  if (s > 32767.0f) return 32767;
  // In float, s + 0.5 can round up (0.49999997 + 0.5 gives 1.0); in double
  // every float plus one half is exact.
  double d = static_cast<double>(s);
  return static_cast<int16_t>(d >= 0 ? static_cast<int32_t>(d + 0.5) : static_cast<int32_t>(d - 0.5));
}
