/*
 * Keeps at most one opened .dmc in a single static record: its bytes, the input that reads them,
 * its file handle and its path. Opening reads the new file before touching the old state, so a
 * failed read changes nothing; only then are the preview stopped, the old record released and the
 * WAV source closed.
 */
#include "app/dmc_source.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/error_box.h"
#include "playback/preview.h"
#include "source/open_audio_file.h"
#include "source/platform_error.h"
#include "source/platform_file.h"
#include "source/source_file.h"

namespace {

struct OpenDmc {
  std::unique_ptr<uint8_t[]> bytes;
  DmcInput input;
  char path[kMaxPathCapacity];
  bool open;
};
OpenDmc g_dmc;

void release() {
  if (g_dmc.open && g_dmc.input.file != kNoFile) platform_file_ops()->close(g_dmc.input.file);
  g_dmc.bytes.reset();
  g_dmc.input = DmcInput{};
  g_dmc.input.file = kNoFile;
  g_dmc.path[0] = '\0';
  g_dmc.open = false;
}

}  // namespace

bool path_is_dmc(const char* path) {
  const size_t n = std::strlen(path);
  if (n < 4) return false;
  const char* tail = path + n - 4;
  // Setting bit 0x20 folds ASCII capitals to lower case, so 'D' (0x44) compares as 'd' (0x64).
  return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'm' && (tail[3] | 0x20) == 'c';
}

bool dmc_source_open(const char* path) {
  int64_t count = 0;
  const char* why = nullptr;
  FileHandle file = kNoFile;
  platform_error_clear();
  std::unique_ptr<uint8_t[]> bytes = dmc_file_read(path, &count, &why, &file);
  if (!bytes) {
    show_error(why);
    return false;
  }
  // The preview reads the bytes or the source: it ends before either goes.
  stop_preview();
  release();
  source_close(current_source());
  g_dmc.bytes = std::move(bytes);
  // The input points into the record's own buffer, so the bytes have to be moved there first.
  g_dmc.input = DmcInput{g_dmc.bytes.get(), count, 0, false, {}, file};
  snprintf(g_dmc.path, sizeof g_dmc.path, "%s", path);
  g_dmc.open = true;
  source_set_base_name(path);
  return true;
}

void dmc_source_close() { release(); }
bool dmc_source_is_open() { return g_dmc.open; }
DmcInput* dmc_source_input() { return g_dmc.open ? &g_dmc.input : nullptr; }
const char* dmc_source_path() { return g_dmc.path; }
int64_t dmc_source_bytes() { return g_dmc.open ? g_dmc.input.count : 0; }

void dmc_source_setup(RenderState* state, DmcInput* input, const RenderParams& params, bool model_output) {
  dmc_input_setup(state, input, params, model_output);
}

// The view borrows the bytes and carries no file handle, so it must not outlive the open .dmc.
DmcInput dmc_source_view() { return DmcInput{g_dmc.bytes.get(), g_dmc.input.count, 0, false, {}, kNoFile}; }
