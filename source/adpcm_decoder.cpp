/*
 * Decodes 4-bit ADPCM blocks into interleaved 16-bit PCM and offers this as a table of open, size,
 * convert and close calls. adpcm_decoder_init checks a description and fills the format record;
 * the block decoders size their loops from that record without checking it again, so it must have
 * passed init first. Each block restarts from its own header, so blocks can be decoded in any
 * order. IMA codes go through tables computed at compile time, Microsoft codes through a predictor
 * over the last two samples.
 */
#include "source/adpcm_decoder.h"

#include <cstdlib>
#include <cstring>

namespace {

// clang-format off
constexpr int16_t kImaStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by code & 7, as the sign bit has no say in how the step index moves.
constexpr int8_t kImaIndexStep[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Indexed by the raw code, in 256ths. Entries 8 to 15 belong to the codes -8 to -1, so codes from
// -3 to 3 shrink the delta and larger ones grow it.
constexpr int16_t kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                       768, 614, 512, 409, 307, 230, 230, 230};
// clang-format on

// A delta that kept growing would overflow; beyond this every nonzero code clips anyway.
constexpr int32_t kMsDeltaMax = 0x7FFFFFFF / 768;

struct ImaTables {
  int32_t diff[89][16];  // signed difference of each code at each step index (up to 61436)
  uint8_t next[89][16];  // step index after the code
};

// The difference is built bit by bit as the IMA reference does, which is not the
// same as (2 * code + 1) * step / 8 for every step.
constexpr ImaTables make_ima_tables() {
  ImaTables t{};
  for (int index = 0; index < 89; ++index) {
    for (int code = 0; code < 16; ++code) {
      int step = kImaStep[index];
      // This term is added for every code, so code 0 still moves the sample once the step reaches
      // 8. With step 16, code 5 gives 2 + 16 + 4 = 22 and code 13 gives -22.
      int diff = step >> 3;
      if (code & 4) diff += step;
      if (code & 2) diff += step >> 1;
      if (code & 1) diff += step >> 2;
      t.diff[index][code] = (code & 8) ? -diff : diff;
      int next = index + kImaIndexStep[code & 7];
      // The clamp keeps each stored index within 0 to 88, so ima_step can use it for the next
      // lookup unchecked: index 87 with code 7 would reach 95 and is stored as 88.
      t.next[index][code] = static_cast<uint8_t>(next < 0 ? 0 : next > 88 ? 88 : next);
    }
  }
  return t;
}

constexpr ImaTables kIma = make_ima_tables();

int16_t clip16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

struct ImaChannel {
  int32_t sample;
  int32_t index;
};

// Needs a code of 0 to 15. The difference is looked up with the old index, so the sample must be
// updated before the index. The clipped sample is the one carried on: 32000 plus 1000 continues
// from 32767.
inline int16_t ima_step(ImaChannel* c, unsigned code) {
  c->sample = clip16(c->sample + kIma.diff[c->index][code]);
  c->index = kIma.next[c->index][code];
  return static_cast<int16_t>(c->sample);
}

// Each channel: 4-byte header (sample, step index, reserved), then 4-byte groups of
// 8 codes, low nibble first; stereo alternates the groups, left first.
bool decode_ima(const AdpcmDecoderFormat* f, const uint8_t* block, int16_t* out) {
  const int channels = f->channels;
  ImaChannel state[2];
  for (int k = 0; k < channels; ++k) {
    const uint8_t* header = block + 4 * k;
    // A larger index would read past the tables; all later ones come from kIma.next and stay in
    // range.
    if (header[2] > 88) return false;
    state[k].sample = read_le16_signed(header);
    state[k].index = header[2];
    out[k] = static_cast<int16_t>(state[k].sample);
  }
  const uint8_t* data = block + 4 * channels;
  // Cannot wrap, because init refuses a block align smaller than the header.
  const uint32_t data_bytes = f->block_align - 4u * channels;
  if (channels == 1) {
    int16_t* o = out + 1;
    for (uint32_t i = 0; i < data_bytes; ++i) {
      unsigned byte = data[i];
      *o++ = ima_step(&state[0], byte & 15);
      *o++ = ima_step(&state[0], byte >> 4);
    }
    return true;
  }
  int16_t* o = out + 2;
  for (uint32_t g = 0; g < data_bytes; g += 8, o += 16) {
    for (int k = 0; k < 2; ++k) {
      const uint8_t* group = data + g + 4 * k;
      for (int i = 0; i < 4; ++i) {
        unsigned byte = group[i];
        // Byte i of a group holds two successive samples of one channel, which lie two slots apart
        // in the output: for the right channel, byte 1 goes to o[5] and o[7].
        o[4 * i + k] = ima_step(&state[k], byte & 15);
        o[4 * i + 2 + k] = ima_step(&state[k], byte >> 4);
      }
    }
  }
  return true;
}

// sample1 is the newest output sample and sample2 the one before it; delta is the step that scales
// the next code.
struct MsChannel {
  int32_t coef1, coef2;
  int32_t delta;
  int32_t sample1, sample2;
};

// kWide: the coefficients are large enough for the weighted sum to pass 32 bits.
template <bool kWide>
inline int16_t ms_step(MsChannel* c, unsigned code) {
  // The prediction divides (truncating), as the format's reference decoder does.
  int32_t predicted;
  if constexpr (kWide) {
    int64_t weighted = static_cast<int64_t>(c->sample1) * c->coef1 + static_cast<int64_t>(c->sample2) * c->coef2;
    predicted = static_cast<int32_t>(weighted / 256);
  } else {
    predicted = (c->sample1 * c->coef1 + c->sample2 * c->coef2) / 256;
  }
  // Codes 8 to 15 stand for -8 to -1: code 13 gives 13 - 16 = -3.
  int32_t signed_code = static_cast<int32_t>(code) - ((code & 8) << 1);
  int16_t sample = clip16(predicted + signed_code * c->delta);
  c->sample2 = c->sample1;
  c->sample1 = sample;
  // Adapts the delta for the next code; this sample has already used the old one. From 100, code 7
  // gives 614 * 100 / 256 = 239 and code 0 gives 89.
  int32_t delta = kMsAdaptation[code] * c->delta / 256;
  // The floor keeps the delta from reaching 0, which no multiplication could raise again. The cap
  // keeps the next product with 768 inside 32 bits.
  c->delta = delta < 16 ? 16 : delta > kMsDeltaMax ? kMsDeltaMax : delta;
  return sample;
}

// Header: predictor index per channel, then delta, sample1 and sample2, each a
// 16-bit value per channel. sample2 is the first frame, sample1 the second; the codes
// follow high nibble first, alternating channels in stereo.
template <bool kWide>
void decode_ms_codes(const AdpcmDecoderFormat* f, const uint8_t* block, MsChannel* state, int16_t* out) {
  const int channels = f->channels;
  const uint8_t* data = block + 7 * channels;
  const uint32_t data_bytes = f->block_align - 7u * channels;
  // decode_ms has already written the first two frames from the header.
  int16_t* o = out + 2 * channels;
  if (channels == 1) {
    for (uint32_t i = 0; i < data_bytes; ++i) {
      unsigned byte = data[i];
      *o++ = ms_step<kWide>(&state[0], byte >> 4);
      *o++ = ms_step<kWide>(&state[0], byte & 15);
    }
  } else {
    // One byte is one whole stereo frame, so the data size may be odd here, unlike in IMA.
    for (uint32_t i = 0; i < data_bytes; ++i) {
      unsigned byte = data[i];
      *o++ = ms_step<kWide>(&state[0], byte >> 4);
      *o++ = ms_step<kWide>(&state[1], byte & 15);
    }
  }
}

bool decode_ms(const AdpcmDecoderFormat* f, const uint8_t* block, int16_t* out) {
  const int channels = f->channels;
  bool wide = false;
  MsChannel state[2];
  for (int k = 0; k < channels; ++k) {
    unsigned predictor = block[k];
    if (predictor >= f->coefficient_count) return false;
    state[k].coef1 = f->coefficients[predictor][0];
    state[k].coef2 = f->coefficients[predictor][1];
    // |sample| <= 32768, so the sum stays in 32 bits while |coef1| + |coef2| < 65536.
    int32_t reach = (state[k].coef1 < 0 ? -state[k].coef1 : state[k].coef1) +
                    (state[k].coef2 < 0 ? -state[k].coef2 : state[k].coef2);
    // Only two coefficients of -32768 get this far; 32767 with -32768 gives 65535 and still fits.
    // One such channel puts both on the 64-bit path.
    if (reach >= 65536) wide = true;
    state[k].delta = read_le16_signed(block + channels + 2 * k);
    state[k].sample1 = read_le16_signed(block + 3 * channels + 2 * k);
    state[k].sample2 = read_le16_signed(block + 5 * channels + 2 * k);
    out[k] = static_cast<int16_t>(state[k].sample2);
    out[channels + k] = static_cast<int16_t>(state[k].sample1);
  }
  if (wide)
    decode_ms_codes<true>(f, block, state, out);
  else
    decode_ms_codes<false>(f, block, state, out);
  return true;
}

// The built-in codec's stream: the parsed description.
struct BuiltinStream {
  AdpcmDecoderFormat format;
};

AcmStream builtin_open(const uint8_t* description, const AdpcmPcmTarget* target) {
  // No size is passed in, so the length comes from the description itself: the caller must supply
  // 18 bytes plus as many as the field at offset 16 names.
  uint32_t description_bytes = 18u + read_le16(description + 16);
  AdpcmDecoderFormat format;
  if (!adpcm_decoder_init(&format, description, description_bytes)) return nullptr;
  // Nothing here resamples or remixes, so the target must have the source's own rate and channels.
  if (target->format_tag != kWavFormatPcm || target->channels != format.channels ||
      target->sample_rate != format.sample_rate || target->bits_per_sample != 16 ||
      target->block_align != 2 * format.channels)
    return nullptr;
  auto* stream = static_cast<BuiltinStream*>(std::malloc(sizeof(BuiltinStream)));
  if (!stream) return nullptr;
  stream->format = format;
  return stream;
}

bool builtin_output_size(AcmStream stream, uint32_t source_bytes, uint32_t* output_bytes) {
  const AdpcmDecoderFormat& f = static_cast<BuiltinStream*>(stream)->format;
  uint64_t blocks = source_bytes / f.block_align;
  if (blocks == 0) return false;
  // Computed in 64 bits so that a total of 4 GiB or more is refused instead of wrapping.
  uint64_t bytes = blocks * f.frames_per_block * f.channels * 2;
  if (bytes > 0xFFFFFFFFu) return false;
  *output_bytes = static_cast<uint32_t>(bytes);
  return true;
}

bool builtin_convert(AcmStream stream, const uint8_t* source, uint32_t source_bytes, uint8_t* output,
                     uint32_t output_capacity, uint32_t* source_used, uint32_t* output_used) {
  const AdpcmDecoderFormat& f = static_cast<BuiltinStream*>(stream)->format;
  const uint32_t block_output = f.frames_per_block * f.channels * 2u;
  uint32_t blocks = source_bytes / f.block_align;
  // Source or room, whichever runs out first, sets the count. Less than one block of either is a
  // success with both totals at 0.
  if (output_capacity / block_output < blocks) blocks = output_capacity / block_output;
  *source_used = 0;
  *output_used = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    // On failure the totals still cover the blocks decoded before this one, whose own output may
    // be partly written.
    if (!adpcm_decode_block(&f, source + b * f.block_align, reinterpret_cast<int16_t*>(output + b * block_output)))
      return false;
    *source_used += f.block_align;
    *output_used += block_output;
  }
  return true;
}

