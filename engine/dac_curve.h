#pragma once
// The console DAC's nonlinear output curve, indexed by (level + 32768) >> 8.
// Built by the compiler, so no thread ever sees it half made.
#include <array>
#include <cstdint>

constexpr std::array<int32_t, 256> make_dac_curve() {
  std::array<int32_t, 256> curve{};
  for (int32_t i = 0; i < 256; ++i) {
    const int64_t a = i < 254 ? i : 254;
    curve[i] = static_cast<int32_t>((a - 128) * int64_t{30448549888} / (50 * a + 22638));  // 1814.875 * 2^24
  }
  return curve;
}

inline constexpr std::array<int32_t, 256> kDacCurve = make_dac_curve();
