// A program on the shell that crashes on purpose, run by crash_report_test:
//   shell_crash_app.exe <scenario> <info file> <crash name|-> <title|-> <directory|->
// The crash report is installed by app_run; on_init then chains a filter of its own
// behind it (so the process ends with a known code instead of the platform's crash
// dialog), writes what the test needs to know into the info file and crashes.
#include "shell/app.h"
#include "shell/crash_report.h"
#include "shell/runtime.h"

#include <cstdint>
#include <cstring>

extern "C" {
void crash_read_registers();
void crash_write_registers();
void crash_on_stack(uint32_t new_esp);
extern char crash_read_at[];
extern char crash_write_at[];
}

// Known registers at the faulting instruction.
asm(".text\n"
    ".globl _crash_read_registers\n"
    ".globl _crash_read_at\n"
    "_crash_read_registers:\n"
    "  movl $0x11111111, %ebx\n"
    "  movl $0x22222222, %ecx\n"
    "  movl $0x33333333, %edx\n"
    "  movl $0x44444444, %esi\n"
    "  movl $0x55555555, %edi\n"
    "  movl $0xdead0010, %eax\n"
    "_crash_read_at:\n"
    "  movl (%eax), %eax\n"
    "  ret\n"
    ".globl _crash_write_registers\n"
    ".globl _crash_write_at\n"
    "_crash_write_registers:\n"
    "  movl $0x66666666, %ebx\n"
    "  movl $0xbeef0020, %eax\n"
    "_crash_write_at:\n"
    "  movl %ebx, (%eax)\n"
    "  ret\n"
    // Faults with the stack pointer at new_esp, so the stack words are the test's.
    ".globl _crash_on_stack\n"
    "_crash_on_stack:\n"
    "  movl 4(%esp), %eax\n"
    "  movl %eax, %esp\n"
    "  movl $0xdead0030, %eax\n"
    "  movl (%eax), %eax\n"
    "  ret\n");

namespace {

constexpr UINT kFilterContinued = 70;  // crash_filter returned EXCEPTION_CONTINUE_SEARCH
constexpr UINT kFilterOther = 71;
constexpr UINT kNotInstalled = 72;
constexpr UINT kNoCrash = 73;

LPTOP_LEVEL_EXCEPTION_FILTER g_shell_filter;
char g_info_path[MAX_PATH];
char g_scenario[32];
char g_name[64], g_title[160], g_directory[600];
HANDLE g_info = INVALID_HANDLE_VALUE;

LONG WINAPI chained_filter(EXCEPTION_POINTERS* exception) {
  LONG result = g_shell_filter(exception);
  TerminateProcess(GetCurrentProcess(), result == EXCEPTION_CONTINUE_SEARCH ? kFilterContinued : kFilterOther);
  return result;
}

void info(const char* key, uint32_t value) {
  char line[96];
  int n = wsprintfA(line, "%s %08lx\r\n", key, static_cast<unsigned long>(value));
  DWORD written;
  WriteFile(g_info, line, n, &written, nullptr);
}

uint32_t address_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

uint32_t image_base() { return address_of(GetModuleHandleA(nullptr)); }

uint32_t image_size() {
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew)->OptionalHeader.SizeOfImage;
}

DWORD WINAPI crashing_thread(void*) {
  crash_read_registers();
  return 0;
}

