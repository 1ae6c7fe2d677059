#pragma once
// The crash report: an unhandled exception in any thread writes <NAME>.CRASH (name
// cut to 8 characters, upper case) into the chosen directory, then the platform's
// own crash handling goes on.
#include <windows.h>

constexpr int kCrashDirMax = 243;
constexpr int kCrashNameMax = 8;
constexpr int kCrashTitleMax = 95;

void crash_report_install(const char* directory, const char* crash_name, const char* title);
LONG WINAPI crash_filter(EXCEPTION_POINTERS* exception);

// What crash_report_install formed.
const char* crash_report_path();
const char* crash_report_title();
