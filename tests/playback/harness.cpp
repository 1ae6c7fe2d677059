/*
 * Logs what the preview reports through its hooks, pumps the calling thread's message queue up to
 * a deadline, and reads captured audio back for comparison. The offset that find_in_capture
 * returns is the one silent_outside takes, so together they check that the expected samples are
 * there and the rest is silence. The hooks and the tests share g_hooks without a lock.
 */
#include "tests/playback/harness.h"

#include <cstdio>
#include <cstdlib>

#include "playback/preview.h"

HookLog g_hooks;

namespace {
// A null text is logged as "(null)", since a std::string cannot be built from a null pointer.
void record_error(const char* text) { g_hooks.errors.push_back(text ? text : "(null)"); }
void record_button(bool playing) { g_hooks.button.push_back(playing); }
}  // namespace

void record_preview_hooks() {
  g_hooks = HookLog{};
  const PreviewHooks hooks = {record_error, record_button};
  preview_set_hooks(&hooks);
}

HWND test_message_window() {
  static HWND window = nullptr;
  // Created once and kept; its messages go to the creating thread's queue, so the waits must run
  // on that thread.
  if (!window) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "kivPlaybackTestSink";
    RegisterClassA(&window_class);
    window = CreateWindowExA(0, window_class.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             window_class.hInstance, nullptr);
  }
  return window;
}

void drain_messages(HWND window, UINT message) {
  MSG msg;
  while (PeekMessageA(&msg, window, message, message, PM_REMOVE)) {
  }
}

bool wait_for_message(HWND window, UINT message, DWORD timeout_ms, MSG* out) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    // Takes messages for any window of the thread; the awaited one is returned undispatched.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == window && msg.message == message) {
        *out = msg;
        return true;
      }
      DispatchMessageA(&msg);
    }
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) return false;
    // The wait wakes only for new input, so the queue is emptied first.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout_ms - elapsed, QS_ALLINPUT);
  }
}

const char* capture_path_env() { return std::getenv("KIV_AUDIO_CAPTURE"); }

std::vector<int16_t> read_capture() {
  std::vector<int16_t> samples;
  const char* unix_path = capture_path_env();
  if (!unix_path) return samples;
  // A Unix path is reached through Wine's Z: drive.
  std::string path = unix_path[0] == '/' ? std::string("Z:") + unix_path : unix_path;
  // Binary mode keeps sample bytes such as 0x1A or 0x0D 0x0A from being treated as text.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return samples;
  int16_t block[4096];
  size_t got;
  while ((got = std::fread(block, sizeof(int16_t), 4096, file)) > 0) samples.insert(samples.end(), block, block + got);
  std::fclose(file);
  return samples;
}

int64_t find_in_capture(const std::vector<int16_t>& capture, const std::vector<int16_t>& expected) {
  if (expected.size() > capture.size()) return -1;
  // Five captured samples and three expected give offsets 0 to 2; an empty expected matches at 0.
  for (size_t offset = 0; offset + expected.size() <= capture.size(); ++offset) {
    size_t i = 0;
    while (i < expected.size() && capture[offset + i] == expected[i]) ++i;
    if (i == expected.size()) return static_cast<int64_t>(offset);
  }
  return -1;
}

bool silent_outside(const std::vector<int16_t>& capture, int64_t offset, size_t length) {
  for (size_t i = 0; i < capture.size(); ++i) {
    const bool inside =
        static_cast<int64_t>(i) >= offset && static_cast<int64_t>(i) < offset + static_cast<int64_t>(length);
    if (!inside && capture[i] != 0) return false;
  }
  return true;
}
