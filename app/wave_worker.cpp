// One request slot and one result slot of each kind, under one lock: the thread
// takes the newest request whenever it wakes, and only the newest result of a
// kind is kept.
#include "app/wave_worker.h"

#include <atomic>
#include <memory>
#include <cstdio>

#include "engine/render_setup.h"
#include "export/dmc_input.h"
#include "source/platform_file.h"
#include "source/source_file.h"

namespace {

struct WaveWorker {
  bool started;
  // Exists only between start and wave_worker_stop, so the public functions test started, or call
  // start, before entering it.
  CRITICAL_SECTION lock;
  HANDLE wake;  // auto-reset
  HANDLE thread;
  // Under the lock.
  bool quit;
  // The slot holds a request the thread has not taken. A newer one overwrites it, so requests
  // never queue up.
  bool pending;
  HWND notify;
  WaveRequest request;
  // The worker's own copy of the path, because the caller's pointer is not kept beyond the call.
  char path[kMaxPathCapacity];
  uint32_t generation;
  WaveColumns source_result;
  uint32_t source_result_id;
  bool has_source_result;
  WaveColumns output_result;
  uint32_t output_result_generation;
  bool has_output_result;
  // Read without the lock by the running job, to stop early.
  std::atomic<uint32_t> latest;
  std::atomic<uint32_t> latest_source;
  std::atomic<bool> stopping;
};

WaveWorker g_worker;

// The thread's own.
SourceFile g_source;
// Shared by the open source and the .dmc bytes. That works because run drops one kind before it
// uses the other, so the id always belongs to the kind still held.
uint32_t g_source_id;
bool g_source_open;
// Summaries are built here without the lock and copied to the result slot once complete, so an
// abandoned one never shows.
WaveColumns g_columns;

// The numbers a job was started with; it goes on only while the matching latest value is still the
// same.
struct JobMark {
  uint32_t generation;
  uint32_t source_id;
};

// A rendering is dropped for any newer request, a summary only for another source:
// settings that keep changing must not keep it from finishing.
bool rendering_wanted(void* context) {
  const JobMark* mark = static_cast<const JobMark*>(context);
  return !g_worker.stopping.load() && g_worker.latest.load() == mark->generation;
}

bool summary_wanted(void* context) {
  const JobMark* mark = static_cast<const JobMark*>(context);
  return !g_worker.stopping.load() && g_worker.latest_source.load() == mark->source_id;
}

// Posted and not sent: the window's thread may be waiting in wave_worker_stop for this thread, and
// a sent message would leave each waiting for the other.
void post(HWND notify, WPARAM kind) {
  if (notify && IsWindow(notify)) PostMessageA(notify, MSG_WAVE_READY, kind, 0);
}

// A .dmc's bytes, read once per source id.
std::unique_ptr<uint8_t[]> g_dmc_bytes;
int64_t g_dmc_count;

void run_dmc(const WaveRequest& request, const char* path, uint32_t generation, HWND notify) {
  JobMark mark{generation, request.source_id};
  if (!g_dmc_bytes || g_source_id != request.source_id) {
    const char* why = nullptr;
    FileHandle file = kNoFile;
    g_dmc_bytes = dmc_file_read(path, &g_dmc_count, &why, &file);
    // The bytes are in memory by now, so the file is not held open while rendering.
    if (file != kNoFile) platform_file_ops()->close(file);
    g_source_id = request.source_id;
    if (!g_dmc_bytes) return;
  }
  DmcInput input{g_dmc_bytes.get(), g_dmc_count, 0, false, {}, kNoFile};
  RenderState state;
  dmc_input_setup(&state, &input, request.params, request.model_output);
  if (!summarise_output(&state, &g_columns, WaveProgress{rendering_wanted, &mark})) return;
  EnterCriticalSection(&g_worker.lock);
  g_worker.output_result = g_columns;
  g_worker.output_result_generation = generation;
  g_worker.has_output_result = true;
  LeaveCriticalSection(&g_worker.lock);
  post(notify, 1);
}

// The source summary is published before the rendering starts, so the waveform can appear while
// the slower overlay is still being made. Further requests for the same source find it open and go
// straight to the rendering.
void run(const WaveRequest& request, const char* path, uint32_t generation, HWND notify) {
  if (request.dmc) {
    if (g_source_open) source_close(&g_source);
    g_source_open = false;
    run_dmc(request, path, generation, notify);
    return;
  }
  g_dmc_bytes.reset();
  JobMark mark{generation, request.source_id};
  if (!g_source_open || g_source_id != request.source_id) {
    if (g_source_open) source_close(&g_source);
    g_source_open = source_open(&g_source, path);
    g_source_id = request.source_id;
    if (!g_source_open) return;
    if (!summarise_source(&g_source, &g_columns, WaveProgress{summary_wanted, &mark})) {
      // An open source means its summary was finished. Closing it here makes the next request open
      // and summarise it again.
      source_close(&g_source);
      g_source_open = false;
      return;
    }
    EnterCriticalSection(&g_worker.lock);
    g_worker.source_result = g_columns;
    g_worker.source_result_id = request.source_id;
    g_worker.has_source_result = true;
    LeaveCriticalSection(&g_worker.lock);
    post(notify, 0);
  }
  const int32_t frames = g_source.sample_count / (g_source.channels ? g_source.channels : 1);
  bool rendered;
  // Default ROM options take the plain render path; others go through a RomRendering. If that is
  // refused, rom is null, nothing is published and the previous overlay stays in its slot.
  if (rom_options_are_default(request.rom)) {
    RenderState state;
    render_state_init(&state);
    render_setup(&state, &g_source, &request.params, request.model_output);
    rendered = summarise_rendering(&state, frames, &g_columns, WaveProgress{rendering_wanted, &mark});
  } else {
    const char* refusal = nullptr;
    RomRendering* rom = rom_rendering_start(&g_source, request.params, request.rom, request.model_output, &refusal);
    rendered =
        rom && summarise_rendering(rom_rendering_model(rom), frames, &g_columns, WaveProgress{rendering_wanted, &mark});
    rom_rendering_end(rom);
  }
  if (!rendered) return;
  EnterCriticalSection(&g_worker.lock);
  g_worker.output_result = g_columns;
  g_worker.output_result_generation = generation;
  g_worker.has_output_result = true;
  LeaveCriticalSection(&g_worker.lock);
  post(notify, 1);
}

DWORD WINAPI worker_thread(LPVOID) {
  source_init_slot(&g_source);
  for (;;) {
    WaitForSingleObject(g_worker.wake, INFINITE);
    EnterCriticalSection(&g_worker.lock);
    // Tested before the request is looked at, so a request still waiting at the stop is discarded.
    if (g_worker.quit) {
      LeaveCriticalSection(&g_worker.lock);
      break;
    }
    // A wake can find nothing to do: if a second request arrives before the thread takes the
    // first, the thread takes the second, and that one's SetEvent may wake it once more.
    const bool pending = g_worker.pending;
    g_worker.pending = false;
    // Everything the job needs is copied under the lock and run without it, so the window can
    // place a new request during a long rendering.
    WaveRequest request = g_worker.request;
    char path[kMaxPathCapacity];
    snprintf(path, sizeof path, "%s", g_worker.path);
    const uint32_t generation = g_worker.generation;
    const HWND notify = g_worker.notify;
    LeaveCriticalSection(&g_worker.lock);
    if (pending) run(request, path, generation, notify);
  }
  source_release(&g_source);
  g_source_open = false;
  g_dmc_bytes.reset();
  return 0;
}

// Called by each request, so the thread starts with the first one. A failure undoes what was made,
// and the next request tries again.
bool start() {
  if (g_worker.started) return true;
  InitializeCriticalSection(&g_worker.lock);
  g_worker.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // A previous stop leaves both flags set; they are cleared before the thread exists, or it would
  // quit at once.
  g_worker.quit = false;
  g_worker.stopping.store(false);
  g_worker.thread = g_worker.wake ? CreateThread(nullptr, 0, worker_thread, nullptr, 0, nullptr) : nullptr;
  if (!g_worker.thread) {
    if (g_worker.wake) CloseHandle(g_worker.wake);
    g_worker.wake = nullptr;
    DeleteCriticalSection(&g_worker.lock);
    return false;
  }
  g_worker.started = true;
  return true;
}

}  // namespace

