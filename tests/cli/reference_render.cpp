// kiv-reference dmc|wav AMP PITCH LOW MID HIGH ENCODE DECODE BITS BITREVERSE MODEL INPUT OUTPUT
// Writes what the engine gives for INPUT, straight from encode_byte or
// render_samples, with a plain fwrite: the reference kiv-convert is compared with.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/encoder.h"
#include "engine/output_model.h"
#include "engine/render_setup.h"
#include "source/source_file.h"

namespace {

// Shifts fix the byte order as little-endian, whatever the machine's own is.
void put32(FILE* f, uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  fwrite(b, 1, 4, f);
}

void put16(FILE* f, uint32_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  fwrite(b, 1, 2, f);
}

}  // namespace

int main(int argc, char** argv) {
  // Thirteen arguments and the program's name.
  if (argc != 14) {
    fprintf(stderr, "usage: kiv-reference dmc|wav AMP PITCH LOW MID HIGH ENCODE DECODE BITS BITREVERSE MODEL IN OUT\n");
    return 2;
  }
  // Any first word other than "wav" selects DMC output.
  bool wav = strcmp(argv[1], "wav") == 0;
  RenderParams params = render_params_defaults();
  params.amp = atoi(argv[2]);
  params.pitch = atoi(argv[3]);
  params.low = atoi(argv[4]);
  params.mid = atoi(argv[5]);
  params.high = atoi(argv[6]);
  params.encode = atoi(argv[7]);
  params.decode = atoi(argv[8]);
  params.bits = atoi(argv[9]);
  params.bit_reverse = atoi(argv[10]) != 0;
  bool model = atoi(argv[11]) != 0;

  source_slots_init();
  SourceFile* source = current_source();
  if (!source_open(source, argv[12])) {
    fprintf(stderr, "kiv-reference: %s\n", source->message);
    return 1;
  }
  RenderState state;
  render_state_init(&state);
  render_setup(&state, source, &params, model);
  FILE* out = fopen(argv[13], "wb");
  if (!out) return 1;
  if (!wav) {
    // Rounds up to whole bytes: 17 bits give (17 + 7) / 8 = 3. The sum is made in 64 bits so that
    // adding 7 cannot overflow.
    for (int64_t i = 0; i < (int64_t{state.total_bits} + 7) / 8; i++) fputc(encode_byte(&state), out);
  } else {
    // Two bytes per mono sample. The RIFF size adds 36 for what follows it ahead of the samples: 4
    // for "WAVE", 24 for the fmt chunk and 8 for the data header. 1000 samples give 2000 and 2036.
    uint32_t data = 2u * static_cast<uint32_t>(state.total_out);
    fwrite("RIFF", 1, 4, out);
    put32(out, data + 36);
    fwrite("WAVEfmt ", 1, 8, out);
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, 44100);
    put32(out, 88200);
    put16(out, 2);
    put16(out, 16);
    fwrite("data", 1, 4, out);
    put32(out, data);
    int16_t chunk[1000];
    int32_t got;
    while ((got = render_samples(&state, chunk, 1000)) > 0)
      for (int32_t i = 0; i < got; i++) put16(out, static_cast<uint16_t>(chunk[i]));
  }
  // Read after rendering, so that a source that failed during it counts as well. In the condition
  // fclose comes first: it closes the file in either case and reports buffered bytes that could
  // not be written.
  bool failed = source->failed != 0;
  if (fclose(out) != 0 || failed) return 1;
  return 0;
}
