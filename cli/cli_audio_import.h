#pragma once
// kiv-convert's reader for audio files that are not RIFF/WAVE, one per platform,
// chosen by CMake: cli_audio_import_sndfile.cpp decodes FLAC, Ogg, MP3, AIFF, CAF,
// ... through libsndfile (native Linux); cli_audio_import_named.cpp decodes
// nothing and names what the file is (Windows, the web build). The window reads
// WAV files only.
#include <cstddef>

#include "cli/cli_streams.h"

// The file at path, read through the platform file seam (so "-" is standard
// input), decoded whole into a RIFF/WAVE image in wav: 16-bit or 32-bit PCM for
// integer sources, 32-bit float for the others, so KIV's own reader rounds them
// as it rounds a WAV of the same samples. False with why not in reason (after the text
// "malformed wave file"). format: what the file was, for --info ("flac 16-bit").
bool audio_import(const char* path, StreamBytes* wav, char* format, size_t format_capacity, char* reason,
                  size_t capacity);
