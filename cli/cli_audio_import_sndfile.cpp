// libsndfile behind kiv-convert: the file read whole through the platform file
// seam, decoded from memory, and laid out as a WAV of 16-bit, 32-bit or float samples.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/audio_file_kind.h"
#include "cli/cli_audio_import.h"
#include "source/platform_file.h"
#include "source/result_texts.h"

namespace {

// 12 bytes of RIFF and WAVE, 24 of the fmt chunk with its head, 8 of the data chunk's head.
constexpr size_t kWavHeaderBytes = 44;

// The whole file, at most kStdinLimit bytes.
bool read_whole(const char* path, StreamBytes* bytes) {
  const PlatformFileOps* ops = platform_file_ops();
  const FileHandle file = ops->open_read(path);
  if (file == kNoFile) return false;
  const int64_t size = ops->size(file);
  // An empty file counts as a failure here, and the size is checked before anything is allocated.
  // The caller passes an empty StreamBytes: its data pointer is overwritten and its size is the
  // fill position below.
  bool ok = size > 0 && static_cast<uint64_t>(size) <= kStdinLimit && ops->seek(file, 0);
  if (ok) {
    bytes->data = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    bytes->capacity = bytes->data ? static_cast<size_t>(size) : 0;
    ok = bytes->data != nullptr;
  }
  // Reads at most 16 MiB at a time, since the seam counts in 32 bits. A read that gets nothing
  // before the stated size is a failure, which also keeps the loop from running forever on a file
  // that shrank.
  while (ok && bytes->size < static_cast<size_t>(size)) {
    uint32_t got = 0;
    const size_t left = static_cast<size_t>(size) - bytes->size;
    ok = ops->read(file, bytes->data + bytes->size, left < (1u << 24) ? static_cast<uint32_t>(left) : 1u << 24, &got) &&
         got > 0;
    bytes->size += got;
  }
  ops->close(file);
  if (!ok) stream_bytes_free(bytes);
  return ok;
}

// libsndfile's reads from the bytes in memory.
struct MemoryReader {
  // Borrowed: the bytes must stay in place until the SNDFILE using this reader is closed.
  const StreamBytes* bytes;
  sf_count_t at;
};

sf_count_t memory_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryReader*>(user)->bytes->size); }

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  MemoryReader* reader = static_cast<MemoryReader*>(user);
  const sf_count_t size = static_cast<sf_count_t>(reader->bytes->size);
  const sf_count_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? reader->at : size);
  const sf_count_t to = base + offset;
  if (to < 0) return -1;  // past the end is allowed, as with lseek: reads then get nothing
  reader->at = to;
  return to;
}

// The position may lie past the end, so left can be negative and n must be tested before it
// becomes a size_t. With 100 bytes, a read of 16 at 90 copies 10, and a read at 120 returns 0.
sf_count_t memory_read(void* out, sf_count_t count, void* user) {
  MemoryReader* reader = static_cast<MemoryReader*>(user);
  const sf_count_t left = static_cast<sf_count_t>(reader->bytes->size) - reader->at;
  const sf_count_t n = count < left ? count : left;
  if (n <= 0) return 0;
  memcpy(out, reader->bytes->data + reader->at, static_cast<size_t>(n));
  reader->at += n;
  return n;
}

// Fills the write slot of the callback table; the file is opened with SFM_READ.
sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return static_cast<MemoryReader*>(user)->at; }

// Low byte first: 0x1234 is stored as 34 12. Higher bits of v are dropped, which put_le32 relies
// on for its lower half.
void put_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put_le32(uint8_t* p, uint32_t v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}

// How the samples are laid out in the WAV image: integer encodings keep their
// exact values (16-bit ones in 16 bits, the deeper in 32), the lossy and the
// floating ones are decoded as float.
enum class ImageSamples { Pcm16, Pcm32, Float32 };

// 8-bit samples widen into 16 bits without loss. Whatever is not listed, such as 24-bit PCM,
// mu-law or a-law, takes the 32-bit integer default.
ImageSamples image_samples(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16: return ImageSamples::Pcm16;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return ImageSamples::Float32;
    default: return ImageSamples::Pcm32;
  }
}