void builtin_close(AcmStream stream) { std::free(stream); }

const AdpcmCodecOps kBuiltin = {builtin_open, builtin_output_size, builtin_convert, builtin_close};

}  // namespace

bool adpcm_decoder_init(AdpcmDecoderFormat* format, const uint8_t* description, uint32_t description_bytes) {
  std::memset(format, 0, sizeof(*format));
  if (description_bytes < 20) return false;
  const uint16_t tag = read_le16(description);
  const uint16_t channels = read_le16(description + 2);
  const uint16_t block_align = read_le16(description + 12);
  const uint16_t bits = read_le16(description + 14);
  const uint16_t extra = read_le16(description + 16);
  if ((tag != kWavFormatMsAdpcm && tag != kWavFormatImaAdpcm) || channels < 1 || channels > 2 || bits != 4 ||
      extra < 2 || 18u + extra > description_bytes)
    return false;
  const bool ima = tag == kWavFormatImaAdpcm;
  const uint32_t header = (ima ? 4u : 7u) * channels;
  // Must come before the subtractions below, which would otherwise go negative.
  if (block_align < header) return false;
  if (ima && channels == 2 && (block_align - 8) % 8 != 0) return false;
  // Each byte holds two codes, shared among the channels, and the header adds one or two frames.
  // IMA mono with a block align of 256 gives 252 * 2 + 1 = 505; Microsoft stereo with 1024 gives
  // 1010 + 2 = 1012.
  const uint32_t frames = (block_align - header) * 2 / channels + (ima ? 1 : 2);
  // The field has 16 bits, so a count above 65535 fails here too and the cast below loses nothing.
  if (frames != read_le16(description + 18)) return false;
  format->format_tag = tag;
  format->channels = channels;
  format->sample_rate = read_le32(description + 4);
  format->block_align = block_align;
  format->frames_per_block = static_cast<uint16_t>(frames);
  if (!ima) {
    if (extra < 4) return false;
    const uint16_t count = read_le16(description + 20);
    // The pairs take 4 bytes each, after 4 bytes for the two counts: 7 pairs need 32 extra bytes.
    // As extra was checked against description_bytes, the loop stays inside the description, and
    // 256 is the size of the table.
    if (count < 1 || count > 256 || 4u * count + 4 > extra) return false;
    format->coefficient_count = count;
    for (uint32_t i = 0; i < count; ++i) {
      format->coefficients[i][0] = read_le16_signed(description + 22 + 4 * i);
      format->coefficients[i][1] = read_le16_signed(description + 24 + 4 * i);
    }
  }
  return true;
}

bool adpcm_decode_block(const AdpcmDecoderFormat* format, const uint8_t* block, int16_t* output) {
  return format->format_tag == kWavFormatImaAdpcm ? decode_ima(format, block, output)
                                                  : decode_ms(format, block, output);
}

const AdpcmCodecOps* adpcm_codec_builtin() { return &kBuiltin; }
