#include "source/open_audio_file.h"

#include <cstring>

#include "source/name_text.h"
#include "source/source_file.h"

namespace {
OpenAudioHooks g_hooks = {};
char g_base_name[kBaseNameMax + 1] = "audio";
}  // namespace

void open_audio_file_set_hooks(const OpenAudioHooks* hooks) { g_hooks = hooks ? *hooks : OpenAudioHooks{}; }

const char* source_base_name() { return g_base_name; }

void source_set_base_name(const char* path) {
  const char* name = path_base_name(path, kWindowsSeparators);
  size_t length = std::strlen(name);
  if (length > kBaseNameMax) {
    length = kBaseNameMax;
    // Names are UTF-8 (the Windows build's code page): the cut keeps whole characters.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  // The extension is cut within the 70 kept characters only.
  for (size_t i = length; i > 0; --i) {
    if (name[i - 1] == '.') {
      length = i - 1;
      break;
    }
  }
  std::memcpy(g_base_name, name, length);
  g_base_name[length] = 0;
}

bool open_audio_file(const char* path) {
  SourceFile* staging = staging_source();
  SourceFile* current = current_source();
  if (!source_open(staging, path)) {
    if (g_hooks.show_error) g_hooks.show_error(staging->message);
    return false;
  }
  if (g_hooks.stop_preview) g_hooks.stop_preview();
  int16_t* old_cache = current->cache;
  current->cache = nullptr;  // kept for the staging slot below
  source_close(current);
  *current = *staging;
  // The staging slot's file, buffers and stream now belong to the current slot.
  *staging = SourceFile{};
  staging->decoded_block = kNoBlock;
  staging->page_start[0] = staging->page_start[1] = -1;
  staging->sample_rate = current->sample_rate;
  staging->channels = current->channels;
  staging->cache = old_cache;
  source_set_base_name(path);
  if (g_hooks.source_changed) g_hooks.source_changed();
  return true;
}
