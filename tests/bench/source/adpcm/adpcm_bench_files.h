#pragma once
// ADPCM files for the benchmarks: random codes under valid block headers, written
// from a pool of blocks so that large files are quick to make.
#include <cstdint>
#include <string>
#include <vector>

uint32_t bench_frames_per_block(uint16_t tag, uint32_t channels, uint32_t block_align);
// Everything before the sample data: RIFF header, "fmt ", "data" header.
std::vector<uint8_t> bench_adpcm_header(uint16_t tag, uint16_t channels, uint32_t block_align, uint32_t data_bytes);
bool bench_write_adpcm(const std::string& path, uint16_t tag, uint16_t channels, uint32_t block_align, uint32_t blocks);
// Mono 16-bit PCM of random samples.
bool bench_write_pcm16(const std::string& path, uint32_t frames);
