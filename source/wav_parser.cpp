#include "source/wav_parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "source/adpcm.h"
#include "source/kiv_assert.h"
#include "source/platform_file.h"
#include "source/result_texts.h"
#include "source/wav_format.h"

namespace {

bool is_id(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Printable ASCII, not starting with a space.
bool valid_id(const uint8_t* p) {
  if (p[0] < 33 || p[0] > 126) return false;
  for (int i = 1; i < 4; ++i)
    if (p[i] < 32 || p[i] > 126) return false;
  return true;
}

bool read_at(SourceFile* source, int64_t offset, void* buffer, uint32_t count) {
  return offset >= 0 && offset <= 0x7FFFFFFF && file_seek(&source->file, static_cast<uint32_t>(offset)) &&
         file_read_exact(&source->file, buffer, count);
}

// For the pad-byte decision: is the 8-byte header at file offset o believable?
bool plausible(const uint8_t* header, int64_t o, int64_t file_size) {
  if (!valid_id(header)) return false;
  return is_id(header, "data") || static_cast<int64_t>(read_le32(header + 4)) <= file_size - o - 8;
}

bool pcm_bits(uint16_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

bool adpcm_tag(uint16_t tag) { return tag == kWavFormatMsAdpcm || tag == kWavFormatImaAdpcm; }

// Notes why the file is refused in source->reason; gives result, for a return.
template <typename Result, typename... Values>
Result refuse(SourceFile* source, Result result, const char* format, Values... values) {
  snprintf(source->reason, sizeof source->reason, format, values...);
  return result;
}

// The reason for an effective tag with bits that KIV does not decode; raw_tag is the
// fmt chunk's own.
bool refuse_encoding(SourceFile* source, uint16_t tag, uint16_t raw_tag, uint16_t bits) {
  if (tag == kWavFormatPcm) return refuse(source, false, kReasonPcmBits, unsigned{bits});
  if (tag == kWavFormatFloat) return refuse(source, false, kReasonFloatBits, unsigned{bits});
  if (raw_tag == kWavFormatExtensible) return refuse(source, false, "%s", kReasonExtensible);
  for (const WaveEncodingName& known : kWaveEncodingNames)
    if (known.tag == raw_tag) return refuse(source, false, "%s", known.name);
  return refuse(source, false, kReasonFormatTag, unsigned{raw_tag});
}

}  // namespace

uint32_t wav_scan_for_chunk(SourceFile* source, uint32_t start, uint32_t limit, bool need_fmt) {
  int64_t file_bytes = file_size(&source->file);
  if (file_bytes < 0) return kWavNotFound;
  uint8_t window[4096];
  int64_t a = start;
  if (a >= limit) return kWavNotFound;
  do {
    int64_t e = file_bytes - a;
    if (e < 8) return kWavNotFound;
    if (e > 4096) e = 4096;
    if (!read_at(source, a, window, static_cast<uint32_t>(e))) return kWavNotFound;
    for (int64_t j = 0; j + 8 <= e; ++j) {
      const uint8_t* header = window + j;
      int64_t size = read_le32(header + 4);
      int64_t room = file_bytes - (a + j) - 8;
      if (is_id(header, "data") && size >= 1 && size <= room) return static_cast<uint32_t>(a + j);
      if (need_fmt && is_id(header, "fmt ") && size >= 16 && size <= 4096 && size <= room)
        return static_cast<uint32_t>(a + j);
    }
    a += e - 7;  // overlap by 7 so that every offset is tried once
  } while (a < limit);
  return kWavNotFound;
}

namespace {

enum class ChunkHeader { Walkable, Damaged, ReadFailed };

// Reads the chunk header at pos and the size the walk steps by. A header is
// damaged when its identifier is not printable or a chunk other than "data" runs
// past the end of the file.
ChunkHeader read_chunk_header(SourceFile* source, int64_t pos, int64_t file_bytes, uint8_t* header, int64_t* size) {
  if (!read_at(source, pos, header, 8)) return ChunkHeader::ReadFailed;
  if (!valid_id(header)) return ChunkHeader::Damaged;
  const int64_t d = pos + 8;
  *size = read_le32(header + 4);
  if (!is_id(header, "data")) return *size > file_bytes - d ? ChunkHeader::Damaged : ChunkHeader::Walkable;
  if (*size == 0 && source->format.data_offset == 0) {
    // A streaming writer leaves the size 0 and appends the samples: unless a
    // real chunk header follows, the data runs to the end of the file.
    const int64_t r = file_bytes - d;
    if (r >= 8) {
      uint8_t next[8];
      if (!read_at(source, d, next, 8)) return ChunkHeader::ReadFailed;
      if (!(valid_id(next) && static_cast<int64_t>(read_le32(next + 4)) <= r - 8)) *size = r;
    }
  }
  if (*size > file_bytes - d) *size = file_bytes - d;  // a "data" chunk cut short by the end
  return ChunkHeader::Walkable;
}

// Takes what the walk needs from the chunk whose body starts at d: the first
// "fmt " and "data" chunks, the last "fact". False when the first "fmt " is
// malformed or cannot be read.
bool take_chunk(SourceFile* source, const uint8_t* header, int64_t d, int64_t size) {
  WaveFormatInfo* format = &source->format;
  if (is_id(header, "fmt ")) {
    if (format->fmt_offset != 0) return true;
    if (size < 16 || size > 4096) return false;
    uint8_t fmt[16];
    if (!read_at(source, d, fmt, 16)) return false;
    format->fmt_offset = static_cast<uint32_t>(d);
    format->fmt_size = static_cast<uint32_t>(size);
    format->format_tag = read_le16(fmt);
    format->channels = read_le16(fmt + 2);
    format->sample_rate = read_le32(fmt + 4);
    format->block_align = read_le16(fmt + 12);
    format->bits_per_sample = read_le16(fmt + 14);
  } else if (is_id(header, "fact")) {
    uint8_t fact[4];
    if (size >= 4 && read_at(source, d, fact, 4)) format->fact_samples = read_le32(fact);
  } else if (is_id(header, "data")) {
    if (size != 0 && format->data_offset == 0) {
      format->data_offset = static_cast<uint32_t>(d);
      format->data_size = static_cast<uint32_t>(size);
    }
  }
  return true;
}

// The offset of the header after the chunk whose body of size bytes starts at d.
int64_t next_chunk_offset(SourceFile* source, int64_t d, int64_t size, int64_t file_bytes) {
  int64_t n = d + size;
  if ((size & 1) != 0 && n < file_bytes) {
    // Writers disagree on the pad byte after an odd chunk: keep n only when a
    // believable header sits there and none a byte later.
    uint8_t probe[9];
    if (file_bytes - n < 9 || !read_at(source, n, probe, 9) ||
        !(plausible(probe, n, file_bytes) && !plausible(probe + 1, n + 1, file_bytes)))
      n += 1;
  }
  return n;
}

// The limits on what was found: channels, rate, and the data cut to whole frames.
WavWalk check_walked_format(SourceFile* source) {
  WaveFormatInfo* format = &source->format;
  if (format->fmt_offset == 0) return refuse(source, WavWalk::Malformed, "%s", kReasonNoFmtChunk);
  if (format->data_offset == 0) return refuse(source, WavWalk::Malformed, "%s", kReasonNoDataChunk);
  if (format->channels != 1 && format->channels != 2)
    return refuse(source, WavWalk::Unsupported, kReasonChannels, unsigned{format->channels});
  if (format->sample_rate < 1 || format->sample_rate > 768000)
    return refuse(source, WavWalk::Unsupported, kReasonSampleRate, static_cast<unsigned long>(format->sample_rate));
  const uint16_t tag = format->format_tag;
  if ((tag == kWavFormatPcm || tag == kWavFormatFloat || tag == kWavFormatExtensible) &&
      pcm_bits(format->bits_per_sample))
    format->block_align = static_cast<uint16_t>(format->channels * format->bits_per_sample / 8);
  if (format->block_align == 0)
    return refuse(source, WavWalk::Malformed, kReasonBlockAlign, 0u, unsigned{format->channels},
                  unsigned{format->bits_per_sample});
  if (adpcm_tag(tag)) return WavWalk::Ok;
  format->data_size -= format->data_size % format->block_align;
  if (format->data_size == 0) return refuse(source, WavWalk::Malformed, "%s", kReasonNoWholeFrame);
  return WavWalk::Ok;
}

}  // namespace

WavWalk wav_walk_chunks(SourceFile* source) {
  WaveFormatInfo* format = &source->format;
  *format = WaveFormatInfo{};
  const int64_t file_bytes = file_size(&source->file);
  if (file_bytes < 0) return WavWalk::Malformed;
  uint8_t riff[12];
  if (file_bytes < 12) return refuse(source, WavWalk::Malformed, "%s", kReasonNotRiffWave);
  if (!read_at(source, 0, riff, 12)) return WavWalk::Malformed;
  if (!is_id(riff, "RIFF") || !is_id(riff + 8, "WAVE"))
    return refuse(source, WavWalk::Malformed, "%s", kReasonNotRiffWave);

  int64_t pos = 12;
  int64_t search_start = 12;
  int recoveries = 0;
  int headers = 0;
  while (file_bytes - pos >= 8) {
    if (++headers > kWavMaxChunkHeaders) return refuse(source, WavWalk::Malformed, "%s", kReasonDamagedChunks);
    uint8_t header[8];
    int64_t size = 0;
    const ChunkHeader read = read_chunk_header(source, pos, file_bytes, header, &size);
    if (read == ChunkHeader::ReadFailed) return WavWalk::Malformed;
    if (read == ChunkHeader::Walkable) {
      if (!take_chunk(source, header, pos + 8, size))
        return refuse(source, WavWalk::Malformed, "%s", kReasonDamagedFmt);
      pos = next_chunk_offset(source, pos + 8, size, file_bytes);
      continue;
    }
    // Damaged header: search for the next "data" (and "fmt " while missing).
    if (format->fmt_offset != 0 && format->data_offset != 0) break;
    if (++recoveries > kWavMaxRecoveries) return refuse(source, WavWalk::Malformed, "%s", kReasonDamagedChunks);
    const int64_t limit = pos + kWavSearchReach < file_bytes ? pos + kWavSearchReach : file_bytes;
    const uint32_t found = wav_scan_for_chunk(source, static_cast<uint32_t>(search_start), static_cast<uint32_t>(limit),
                                              format->fmt_offset == 0);
    if (found == kWavNotFound)
      return refuse(source, WavWalk::Malformed, "%s", format->fmt_offset == 0 ? kReasonNoFmtChunk : kReasonNoDataChunk);
    pos = found;
    search_start = static_cast<int64_t>(found) + 1;
  }
  return check_walked_format(source);
}

uint16_t wav_effective_tag(const WaveFormatInfo* format, const uint8_t* fmt_chunk) {
  if (format->format_tag != kWavFormatExtensible) return format->format_tag;
  static const uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  if (format->fmt_size < 40) return 0;
  uint32_t extra = read_le16(fmt_chunk + 16);
  if (extra < 22 || format->fmt_size < extra + 18) return 0;
  if (read_le16(fmt_chunk + 18) != format->bits_per_sample) return 0;
  if (std::memcmp(fmt_chunk + 28, kGuidTail, 12) != 0) return 0;
  uint32_t code = read_le32(fmt_chunk + 24);
  return code == kWavFormatPcm || code == kWavFormatFloat ? static_cast<uint16_t>(code) : 0;
}

bool wav_prepare(SourceFile* source, const char* path) {
  KIV_ASSERT(source->file.handle == kNoFile && source->fmt_chunk == nullptr && source->read_buffer == nullptr &&
                 source->decode_buffer == nullptr && source->acm_stream == nullptr,
             "a slot is prepared only after source_close, or its file and buffers would leak");
  source->decoded_block = kNoBlock;
  source->reason[0] = '\0';
  if (path[0] == '\0') {  // no name is no file, not the current directory
    source->message = kTextCannotOpen;
    return false;
  }
  source->message = kTextInvalidWav;
  const PlatformFileOps* ops = platform_file_ops();
  uint32_t length = ops->full_path(path, source->path, ops->path_capacity);
  if (length == 0 || length >= ops->path_capacity) {
    if (length != 0 && ops->path_too_long) source->message = ops->path_too_long;
    source->path[0] = 0;
    return false;
  }
  if (!file_open_read(&source->file, source->path)) {
    source->message = kTextCannotOpen;
    return false;
  }
  switch (wav_walk_chunks(source)) {
    case WavWalk::Unsupported: source->message = kTextUnsupportedWave; return false;
    case WavWalk::Malformed: source->message = kTextMalformedWave; return false;
    case WavWalk::Ok: break;
  }
  source->message = kTextUnsupportedWave;
  WaveFormatInfo* format = &source->format;

  source->fmt_chunk = static_cast<uint8_t*>(std::calloc(format->fmt_size + 2, 1));
  if (!source->fmt_chunk) {
    source->message = kTextNoMemory;
    return false;
  }
  if (!file_seek(&source->file, format->fmt_offset) ||
      !file_read_exact(&source->file, source->fmt_chunk, format->fmt_size))
    return false;
  format->format_tag = wav_effective_tag(format, source->fmt_chunk);

  if (adpcm_tag(format->format_tag)) {
    if (!adpcm_prepare(source)) {
      if (source->message == kTextUnsupportedWave) refuse(source, false, "%s", kReasonAdpcmLayout);
      return false;
    }
  } else {
    const uint16_t bits = format->bits_per_sample;
    if (!((format->format_tag == kWavFormatPcm && pcm_bits(bits)) ||
          (format->format_tag == kWavFormatFloat && bits == 32)))
      return refuse_encoding(source, format->format_tag, read_le16(source->fmt_chunk), bits);
    if (format->block_align != format->channels * bits / 8 || format->data_size % format->block_align != 0)
      return refuse(source, false, kReasonBlockAlign, unsigned{format->block_align}, unsigned{format->channels},
                    unsigned{bits});
    uint32_t frames = format->data_size / format->block_align;
    if (frames == 0) return refuse(source, false, "%s", kReasonNoWholeFrame);
    if (frames > 2147483647u / format->channels) return false;
    source->frame_count = frames;
    source->read_size = format->block_align * (kWavMaxReadSize / format->block_align);
    if (source->read_size == 0) source->read_size = format->block_align;
  }

  source->read_buffer = static_cast<uint8_t*>(std::malloc(source->read_size));
  if (!source->read_buffer || (adpcm_tag(format->format_tag) && !source->decode_buffer)) {
    source->message = kTextNoMemory;
    return false;
  }
  return true;
}
