// The audio compression manager behind the codec seam: any installed driver that
// converts the ADPCM description to 16-bit PCM, one whole block per conversion.
#include <windows.h>
#include <mmreg.h>
#include <msacm.h>

#include <cstring>

#include "source/adpcm_codec.h"

namespace {

HACMSTREAM handle_of(AcmStream stream) { return reinterpret_cast<HACMSTREAM>(stream); }

AcmStream acm_open(const uint8_t* description, const AdpcmPcmTarget* target) {
  WAVEFORMATEX pcm;
  std::memset(&pcm, 0, sizeof(pcm));
  pcm.wFormatTag = target->format_tag;
  pcm.nChannels = target->channels;
  pcm.nSamplesPerSec = target->sample_rate;
  pcm.nAvgBytesPerSec = target->bytes_per_second;
  pcm.nBlockAlign = target->block_align;
  pcm.wBitsPerSample = target->bits_per_sample;
  pcm.cbSize = target->extra_size;
  // The description is the fmt chunk copy, so the driver reads it as it lies.
  auto* source = reinterpret_cast<WAVEFORMATEX*>(const_cast<uint8_t*>(description));
  HACMSTREAM stream = nullptr;
  if (acmStreamOpen(&stream, nullptr, source, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
    return nullptr;
  return stream;
}

bool acm_output_size(AcmStream stream, uint32_t source_bytes, uint32_t* output_bytes) {
  DWORD size = 0;
  if (acmStreamSize(handle_of(stream), source_bytes, &size, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR) return false;
  *output_bytes = size;
  return true;
}

bool acm_convert(AcmStream stream, const uint8_t* source, uint32_t source_bytes, uint8_t* output,
                 uint32_t output_capacity, uint32_t* source_used, uint32_t* output_used) {
  *source_used = 0;
  *output_used = 0;
  ACMSTREAMHEADER header;
  std::memset(&header, 0, sizeof(header));
  header.cbStruct = sizeof(header);
  header.pbSrc = const_cast<BYTE*>(source);
  header.cbSrcLength = source_bytes;
  header.pbDst = output;
  header.cbDstLength = output_capacity;
  HACMSTREAM h = handle_of(stream);
  if (acmStreamPrepareHeader(h, &header, 0) != MMSYSERR_NOERROR) return false;
  bool converted =
      acmStreamConvert(h, &header, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END) ==
      MMSYSERR_NOERROR;
  // Unprepared whether or not the conversion worked, so the header is never left locked.
  bool unprepared = acmStreamUnprepareHeader(h, &header, 0) == MMSYSERR_NOERROR;
  *source_used = header.cbSrcLengthUsed;
  *output_used = header.cbDstLengthUsed;
  return converted && unprepared;
}

void acm_close(AcmStream stream) { acmStreamClose(handle_of(stream), 0); }

const AdpcmCodecOps kAcm = {acm_open, acm_output_size, acm_convert, acm_close};

}  // namespace

const AdpcmCodecOps* adpcm_codec_ops_native() { return &kAcm; }
