#pragma once
// The accepted range and the default of each integer setting, kept once: the
// command line's option rows, the window's sliders, the engine's clamps and the
// default settings are all taken from here. Add a row for a new setting.
#include <cstdint>

struct ParamRange {
  int32_t min, max, default_value;
};

inline constexpr ParamRange kAmpRange = {0, 400, 100};      // percent
inline constexpr ParamRange kPitchRange = {-240, 240, 0};   // tenths of a semitone
inline constexpr ParamRange kBandRange = {-24, 24, 0};      // dB, each band of the equaliser
inline constexpr ParamRange kRateIndexRange = {0, 15, 15};  // DMC rate index, encode and decode
inline constexpr ParamRange kDacBitsRange = {2, 8, 7};      // modelled DAC resolution
inline constexpr ParamRange kLevelRange = {0, 127, 64};     // the DMC counter: start and end levels

// The longest DMC stream the engine takes, in bytes: 10^9 bits.
inline constexpr int64_t kDmcMaxBytes = 125000000;
// A .dmc's byte budget (--max-bytes): from the shortest sample of more than one
// length unit to the longest stream, by default the longest sample the console plays.
inline constexpr ParamRange kByteBudgetRange = {17, static_cast<int32_t>(kDmcMaxBytes), 4081};

constexpr int32_t clamp_to(const ParamRange& range, int32_t value) {
  return value < range.min ? range.min : (value > range.max ? range.max : value);
}

// A control whose positions cannot go below 0 (the window's sliders) shows a range
// with a negative minimum shifted up by it: pitch -240..240 is at 0..480.
constexpr int32_t control_offset(const ParamRange& range) { return range.min < 0 ? -range.min : 0; }
constexpr int32_t control_position(const ParamRange& range, int32_t value) { return value + control_offset(range); }
constexpr int32_t control_setting(const ParamRange& range, int32_t position) {
  return position - control_offset(range);
}
