/*
 * Turns an output name into an absolute path, the file behind a symbolic link and that file's
 * directory, then refuses targets that cannot be written. The steps feed each other: the directory
 * and kind come from the resolved target, and the last two looks depend on whether it exists.
 * Refusals go through refuse, which notes the path and reason before handing back the result text.
 */
#include "export/destination.h"

#include <cstring>

#include "export/conversion.h"
#include "source/platform_error.h"
#include "source/result_texts.h"
#include "source/source_file.h"

namespace {

bool copy_name(const char* from, char* out) {
  const size_t length = strlen(from);
  if (length >= kPathCapacity) return false;
  memcpy(out, from, length + 1);
  return true;
}

const char* refuse(const char* text, const char* path, const char* reason) {
  conversion_failure_note(path, reason);
  return text;
}

}  // namespace

const char* destination_prepare(const char* path, FileHandle input, Destination* out) {
  const PlatformPathOps* paths = platform_path_ops();
  out->exists = false;
  if (const char* refused = resolve_destination(path, out->full, out->dir)) return refuse(refused, path, nullptr);
  // Cleared first, so that an error noted afterwards comes from resolving the link and not from an
  // earlier call.
  platform_error_clear();
  const bool resolved =
      paths->resolve_link ? paths->resolve_link(out->full, out->target) : copy_name(out->full, out->target);
  // A loop or a name too long has the system's reason; a link whose target is not there has none.
  if (!resolved) return refuse(kTextCannotCreate, path, platform_error_noted() ? nullptr : kTextLinkToNowhere);
  // Taken again from the target: a link may lead into another directory than the one its own name
  // is in.
  if (!paths->directory_of(out->target, out->dir, kPathCapacity)) return refuse(kTextCannotCreate, path, nullptr);
  switch (paths->kind(out->target)) {
    case PathKind::Directory: return refuse(kTextCannotWrite, path, "a directory");
    case PathKind::Other: return refuse(kTextCannotWrite, path, "not a regular file");
    case PathKind::File: out->exists = true; break;
    case PathKind::None: break;
  }
  if (out->exists && input != kNoFile && paths->same_file && paths->same_file(out->target, input))
    return refuse(kTextCannotWrite, path, "the input file itself");
  if (!out->exists && paths->can_create && !paths->can_create(out->target))
    return refuse(kTextCannotCreate, path, nullptr);
  return nullptr;
}
