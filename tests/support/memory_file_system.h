#pragma once
// An in-memory file system behind PlatformFileOps, for tests and the fuzzer.
// Files are byte vectors keyed by their exact path text (no normalisation).
// Any call can be made to fail, or to transfer fewer bytes, on request.
//
//   memfs_install();                        // route the platform seam here, empty
//   memfs_put("/mem/a.wav", bytes);
//   memfs_fail(MemFsCall::Read, memfs_calls(MemFsCall::Read) + 2);  // the 2nd read from now
//   ... code under test ...
//   memfs_uninstall();                      // back to the platform's own calls
//
// Calls are counted per kind from memfs_install / memfs_reset_counts, starting
// at 1. Sharing is that of the Win32 calls used: a file open for writing cannot
// be opened again; a file open for reading can be opened for reading only.
// Thread-safe (an export worker may write while the test thread watches).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "source/platform_file.h"

enum class MemFsCall { OpenRead, OpenWrite, Read, Write, Seek, Size, Close, FullPath };
constexpr int kMemFsCallKinds = 8;

// Installs the memory file system (no files, no faults, counters 0).
void memfs_install();
// Restores the platform's calls and drops every file and handle.
void memfs_uninstall();
// The table itself, for wrapping it (see counting_file_ops.h).
const PlatformFileOps* memfs_ops();

// Files.
void memfs_put(const std::string& path, const std::vector<uint8_t>& bytes);  // creates or replaces
void memfs_put(const std::string& path, const void* data, size_t size);
bool memfs_get(const std::string& path, std::vector<uint8_t>* bytes);  // false if absent
bool memfs_exists(const std::string& path);
bool memfs_remove(const std::string& path);  // false if absent; open handles keep their bytes
std::vector<std::string> memfs_list();       // sorted
// Renames; fails if from is absent or to exists (replace = false), or either is open.
bool memfs_rename(const std::string& from, const std::string& to, bool replace);
// Whether any handle is open on path, and how many handles are open in all.
bool memfs_is_open(const std::string& path);
// Whether path names the file that handle is open on (the same bytes, not only the same name).
bool memfs_same_file(FileHandle handle, const std::string& path);
// A number for the file path names, kept when it is renamed: 1, 2, ... in the order
// files are first asked about since a put into an empty file system.
bool memfs_identity(const std::string& path, uint64_t* out);
int memfs_open_handles();

// Relative names passed to full_path are put under this directory (default
// "/mem/"); names that start with '/', '\\' or a drive letter are kept as given.
void memfs_set_directory(const std::string& directory_with_separator);
// Makes full_path answer as if the result had this many characters (to test the
// 260-character limit); 0 restores the real length.
void memfs_set_full_path_length(uint32_t length);
// Paths as the POSIX build takes them: up to kMaxPathCapacity, and "path too long"
// past it; false: as Windows, 260 and the caller's own text (the default).
void memfs_set_posix_path_rule(bool posix);

// Faults. nth counts calls of that kind since the last counter reset (1 = first).
// Failing calls return kNoFile / false / -1 / 0 and change nothing, except
// Close, which still releases the handle (as CloseHandle does).
void memfs_fail(MemFsCall call, int nth, int times = 1);  // calls nth .. nth+times-1; times -1 = all later
// The nth Read or Write call transfers at most limit bytes and still reports success.
void memfs_short(MemFsCall call, int nth, uint32_t limit);
// Every Read or Write transfers at most limit bytes (0 clears it).
void memfs_short_all(MemFsCall call, uint32_t limit);
void memfs_clear_faults();
int memfs_calls(MemFsCall call);  // calls of that kind so far
void memfs_reset_counts();        // counters to 0; faults already set keep their numbers
uint64_t memfs_bytes_read();      // bytes delivered by Read since the last counter reset
