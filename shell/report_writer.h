#pragma once
// A small buffered text writer for the crash report: it must work inside an
// exception filter, so it formats by itself (only %s, %08lx and %04x style
// conversions: "%s", "%x"/"%lx" with an optional zero-padded width) and writes
// 4096-byte blocks straight to the file handle, turning each LF into CR LF.
#include <windows.h>

#include <cstdint>

constexpr int kReportBlock = 4096;

struct ReportWriter {
  HANDLE file;
  bool failed;  // a write came up short; later output is dropped
  uint32_t count;
  char buffer[kReportBlock];
};

void report_open(ReportWriter* writer, HANDLE file);
void report_put(ReportWriter* writer, char c);
// Arguments: const char* for %s, unsigned long (32 bits here) for %lx, unsigned for %x.
void report_format(ReportWriter* writer, const char* format, ...);
bool report_flush(ReportWriter* writer);

// Lower-case hexadecimal digits of value, at least min_digits (zero-padded, up to 8).
// Writes into out (room for 9 characters) and returns the digit count.
int format_hex(uint32_t value, int min_digits, char* out);
