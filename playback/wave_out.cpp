/*
 * Opens the wave-out device through a replaceable function and turns a failed open into a text for
 * the user.
 */
#include "playback/wave_out.h"

#include "source/result_texts.h"

namespace {
WaveOutOpen g_open = nullptr;
}  // namespace

void wave_out_open_set(WaveOutOpen open) { g_open = open; }

MMRESULT wave_out_open(LPHWAVEOUT device, UINT id, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags) {
  // Chosen at each call, so a replacement counts from the next open.
  return (g_open ? g_open : waveOutOpen)(device, id, format, callback, instance, flags);
}

const char* wave_out_open_failure_text(MMRESULT result) {
  return result == WAVERR_BADFORMAT ? kTextUnsupportedAudioFormat : kTextNoAudioDevice;
}
