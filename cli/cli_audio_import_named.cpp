// No decoder: the file is named by its kind ("a FLAC file, not a WAV").
#include <cstdio>

#include "cli/audio_file_kind.h"
#include "cli/cli_audio_import.h"
#include "source/platform_file.h"
#include "source/result_texts.h"

bool audio_import(const char* path, StreamBytes* wav, char*, size_t, char* reason, size_t capacity) {
  stream_bytes_free(wav);
  const PlatformFileOps* ops = platform_file_ops();
  uint8_t head[kAudioKindProbeBytes] = {};
  uint32_t got = 0;
  const FileHandle file = ops->open_read(path);
  if (file != kNoFile) {
    if (!ops->read(file, head, sizeof head, &got)) got = 0;
    ops->close(file);
  }
  const char* kind = audio_file_kind(head, got);
  if (kind) {
    snprintf(reason, capacity, kReasonKindNotWav, kind);
  } else {
    snprintf(reason, capacity, "%s", kReasonNotRiffWave);
  }
  return false;
}
