#pragma once
// RIFF/WAVE parsing: the lenient chunk walk with its repairs and recovery search,
// the format checks, and the reading state of a SourceFile.
#include <cstdint>

#include "source/source_file.h"

enum class WavWalk { Ok, Malformed, Unsupported };

constexpr uint32_t kWavNotFound = 0xFFFFFFFFu;
constexpr uint32_t kWavMaxReadSize = 262144;
constexpr uint32_t kWavSearchReach = 1048576;
// Bounds on the walk, so that no byte sequence keeps the caller waiting: a
// damaged file gets at most this many recovery searches while "fmt " or "data" is
// still missing (each may walk the rest of the file again, quadratic in a file of
// false "data" headers), and the walk reads at most this many chunk headers in
// all (real files have a few dozen; 2 GiB of empty chunks would be 268 million).
constexpr int kWavMaxRecoveries = 64;
constexpr int kWavMaxChunkHeaders = 65536;

// On failure source->message holds the text. The slot must be freshly closed.
bool wav_prepare(SourceFile* source, const char* path);
WavWalk wav_walk_chunks(SourceFile* source);
// File offset of the first plausible "data" (or, with need_fmt, "fmt ") header
// at or after start, searching while below limit; kWavNotFound if none.
uint32_t wav_scan_for_chunk(SourceFile* source, uint32_t start, uint32_t limit, bool need_fmt);
// The tag to decode by; 0 when an extensible description is not accepted.
uint16_t wav_effective_tag(const WaveFormatInfo* format, const uint8_t* fmt_chunk);
