#pragma once
// Preview playback: one thread renders the model output into six 16 KiB buffers
// queued on the wave-out device and posts MSG_PREVIEW_ENDED with the generation it
// saw at its start, so the main window can tell the current preview's end from a
// stale one. The window's parts (its error box, its play button) come in through
// PreviewHooks, as open_audio_file's do.
#include <windows.h>

#include <cstdint>

#include "engine/render_state.h"

constexpr UINT MSG_PREVIEW_ENDED = WM_APP + 4;  // wParam = generation, lParam = 0

constexpr int32_t kPlaybackBuffers = 6;
constexpr uint32_t kPlaybackBufferBytes = 16384;
constexpr uint32_t kPlaybackAudioBytes = kPlaybackBuffers * kPlaybackBufferBytes;
constexpr int32_t kPreviewVolume = 128;  // Q8, -6 dB

// Sample source: writes up to max_frames frames, returns the count, 0 at the end,
// -1 when the source failed.
using PlaybackFill = int32_t (*)(void* user, int16_t* samples, int32_t max_frames);

struct PlaybackStream {
  HWND window;          // target of the completion message
  uint32_t message;     // MSG_PREVIEW_ENDED
  uint32_t generation;  // moved on by every stop; changed on the main thread only
  uint32_t rate;
  uint32_t channels;
  PlaybackFill fill;
  void* user;
  int32_t volume;  // Q8, 256 = unity
  HANDLE thread;
  HANDLE stop_event;      // manual reset
  HANDLE done_event;      // auto reset, signalled by the device per finished buffer
  int16_t* audio_buffer;  // kPlaybackAudioBytes, kept for the life of the process
  const char* error;      // why the last preview ended abnormally; read after the message
};

extern PlaybackStream g_playback;
extern RenderState g_preview_state;  // owned by the playback thread while it runs

// Process start, in the initialiser table's order: the record (all zero, volume 256;
// registers playback_release as exit handler through at_exit), then the preview state.
void playback_init();
void preview_state_init();

// Start-up hook: allocate the audio buffer if missing; false when out of memory.
bool playback_allocate_buffer();
// Cleanup hook and exit handler: stream_stop and free the buffer. Repeatable.
void playback_release();

// What the main window supplies; any hook left null is skipped.
struct PreviewHooks {
  void (*show_error)(const char* text);   // the error box
  void (*set_play_button)(bool playing);  // the stop glyph while playing, the play glyph otherwise
};
// Copies the record; nullptr clears every hook.
void preview_set_hooks(const PreviewHooks* hooks);

// Renders the current source with g_render_params / g_model_output into window's
// preview; failures go to the show_error hook.
void start_preview(HWND window);
// As start_preview, with the preview state set up by setup(state, context)
// instead of from the current source (a .dmc's bytes, say).
using PreviewSetup = void (*)(RenderState* state, void* context);
void start_preview_with(HWND window, PreviewSetup setup, void* context);
// stream_stop, then the set_play_button hook with false.
void stop_preview();
// Ends the thread and releases the events; leaves the button alone.
void stream_stop(PlaybackStream* stream);
DWORD WINAPI playback_thread(LPVOID stream);

// The frames of the running preview played so far: the device's finished
// buffers, and between their reports the time since the last one (at most one
// buffer more). -1 when no preview runs.
int64_t preview_frames_played();

// (sample * volume) >> 8, clamped to 16 bits.
int16_t playback_scale_sample(int32_t sample, int32_t volume);
