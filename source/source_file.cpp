#include "source/source_file.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "source/adpcm.h"
#include "source/result_texts.h"
#include "source/sample_decode.h"
#include "source/source_read_ahead.h"
#include "source/wav_format.h"
#include "source/wav_parser.h"

namespace {

constexpr uint32_t kCacheBytes = 2u * kCachePageSamples * sizeof(int16_t);

constexpr SourceFile empty_slot() {
  SourceFile s{};
  s.decoded_block = kNoBlock;
  s.sample_rate = 44100;
  s.channels = 1;
  s.page_start[0] = -1;
  s.page_start[1] = -1;
  s.hit_start = -1;
  return s;
}

// Constant-initialised, so the process start state holds before any code runs.
SourceFile g_slots[2] = {empty_slot(), empty_slot()};
bool g_exit_handler_registered = false;

void exit_handler() { release_sources(); }

void reset_pages(SourceFile* slot) {
  slot->sample_count = 0;
  slot->page_start[0] = slot->page_start[1] = -1;
  slot->page_count[0] = slot->page_count[1] = 0;
  slot->next_victim = 0;
  slot->failed = 0;
  slot->hit_samples = nullptr;
  slot->hit_start = -1;
  slot->hit_count = 0;
}

int16_t page_sample(SourceFile* slot, int32_t index);

// Page p becomes the one read last.
void use_page(SourceFile* slot, int p) {
  slot->next_victim = 1 - p;
  slot->hit_samples = slot->cache + p * kCachePageSamples;
  slot->hit_start = slot->page_start[p];
  slot->hit_count = slot->page_count[p];
}

// The conversions of sample_decode.cpp over a whole read, one loop per format
// with no call and no branch per sample, so that the compiler vectorises them.
// The tests hold them to the per-sample functions for every input.
void convert_u8(const uint8_t* in, uint32_t count, int16_t* out) {
  for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>((in[i] ^ 0x80u) << 8);
}

void convert_s24(const uint8_t* in, uint32_t count, int16_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* b = in + 3 * i;
    const int32_t v =
        static_cast<int32_t>((uint32_t{b[0]} << 8) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 24)) >> 8;
    const int32_t m = ((v < 0 ? -v : v) + 128) >> 8;  // rounded half away from zero
    const int32_t r = v < 0 ? -m : (m > 32767 ? 32767 : m);
    out[i] = static_cast<int16_t>(r);
  }
}

void convert_s32(const uint8_t* in, uint32_t count, int16_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t u;
    std::memcpy(&u, in + 4 * i, 4);
    const bool negative = (u >> 31) != 0;
    const uint32_t m = ((negative ? 0u - u : u) + 32768u) >> 16;  // at most 32768
    const int32_t r = negative ? -static_cast<int32_t>(m) : static_cast<int32_t>(m > 32767 ? 32767 : m);
    out[i] = static_cast<int16_t>(r);
  }
}