// Stack words chosen by the test: esp is moved into a zeroed local area.
__attribute__((noinline)) void crash_with_planted_stack(bool unreadable_above) {
  volatile uint32_t area[16384];
  for (int i = 0; i < 16384; ++i) area[i] = 0;
  const uint32_t base = image_base();
  const uint32_t size = image_size();
  // Room below for the platform's exception dispatch.
  const uintptr_t page = (reinterpret_cast<uintptr_t>(&area[12288])) & ~static_cast<uintptr_t>(4095);
  if (unreadable_above) {
    volatile uint32_t* words = reinterpret_cast<volatile uint32_t*>(page - 64);
    words[0] = base + 0x2000;
    words[1] = base + 0x1000;
    words[15] = base + 0x3000;
    DWORD old;
    VirtualProtect(reinterpret_cast<void*>(page), 4096, PAGE_NOACCESS, &old);
    info("esp", static_cast<uint32_t>(page - 64));
    CloseHandle(g_info);
    crash_on_stack(static_cast<uint32_t>(page - 64));
  } else {
    const uintptr_t esp = page - 8192 - 64;
    volatile uint32_t* words = reinterpret_cast<volatile uint32_t*>(esp);
    words[0] = base + 0x1000;  // the image's first page: not listed
    words[1] = base + 0x1001;
    words[2] = base + size - 1;
    words[3] = base + size;  // just past the image
    words[4] = base + 0x0fff;
    words[5] = base;
    words[6] = 0xffffffff;
    words[2047] = base + 0x2000;  // offset 8188, the last one scanned
    words[2048] = base + 0x2004;  // offset 8192, past the scan
    words[2049] = base + 0x2008;
    info("esp", static_cast<uint32_t>(esp));
    CloseHandle(g_info);
    crash_on_stack(static_cast<uint32_t>(esp));
  }
}

bool crash_now(AppDescriptor*) {
  g_shell_filter = SetUnhandledExceptionFilter(chained_filter);
  if (g_shell_filter != &crash_filter) ExitProcess(kNotInstalled);

  g_info = CreateFileA(g_info_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  volatile int local = 0;
  info("base", image_base());
  info("size", image_size());
  info("read_at", address_of(crash_read_at));
  info("write_at", address_of(crash_write_at));
  info("local", address_of(const_cast<int*>(&local)));

  if (std::strcmp(g_scenario, "read") == 0) {
    CloseHandle(g_info);
    crash_read_registers();
  } else if (std::strcmp(g_scenario, "write") == 0) {
    CloseHandle(g_info);
    crash_write_registers();
  } else if (std::strcmp(g_scenario, "system") == 0) {
    // Faults inside ntdll, outside the executable's image.
    using FillMemory = void(WINAPI*)(void*, SIZE_T, BYTE);
    FARPROC proc = GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlFillMemory");
    auto fill = reinterpret_cast<FillMemory>(reinterpret_cast<void (*)()>(proc));
    CloseHandle(g_info);
    fill(reinterpret_cast<void*>(static_cast<uintptr_t>(0xdead0040)), 16, 0x5a);
  } else if (std::strcmp(g_scenario, "exec") == 0) {
    auto* page = static_cast<unsigned char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
    page[0] = 0xc3;  // ret
    info("exec_page", address_of(page));
    CloseHandle(g_info);
    reinterpret_cast<void (*)()>(page)();
  } else if (std::strcmp(g_scenario, "thread") == 0) {
    CloseHandle(g_info);
    HANDLE thread = CreateThread(nullptr, 0, crashing_thread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, 30000);
  } else if (std::strcmp(g_scenario, "stack") == 0) {
    crash_with_planted_stack(false);
  } else if (std::strcmp(g_scenario, "edge") == 0) {
    crash_with_planted_stack(true);
  }
  ExitProcess(kNoCrash);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// Next blank-separated word of the command line.
const char* next_word(const char* p, char* out, int room) {
  int n = 0;
  while (*p && *p != ' ') {
    if (n < room - 1) out[n++] = *p;
    ++p;
  }
  out[n] = '\0';
  while (*p == ' ') ++p;
  return p;
}

const char* or_none(const char* text) { return std::strcmp(text, "-") == 0 ? nullptr : text; }

}  // namespace

const ModuleInitialiser kModuleInitialisers[] = {nullptr};
const int kModuleInitialiserCount = 1;

int app_main(HINSTANCE instance, HINSTANCE, const char* command_line, int show_command) {
  const char* p = next_word(command_line, g_scenario, sizeof g_scenario);
  p = next_word(p, g_info_path, sizeof g_info_path);
  p = next_word(p, g_name, sizeof g_name);
  p = next_word(p, g_title, sizeof g_title);
  lstrcpynA(g_directory, p, sizeof g_directory);

  AppDescriptor app;
  app_defaults(&app, "crashapp", window_proc, 100, 100);
  app.crash_name = or_none(g_name);
  app.crash_title = or_none(g_title);
  app.crash_dir = or_none(g_directory);
  app.on_init = crash_now;
  return app_run(instance, show_command, &app);
}
