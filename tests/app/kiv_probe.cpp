// kiv-probe: what the end-to-end scripts cannot read with xdotool. It looks at
// the running kiv.exe's windows from outside the process and prints one line.
//   client [TITLE]          x y width height of the client area (screen) of the main
//                           window or of kiv's window titled TITLE
//   name TITLE [ms]         waits until the focus is in an edit box of kiv's window TITLE;
//                           prints the box's text
//   enter TITLE TEXT [ms]   as name, then puts TEXT (any Unicode, given as UTF-8) into the
//                           box; prints the box's text as UTF-8
//   close                   what the close box does: WM_SYSCOMMAND SC_CLOSE to the main window
//   box [ms]                waits for an error box (caption "kiv"), prints its text, presses OK
//   quiet                   after a round trip through kiv's queue: "none", or the open box's text
//   enabled                 "1" or "0": whether the main window takes input
//   title                   the main window's title
//   window TITLE [ms]       waits for a top-level window of the thread titled TITLE; prints its handle
//   gone TITLE [ms]         waits until no such window exists
//   font FACE               the face Wine gives for a font asked for by that name (needs no kiv)
// Exit code 0 when the thing asked for was found, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// By class alone: the title names the source once one is open.
HWND main_window() { return FindWindowA("KivWindow", nullptr); }

struct Search {
  DWORD thread;
  const char* title;
  const char* class_name;
  HWND found;
};

BOOL CALLBACK match(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  char text[256] = {};
  char name[64] = {};
  GetWindowTextA(window, text, sizeof text);
  GetClassNameA(window, name, sizeof name);
  if (std::strcmp(text, search->title) != 0) return TRUE;
  if (search->class_name && std::strcmp(name, search->class_name) != 0) return TRUE;
  if (!IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

// A visible top-level window of kiv's user-interface thread.
HWND find_window(const char* title, const char* class_name) {
  HWND main = main_window();
  if (!main) return nullptr;
  Search search{GetWindowThreadProcessId(main, nullptr), title, class_name, nullptr};
  EnumThreadWindows(search.thread, match, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND find_box() { return find_window("kiv", "#32770"); }

BOOL CALLBACK collect_static(HWND child, LPARAM param) {
  char name[32] = {};
  GetClassNameA(child, name, sizeof name);
  if (_stricmp(name, "Static") != 0) return TRUE;
  char text[512] = {};
  GetWindowTextA(child, text, sizeof text);
  std::string* out = reinterpret_cast<std::string*>(param);
  if (text[0]) *out = text;
  return TRUE;
}

std::string box_text(HWND box) {
  std::string text;
  EnumChildWindows(box, collect_static, reinterpret_cast<LPARAM>(&text));
  return text;
}

template <typename Found>
bool poll(DWORD timeout_ms, Found found) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (found()) return true;
    if (GetTickCount() - start >= timeout_ms) return false;
    Sleep(20);
  }
}

// Once kiv has answered a sent message its thread has been back in a message loop:
// whatever the last posted message was going to show is on the screen by now.
bool round_trip() {
  HWND main = main_window();
  DWORD_PTR result = 0;
  return main && SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  const DWORD timeout =
      what == "enter" ? (argc >= 5 ? static_cast<DWORD>(std::atoi(argv[4])) : 10000)
      : argc >= 3 && what != "window" && what != "gone" && what != "client" && what != "name" && what != "font"
          ? static_cast<DWORD>(std::atoi(argv[2]))
          : (argc >= 4 ? static_cast<DWORD>(std::atoi(argv[3])) : 10000);
  if (what == "client") {
    HWND main = argc >= 3 ? find_window(argv[2], nullptr) : main_window();
    if (!main) return 1;
    RECT r;
    GetClientRect(main, &r);
    POINT origin = {0, 0};
    ClientToScreen(main, &origin);
    std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, r.right - r.left, r.bottom - r.top);
    return 0;
  }
  if (what == "box") {
    HWND box = nullptr;
    if (!poll(timeout, [&] { return (box = find_box()) != nullptr; })) {
      std::printf("no box\n");
      return 1;
    }
    // The text child exists once the box is visible.
    std::printf("%s\n", box_text(box).c_str());
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    poll(5000, [&] { return !IsWindow(box); });
    return 0;
  }
  if (what == "quiet") {
    if (!round_trip()) return 1;
    HWND box = find_box();
    std::printf("%s\n", box ? box_text(box).c_str() : "none");
    return box ? 1 : 0;
  }
  if (what == "name" || what == "enter") {
    if (argc < (what == "enter" ? 4 : 3)) return 2;
    HWND edit = nullptr;
    const bool ok = poll(timeout, [&] {
      HWND dialog = find_window(argv[2], nullptr);
      if (!dialog) return false;
      GUITHREADINFO info{};
      info.cbSize = sizeof info;
      if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) || !info.hwndFocus) return false;
      char name[16] = {};
      GetClassNameA(info.hwndFocus, name, sizeof name);
      if (_stricmp(name, "Edit") != 0 || !IsChild(dialog, info.hwndFocus)) return false;
      edit = info.hwndFocus;
      return true;
    });
    if (!ok) return 1;
    if (what == "enter") {
      // The command line in UTF-16: the ANSI argv of this program cannot hold every name.
      int count = 0;
      LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
      if (!words || count < 4) return 2;
      SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(words[3]));
      LocalFree(words);
      wchar_t wide[512] = {};
      SendMessageW(edit, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(wide));
      char utf8[1536] = {};
      WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
      std::printf("%s\n", utf8);
      return 0;
    }
    char text[512] = {};
    SendMessageA(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    std::printf("%s\n", text);
    return 0;
  }
  if (what == "close") {
    HWND main = main_window();
    return main && PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
  }
  if (what == "title") {
    HWND main = main_window();
    if (!main) return 1;
    char text[512] = {};
    GetWindowTextA(main, text, sizeof text);
    std::printf("%s\n", text);
    return 0;
  }
  if (what == "enabled") {
    HWND main = main_window();
    if (!main) return 1;
    std::printf("%d\n", IsWindowEnabled(main) ? 1 : 0);
    return 0;
  }
  if (what == "font") {
    if (argc < 3) return 2;
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, argv[2]);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!font || !dc) return 1;
    HGDIOBJ old = SelectObject(dc, font);
    char face[LF_FACESIZE] = {};
    const bool ok = GetTextFaceA(dc, sizeof face, face) > 0;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    std::printf("%s\n", face);
    return ok && _stricmp(face, argv[2]) == 0 ? 0 : 1;
  }
  if (what == "window" || what == "gone") {
    if (argc < 3) return 2;
    const char* title = argv[2];
    const bool want = what == "window";
    const bool ok = poll(timeout, [&] { return (find_window(title, nullptr) != nullptr) == want; });
    if (ok && want) std::printf("%p\n", static_cast<void*>(find_window(title, nullptr)));
    return ok ? 0 : 1;
  }
  return 2;
}
