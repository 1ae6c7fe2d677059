#pragma once
// The encoders a stream can be made with, in the order every chooser lists them:
// the one list that the command line, the window and the web page offer.
#include <cstdint>
#include <string_view>

enum class DmcEncoder : int32_t {
  Greedy,   // encode_byte: each target against the counter, as the window's export
  Trellis,  // trellis_encoder_start: a search for the bits of least squared error
  Heard,    // heard_encoder_start: a search on what the output model makes of them
};

struct DmcEncoderEntry {
  DmcEncoder encoder;
  const char* name;
};
inline constexpr DmcEncoderEntry kDmcEncoders[] = {
    {DmcEncoder::Greedy, "greedy"},
    {DmcEncoder::Trellis, "trellis"},
    {DmcEncoder::Heard, "heard"},
};
// The names joined by '|', for option parsers.
inline constexpr const char* kDmcEncoderChoices = "greedy|trellis|heard";

constexpr bool choices_list_the_encoders() {
  std::string_view rest = kDmcEncoderChoices;
  for (size_t i = 0; i < std::size(kDmcEncoders); ++i) {
    if (kDmcEncoders[i].encoder != static_cast<DmcEncoder>(i)) return false;
    const std::string_view name = kDmcEncoders[i].name;
    if (rest.substr(0, name.size()) != name) return false;
    rest.remove_prefix(name.size());
    if (i + 1 < std::size(kDmcEncoders)) {
      if (rest.empty() || rest[0] != '|') return false;
      rest.remove_prefix(1);
    }
  }
  return rest.empty();
}
static_assert(choices_list_the_encoders(), "kDmcEncoderChoices and kDmcEncoders name the same encoders in order");

inline const char* dmc_encoder_name(DmcEncoder encoder) { return kDmcEncoders[static_cast<int32_t>(encoder)].name; }
