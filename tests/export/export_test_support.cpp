/*
 * Makes synthetic PCM signals, stands up an in-memory platform for a test, and takes reference
 * output straight from the engine. A test calls memory_world_begin, opens a source and may then
 * ask for bytes or samples, each request rendering from a state set up afresh on the current
 * source. The write watch swaps in a file table whose write entry counts the call and runs the
 * hook before passing it on; counter and hook sit behind one mutex.
 */
#include "tests/export/export_test_support.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/render_setup.h"
#include "source/platform_file.h"
#include "export/conversion.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/memory_paths.h"
#include "tests/support/wav_builder.h"

std::vector<uint8_t> pcm16_wav(const std::vector<int16_t>& samples, int channels, uint32_t rate) {
  WavFormat format;
  format.channels = static_cast<uint16_t>(channels);
  format.sample_rate = rate;
  return wav_simple(format, wav_pcm16(samples));
}

std::vector<int16_t> test_signal(int32_t frames, int channels, uint32_t rate) {
  std::vector<int16_t> samples;
  samples.reserve(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  const double two_pi = 6.283185307179586;
  for (int32_t f = 0; f < frames; f++) {
    double t = static_cast<double>(f) / rate;
    for (int c = 0; c < channels; c++) {
      // The amplitudes add up to at most 9000 + 5000 + 6000 = 20000, so the rounded value fits
      // int16_t. Channel 0 has its low tone at 220 Hz and channel 1 at 330 Hz, which keeps the two
      // distinguishable.
      double v = 9000 * std::sin(two_pi * (220 + 110 * c) * t) + 5000 * std::sin(two_pi * 5000 * t) +
                 (f % 3000 < 1500 ? 6000 : -6000);
      samples.push_back(static_cast<int16_t>(std::lround(v)));
    }
  }
  return samples;
}

void memory_world_begin(MemoryPathStyle style) {
  memfs_install();
  memory_paths_install(style);
  source_slots_init();
  render_params_init();
  conversion_counters_reset();
}

void memory_world_end() {
  // Has to run before memfs_uninstall, because it makes the memory file table the active one
  // again.
  unwatch_writes();
  release_sources();
  memory_paths_uninstall();
  memfs_uninstall();
}

bool open_memory_source(const std::string& path, const std::vector<uint8_t>& bytes) {
  memfs_put(path, bytes);
  return source_open(current_source(), path.c_str());
}

std::vector<uint8_t> engine_dmc_bytes(const RenderParams& params) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, true);
  // Rounds up, so a last partial byte still counts: 9 bits need 2 bytes.
  std::vector<uint8_t> bytes((static_cast<size_t>(state.total_bits) + 7) / 8);
  for (uint8_t& byte : bytes) byte = encode_byte(&state);
  return bytes;
}

std::vector<int16_t> engine_samples(const RenderParams& params, bool model_output) {
  RenderState state;
  render_state_init(&state);
  render_setup(&state, current_source(), &params, model_output);
  std::vector<int16_t> samples;
  int16_t chunk[1000];
  for (;;) {
    int32_t got = render_samples(&state, chunk, 1000);
    // A chunk shorter than 1000 does not end the loop; only a result of zero or less does.
    if (got <= 0) break;
    samples.insert(samples.end(), chunk, chunk + got);
  }
  return samples;
}

namespace {

std::mutex g_watch_mutex;
std::function<void(int)> g_hook;
int g_writes = 0;
PlatformFileOps g_watched;

bool watched_write(FileHandle file, const void* data, uint32_t count, uint32_t* written) {
  std::function<void(int)> hook;
  int n;
  {
    std::lock_guard lock(g_watch_mutex);
    n = ++g_writes;
    hook = g_hook;
  }
  // Runs on a copy after the lock is released, so a hook may itself call watch_writes or
  // unwatch_writes without deadlocking on the mutex.
  if (hook) hook(n);
  return memfs_ops()->write(file, data, count, written);
}

}  // namespace

void watch_writes(std::function<void(int)> hook) {
  {
    std::lock_guard lock(g_watch_mutex);
    g_hook = std::move(hook);
    g_writes = 0;
  }
  // Copying the whole table leaves the other operations as they are. The copy is a global because
  // the platform is handed its address.
  g_watched = *memfs_ops();
  g_watched.write = watched_write;
  platform_file_ops_set(&g_watched);
}

void unwatch_writes() {
  platform_file_ops_set(memfs_ops());
  std::lock_guard lock(g_watch_mutex);
  g_hook = nullptr;
}

std::vector<uint8_t> le16_bytes(const std::vector<int16_t>& samples) { return wav_pcm16(samples); }

bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that the file is closed even after a short fwrite; its
  // own failure counts too, since buffered bytes may only go out there.
  return fclose(f) == 0 && ok;
}

std::vector<uint8_t> read_host_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}
