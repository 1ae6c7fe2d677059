// Renders an NSF on libgme's NES APU emulator to a 16-bit mono WAV at 44100 Hz:
//   nsf_render IN.nsf OUT.wav SECONDS [TRACK]
// TRACK: the song, from 0 (default 0).
// The emulator's bass filter is off, so a held counter level stays a held level
// and the output is the counter's level, linear, as the emulator models it.
#include <gme/gme.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRate = 44100;

void put_u32(FILE* f, uint32_t v) {
  for (int i = 0; i < 4; ++i) fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}
void put_u16(FILE* f, uint32_t v) {
  fputc(static_cast<int>(v & 0xFF), f);
  fputc(static_cast<int>((v >> 8) & 0xFF), f);
}

bool write_wav(const char* path, const std::vector<int16_t>& samples) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  const uint32_t data = static_cast<uint32_t>(2 * samples.size());
  fwrite("RIFF", 1, 4, f);
  put_u32(f, data + 36);
  fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 16);
  put_u16(f, 1);
  put_u16(f, 1);
  put_u32(f, kRate);
  put_u32(f, 2 * kRate);
  put_u16(f, 2);
  put_u16(f, 16);
  fwrite("data", 1, 4, f);
  put_u32(f, data);
  for (int16_t s : samples) put_u16(f, static_cast<uint16_t>(s));
  return fclose(f) == 0;
}

bool failed(gme_err_t error, const char* what) {
  if (!error) return false;
  fprintf(stderr, "nsf_render: %s: %s\n", what, error);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: nsf_render IN.nsf OUT.wav SECONDS [TRACK]\n");
    return 2;
  }
  const double seconds = atof(argv[3]);
  if (!(seconds > 0 && seconds < 3600)) {
    fprintf(stderr, "nsf_render: SECONDS must be above 0 and below 3600\n");
    return 2;
  }
  Music_Emu* emu = nullptr;
  if (failed(gme_open_file(argv[1], &emu, kRate), "cannot open")) return 1;
  gme_ignore_silence(emu, 1);  // the player spins in INIT; nothing may end the track
  gme_equalizer_t eq;
  gme_equalizer(emu, &eq);
  eq.bass = 0;  // no high-pass
  eq.treble = 0;
  gme_set_equalizer(emu, &eq);
  const int track = argc == 5 ? atoi(argv[4]) : 0;
  if (failed(gme_start_track(emu, track), "cannot start")) return 1;
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> stereo(2 * 4096);
  std::vector<int16_t> mono;
  mono.reserve(frames);
  while (mono.size() < frames) {
    if (failed(gme_play(emu, static_cast<int>(stereo.size()), stereo.data()), "cannot play")) return 1;
    for (size_t i = 0; i < stereo.size() && mono.size() < frames; i += 2) mono.push_back(stereo[i]);
  }
  gme_delete(emu);
  if (!write_wav(argv[2], mono)) {
    fprintf(stderr, "nsf_render: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
