// Preview playback on the wave-out device. The main thread starts and joins the
// thread; while it runs, the thread alone touches the preview state, the source and
// the device. Nothing is allocated while playing.
#include "playback/preview.h"

#include <mmsystem.h>

#include <atomic>

#include "engine/output_model.h"
#include "engine/render_setup.h"
#include "playback/wave_out.h"
#include "shell/app.h"
#include "source/result_texts.h"
#include "source/source_file.h"

PlaybackStream g_playback;
RenderState g_preview_state;

namespace {
// Empty hooks until preview_set_hooks fills them, so the two wrappers below test for null before
// each call.
PreviewHooks g_hooks = {};

// Written by the playback thread, read by the window's playhead.
std::atomic<int64_t> g_played_frames{0};
// Tick of the last finished buffer, or of the start while none has finished; the playhead counts
// on from here.
std::atomic<uint32_t> g_played_tick{0};

void show_error(const char* text) {
  if (g_hooks.show_error) g_hooks.show_error(text);
}

void set_play_button(bool playing) {
  if (g_hooks.set_play_button) g_hooks.set_play_button(playing);
}
}  // namespace

void preview_set_hooks(const PreviewHooks* hooks) { g_hooks = hooks ? *hooks : PreviewHooks{}; }

// Resets the record without freeing anything, so it belongs before the buffer is allocated. The
// zeroed handles let playback_release run even if nothing was ever played.
void playback_init() {
  g_playback = PlaybackStream{};
  g_playback.volume = 256;
  at_exit(playback_release);
}

void preview_state_init() { render_state_init(&g_preview_state); }

// Repeatable: a buffer already there is kept. Its size is 6 * 16384 = 98304 bytes, cut into one
// slice per wave header by playback_thread.
bool playback_allocate_buffer() {
  if (!g_playback.audio_buffer) {
    g_playback.audio_buffer = static_cast<int16_t*>(HeapAlloc(GetProcessHeap(), 0, kPlaybackAudioBytes));
  }
  return g_playback.audio_buffer != nullptr;
}

// The stop comes first because it joins the thread, whose device reads from this buffer. Clearing
// the pointer makes a second call harmless and lets the buffer be allocated anew.
void playback_release() {
  stream_stop(&g_playback);
  if (g_playback.audio_buffer) {
    HeapFree(GetProcessHeap(), 0, g_playback.audio_buffer);
    g_playback.audio_buffer = nullptr;
  }
}

int64_t preview_frames_played() {
  if (!g_playback.thread) return -1;
  // Unsigned subtraction stays right when the tick counter wraps.
  const uint32_t elapsed = GetTickCount() - g_played_tick.load();
  // Frames due since the last report: 100 ms at 44100 Hz give 4410. The product is formed in 64
  // bits so that a long gap cannot overflow it.
  int64_t ahead = int64_t{elapsed} * g_playback.rate / 1000;
  // Two bytes a sample: 16384 bytes hold 8192 mono frames, about 186 ms. Zero channels count as
  // one to avoid dividing by zero.
  const int64_t buffer_frames = kPlaybackBufferBytes / (2 * (g_playback.channels ? g_playback.channels : 1));
  if (ahead > buffer_frames) ahead = buffer_frames;
  return g_played_frames.load() + ahead;
}

// The product is 64 bits wide, so no pair of arguments overflows it. At volume 128 a sample of
// 20000 becomes 2560000 >> 8 = 10000; at 512 a sample of 30000 would be 60000 and is held at
// 32767.
int16_t playback_scale_sample(int32_t sample, int32_t volume) {
  int64_t scaled = (static_cast<int64_t>(sample) * volume) >> 8;
  if (scaled > 32767) return 32767;
  if (scaled < -32768) return -32768;
  return static_cast<int16_t>(scaled);
}

// Adapts render_samples to PlaybackFill. The stream is mono, so its sample count serves as the
// frame count.
static int32_t render_fill(void* user, int16_t* samples, int32_t max_frames) {
  return render_samples(static_cast<RenderState*>(user), samples, max_frames);
}