// Returns the request's number, counted from 1, or 0 when the thread could not be started.
uint32_t wave_worker_request(HWND notify, const WaveRequest& request) {
  if (!start()) return 0;
  EnterCriticalSection(&g_worker.lock);
  const uint32_t generation = ++g_worker.generation;
  g_worker.request = request;
  snprintf(g_worker.path, sizeof g_worker.path, "%s", request.path ? request.path : "");
  g_worker.request.path = nullptr;
  g_worker.notify = notify;
  g_worker.pending = true;
  // A running job compares its mark with these two, so storing them is what makes an outdated one
  // give up at its next question.
  g_worker.latest.store(generation);
  g_worker.latest_source.store(request.source_id);
  LeaveCriticalSection(&g_worker.lock);
  SetEvent(g_worker.wake);
  return generation;
}

// The result stays in its slot after copying, so asking again with the same id succeeds again.
bool wave_worker_source_result(uint32_t source_id, WaveColumns* out) {
  if (!g_worker.started) return false;
  EnterCriticalSection(&g_worker.lock);
  const bool ok = g_worker.has_source_result && g_worker.source_result_id == source_id;
  if (ok) *out = g_worker.source_result;
  LeaveCriticalSection(&g_worker.lock);
  return ok;
}

bool wave_worker_output_result(uint32_t generation, WaveColumns* out) {
  if (!g_worker.started) return false;
  EnterCriticalSection(&g_worker.lock);
  const bool ok = g_worker.has_output_result && g_worker.output_result_generation == generation;
  if (ok) *out = g_worker.output_result;
  LeaveCriticalSection(&g_worker.lock);
  return ok;
}

void wave_worker_stop() {
  if (!g_worker.started) return;
  // Set before the lock is taken, so a running job ends at its next question and the wait below
  // stays short.
  g_worker.stopping.store(true);
  EnterCriticalSection(&g_worker.lock);
  g_worker.quit = true;
  LeaveCriticalSection(&g_worker.lock);
  SetEvent(g_worker.wake);
  WaitForSingleObject(g_worker.thread, INFINITE);
  // The handles and the lock go only after the thread has ended, since it uses them up to then.
  CloseHandle(g_worker.thread);
  CloseHandle(g_worker.wake);
  DeleteCriticalSection(&g_worker.lock);
  g_worker.thread = nullptr;
  g_worker.wake = nullptr;
  g_worker.started = false;
  g_worker.pending = false;
  // The panel's source ids start over once its record is cleared, so a result kept from before
  // could match a new source's id.
  g_worker.has_source_result = false;
  g_worker.has_output_result = false;
}
