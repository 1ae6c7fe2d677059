#pragma once
// The platform's calls on names in a directory, as a table so that tests can run
// the conversion job over an in-memory file system that fails any call on request.
// platform_paths_win32.cpp uses the Win32 calls, platform_paths_posix.cpp POSIX.
#include <cstdint>

#include "source/buffered_file.h"

#include "source/platform_file.h"

// Every path buffer of the export, NUL included; the platform's path_capacity
// says how much of it a path may take.
constexpr uint32_t kPathCapacity = kMaxPathCapacity;

enum class PathKind { None, File, Directory, Other };  // Other: a device, a FIFO, a socket

// Which file a name stands for: its device and inode, or its volume serial number
// and file index. Two names of one file (links included) have the same.
struct FileIdentity {
  uint64_t volume;
  uint64_t index;
  bool operator<(const FileIdentity& other) const {
    return volume != other.volume ? volume < other.volume : index < other.index;
  }
};

using TempNote = void (*)(const char* path, const FileIdentity& id, void* context);

struct PlatformPathOps {
  // GetTempFileNameA(dir, prefix, 0): picks a name in dir that no file has, creates
  // that empty file and writes the name to out (kPathCapacity bytes).
  bool (*temp_name)(const char* dir, const char* prefix, char* out);
  // GetFileAttributesA; None when that fails. POSIX follows a symbolic link.
  PathKind (*kind)(const char* path);
  bool (*move)(const char* from, const char* to);  // MoveFileA: fails when `to` exists
  bool (*remove)(const char* path);                // DeleteFileA
  bool (*set_normal)(const char* path);            // SetFileAttributesA(FILE_ATTRIBUTE_NORMAL)
  // Puts temp in dest's place in one atomic step, the old dest intact until then.
  // Null where the platform has no such call: the job then keeps a backup instead.
  bool (*replace)(const char* temp, const char* dest);
  // The directory of a full path by the platform's separator rule; false when the
  // path has no separator or the result does not fit in capacity bytes.
  bool (*directory_of)(const char* full, char* out, uint32_t capacity);
  // Calls each(name, context) with the name (no directory) of every entry of dir;
  // false when the directory cannot be read.
  bool (*list)(const char* dir, void (*each)(const char* name, void* context), void* context);
  // The file a full path stands for after following symbolic links (kPathCapacity
  // bytes); false for a link that leads nowhere. Null: the platform has none.
  bool (*resolve_link)(const char* full, char* out);
  // Whether path names the very file that open_file is open on (a link or another
  // name of it included). Null: names are compared by the caller.
  bool (*same_file)(const char* path, FileHandle open_file);
  // Gives to the permission bits those of from. Null: nothing to keep.
  bool (*copy_mode)(const char* from, const char* to);
  // Whether a new file of this name can be made: creates it exclusively and
  // removes it again; true also when the name exists by then.
  bool (*can_create)(const char* path);
  // An exclusive lock between processes, held as a file at path: made if need be and
  // held open; kNoFile when another holder has it (busy) or it cannot be made.
  // unlock removes the file, then lets go. Null: no locking.
  FileHandle (*lock)(const char* path, bool* busy);
  void (*unlock)(const char* path, FileHandle lock);
  // The identity of the file path stands for, after following symbolic links;
  // false when there is none. Null: the caller compares names.
  bool (*identity)(const char* path, FileIdentity* out);
  // CreateDirectoryA / mkdir: one new directory, its parent already there; true
  // also when a directory of that name exists by then.
  bool (*make_directory)(const char* path);
  // What ends a directory in a name: kPosixSeparators or kWindowsSeparators.
  const char* separators;
  // Whether name (no directory) has the form temp_name gives names made with
  // prefix: the prefix, the length, the letters and their case.
  bool (*is_temp_name)(const char* name, const char* prefix);
  // temp_name that tells note the name and the file's identity before any file
  // has that name, where the platform can make a file without one; elsewhere
  // right after. Null: temp_name, then identity.
  bool (*temp_name_noted)(const char* dir, const char* prefix, char* out, TempNote note, void* context);
};

// POSIX separates with '/' alone (a backslash is a character of the name),
// Windows with either '\\' or '/'.
inline constexpr char kPosixSeparators[] = "/";
inline constexpr char kWindowsSeparators[] = "\\/";

const PlatformPathOps* platform_path_ops();              // the one in force
void platform_path_ops_set(const PlatformPathOps* ops);  // nullptr restores the platform's
const PlatformPathOps* platform_path_ops_native();

bool path_is_separator(char c, const char* separators);
// What follows the last separator of path (path itself when it has none).
const char* path_base_name(const char* path, const char* separators);
// The same by the separators of the ops in force.
bool path_is_separator(char c);
const char* path_base_name(const char* path);
// path made a directory, with every missing parent (cut at the separators of the ops in force);
// true when it is one in the end. *made: whether any directory was made.
bool make_directories(const char* path, bool* made);

// The two separator rules, here so that each can be tested on any platform.
// Windows: cut at the last backslash; a drive root (X:\) keeps its backslash.
bool directory_cut_backslash(const char* full, char* out, uint32_t capacity);
// POSIX: cut at the last '/'; the root directory keeps its slash.
bool directory_cut_slash(const char* full, char* out, uint32_t capacity);
