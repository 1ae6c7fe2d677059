#pragma once
// Audio files that are not RIFF/WAVE, opened as sources: decoded by audio_import
// into a WAV image in memory, which the source then reads under the file's own
// name through the platform file seam. The WAV reader, its texts and its bytes
// stay as they are for every WAV.
#include <memory>

struct SourceFile;
struct ImportedFilesTable;

// While alive, the file calls in force at its start with the imported images in
// front of them; at its end, those calls again. Thread-safe: a batch's workers
// open and close through one.
class ImportedFiles {
 public:
  ImportedFiles();
  ~ImportedFiles();
  ImportedFiles(const ImportedFiles&) = delete;
  ImportedFiles& operator=(const ImportedFiles&) = delete;

  // source_open, and for a file that is not RIFF/WAVE (a FLAC, an Ogg, an MP3, an
  // AIFF under any name) the platform's decoder behind it. On failure the slot's
  // message and reason say why, as source_open leaves them. *imported: whether
  // the source is such a decoded image.
  bool open(SourceFile* source, const char* path, bool* imported = nullptr);
  // What the file opened under path was before decoding ("flac 16-bit", "mp3"),
  // or null for a WAV.
  const char* format_of(const char* path) const;
  // Closes source and lets go of the image opened under path, if any.
  void close(SourceFile* source, const char* path);

 private:
  std::unique_ptr<ImportedFilesTable> table_;
};