void convert_f32(const uint8_t* in, uint32_t count, int16_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t u;
    std::memcpy(&u, in + 4 * i, 4);
    float f;
    std::memcpy(&f, &u, 4);
    f = (u & 0x7F800000u) == 0x7F800000u ? 0.0f : f;  // NaN and infinities
    f = f > 1.0f ? 1.0f : (f < -1.0f ? -1.0f : f);
    const float s = f * 32768.0f;  // exact
    // Rounded half away from zero, exactly: the fraction s - trunc(s) is exact
    // in float, where s + 0.5 would not always be.
    int32_t r = static_cast<int32_t>(s);
    const float fraction = s - static_cast<float>(r);
    r += (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
    out[i] = static_cast<int16_t>(r > 32767 ? 32767 : r);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// convert_f32 on eight lanes: the same steps, each one exact in float.
__attribute__((target("avx2"))) inline __m256i f32_lanes(const uint8_t* in) {
  const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i exponent = _mm256_set1_epi32(0x7F800000);
  const __m256i special = _mm256_cmpeq_epi32(_mm256_and_si256(u, exponent), exponent);  // NaN and infinities
  __m256 f = _mm256_castsi256_ps(_mm256_andnot_si256(special, u));                      // as 0
  f = _mm256_min_ps(_mm256_max_ps(f, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(1.0f));
  const __m256 s = _mm256_mul_ps(f, _mm256_set1_ps(32768.0f));
  __m256i r = _mm256_cvttps_epi32(s);
  const __m256 fraction = _mm256_sub_ps(s, _mm256_cvtepi32_ps(r));
  // The comparisons give -1 where they hold.
  r = _mm256_sub_epi32(r, _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
  r = _mm256_add_epi32(r, _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(-0.5f), _CMP_LE_OQ)));
  return _mm256_min_epi32(r, _mm256_set1_epi32(32767));
}

__attribute__((target("avx2"))) void convert_f32_avx2(const uint8_t* in, uint32_t count, int16_t* out) {
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    // The pack interleaves the two halves of each; the permute puts them in order.
    const __m256i packed = _mm256_packs_epi32(f32_lanes(in + 4 * i), f32_lanes(in + 4 * i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  convert_f32(in + 4 * i, count - i, out + i);
}

// convert_s24 on eight lanes: each sample's three bytes shuffled into the top of
// a 32-bit lane and shifted down with its sign, then rounded as there.
__attribute__((target("avx2"))) inline __m256i s24_lanes(const uint8_t* in) {
  const __m256i bytes =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
  const __m256i spread = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                          -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  const __m256i v = _mm256_srai_epi32(_mm256_shuffle_epi8(bytes, spread), 8);
  const __m256i m = _mm256_srli_epi32(_mm256_add_epi32(_mm256_abs_epi32(v), _mm256_set1_epi32(128)), 8);
  const __m256i negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), v);
  return _mm256_blendv_epi8(_mm256_min_epi32(m, _mm256_set1_epi32(32767)), _mm256_sub_epi32(_mm256_setzero_si256(), m),
                            negative);
}

__attribute__((target("avx2"))) void convert_s24_avx2(const uint8_t* in, uint32_t count, int16_t* out) {
  uint32_t i = 0;
  // The last load of sixteen samples reads four bytes past them: two samples' room.
  for (; i + 18 <= count; i += 16) {
    const __m256i packed = _mm256_packs_epi32(s24_lanes(in + 3 * i), s24_lanes(in + 3 * i + 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  convert_s24(in + 3 * i, count - i, out + i);
}
#endif

using Conversion = void (*)(const uint8_t* in, uint32_t count, int16_t* out);
Conversion best_f32_conversion() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return convert_f32_avx2;
#endif
  return convert_f32;
}
const Conversion g_convert_f32 = best_f32_conversion();

Conversion best_s24_conversion() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return convert_s24_avx2;
#endif
  return convert_s24;
}
const Conversion g_convert_s24 = best_s24_conversion();

// Converts count samples of read_buffer into destination by the source's format
// (16-bit PCM never comes here: both targets are little-endian, it is read as is).
void convert_samples(const SourceFile* slot, uint32_t count, int16_t* destination) {
  const uint8_t* in = slot->read_buffer;
  const uint16_t bits = slot->format.bits_per_sample;
  if (slot->format.format_tag == kWavFormatFloat) return g_convert_f32(in, count, destination);
  switch (bits) {
    case 8: return convert_u8(in, count, destination);
    case 24: return g_convert_s24(in, count, destination);
    case 32: return convert_s32(in, count, destination);
    default:
      for (uint32_t i = 0; i < count; ++i) destination[i] = pcm_sample_to_16(in + i * (bits / 8u), bits);
  }
}

}  // namespace

void source_init_slot(SourceFile* slot) { *slot = empty_slot(); }

SourceFile* current_source() { return &g_slots[0]; }
SourceFile* staging_source() { return &g_slots[1]; }

void source_slots_init() {
  release_sources();
  g_slots[0] = empty_slot();
  g_slots[1] = empty_slot();
  if (!g_exit_handler_registered) {
    g_exit_handler_registered = true;
    std::atexit(exit_handler);
  }
}

bool source_open(SourceFile* slot, const char* path) {
  source_close(slot);
  if (!wav_prepare(slot, path)) {
    // source_close clears message and reason; the caller still needs them.
    const char* message = slot->message;
    char reason[sizeof slot->reason];
    memcpy(reason, slot->reason, sizeof reason);
    source_close(slot);
    slot->message = message;
    memcpy(slot->reason, reason, sizeof reason);
    return false;
  }
  slot->sample_rate = slot->format.sample_rate;
  slot->channels = slot->format.channels;
  if (slot->frame_count > 2147483647u / static_cast<uint32_t>(slot->channels)) {
    source_close(slot);
    slot->message = kTextSourceTooLarge;
    return false;
  }
  slot->sample_count = static_cast<int32_t>(slot->frame_count * static_cast<uint32_t>(slot->channels));
  if (!slot->cache) {
    slot->cache = static_cast<int16_t*>(std::malloc(kCacheBytes));
    if (!slot->cache) {
      source_close(slot);
      slot->message = kTextNoMemory;
      return false;
    }
  }
  // Fresh page table; sample_count was set above.
  const int32_t sample_count = slot->sample_count;
  reset_pages(slot);
  slot->sample_count = sample_count;
  slot->decoded_block = kNoBlock;
  return true;
}

void source_close(SourceFile* slot) {
  source_read_ahead_stop(slot);
  if (slot->acm_stream) adpcm_close_stream(slot);
  if (slot->file.handle != kNoFile) file_close(&slot->file);
  std::free(slot->fmt_chunk);
  std::free(slot->read_buffer);
  std::free(slot->decode_buffer);
  int16_t* cache = slot->cache;
  uint32_t sample_rate = slot->sample_rate;
  int32_t channels = slot->channels;
  *slot = SourceFile{};
  slot->cache = cache;
  slot->sample_rate = sample_rate;
  slot->channels = channels;
  slot->decoded_block = kNoBlock;
  reset_pages(slot);
}

void source_release(SourceFile* slot) {
  source_close(slot);
  std::free(slot->cache);
  slot->cache = nullptr;
}

int16_t source_sample_miss(SourceFile* slot, int32_t index) {
  if (index < 0 || index >= slot->sample_count) return 0;
  if (!slot->read_ahead) return page_sample(slot, index);
  source_read_ahead_settle(slot, index);
  const int16_t value = page_sample(slot, index);
  source_read_ahead_next(slot);
  return value;
}

namespace {

int16_t page_sample(SourceFile* slot, int32_t index) {
  // The inline path looked at the page read last only; look at both.
  for (int p = 0; p < 2; ++p) {
    if (slot->page_start[p] >= 0 && index >= slot->page_start[p] && index - slot->page_start[p] < slot->page_count[p]) {
      use_page(slot, p);
      return slot->cache[p * kCachePageSamples + index - slot->page_start[p]];
    }
  }
  // Miss: refill the page not used last. Its new range is set before the fill
  // and kept whatever the fill does.
  const int p = slot->next_victim;
  const int32_t start = index - index % kCachePageSamples;
  const int32_t remaining = slot->sample_count - start;
  slot->page_start[p] = start;
  slot->page_count[p] = remaining < kCachePageSamples ? remaining : kCachePageSamples;
  use_page(slot, p);
  int16_t* page = slot->cache + p * kCachePageSamples;
  if (!source_read_frames(slot, static_cast<uint32_t>(start / slot->channels),
                          static_cast<uint32_t>(slot->page_count[p] / slot->channels), page)) {
    slot->failed = 1;
    return 0;
  }
  return page[index - start];
}

}  // namespace

const int16_t* source_span(SourceFile* slot, int32_t index, int32_t* count) {
  *count = 0;
  if (index < 0 || index >= slot->sample_count) return nullptr;
  const uint32_t offset = static_cast<uint32_t>(index) - static_cast<uint32_t>(slot->hit_start);
  if (offset >= static_cast<uint32_t>(slot->hit_count)) source_sample_miss(slot, index);  // makes it the page read last
  *count = slot->hit_start + slot->hit_count - index;
  return slot->hit_samples + (index - slot->hit_start);
}

bool source_read_frames(SourceFile* slot, uint32_t first_frame, uint32_t count, int16_t* destination) {
  if (first_frame > slot->frame_count || count > slot->frame_count - first_frame) return false;
  const uint32_t channels = static_cast<uint32_t>(slot->channels);
  if (channels == 0) return false;
  while (count > 0) {
    uint32_t n;
    if (slot->acm_stream) {
      const uint32_t frames_per_block = slot->adpcm.frames_per_block;
      if (frames_per_block == 0) return false;
      const uint32_t block = first_frame / frames_per_block;
      if (block != slot->decoded_block && !acm_decode_block(slot, block)) return false;
      const uint32_t t = first_frame % frames_per_block;
      if (t >= slot->decoded_frames) return false;
      n = slot->decoded_frames - t;
      if (n > frames_per_block - t) n = frames_per_block - t;
      if (n > count) n = count;
      if (static_cast<uint64_t>(t + n) * channels * sizeof(int16_t) > slot->decode_size) return false;
      std::memcpy(destination, slot->decode_buffer + t * channels * sizeof(int16_t), n * channels * sizeof(int16_t));
    } else {
      const uint32_t block_align = slot->format.block_align;
      if (block_align == 0) return false;
      // 16-bit PCM is stored as it is used: read it straight into the page, in
      // one read, instead of copying it through read_buffer.
      const bool as_is = slot->format.format_tag == kWavFormatPcm && slot->format.bits_per_sample == 16;
      n = as_is ? count : slot->read_size / block_align;
      if (n > count) n = count;
      const uint64_t offset = slot->format.data_offset + static_cast<uint64_t>(first_frame) * block_align;
      void* target = as_is ? static_cast<void*>(destination) : slot->read_buffer;
      if (n == 0 || offset > 0x7FFFFFFFu || !file_seek(&slot->file, static_cast<uint32_t>(offset)) ||
          !file_read_exact(&slot->file, target, n * block_align))
        return false;
      if (!as_is) convert_samples(slot, n * channels, destination);
    }
    first_frame += n;
    count -= n;
    destination += n * channels;
  }
  return true;
}

bool source_preallocate_caches() {
  for (SourceFile& slot : g_slots) {
    if (!slot.cache) slot.cache = static_cast<int16_t*>(std::malloc(kCacheBytes));
    if (!slot.cache) return false;
  }
  return true;
}

void release_sources() {
  source_release(&g_slots[0]);
  source_release(&g_slots[1]);
}
