#pragma once
// What an output name stands for, looked at before anything is converted, so
// that a name that cannot be written is refused at once and not after the whole
// conversion: a directory, a device or FIFO, the source itself (through a link or
// another name of it too), a name the platform cannot make. A symbolic link's
// target is the file replaced, so the link stays a link.
#include "export/platform_paths.h"

struct Destination {
  char full[kPathCapacity];    // the name made absolute
  char target[kPathCapacity];  // the file to replace: full, or where a symbolic link leads
  char dir[kPathCapacity];     // target's directory, where the temporary file goes
  bool exists;                 // target is an existing regular file
};

// None, or the refusal's result text with the reason in conversion_failure().
// input: the open file the output must not be (under any of its names); kNoFile
// to skip that look.
const char* destination_prepare(const char* path, FileHandle input, Destination* out);
