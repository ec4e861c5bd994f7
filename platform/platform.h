// The library's stand-in for the operating-system services it uses: global
// memory, files, library loading, the slot-table mutex, clocks, the current
// directory, wide-character names and window client rectangles. Everything
// above this layer calls these functions only, so another system can put its
// own services behind the same calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <wchar.h>

// ---- Global memory --------------------------------------------------------
// Blocks that know their size. A registry of live blocks answers whether a
// pointer is one of ours without touching the memory it points to.
void *plat_global_alloc(size_t size);
// The same, every byte zero. Large blocks come straight from the system's
// zeroed pages, so nothing is written until the caller writes;
// `written_through` says the caller soon writes most of the block (large
// pages then pay off).
void *plat_global_alloc_zeroed(size_t size, bool written_through);
void plat_global_free(void *block);  // null and foreign pointers are ignored
// Resizes (the block may move); null when memory runs out, the old block
// then stays valid. A foreign pointer gives null.
void *plat_global_realloc(void *block, size_t size);
// true and the size when the block is one of ours.
bool plat_global_size(const void *block, size_t *size);
// Largest block the allocator hands out; larger requests fail.
size_t plat_global_max_size();
// true when the n bytes at p can be read without a fault. Asks the
// kernel; reads nothing itself.
bool plat_memory_readable(const void *p, size_t n);

// ---- Errors ---------------------------------------------------------------
// Last operating-system error of this thread (an errno value, 0 for none).
int plat_last_error();
void plat_set_last_error(int error);

// ---- Files ----------------------------------------------------------------
// Handles are file descriptors carried in an intptr_t; negative results are
// -errno.
enum PlatOpenMode {
  PLAT_OPEN_READ_SHARED = 0,   // read, others may read, must exist
  PLAT_OPEN_READ_WRITE = 1,    // read and write, exclusive, must exist
  PLAT_OPEN_CREATE = 2,        // read and write, exclusive, created or emptied
};
intptr_t plat_file_open(const char *path, int mode);
// Windows-style attribute word of a path, -1 when it does not exist.
int plat_file_attributes(const char *path);
int plat_file_read(intptr_t handle, void *buffer, size_t count);       // bytes or -errno
int plat_file_write(intptr_t handle, const void *buffer, size_t count); // bytes or -errno
int64_t plat_file_seek(intptr_t handle, int64_t offset, int origin);  // position or -errno
// Non-zero on success, 0 on failure (the last error is set).
int plat_close_handle(intptr_t handle);
int plat_file_delete(const char *path);  // 0 or -1
// Creates a unique file "<temp folder>/<prefix>XXXXXX" (mkstemp); the full
// name goes to name (at most size bytes with its zero). Handle or -errno.
intptr_t plat_temp_file_create(const char *prefix, char *name, size_t size);
// Temporary folder: TMPDIR when set, else /tmp.
std::string plat_temp_folder();

// ---- Wide names -----------------------------------------------------------
// UTF-8 form of a wide (wchar_t) string; false for a null or invalid string.
bool plat_wide_to_utf8(const wchar_t *wide, std::string *out);
// UTF-8 to wide; false for an invalid sequence.
bool plat_utf8_to_wide(const char *text, std::wstring *out);

// ---- Library loading ------------------------------------------------------
// A Windows-style name such as "zandrel32.dll" maps to the shared object of
// this word size ("libzandrel64.so" on x86-64, "libzandrel32.so" on x86),
// searched in the folder set by plat_library_set_folder, else in the folder
// of the core library itself; never in the current directory.
std::string plat_library_file_name(const char *windows_name);
void plat_library_set_folder(const char *folder);  // null: back to the core's folder
std::string plat_library_folder();
void *plat_library_open(const char *windows_name);  // null when missing
void *plat_library_symbol(void *library, const char *name);
int plat_library_close(void *library);  // non-zero on success

// ---- The slot-table mutex -------------------------------------------------
// One process-wide mutex per name. A wait returns 0 when the mutex is owned,
// -1 on time-out (the caller then must not go on as if it held it).
struct PlatMutex;
PlatMutex *plat_mutex_open(const char *name);
int plat_mutex_wait(PlatMutex *mutex, unsigned timeout_ms);
// Non-zero on success, 0 when the calling thread does not own it.
int plat_mutex_release(PlatMutex *mutex);

// ---- Time -----------------------------------------------------------------
struct PlatSystemTime {
  int year, month, day_of_week, day, hour, minute, second, milliseconds;
};
void plat_sleep_ms(unsigned ms);
uint32_t plat_tick_count();  // milliseconds of a monotonic clock
// A replacement for the clock behind plat_tick_count and plat_sleep_ms, so
// that paced work can be driven by a clock of the caller's (a test's clock
// that moves only when slept on). Null restores the system clock. The
// record must live while it is installed.
struct PlatClock {
  uint32_t (*tick)(void *user);
  void (*sleep)(void *user, unsigned ms);
  void *user;
};
void plat_set_clock(const PlatClock *clock);
void plat_local_time(PlatSystemTime *out);
// Standard bias in minutes, UTC = local time + bias (POSIX timezone / 60).
int plat_timezone_bias_minutes();

// ---- Current directory ----------------------------------------------------
// Length of the path copied (without its zero), or 0 when it does not fit.
size_t plat_get_current_directory(char *buffer, size_t size);
int plat_set_current_directory(const char *path);  // non-zero on success

// ---- Windows --------------------------------------------------------------
struct PlatRect {
  int left, top, right, bottom;
};
// A window as far as the library needs one: its client area in pixels and
// its two scroll bars. A visible bar takes `bar_size` pixels of the client
// area (the vertical bar its width, the horizontal bar its height).
struct PlatScrollBar {
  bool visible;
  int minimum, maximum, position;
};
struct PlatDc;
struct PlatWindow {
  int client_width = 0, client_height = 0;  // without scroll bars
  int bar_size = 0;
  PlatScrollBar horizontal{}, vertical{};
  PlatDc *surface = nullptr;  // the client area's pixels, when the caller keeps them
  PlatWindow() = default;
  PlatWindow(int width, int height, int bar = 0) : client_width(width), client_height(height), bar_size(bar) {}
};
enum PlatScrollBarKind { PLAT_SB_HORZ = 0, PLAT_SB_VERT = 1 };
// The client rectangle left by the visible scroll bars. Non-zero on success.
int plat_get_client_rect(const PlatWindow *window, PlatRect *rect);
void plat_show_scroll_bar(PlatWindow *window, int bar, bool show);
void plat_set_scroll_range(PlatWindow *window, int bar, int minimum, int maximum);
// The previous position; positions are kept inside the range.
int plat_set_scroll_pos(PlatWindow *window, int bar, int position);
int plat_get_scroll_pos(const PlatWindow *window, int bar);
// Moves the client area's pixels by (dx, dy); what is uncovered keeps its
// old pixels until it is painted again.
void plat_scroll_window(PlatWindow *window, int dx, int dy);
