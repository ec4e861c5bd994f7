// Small operating-system wrappers used across the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <wchar.h>

#include "platform/platform.h"

int close_handle(intptr_t handle);       // non-zero on success
int file_delete(const char *path);       // 0 or -1
int file_delete_w(const wchar_t *path);  // 0 or -1
int slot_table_unlock();                 // non-zero, or -1 when the release fails
// Milliseconds since the start of the current month, local time.
int64_t clock_ms();
int64_t clock_ms_at(const PlatSystemTime &t);
// Creation, modification, XMP and plain date texts of PDF output. Each
// buffer holds at least 48 bytes.
void pdf_format_dates(char *creation, char *modification, char *xmp, char *plain);
void pdf_format_dates_at(const PlatSystemTime &t, int bias_minutes, char *creation,
                         char *modification, char *xmp, char *plain);
int window_client_rect(const PlatWindow *window, PlatRect *rect);  // 0

typedef int (*AbicReadFn)(void *stream, void *buffer, int count);
typedef int64_t (*AbicSeekFn)(void *stream, int64_t offset, int origin);
// Forwards to the ABIC plug-in's decoder; -37 when it cannot be loaded.
int plugin_decode_abic(void *stream, int width, int rows, int kind, uint8_t *buffer,
                       AbicReadFn read, AbicSeekFn seek);
