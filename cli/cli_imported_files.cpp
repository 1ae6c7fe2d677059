#include "cli/cli_imported_files.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_audio_import.h"
#include "cli/cli_streams.h"
#include "export/platform_paths.h"
#include "source/platform_file.h"
#include "source/result_texts.h"
#include "source/source_file.h"

// The images by the full name the source opens them under, and the readers open
// on them. One table is installed at a time: the file calls are process-wide.
struct ImportedFilesTable {
  struct Image {
    StreamBytes bytes;
    char format[48] = "";           // what the file is: "flac 16-bit", "mp3"
    FileHandle original = kNoFile;  // the file decoded, held open for same_file; none for "-"
    int users = 0;                  // names registered and readers open
  };
  struct Reader {
    Image* image = nullptr;  // null: a free slot
    size_t position = 0;
  };
  const PlatformFileOps* inner = nullptr;
  PlatformFileOps ops = {};
  const PlatformPathOps* inner_paths = nullptr;
  PlatformPathOps paths = {};
  std::mutex lock;
  std::map<std::string, Image*> images;
  std::vector<Reader> readers;
};

namespace {

// Handles no platform and no other overlay gives out (cli_streams.cpp takes the
// first few above INTPTR_MIN).
constexpr FileHandle kFirstHandle = INTPTR_MIN + 4096;
ImportedFilesTable* g_table = nullptr;

void release(ImportedFilesTable::Image* image) {
  if (--image->users > 0) return;
  if (image->original != kNoFile) g_table->inner->close(image->original);
  stream_bytes_free(&image->bytes);
  delete image;
}

// The reader of handle, or null for a handle of the calls underneath.
ImportedFilesTable::Reader* reader_of(FileHandle handle) {
  if (handle < kFirstHandle) return nullptr;
  std::lock_guard<std::mutex> hold(g_table->lock);
  const size_t index = static_cast<size_t>(handle - kFirstHandle);
  if (index >= g_table->readers.size() || !g_table->readers[index].image) return nullptr;
  return &g_table->readers[index];
}

namespace overlay {

FileHandle open_read(const char* path) {
  {
    std::lock_guard<std::mutex> hold(g_table->lock);
    const auto found = g_table->images.find(path);
    if (found != g_table->images.end()) {
      size_t index = 0;
      while (index < g_table->readers.size() && g_table->readers[index].image) index++;
      // Readers never move while one is in use: the slots are made once, up front.
      if (index == g_table->readers.size()) return kNoFile;
      g_table->readers[index] = {found->second, 0};
      found->second->users++;
      return kFirstHandle + static_cast<FileHandle>(index);
    }
  }
  return g_table->inner->open_read(path);
}

FileHandle open_write(const char* path) { return g_table->inner->open_write(path); }

bool read(FileHandle file, void* data, uint32_t count, uint32_t* got) {
  ImportedFilesTable::Reader* reader = reader_of(file);
  if (!reader) return g_table->inner->read(file, data, count, got);
  const StreamBytes& bytes = reader->image->bytes;
  const size_t at = reader->position;
  const size_t n = at >= bytes.size ? 0 : (bytes.size - at < count ? bytes.size - at : count);
  if (n > 0) memcpy(data, bytes.data + at, n);
  reader->position = at + n;
  *got = static_cast<uint32_t>(n);
  return true;
}

bool write(FileHandle file, const void* data, uint32_t count, uint32_t* written) {
  return g_table->inner->write(file, data, count, written);
}

bool seek(FileHandle file, uint32_t offset) {
  ImportedFilesTable::Reader* reader = reader_of(file);
  if (!reader) return g_table->inner->seek(file, offset);
  reader->position = offset;
  return true;
}

int64_t size(FileHandle file) {
  ImportedFilesTable::Reader* reader = reader_of(file);
  return reader ? static_cast<int64_t>(reader->image->bytes.size) : g_table->inner->size(file);
}

bool close(FileHandle file) {
  ImportedFilesTable::Reader* reader = reader_of(file);
  if (!reader) return g_table->inner->close(file);
  std::lock_guard<std::mutex> hold(g_table->lock);
  release(reader->image);
  *reader = {};
  return true;
}

uint32_t full_path(const char* path, char* out, uint32_t capacity) {
  return g_table->inner->full_path(path, out, capacity);
}

// A destination is the input itself when it is the file an image was decoded from:
// the job must not write over it.
bool same_file(const char* path, FileHandle open_file) {
  ImportedFilesTable::Reader* reader = reader_of(open_file);
  const FileHandle file = reader ? reader->image->original : open_file;
  return file != kNoFile && g_table->inner_paths->same_file(path, file);
}

}  // namespace overlay

// The name the source opens path under, or "" when it has none.
std::string full_name(const char* path) {
  char full[kMaxPathCapacity];
  const uint32_t length = platform_file_ops()->full_path(path, full, sizeof full);
  return length > 0 && length < sizeof full ? std::string(full) : std::string();
}

constexpr size_t kReaders = 256;  // a batch's workers with their read-ahead, twice over

}  // namespace

