#pragma once
// Microsoft ADPCM (tag 2) and IMA ADPCM (tag 17) sources: layout checks, frame
// arithmetic, and decoding one whole block at a time through the codec seam.
#include <cstdint>

#include "source/source_file.h"

// Sets adpcm, frame_count, acm_stream, read_size, decode_size and decode_buffer;
// on failure leaves its text in source->message.
bool adpcm_prepare(SourceFile* source);
uint32_t adpcm_frames_in(const SourceFile* source, uint32_t bytes);
bool acm_decode_block(SourceFile* source, uint32_t block);
void adpcm_close_stream(SourceFile* source);  // closes acm_stream when set
