#pragma once
// Shared by the export and command-line tests: sources in the memory file system,
// the engine's own output for comparison, and a watch on every file write.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/render_state.h"
#include "source/source_file.h"
#include "tests/support/memory_paths.h"

// Mono or interleaved stereo 16-bit PCM with the given rate, as WAV file bytes.
std::vector<uint8_t> pcm16_wav(const std::vector<int16_t>& samples, int channels, uint32_t rate);
// A test signal: a few sines and a step, so every setting changes the output.
std::vector<int16_t> test_signal(int32_t frames, int channels, uint32_t rate);

// The memory file system and memory path calls in the given style, fresh source
// slots, default settings and zeroed counters; memory_world_end undoes it all.
void memory_world_begin(MemoryPathStyle style);
void memory_world_end();

// Puts bytes at path in the memory file system and opens them as the current source.
bool open_memory_source(const std::string& path, const std::vector<uint8_t>& bytes);

// What the engine gives for the current source, straight from encode_byte and
// render_samples on a state of its own.
std::vector<uint8_t> engine_dmc_bytes(const RenderParams& params);
std::vector<int16_t> engine_samples(const RenderParams& params, bool model_output);

// Routes the file seam through a wrapper of the memory file system that calls
// hook(n) before the nth write (1 = first) goes through.
void watch_writes(std::function<void(int)> hook);
void unwatch_writes();  // back to the memory file system itself

// Whole files on the host's own file system, through stdio; an empty vector when
// the file cannot be read.
bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_host_file(const std::string& path);

std::vector<uint8_t> le16_bytes(const std::vector<int16_t>& samples);
