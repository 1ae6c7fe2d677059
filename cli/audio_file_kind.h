#pragma once
// What an audio file that is not RIFF/WAVE is, by its first bytes: for the texts
// that name it ("a FLAC file, not a WAV") and for the reader behind kiv-convert.
#include <cstddef>
#include <cstdint>

// The bytes audio_file_kind looks at, at most.
constexpr size_t kAudioKindProbeBytes = 16;

// "a FLAC file", "an Ogg file", "an MP3 file", "an AIFF file", ... for the file
// that starts with head (count bytes of it), or null.
const char* audio_file_kind(const uint8_t* head, size_t count);
