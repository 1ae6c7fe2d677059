#pragma once
// Opening a file the user chose: staged in the staging slot, moved into the
// current slot only when it opened. The main window supplies the window parts
// through hooks; any hook left null is skipped.
#include <cstdint>

struct OpenAudioHooks {
  void (*show_error)(const char* text);  // the error box
  void (*stop_preview)();                // returns once the playback thread has ended
  void (*source_changed)();              // refresh the source header
};

// Copies the record; nullptr clears every hook.
void open_audio_file_set_hooks(const OpenAudioHooks* hooks);
// True when the file opened and became the current source.
bool open_audio_file(const char* path);
// The last opened file's name without directory and extension; "audio" at first.
const char* source_base_name();
// Sets the base name from a path as open_audio_file does.
void source_set_base_name(const char* path);

constexpr uint32_t kBaseNameMax = 70;
