#pragma once
// An opened WAV source: a read-only sequence of 16-bit samples behind a two-page
// cache, in one of two process-wide slots (the current and the staging source).
#include <cstdint>

#include "source/buffered_file.h"
#include "source/platform_file.h"

constexpr int32_t kCachePageSamples = 131072;  // 256 KiB a page: one read of 16-bit samples
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

struct WaveFormatInfo {
  uint32_t fmt_offset;  // 0 = none found
  uint32_t fmt_size;
  uint32_t data_offset;  // 0 = none found
  uint32_t data_size;
  uint32_t fact_samples;  // 0 = none
  uint32_t sample_rate;
  uint16_t format_tag;  // after wav_prepare: the effective tag (PCM, float or an ADPCM, wav_format.h)
  uint16_t channels;
  uint16_t block_align;
  uint16_t bits_per_sample;
};

struct AdpcmLayout {
  uint32_t usable_bytes;
  uint32_t frame_count;
  uint32_t frames_per_block;
};

using AcmStream = void*;  // the codec stream of an ADPCM source; null otherwise

struct SourceFile {
  BufferedFile file;
  char path[kMaxPathCapacity];  // the platform takes its path_capacity of it
  WaveFormatInfo format;
  AdpcmLayout adpcm;
  uint8_t* fmt_chunk;      // the "fmt " chunk followed by two zero bytes
  uint8_t* read_buffer;    // read_size bytes
  uint8_t* decode_buffer;  // decode_size bytes; ADPCM only
  uint32_t frame_count;
  uint32_t read_size;
  uint32_t decode_size;
  uint32_t decoded_frames;
  uint32_t decoded_block;  // kNoBlock = none
  AcmStream acm_stream;
  const char* message;   // why the last open of this slot failed
  char reason[160];      // and in detail, for kiv-convert ("3 channels; ..."), or ""; the window shows message alone
  int16_t* cache;        // 2 pages of kCachePageSamples
  int32_t sample_count;  // frame_count * channels; 0 = no source
  uint32_t sample_rate;
  int32_t channels;
  int32_t page_start[2];  // -1 = empty
  int32_t page_count[2];
  int32_t next_victim;
  uint8_t failed;  // sticky since the last open
  // The page read last, for the inline hit path of source_sample: its samples
  // and range (hit_count 0 = none). Derived from the page table, never ahead of it.
  const int16_t* hit_samples;
  int32_t hit_start;
  int32_t hit_count;
  struct SourceReadAhead* read_ahead;  // none, or the thread that fills the next page (source_read_ahead.h)
};

// The two slots.
SourceFile* current_source();
SourceFile* staging_source();
// Process start: both slots empty (44100 Hz mono). Registers release_sources once
// with std::atexit, so it runs after the runtime's own exit handlers.
void source_slots_init();
// Makes a fresh record (one that holds nothing yet) an empty slot in the process
// start state, for slots of one's own outside the two process-wide ones.
void source_init_slot(SourceFile* slot);

bool source_open(SourceFile* slot, const char* path);  // on failure slot->message holds the text
void source_close(SourceFile* slot);
void source_release(SourceFile* slot);
// Never fails outright: an index out of range gives 0; a failed page fill gives 0
// and sets failed. The hit path is inline, a miss refills a page.
inline int16_t source_sample(SourceFile* slot, int32_t index);
int16_t source_sample_miss(SourceFile* slot, int32_t index);
bool source_read_frames(SourceFile* slot, uint32_t first_frame, uint32_t count, int16_t* destination);
// The samples from index on that one page holds, as source_sample would give
// them one by one (filling the page on a miss): *count of them, up to the page's
// end; none and 0 for an index out of range. A failed fill sets failed and gives
// the page as the fill left it, which the readers' check of failed discards.
const int16_t* source_span(SourceFile* slot, int32_t index, int32_t* count);

bool source_preallocate_caches();  // a 1 MiB cache for each slot that has none
void release_sources();            // source_release on both slots; safe to repeat

inline int16_t source_sample(SourceFile* slot, int32_t index) {
  // A hit on the page read last leaves next_victim as it is, so the common path
  // stores nothing. An unsigned offset rejects indexes on both sides at once.
  const uint32_t offset = static_cast<uint32_t>(index) - static_cast<uint32_t>(slot->hit_start);
  if (offset < static_cast<uint32_t>(slot->hit_count)) return slot->hit_samples[offset];
  return source_sample_miss(slot, index);
}
