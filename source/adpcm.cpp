#include "source/adpcm.h"

#include <cstdlib>
#include <cstring>

#include "source/adpcm_codec.h"
#include "source/adpcm_decoder.h"
#include "source/result_texts.h"
#include "source/wav_format.h"

namespace {

constexpr uint32_t kMaxFramesPerBlock = 65535;
constexpr uint32_t kMaxDecodeBytes = 1048576;
// Header scan: below this block align one large read costs less than a seek and a
// small read per block.
constexpr uint32_t kScanWholeBlocksBelow = 8192;
constexpr uint32_t kScanWindowBytes = 65536;

bool is_ima(const SourceFile* s) { return s->format.format_tag == kWavFormatImaAdpcm; }

uint32_t header_bytes(const SourceFile* s) { return (is_ima(s) ? 4u : 7u) * s->format.channels; }

uint32_t header_frames(const SourceFile* s) { return is_ima(s) ? 1u : 2u; }

// The header byte of each channel that tells a decodable block from damage.
bool header_ok(const SourceFile* s, const uint8_t* header, uint32_t coefficient_count) {
  for (uint32_t k = 0; k < s->format.channels; ++k) {
    if (is_ima(s) ? header[4 * k + 2] > 88 : header[k] >= coefficient_count) return false;
  }
  return true;
}

// One seek and one read of the header per block. False when a read fails.
bool scan_headers(SourceFile* s, uint32_t first, uint32_t end, uint32_t coefficient_count, bool* bad_found) {
  const uint32_t h = header_bytes(s);
  const uint32_t align = s->format.block_align;
  uint8_t header[14];
  for (uint32_t b = first; b < end; ++b) {
    if (!file_seek(&s->file, s->format.data_offset + b * align) || !file_read_exact(&s->file, header, h)) return false;
    if (!header_ok(s, header, coefficient_count)) {
      s->adpcm.usable_bytes = b * align;
      *bad_found = true;
      return true;
    }
  }
  return true;
}

// Tests the header of every block that starts below usable_bytes; the first bad one
// ends the source there. Reads whole windows of blocks when they are small; a window
// that cannot be read is gone over header by header, so that a read failure refuses
// the file exactly where the header-by-header scan would have met it.
bool scan_blocks(SourceFile* s, uint32_t coefficient_count) {
  const uint32_t align = s->format.block_align;
  const uint32_t usable = s->adpcm.usable_bytes;
  const uint32_t blocks = usable / align + (usable % align != 0 ? 1 : 0);
  bool bad_found = false;
  uint8_t* window = nullptr;
  uint32_t window_blocks = 0;
  if (align < kScanWholeBlocksBelow && blocks > 1) {
    window_blocks = kScanWindowBytes / align;
    window = static_cast<uint8_t*>(std::malloc(window_blocks * align));
  }
  if (!window) return scan_headers(s, 0, blocks, coefficient_count, &bad_found);

  bool ok = true;
  for (uint32_t first = 0; first < blocks && ok && !bad_found; first += window_blocks) {
    const uint32_t end = blocks - first < window_blocks ? blocks : first + window_blocks;
    const uint32_t start = first * align;
    // The window stops at usable_bytes, which leaves the last header whole.
    const uint32_t bytes = (end == blocks ? usable : end * align) - start;
    if (!file_seek(&s->file, s->format.data_offset + start) || !file_read_exact(&s->file, window, bytes)) {
      ok = scan_headers(s, first, end, coefficient_count, &bad_found);
      continue;
    }
    for (uint32_t b = first; b < end; ++b) {
      if (!header_ok(s, window + (b - first) * align, coefficient_count)) {
        s->adpcm.usable_bytes = b * align;
        bad_found = true;
        break;
      }
    }
  }
  std::free(window);
  return ok;
}

}  // namespace

uint32_t adpcm_frames_in(const SourceFile* source, uint32_t bytes) {
  const uint32_t align = source->format.block_align;
  const uint32_t channels = source->format.channels;
  const uint32_t h = header_bytes(source);
  uint64_t frames = static_cast<uint64_t>(bytes / align) * source->adpcm.frames_per_block;
  uint32_t rest = bytes % align;
  if (rest >= h) {
    rest -= h;
    if (is_ima(source) && channels == 2) {
      // Stereo codes come in 8-byte groups, 4 bytes of each channel.
      frames += (rest / 8) * 8 + 1;
      if (rest % 8 > 4) frames += 2 * (rest % 8) - 8;
    } else {
      frames += rest * 2 / channels + header_frames(source);
    }
  }
  return frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(frames);
}