// Every frame of file after a WAV header of 32-bit samples.
bool decode(SNDFILE* file, const SF_INFO& info, const char* kind, StreamBytes* wav, char* reason, size_t capacity) {
  // The sample layout chosen here fixes the read call and the header fields alike. A 16-bit stereo
  // frame is 2 * 2 = 4 bytes, a float one 8.
  const ImageSamples samples = image_samples(info.format);
  const size_t sample_bytes = samples == ImageSamples::Pcm16 ? 2 : 4;
  const size_t frame_bytes = sample_bytes * static_cast<size_t>(info.channels);
  constexpr sf_count_t kBlockFrames = 16384;
  // Leaves a gap for the header, which is written last because its sizes are known only after the
  // whole file is decoded.
  wav->size = kWavHeaderBytes;
  for (;;) {
    const size_t room = static_cast<size_t>(kBlockFrames) * frame_bytes;
    // Makes room for a full block before each read, as libsndfile writes straight into the buffer:
    // 16384 stereo float frames need 131072 bytes. Growing by half keeps the number of copies low
    // on long files.
    if (wav->size + room > wav->capacity) {
      size_t grown = wav->capacity + wav->capacity / 2;
      if (grown < wav->size + room) grown = wav->size + room;
      uint8_t* data = static_cast<uint8_t*>(realloc(wav->data, grown));
      // A failed realloc leaves the old block with wav, so it is not lost; audio_import frees it
      // when this returns false.
      if (!data) {
        snprintf(reason, capacity, "%s", kTextNoMemory);
        return false;
      }
      wav->data = data;
      wav->capacity = grown;
    }
    // Both targets are little-endian, as the WAV is.
    void* out = wav->data + wav->size;
    sf_count_t got = 0;
    switch (samples) {
      case ImageSamples::Pcm16: got = sf_readf_short(file, static_cast<short*>(out), kBlockFrames); break;
      case ImageSamples::Pcm32: got = sf_readf_int(file, static_cast<int*>(out), kBlockFrames); break;
      case ImageSamples::Float32: got = sf_readf_float(file, static_cast<float*>(out), kBlockFrames); break;
    }
    // The sf_readf calls count frames, not samples or bytes, hence the product with frame_bytes
    // below. The last block is usually a partial one and advances the size by just what was read.
    if (got <= 0) break;
    wav->size += static_cast<size_t>(got) * frame_bytes;
    // A small compressed file can decode to many times its length, so the limit on the input alone
    // would not bound this buffer.
    if (wav->size > kStdinLimit) {
      snprintf(reason, capacity, "%s", kReasonDecodedTooLarge);
      return false;
    }
  }
  if (wav->size == kWavHeaderBytes) {
    snprintf(reason, capacity, kReasonKindUnreadable, kind, "no samples");
    return false;
  }
  // Taken only after the loop, since each realloc may have moved the data.
  uint8_t* h = wav->data;
  const uint32_t data_bytes = static_cast<uint32_t>(wav->size - kWavHeaderBytes);
  memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the samples. For 100 stereo
  // 16-bit frames that is 400 + 36 = 436.
  put_le32(h + 4, data_bytes + 36);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_le32(h + 16, 16);
  // Format tag 3 is IEEE float and 1 is integer PCM; it has to agree with the read call chosen
  // above.
  put_le16(h + 20, samples == ImageSamples::Float32 ? 3 : 1);
  put_le16(h + 22, static_cast<uint32_t>(info.channels));
  put_le32(h + 24, static_cast<uint32_t>(info.samplerate));
  // Bytes per second: 44100 Hz with 4-byte frames gives 176400.
  put_le32(h + 28, static_cast<uint32_t>(info.samplerate * frame_bytes));
  put_le16(h + 32, static_cast<uint32_t>(frame_bytes));
  put_le16(h + 34, static_cast<uint32_t>(8 * sample_bytes));
  memcpy(h + 36, "data", 4);
  put_le32(h + 40, data_bytes);
  return true;
}

