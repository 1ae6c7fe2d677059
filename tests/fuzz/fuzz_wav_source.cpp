// Any bytes as a WAV file: the open succeeds or gives one of the known texts, and
// every sample of an opened source can be read, through the in-memory file system.
// The same bytes as kiv-convert's standard input open and read the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/cli_streams.h"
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
SourceFile g_stdin_slot = [] {
  SourceFile s;
  source_init_slot(&s);
  return s;
}();

int64_t sum_of_samples(SourceFile* source) {
  int64_t sum = 0;
  for (int32_t i = 0; i < source->sample_count; ++i) sum += source_sample(source, i);
  return sum;
}

// What the file gave: opened or not (with its text), and its samples.
struct Opened {
  bool ok;
  const char* message;
  int32_t sample_count;
  uint32_t data_offset;
  bool failed;
  int64_t sum;
};

// The bytes served as standard input ("-") through the stream seam over the memory
// file system give what the file gave; the cut checks look at them as kiv-convert does.
void check_as_stdin(const uint8_t* data, size_t size, const Opened& file) {
  std::vector<uint8_t> copy(data, data + size);
  StreamBytes bytes;
  bytes.data = copy.data();
  bytes.size = size;
  streams_install(&bytes, nullptr);
  const bool ok = source_open(&g_stdin_slot, "-");
  if (ok != file.ok || (!ok && std::strcmp(g_stdin_slot.message, file.message) != 0)) {
    std::fprintf(stderr, "standard input opened otherwise than the file: %s\n", ok ? "opened" : g_stdin_slot.message);
    std::abort();
  }
  if (!ok) {
    volatile bool cut = stdin_cut_header(bytes) != nullptr;
    (void)cut;
  } else {
    if (g_stdin_slot.sample_count != file.sample_count || g_stdin_slot.format.data_offset != file.data_offset)
      std::abort();
    // After a failed read a page holds what it held before, which differs between
    // slots: the samples agree only while every read succeeds. Windows' ADPCM codec
    // (Wine's ACM) decodes some damaged blocks by what it decoded before.
    const int64_t sum = sum_of_samples(&g_stdin_slot);
    bool comparable = !file.failed;
#ifdef _WIN32
    const uint16_t tag = g_stdin_slot.format.format_tag;
    comparable = comparable && tag != kWavFormatMsAdpcm && tag != kWavFormatImaAdpcm;
#endif
    if ((g_stdin_slot.failed != 0) != file.failed || (comparable && sum != file.sum)) {
      std::fprintf(stderr, "standard input read otherwise than the file\n");
      std::abort();
    }
    // A stream that opened has its whole "data" header: it is never cut in the header.
    if (stdin_cut_header(bytes) != nullptr) std::abort();
    volatile bool cut = stdin_cut_data(bytes, g_stdin_slot.format.data_offset) != nullptr;
    (void)cut;
    source_close(&g_stdin_slot);
  }
  streams_uninstall();
}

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
    check_as_stdin(data, size, Opened{false, g_slot.message, 0, 0, false, 0});
    return 0;
  }
  if (g_slot.sample_count <= 0 || (g_slot.channels != 1 && g_slot.channels != 2) || g_slot.sample_rate < 1 ||
      g_slot.sample_rate > 768000)
    std::abort();
  // Forward over every sample, then a few out of order, then past both ends.
  const int64_t forward = sum_of_samples(&g_slot);
  const Opened opened{true, nullptr, g_slot.sample_count, g_slot.format.data_offset, g_slot.failed != 0, forward};
  int64_t sum = forward;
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
  check_as_stdin(data, size, opened);
  return 0;
}
