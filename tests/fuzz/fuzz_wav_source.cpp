// Any bytes as a WAV file: the open succeeds or gives one of the known texts, and
// every sample of an opened source can be read, through the in-memory file system.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "source/source_file.h"
#include "source/result_texts.h"
#include "source/wav_format.h"
#include "tests/support/memory_file_system.h"

namespace {

bool known_text(const char* text) {
  if (!text) return false;
  for (const char* t : kSourceOpenTexts)
    if (std::strcmp(t, text) == 0) return true;
  return false;
}

SourceFile g_slot = [] {
  SourceFile s;
  source_init_slot(&s);
  return s;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = (memfs_install(), true);
  (void)installed;
  memfs_put("/mem/fuzz.wav", data, size);
  if (!source_open(&g_slot, "/mem/fuzz.wav")) {
    if (!known_text(g_slot.message)) {
      std::fprintf(stderr, "unknown failure text: %s\n", g_slot.message ? g_slot.message : "(null)");
      std::abort();
    }
    if (g_slot.sample_count != 0 || memfs_open_handles() != 0) std::abort();
    return 0;
  }
  if (g_slot.sample_count <= 0 || (g_slot.channels != 1 && g_slot.channels != 2) ||
      g_slot.sample_rate < 1 || g_slot.sample_rate > 768000)
    std::abort();
  // Forward over every sample, then a few out of order, then past both ends.
  int64_t sum = 0;
  for (int32_t i = 0; i < g_slot.sample_count; ++i) sum += source_sample(&g_slot, i);
  for (int32_t i = g_slot.sample_count - 1; i >= 0; i -= 262143) sum += source_sample(&g_slot, i);
  if (source_sample(&g_slot, -1) != 0 || source_sample(&g_slot, g_slot.sample_count) != 0) std::abort();
  // An opened PCM source reads cleanly from memory: a failure means a wrong
  // layout. (A codec may still refuse a damaged ADPCM block.)
  if (g_slot.failed && (g_slot.format.format_tag == kWavFormatPcm || g_slot.format.format_tag == kWavFormatFloat)) {
    std::fprintf(stderr, "reading an opened source failed\n");
    std::abort();
  }
  volatile int64_t sink = sum;
  (void)sink;
  source_close(&g_slot);
  if (memfs_open_handles() != 0) std::abort();
  return 0;
}
