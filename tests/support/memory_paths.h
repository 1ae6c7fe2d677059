#pragma once
// The export's path calls (export/platform_paths.h) over the in-memory file system
// of memory_file_system.h, with faults on request, so the conversion job's
// temporary-file and replace protocol can be failed at every step.
//
//   memfs_install();
//   memory_paths_install(MemoryPathStyle::Windows);  // M:\work\ is the current directory
//   memory_paths_fail(MemPathCall::Move, memory_paths_calls(MemPathCall::Move) + 1);
//   ... run_conversion(...) ...
//   memory_paths_uninstall(); memfs_uninstall();
//
// Directories are names registered with memory_paths_add_directory (or made
// through the table, in a directory); a temporary
// name can only be made in one of them. Thread-safe.
#include <string>

#include "export/platform_paths.h"

enum class MemPathCall { TempName, Kind, Move, Remove, SetNormal, Replace, List, CanCreate, Lock, MakeDirectory };

enum class MemoryPathStyle {
  Windows,  // backslash rule, no atomic replace (the backup protocol); directories M:\ and M:\work
  Posix,    // slash rule with an atomic replace; directories / and /mem
};

// Installs the table (no faults, counters 0), sets memfs's current directory for
// the style and registers the style's directories.
void memory_paths_install(MemoryPathStyle style);
void memory_paths_uninstall();  // the platform's calls again
void memory_paths_add_directory(const std::string& dir);
// Files tell their identity (memfs_identity) from now until the next install; off,
// the table has no identity call and names are compared. Off by default: a test
// that rebuilds its files from their bytes makes new files, as a copy would.
void memory_paths_track_identities(bool on);
// Marks a file read-only: in the Windows style remove refuses it (as DeleteFileA
// does) until set_normal; a move carries the mark along.
void memory_paths_set_read_only(const std::string& path);

// nth counts calls of that kind since install (1 = first); failing calls change nothing.
void memory_paths_fail(MemPathCall call, int nth, int times = 1);
int memory_paths_calls(MemPathCall call);

// A process killed: from the nth change of names since install (a temporary name
// made, a move, a removal, a replace; 1 = the first) every path call and every
// file call fails and changes nothing. memory_paths_revive ends it, as a new
// process would start: no faults, no locks held.
void memory_paths_die_at(int nth);
void memory_paths_revive();
int memory_paths_changes();

// Files in the memory file system whose base name starts with prefix, e.g. every
// "KIV" or "KIB" file left behind.
int memory_paths_leftovers(const char* prefix);
