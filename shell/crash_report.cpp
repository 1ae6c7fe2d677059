/*
 * Writes a text report when the process dies of an unhandled exception. Installing prepares the
 * path and title in static buffers and registers the filter, so the filter has no strings to build
 * from the caller's data at crash time. The filter then writes the exception, the registers and
 * likely return addresses as offsets into the executable, which hold wherever the image was
 * loaded.
 */
#include "shell/crash_report.h"

#include "shell/report_writer.h"

#include <cstdint>

namespace {

char g_report_path[MAX_PATH];
char g_report_title[kCrashTitleMax + 1];

constexpr uint32_t kImageHeaderSkip = 4096;  // headers, not code: no return address lies there
constexpr uint32_t kStackScanBytes = 8192;

// Reads the size from the PE headers of the loaded image: the DOS header at its base gives the
// offset of the NT headers.
uint32_t image_size(const unsigned char* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  return nt->OptionalHeader.SizeOfImage;
}

}  // namespace

// Joins directory, upper-cased name and extension: C:\logs and player give C:\logs\PLAYER.CRASH.
// The strings are copied, so the caller's may go away afterwards. Null arguments count as empty.
void crash_report_install(const char* directory, const char* crash_name, const char* title) {
  int n = 0;
  if (directory) {
    while (n < kCrashDirMax && directory[n]) {
      g_report_path[n] = directory[n];
      ++n;
    }
  }
  // An empty directory gets no backslash, which leaves a path relative to the current directory
  // and not to the drive's root.
  if (n > 0 && g_report_path[n - 1] != '\\') g_report_path[n++] = '\\';
  for (int i = 0; crash_name && i < kCrashNameMax && crash_name[i]; ++i) {
    char c = crash_name[i];
    g_report_path[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (const char* ext = ".CRASH"; *ext; ++ext) g_report_path[n++] = *ext;
  g_report_path[n] = '\0';

  int t = 0;
  while (title && t < kCrashTitleMax && title[t]) {
    g_report_title[t] = title[t];
    ++t;
  }
  g_report_title[t] = '\0';

  SetUnhandledExceptionFilter(crash_filter);
}

const char* crash_report_path() { return g_report_path; }
const char* crash_report_title() { return g_report_title; }

LONG WINAPI crash_filter(EXCEPTION_POINTERS* exception) {
  // CREATE_ALWAYS replaces the report of an earlier crash.
  HANDLE file = CreateFileA(g_report_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return EXCEPTION_CONTINUE_SEARCH;

  // Static: the crashed thread's stack may be nearly exhausted.
  static ReportWriter writer;
  report_open(&writer, file);

  const auto* base_ptr = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base_ptr));
  const uint32_t size = image_size(base_ptr);
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const CONTEXT* context = exception->ContextRecord;
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->ExceptionAddress));

  report_format(&writer, "%s crash\nexception %08lx at %08lx", g_report_title,
                static_cast<unsigned long>(record->ExceptionCode), static_cast<unsigned long>(address));
  // Testing address >= base first keeps the unsigned difference from wrapping. With base 00400000,
  // address 00401234 is shown as exe + 00001234.
  if (address >= base && address - base < size) {
    report_format(&writer, " (exe + %08lx)", static_cast<unsigned long>(address - base));
  }
  // For an access violation the first parameter tells reading from writing and the second is the
  // address touched.
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
    report_format(&writer, ", %s %08lx", record->ExceptionInformation[0] != 0 ? "writing" : "reading",
                  static_cast<unsigned long>(record->ExceptionInformation[1]));
  }
  report_format(&writer,
                "\nimage base %08lx\neax %08lx ebx %08lx ecx %08lx edx %08lx\n"
                "esi %08lx edi %08lx ebp %08lx esp %08lx\nstack, exe + offsets:\n",
                static_cast<unsigned long>(base), static_cast<unsigned long>(context->Eax),
                static_cast<unsigned long>(context->Ebx), static_cast<unsigned long>(context->Ecx),
                static_cast<unsigned long>(context->Edx), static_cast<unsigned long>(context->Esi),
                static_cast<unsigned long>(context->Edi), static_cast<unsigned long>(context->Ebp),
                static_cast<unsigned long>(context->Esp));

  // Walks up from esp one 32-bit word at a time, at most 2048 words, and stops at the first
  // unreadable one.
  for (uint32_t offset = 0; offset < kStackScanBytes; offset += 4) {
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(context->Esp + offset));
    if (IsBadReadPtr(p, 4)) break;
    const uint32_t value = *static_cast<const volatile uint32_t*>(p);
    // Any word that points into the image is listed, so leftovers and plain data can appear among
    // the true return addresses.
    if (value > base + kImageHeaderSkip && value < base + size) {
      report_format(&writer, "  [esp+%04x] %08lx\n", static_cast<unsigned>(offset),
                    static_cast<unsigned long>(value - base));
    }
  }

  // The flush needs the handle still open.
  report_flush(&writer);
  CloseHandle(file);
  // Lets the system carry on with its usual handling of the crash.
  return EXCEPTION_CONTINUE_SEARCH;
}
