/*
 * Formats text into a fixed block and writes the block out when it fills or when report_flush is
 * called. Text passes from report_format through report_put, which expands line ends, to put_raw,
 * which guards the buffer's limit. Call report_open first and report_flush last, or the tail stays
 * in the buffer.
 */
#include "shell/report_writer.h"

#include <cstdarg>

void report_open(ReportWriter* writer, HANDLE file) {
  writer->file = file;
  writer->failed = false;
  writer->count = 0;
}

bool report_flush(ReportWriter* writer) {
  if (writer->count != 0 && !writer->failed) {
    DWORD written = 0;
    if (!WriteFile(writer->file, writer->buffer, writer->count, &written, nullptr) || written != writer->count) {
      writer->failed = true;
    }
  }
  // Cleared even after a failed write, so that put_raw has room and cannot run past the buffer.
  writer->count = 0;
  return !writer->failed;
}

static void put_raw(ReportWriter* writer, char c) {
  if (writer->count == kReportBlock) report_flush(writer);
  writer->buffer[writer->count++] = c;
}

void report_put(ReportWriter* writer, char c) {
  if (c == '\n') put_raw(writer, '\r');
  put_raw(writer, c);
}

int format_hex(uint32_t value, int min_digits, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  if (min_digits < 1) min_digits = 1;
  if (min_digits > 8) min_digits = 8;
  char reversed[8];
  int n = 0;
  // Runs at least once, so zero still gives one digit. Digits come out lowest first: 0x1A with
  // min_digits 4 is stored as a, 1, 0, 0 and turned round to 001a.
  do {
    reversed[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n < min_digits) reversed[n++] = '0';
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  out[n] = '\0';
  return n;
}

void report_format(ReportWriter* writer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      report_put(writer, *p);
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      report_put(writer, '%');
      continue;
    }
    // The leading zero needs no case of its own: %08lx reads as width 8, and format_hex pads with
    // zeros. %s ignores the width.
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    bool is_long = false;
    if (*p == 'l') {
      is_long = true;
      ++p;
    }
    if (*p == 's') {
      const char* text = va_arg(args, const char*);
      if (!text) text = "(null)";
      while (*text) report_put(writer, *text++);
    } else if (*p == 'x') {
      uint32_t value = is_long ? static_cast<uint32_t>(va_arg(args, unsigned long)) : va_arg(args, unsigned);
      char digits[9];
      format_hex(value, width, digits);
      for (const char* d = digits; *d; ++d) report_put(writer, *d);
    } else {
      // Not a conversion this writer knows: copy it as written.
      for (const char* q = start; q <= p && *q; ++q) report_put(writer, *q);
      // The format ended inside a conversion; the loop's ++p would step over the terminator.
      if (!*p) break;
    }
  }
  va_end(args);
}