struct FormatName {
  int format;
  const char* name;
};
const FormatName kContainers[] = {
    {SF_FORMAT_FLAC, "flac"},   {SF_FORMAT_AIFF, "aiff"},  {SF_FORMAT_OGG, "ogg"},   {SF_FORMAT_MPEG, "mp3"},
    {SF_FORMAT_CAF, "caf"},     {SF_FORMAT_W64, "wave64"}, {SF_FORMAT_RF64, "rf64"}, {SF_FORMAT_AU, "au"},
    {SF_FORMAT_WAVEX, "wav"},   {SF_FORMAT_WAV, "wav"},    {SF_FORMAT_WVE, "wve"},   {SF_FORMAT_VOC, "voc"},
    {SF_FORMAT_IRCAM, "ircam"}, {SF_FORMAT_NIST, "nist"},  {SF_FORMAT_SVX, "8svx"},  {SF_FORMAT_PAF, "paf"},
};
// MPEG layer III has no row on purpose of the result: its container name already reads "mp3",
// while layer II gives "mp3 layer ii".
const FormatName kEncodings[] = {
    {SF_FORMAT_PCM_S8, "8-bit"},        {SF_FORMAT_PCM_U8, "8-bit"},         {SF_FORMAT_PCM_16, "16-bit"},
    {SF_FORMAT_PCM_24, "24-bit"},       {SF_FORMAT_PCM_32, "32-bit"},        {SF_FORMAT_FLOAT, "32-bit float"},
    {SF_FORMAT_DOUBLE, "64-bit float"}, {SF_FORMAT_VORBIS, "vorbis"},        {SF_FORMAT_OPUS, "opus"},
    {SF_FORMAT_ULAW, "mu-law"},         {SF_FORMAT_ALAW, "a-law"},           {SF_FORMAT_ALAC_16, "alac 16-bit"},
    {SF_FORMAT_ALAC_24, "alac 24-bit"}, {SF_FORMAT_MPEG_LAYER_I, "layer i"}, {SF_FORMAT_MPEG_LAYER_II, "layer ii"},
};

// What --info calls the file: its container and its encoding ("flac 16-bit", "ogg vorbis", "mp3").
void describe(int format, char* out, size_t capacity) {
  // These stand when no row matches: an unlisted container is shown as "libsndfile", and an
  // unlisted encoding adds neither a word nor a blank.
  const char* container = "libsndfile";
  const char* encoding = "";
  for (const FormatName& row : kContainers)
    if ((format & SF_FORMAT_TYPEMASK) == row.format) container = row.name;
  for (const FormatName& row : kEncodings)
    if ((format & SF_FORMAT_SUBMASK) == row.format) encoding = row.name;
  snprintf(out, capacity, "%s%s%s", container, encoding[0] ? " " : "", encoding);
}

}  // namespace

// Reads, identifies, opens, decodes and then cleans up on one common path, so wav holds data only
// when the result is true. What it held before is freed first. format is filled only once the file
// was opened with a usable channel count and rate.
bool audio_import(const char* path, StreamBytes* wav, char* format, size_t format_capacity, char* reason,
                  size_t capacity) {
  stream_bytes_free(wav);
  StreamBytes bytes;
  if (!read_whole(path, &bytes)) {
    snprintf(reason, capacity, "%s", kReasonNotRiffWave);
    return false;
  }
  // Null for bytes of no known kind. It only words the messages; libsndfile decides for itself
  // whether it can open the file.
  const char* kind = audio_file_kind(bytes.data, bytes.size);
  SF_VIRTUAL_IO io = {memory_length, memory_seek, memory_read, memory_write, memory_tell};
  // Reader and bytes both have to outlive file, whose callbacks go through them until sf_close.
  MemoryReader reader{&bytes, 0};
  SF_INFO info = {};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
  bool decoded = false;
  if (!file) {
    if (kind) {
      // libsndfile's sentence without its full stop, as the system's reasons are given.
      char error[128];
      // With no handle to ask, sf_strerror(nullptr) gives the reason of the failed open. It is
      // copied because the full stop is cut off in place.
      snprintf(error, sizeof error, "%s", sf_strerror(nullptr));
      const size_t length = strlen(error);
      if (length > 0 && error[length - 1] == '.') error[length - 1] = '\0';
      snprintf(reason, capacity, kReasonKindUnreadable, kind, error);
    } else {
      snprintf(reason, capacity, "%s", kReasonNotRiffWave);
    }
  } else if (info.channels < 1 || info.channels > 65535 || info.samplerate < 1) {
    // The WAV header stores the channel count in 16 bits, which is where the 65535 comes from.
    snprintf(reason, capacity, kReasonKindUnreadable, kind ? kind : "a file", "no channels or no rate");
  } else {
    decoded = decode(file, info, kind ? kind : "a file", wav, reason, capacity);
    describe(info.format, format, format_capacity);
  }
  // Closed before the bytes it reads from are freed.
  if (file) sf_close(file);
  stream_bytes_free(&bytes);
  if (!decoded) stream_bytes_free(wav);
  return decoded;
}
