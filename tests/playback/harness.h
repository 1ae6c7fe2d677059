#pragma once
// What the playback tests share: the main window's hooks recorded, a window that
// receives the completion message, a bounded wait for it, and the audio capture
// that the Wine session's ALSA device writes (raw S16_LE at the stream's format).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct HookLog {
  std::vector<std::string> errors;  // show_error texts, in order
  std::vector<bool> button;         // set_play_button arguments, in order
};
extern HookLog g_hooks;
// Empties g_hooks and makes the preview's hooks record into it.
void record_preview_hooks();

HWND test_message_window();
// Removes completion messages left in the queue.
void drain_messages(HWND window, UINT message);
// Pumps the thread's queue until message arrives for window or timeout_ms pass.
bool wait_for_message(HWND window, UINT message, DWORD timeout_ms, MSG* out);

// The whole capture file; empty when it does not exist.
std::vector<int16_t> read_capture();
const char* capture_path_env();
// The first offset at which expected occurs whole in capture, or -1.
int64_t find_in_capture(const std::vector<int16_t>& capture, const std::vector<int16_t>& expected);
// The capture outside [offset, offset + length) holds nothing but silence.
bool silent_outside(const std::vector<int16_t>& capture, int64_t offset, size_t length);
