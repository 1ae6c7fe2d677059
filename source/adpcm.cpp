#include "source/adpcm.h"

// Compressed sources are not decoded yet: refuse them cleanly.
bool adpcm_prepare(SourceFile* source) {
  source->message = "unsupported wave file";
  return false;
}

uint32_t adpcm_frames_in(const SourceFile*, uint32_t) { return 0; }

bool acm_decode_block(SourceFile*, uint32_t) { return false; }

void adpcm_close_stream(SourceFile* source) { source->acm_stream = nullptr; }
