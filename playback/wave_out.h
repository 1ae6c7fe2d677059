#pragma once
// The preview's one call that asks the system for a sound device, behind a
// replaceable function so tests can make it fail as a machine without a device,
// with a busy device or with a refused format does.
#include <windows.h>

#include <mmsystem.h>

// waveOutOpen's own signature.
using WaveOutOpen = MMRESULT(WINAPI*)(LPHWAVEOUT device, UINT id, LPCWAVEFORMATEX format, DWORD_PTR callback,
                                      DWORD_PTR instance, DWORD flags);

// The function wave_out_open calls: waveOutOpen until set; nullptr restores it.
void wave_out_open_set(WaveOutOpen open);
MMRESULT wave_out_open(LPHWAVEOUT device, UINT id, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags);

// What the user is told when the open fails with result: the format for
// WAVERR_BADFORMAT, the device for every other reason (no driver, no such
// device, the device in use).
const char* wave_out_open_failure_text(MMRESULT result);