bool adpcm_prepare(SourceFile* source) {
  WaveFormatInfo& format = source->format;
  uint8_t* description = source->fmt_chunk;
  const uint32_t channels = format.channels;
  const uint32_t align = format.block_align;
  const uint32_t h = header_bytes(source);
  source->message = kTextUnsupportedWave;
  source->adpcm = AdpcmLayout{};

  if (format.bits_per_sample != 4 || format.fmt_size < 20 || align < h) return false;
  const uint32_t extra = read_le16(description + 16);
  if (extra < 2 || extra > format.fmt_size - 18) return false;
  if (is_ima(source) && channels == 2 && (align - 8) % 8 != 0) return false;
  uint32_t coefficient_count = 0;
  if (!is_ima(source)) {
    if (format.fmt_size < 22) return false;
    coefficient_count = read_le16(description + 20);
    if (coefficient_count < 1 || coefficient_count > 256 || 4 * coefficient_count + 4 > extra) return false;
  }

  const uint32_t frames_per_block = (align - h) * 2 / channels + header_frames(source);
  if (frames_per_block > kMaxFramesPerBlock) return false;
  // The codec is told the layout the block align implies, whatever the file said.
  description[18] = static_cast<uint8_t>(frames_per_block);
  description[19] = static_cast<uint8_t>(frames_per_block >> 8);
  source->adpcm.frames_per_block = frames_per_block;

  uint32_t frames = adpcm_frames_in(source, format.data_size);
  if (format.fact_samples != 0 && format.fact_samples < frames) frames = format.fact_samples;
  if (frames < 1 || frames > 2147483647u / channels) return false;

  const uint64_t blocks = (static_cast<uint64_t>(frames) + frames_per_block - 1) / frames_per_block;
  uint64_t usable = blocks * align;
  if (usable > format.data_size) usable = format.data_size;
  // A last block too short for its header decodes to nothing.
  if (usable % align != 0 && usable % align < h) usable -= usable % align;
  source->adpcm.usable_bytes = static_cast<uint32_t>(usable);

  if (source->adpcm.usable_bytes > 0 && !scan_blocks(source, coefficient_count)) return false;
  const uint32_t decodable = adpcm_frames_in(source, source->adpcm.usable_bytes);
  if (decodable < frames) frames = decodable;
  if (frames == 0) return false;
  source->adpcm.frame_count = frames;
  source->frame_count = frames;

  AdpcmPcmTarget target;
  target.format_tag = kWavFormatPcm;
  target.channels = static_cast<uint16_t>(channels);
  target.sample_rate = format.sample_rate;
  target.bytes_per_second = format.sample_rate * channels * 2;
  target.block_align = static_cast<uint16_t>(channels * 2);
  target.bits_per_sample = 16;
  target.extra_size = 0;
  const AdpcmCodecOps* codec = adpcm_codec_ops();
  source->acm_stream = codec->open(description, &target);
  if (!source->acm_stream) {
    source->message = kTextAdpcmUnavailable;
    return false;
  }

  source->read_size = align;
  uint32_t decode_size = 0;
  if (!codec->output_size(source->acm_stream, align, &decode_size) || decode_size == 0 || decode_size > kMaxDecodeBytes)
    return false;
  source->decode_size = decode_size;
  source->decode_buffer = static_cast<uint8_t*>(std::malloc(decode_size));
  if (!source->decode_buffer) {
    source->message = kTextNoMemory;
    return false;
  }
  return true;
}

bool acm_decode_block(SourceFile* source, uint32_t block) {
  const uint32_t align = source->format.block_align;
  const uint64_t start = static_cast<uint64_t>(block) * align;
  // A failed conversion may have written part of the buffer: it holds no block now.
  source->decoded_block = kNoBlock;
  source->decoded_frames = 0;
  if (start >= source->adpcm.usable_bytes) return false;
  const uint64_t left = source->adpcm.usable_bytes - start;
  const uint32_t length = left < align ? static_cast<uint32_t>(left) : align;

  // A partial last block goes to the codec zero-filled to its full length.
  std::memset(source->read_buffer, 0, align);
  if (!file_seek(&source->file, source->format.data_offset + static_cast<uint32_t>(start)) ||
      !file_read_exact(&source->file, source->read_buffer, length))
    return false;

  uint32_t source_used = 0;
  uint32_t output_used = 0;
  if (!adpcm_codec_ops()->convert(source->acm_stream, source->read_buffer, align, source->decode_buffer,
                                  source->decode_size, &source_used, &output_used))
    return false;
  const uint32_t frame_bytes = source->format.channels * 2u;
  if (source_used != align || output_used == 0 || output_used > source->decode_size || output_used % frame_bytes != 0)
    return false;
  source->decoded_block = block;
  source->decoded_frames = output_used / frame_bytes;
  return true;
}

void adpcm_close_stream(SourceFile* source) {
  if (source->acm_stream) adpcm_codec_ops()->close(source->acm_stream);
  source->acm_stream = nullptr;
}