ImportedFiles::ImportedFiles() : table_(new ImportedFilesTable) {
  table_->inner = platform_file_ops();
  table_->ops = PlatformFileOps{overlay::open_read,
                                overlay::open_write,
                                overlay::read,
                                overlay::write,
                                overlay::seek,
                                overlay::size,
                                overlay::close,
                                overlay::full_path,
                                table_->inner->path_capacity,
                                table_->inner->path_too_long};
  table_->readers.resize(kReaders);
  table_->inner_paths = platform_path_ops();
  table_->paths = *table_->inner_paths;
  if (table_->paths.same_file) table_->paths.same_file = overlay::same_file;
  g_table = table_.get();
  platform_file_ops_set(&table_->ops);
  platform_path_ops_set(&table_->paths);
}

ImportedFiles::~ImportedFiles() {
  for (auto& [name, image] : table_->images) release(image);
  platform_file_ops_set(table_->inner == platform_file_ops_native() ? nullptr : table_->inner);
  platform_path_ops_set(table_->inner_paths == platform_path_ops_native() ? nullptr : table_->inner_paths);
  g_table = nullptr;
}

bool ImportedFiles::open(SourceFile* source, const char* path, bool* imported) {
  if (imported) *imported = false;
  if (source_open(source, path)) return true;
  if (source->message != kTextMalformedWave || strcmp(source->reason, kReasonNotRiffWave) != 0) return false;
  const std::string name = full_name(path);
  ImportedFilesTable::Image* image = new ImportedFilesTable::Image;
  char reason[sizeof source->reason];
  if (name.empty() || !audio_import(path, &image->bytes, image->format, sizeof image->format, reason, sizeof reason)) {
    delete image;
    if (!name.empty()) snprintf(source->reason, sizeof source->reason, "%s", reason);
    return false;
  }
  if (strcmp(path, "-") != 0) image->original = table_->inner->open_read(name.c_str());
  {
    std::lock_guard<std::mutex> hold(table_->lock);
    image->users = 1;
    auto& slot = table_->images[name];
    if (slot) release(slot);
    slot = image;
  }
  if (imported) *imported = true;
  return source_open(source, path);
}

const char* ImportedFiles::format_of(const char* path) const {
  const std::string name = full_name(path);
  std::lock_guard<std::mutex> hold(table_->lock);
  const auto found = table_->images.find(name);
  return found == table_->images.end() ? nullptr : found->second->format;
}

void ImportedFiles::close(SourceFile* source, const char* path) {
  source_close(source);
  const std::string name = full_name(path);
  std::lock_guard<std::mutex> hold(table_->lock);
  const auto found = table_->images.find(name);
  if (found == table_->images.end()) return;
  release(found->second);
  table_->images.erase(found);
}