// May be called with no thread running: it then closes whatever events exist and still moves the
// generation on.
void stream_stop(PlaybackStream* stream) {
  if (stream->thread) {
    SetEvent(stream->stop_event);
    // The thread polls the event before each fill, so this waits for at most one fill and the
    // closing of the device. That thread posts its message without waiting for this one, so the
    // join cannot deadlock on it.
    WaitForSingleObject(stream->thread, INFINITE);
    CloseHandle(stream->thread);
    stream->thread = nullptr;
  }
  // Only after the join: a thread that had not yet run when the stop came would
  // otherwise read the new generation and report a stale end as the current one.
  stream->generation += 1;
  // The events outlive the thread, which waits on both and closes the device that signals
  // done_event.
  if (stream->stop_event) {
    CloseHandle(stream->stop_event);
    stream->stop_event = nullptr;
  }
  if (stream->done_event) {
    CloseHandle(stream->done_event);
    stream->done_event = nullptr;
  }
}

void stop_preview() {
  stream_stop(&g_playback);
  set_play_button(false);
}

namespace {
void current_source_setup(RenderState* state, void*) {
  render_setup(state, current_source(), &g_render_params, g_model_output);
}
}  // namespace

void start_preview(HWND window) { start_preview_with(window, current_source_setup, nullptr); }

void start_preview_with(HWND window, PreviewSetup setup, void* context) {
  // Joins the old thread before setup rewrites the state it renders from.
  stop_preview();
  setup(&g_preview_state, context);
  if (g_preview_state.total_bits <= 0) {
    stop_preview();
    show_error(g_preview_state.too_long ? kTextTooLong : kTextCannotStartPlayback);
    return;
  }
  // Moves the generation on once more, past anything the last thread could post.
  stream_stop(&g_playback);

  PlaybackStream* stream = &g_playback;
  stream->window = window;
  stream->message = MSG_PREVIEW_ENDED;
  stream->rate = 44100;
  stream->channels = 1;
  stream->fill = render_fill;
  stream->user = &g_preview_state;
  stream->volume = kPreviewVolume;
  stream->error = nullptr;
  // The result is not needed here: the pointer itself is tested below, together with both events.
  playback_allocate_buffer();
  stream->stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  stream->done_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

  if (stream->audio_buffer && stream->stop_event && stream->done_event) {
    // Reset before the thread exists, so the playhead starts at zero and no count of the new run
    // is wiped.
    g_played_frames.store(0);
    g_played_tick.store(GetTickCount());
    stream->thread = CreateThread(nullptr, 0, playback_thread, stream, 0, nullptr);
    if (stream->thread) {
      set_play_button(true);
      return;
    }
    stream->error = kTextCannotStartPlayback;
  } else {
    stream->error = kTextNoMemory;
  }
  const char* text = stream->error;
  // Closes whichever event was created; the audio buffer stays for the next attempt.
  stream_stop(stream);
  stop_preview();
  show_error(text);
}

