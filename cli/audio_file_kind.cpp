#include "cli/audio_file_kind.h"

#include <cstring>

namespace {

struct KindRow {
  const char* magic;
  size_t offset;  // where magic starts
  const char* kind;
};

// Magic numbers by their file format's own definition; an MP3 without an ID3 tag
// is told by its frame sync below.
const KindRow kKinds[] = {
    {"fLaC", 0, "a FLAC file"},        {"OggS", 0, "an Ogg file"},
    {"ID3", 0, "an MP3 file"},         {"AIFF", 8, "an AIFF file"},
    {"AIFC", 8, "an AIFF-C file"},     {"caff", 0, "a CAF file"},
    {"RF64", 0, "an RF64 file"},       {"riff\x2e\x91\xcf\x11", 0, "a Wave64 file"},
    {".snd", 0, "a Sun/NeXT au file"}, {"MThd", 0, "a MIDI file"},
    {"wvpk", 0, "a WavPack file"},
};

}  // namespace

const char* audio_file_kind(const uint8_t* head, size_t count) {
  for (const KindRow& row : kKinds) {
    const size_t length = strlen(row.magic);
    if (row.offset + length <= count && memcmp(head + row.offset, row.magic, length) == 0) {
      // AIFF: the FORM chunk around it.
      if (row.offset == 8 && memcmp(head, "FORM", 4) != 0) continue;
      return row.kind;
    }
  }
  // An MPEG audio frame header: eleven set sync bits, a layer (not the reserved 0; 1 is layer III).
  if (count >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0)
    return (head[1] & 0x06) == 0x02 ? "an MP3 file" : "an MPEG audio file";
  return nullptr;
}
