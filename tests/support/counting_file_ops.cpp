/*
 * Puts a table of counting wrappers in front of another set of file calls. Each wrapper bumps its
 * counter and forwards to the inner table; reads and writes also add up the bytes moved. Install
 * comes first, since the wrappers have no inner table before it.
 */
#include "tests/support/counting_file_ops.h"

#include <atomic>

namespace {

// Borrowed, not copied: the inner table must outlive the installation.
const PlatformFileOps* g_inner = nullptr;
std::atomic<uint64_t> g_opens, g_reads, g_writes, g_seeks, g_sizes, g_closes, g_bytes_read, g_bytes_written;

FileHandle open_read(const char* path) {
  ++g_opens;
  return g_inner->open_read(path);
}
FileHandle open_write(const char* path) {
  ++g_opens;
  return g_inner->open_write(path);
}
bool read(FileHandle file, void* data, uint32_t count, uint32_t* got) {
  ++g_reads;
  bool ok = g_inner->read(file, data, count, got);
  // Added even when the read fails, so the inner call must set *got in that case too.
  g_bytes_read += *got;
  return ok;
}
bool write(FileHandle file, const void* data, uint32_t count, uint32_t* written) {
  ++g_writes;
  bool ok = g_inner->write(file, data, count, written);
  g_bytes_written += *written;
  return ok;
}
bool seek(FileHandle file, uint32_t offset) {
  ++g_seeks;
  return g_inner->seek(file, offset);
}
int64_t size(FileHandle file) {
  ++g_sizes;
  return g_inner->size(file);
}
bool close(FileHandle file) {
  ++g_closes;
  return g_inner->close(file);
}
uint32_t full_path(const char* path, char* out, uint32_t capacity) { return g_inner->full_path(path, out, capacity); }

PlatformFileOps g_ops = {open_read, open_write, read, write, seek, size, close, full_path, 0, nullptr};

}  // namespace

void counting_file_ops_reset() {
  g_opens = g_reads = g_writes = g_seeks = g_sizes = g_closes = g_bytes_read = g_bytes_written = 0;
}

void counting_file_ops_install(const PlatformFileOps* inner) {
  g_inner = inner;
  counting_file_ops_reset();
  // The path limits belong to the inner table and replace the placeholders in g_ops before it goes
  // into use.
  g_ops.path_capacity = inner->path_capacity;
  g_ops.path_too_long = inner->path_too_long;
  platform_file_ops_set(&g_ops);
}

void counting_file_ops_uninstall() { platform_file_ops_set(nullptr); }

FileOpsCounts counting_file_ops_counts() {
  return FileOpsCounts{g_opens, g_reads, g_writes, g_seeks, g_sizes, g_closes, g_bytes_read, g_bytes_written};
}