namespace {

// Lives on the playback thread's stack. prepared marks the headers that must be unprepared, queued
// those handed to the device and not yet seen finished.
struct Device {
  HWAVEOUT handle;
  bool open;
  WAVEHDR headers[kPlaybackBuffers];
  bool prepared[kPlaybackBuffers];
  bool queued[kPlaybackBuffers];
};

bool stop_signalled(const PlaybackStream* stream) {
  return WaitForSingleObject(stream->stop_event, 0) == WAIT_OBJECT_0;
}

// Keeps the device fed until the rendering is played out, a stop or an error.
void play(PlaybackStream* stream, Device* device) {
  const uint32_t block_align = stream->channels * 2;
  const int32_t max_frames = static_cast<int32_t>(kPlaybackBufferBytes / block_align);
  int32_t queued_count = 0;
  int32_t next = 0;
  bool ended = false;
  if (stop_signalled(stream)) return;
  for (;;) {
    for (int32_t i = 0; i < kPlaybackBuffers; ++i) {
      // WHDR_DONE stays set until the header is written again, so the queued flag is what makes
      // each finished buffer count once.
      if (device->queued[i] && (device->headers[i].dwFlags & WHDR_DONE)) {
        device->queued[i] = false;
        queued_count -= 1;
        // The length is the one written below, so a short last buffer adds only its real frames.
        g_played_frames.fetch_add(device->headers[i].dwBufferLength / block_align);
        g_played_tick.store(GetTickCount());
      }
    }
    // Buffers are filled in ring order, the order they play in; a slot still queued means the ring
    // is full.
    while (!ended && !device->queued[next]) {
      if (stop_signalled(stream)) return;
      WAVEHDR* header = &device->headers[next];
      int16_t* samples = reinterpret_cast<int16_t*>(header->lpData);
      int32_t got = stream->fill(stream->user, samples, max_frames);
      if (got < 0) {
        stream->error = kTextSourceReadFailed;
        return;
      }
      // The end of the source is no reason to return yet: the caller resets the device, which
      // would cut off the buffers still queued.
      if (got == 0) {
        ended = true;
        break;
      }
      if (got > max_frames) {
        stream->error = kTextPlaybackFailed;
        return;
      }
      if (stream->volume != 256) {
        const int32_t count = got * static_cast<int32_t>(stream->channels);
        for (int32_t i = 0; i < count; ++i) samples[i] = playback_scale_sample(samples[i], stream->volume);
      }
      header->dwBufferLength = static_cast<DWORD>(got) * block_align;
      if (waveOutWrite(device->handle, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        stream->error = kTextPlaybackFailed;
        return;
      }
      device->queued[next] = true;
      queued_count += 1;
      next = (next + 1) % kPlaybackBuffers;
    }
    if (ended && queued_count == 0) return;
    // done_event resets itself on a wait but stays set until then, so a buffer finishing between
    // the scan above and this wait is not missed.
    HANDLE events[2] = {stream->stop_event, stream->done_event};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_FAILED) {
      stream->error = kTextPlaybackFailed;
      return;
    }
    if (stop_signalled(stream)) return;
  }
}

}  // namespace

// Every path, a failed open included, ends in the message below.
DWORD WINAPI playback_thread(LPVOID argument) {
  PlaybackStream* stream = static_cast<PlaybackStream*>(argument);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  const uint32_t generation = stream->generation;

  Device device{};
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(stream->channels);
  format.nSamplesPerSec = stream->rate;
  format.nBlockAlign = static_cast<WORD>(stream->channels * 2);
  format.nAvgBytesPerSec = stream->rate * format.nBlockAlign;
  format.wBitsPerSample = 16;
  format.cbSize = 0;

  // The device also signals the event when it opens, which is why play looks at each header's flag
  // and does not count signals.
  const MMRESULT opened = wave_out_open(&device.handle, WAVE_MAPPER, &format,
                                        reinterpret_cast<DWORD_PTR>(stream->done_event), 0, CALLBACK_EVENT);
  if (opened != MMSYSERR_NOERROR) {
    stream->error = wave_out_open_failure_text(opened);
  } else {
    device.open = true;
    bool ready = true;
    char* base = reinterpret_cast<char*>(stream->audio_buffer);
    for (int32_t i = 0; i < kPlaybackBuffers; ++i) {
      // Slice i of the shared buffer: the third header starts at byte 32768.
      device.headers[i].lpData = base + kPlaybackBufferBytes * i;
      device.headers[i].dwBufferLength = kPlaybackBufferBytes;
      if (waveOutPrepareHeader(device.handle, &device.headers[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        stream->error = kTextPlaybackFailed;
        ready = false;
        break;
      }
      device.prepared[i] = true;
    }
    if (ready) play(stream, &device);
  }

  if (device.open) {
    // Hands all queued buffers back at once; headers still in the queue could not be unprepared,
    // nor the device closed.
    waveOutReset(device.handle);
    for (int32_t i = 0; i < kPlaybackBuffers; ++i) {
      if (device.prepared[i]) waveOutUnprepareHeader(device.handle, &device.headers[i], sizeof(WAVEHDR));
    }
    waveOutClose(device.handle);
  }
  // Posted last, when the error is set and the device is closed.
  PostMessageA(stream->window, stream->message, generation, 0);
  return 0;
}
