// The exported decode entries: into a new slot, through the caller's own
// sinks, header-only queries, and the process-wide decode settings.
#include <cstring>

#include "core/decode_frame.h"
#include "core/file.h"
#include "core/readers.h"
#include "core/stream.h"
#include "platform/platform.h"

#pragma weak gif_get_anim_delay

namespace {

// An open file handle that is closed at the end of the call.
class OpenFile {
 public:
  explicit OpenFile(intptr_t handle) : handle_(handle) {}
  ~OpenFile() {
    if (handle_ >= 0) plat_close_handle(handle_);
  }
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  intptr_t handle() const { return handle_; }
  bool ok() const { return handle_ >= 0; }
  int code() const { return static_cast<int>(handle_); }

 private:
  intptr_t handle_;
};

int narrow_open_failure(intptr_t) { return IMG_ERR_OPEN; }

// The header-only sink: keeps the 40 header bytes and stops the reader.
int fileinfo_header_sink(const BitmapHeaderBlock *header, void *user) {
  std::memcpy(user, header, IMG_HEADER_BYTES);
  return IMG_ERR_STOPPED;
}

int fileinfo_line_sink(const uint8_t *, void *, int, int) { return IMG_ERR_STOPPED; }

int fileinfo_from_handle(intptr_t handle, BitmapHeaderBlock *out, int page) {
  if (!out) return IMG_ERR_BAD_NAME;
  uint8_t header[IMG_HEADER_BYTES] = {};
  int rc = IMGLOW_decompress_bitmap(handle, 0, page, fileinfo_line_sink, header,
                                    fileinfo_header_sink);
  if (rc == IMG_ERR_STOPPED) rc = 0;
  if (rc < 0) return rc;
  std::memcpy(out, header, IMG_HEADER_BYTES);
  return 0;
}

int anim_delay_of(intptr_t handle) {
  ScopedStream stream(ScopedStream::over_handle(handle));
  if (!stream.get()) return IMG_ERR_NO_MEMORY;
  if (!gif_get_anim_delay) return IMG_ERR_UNKNOWN;
  return gif_get_anim_delay(stream.get());
}

}  // namespace

// ---- Into a new slot -------------------------------------------------------

int IMG_decompress_bitmap_fd(intptr_t handle, int offset, int page) {
  ScopedStream stream(ScopedStream::over_handle(handle));
  if (!stream.get()) return IMG_ERR_NO_MEMORY;
  return decode_stream_to_slot(stream.get(), offset, page);
}

int IMG_decompress_bitmap(const char *path) {
  OpenFile file(file_open(path, 0));
  if (!file.ok()) return narrow_open_failure(file.handle());
  return IMG_decompress_bitmap_fd(file.handle(), 0, 0);
}

int IMG_decompress_bitmapU(const wchar_t *path) {
  OpenFile file(file_open_w(path, 0));
  if (!file.ok()) return file.code();
  return IMG_decompress_bitmap_fd(file.handle(), 0, 0);
}

int IMG_decompress_bitmap_page(const char *path, int page) {
  OpenFile file(file_open(path, 0));
  if (!file.ok()) return narrow_open_failure(file.handle());
  return IMG_decompress_bitmap_fd(file.handle(), 0, page);
}

int IMG_decompress_bitmap_pageU(const wchar_t *path, int page) {
  OpenFile file(file_open_w(path, 0));
  if (!file.ok()) return file.code();
  return IMG_decompress_bitmap_fd(file.handle(), 0, page);
}

int IMG_decompress_bitmap_mem(void *block, int page) {
  ScopedStream stream(ScopedStream::over_block(block));
  if (!stream.get()) return IMG_ERR_READ;
  return decode_stream_to_slot(stream.get(), 0, page);
}

// ---- The caller's own sinks ------------------------------------------------

int IMGLOW_decompress_bitmap(intptr_t handle, int offset, int page, IMG_LineSink line, void *user,
                             IMG_HeaderSink header) {
  if (!line || !header) return IMG_ERR_BAD_DATA;
  ScopedStream stream(ScopedStream::over_handle(handle));
  if (!stream.get()) return IMG_ERR_NO_MEMORY;
  return read_dispatch(stream.get(), offset, page, line, user, header);
}

int IMGLOW_decompress_bitmap_mem(void *block, int page, IMG_LineSink line, void *user,
                                 IMG_HeaderSink header) {
  if (!line || !header) return IMG_ERR_BAD_DATA;
  ScopedStream stream(ScopedStream::over_block(block));
  if (!stream.get()) return IMG_ERR_READ;
  return read_dispatch(stream.get(), 0, page, line, user, header);
}

// ---- Header-only queries ---------------------------------------------------

int IMGLOW_get_fileinfo_fd_page(intptr_t handle, BitmapHeaderBlock *out, int page) {
  return fileinfo_from_handle(handle, out, page);
}

int IMGLOW_get_fileinfo_fd(intptr_t handle, BitmapHeaderBlock *out) {
  return fileinfo_from_handle(handle, out, 0);
}

int IMGLOW_get_fileinfo_page(const char *path, BitmapHeaderBlock *out, int page) {
  OpenFile file(file_open(path, 0));
  if (!file.ok()) return IMG_ERR_OPEN;
  return fileinfo_from_handle(file.handle(), out, page);
}

int IMGLOW_get_fileinfo(const char *path, BitmapHeaderBlock *out) {
  return IMGLOW_get_fileinfo_page(path, out, 0);
}

int IMGLOW_get_fileinfo_pageU(const wchar_t *path, BitmapHeaderBlock *out, int page) {
  OpenFile file(file_open_w(path, 0));
  if (!file.ok()) return IMG_ERR_OPEN;
  return fileinfo_from_handle(file.handle(), out, page);
}

int IMGLOW_get_fileinfoU(const wchar_t *path, BitmapHeaderBlock *out) {
  return IMGLOW_get_fileinfo_pageU(path, out, 0);
}

int IMGLOW_get_anim_delay(const char *path) {
  OpenFile file(file_open(path, 0));
  if (!file.ok()) return IMG_ERR_OPEN;
  return anim_delay_of(file.handle());
}

int IMGLOW_get_anim_delayU(const wchar_t *path) {
  OpenFile file(file_open_w(path, 0));
  if (!file.ok()) return IMG_ERR_OPEN;
  return anim_delay_of(file.handle());
}

// ---- Decode settings -------------------------------------------------------

int IMGLOW_set_decomp_reduction(int mode) {
  decode_limits().reduce_to = mode;
  return 0;
}

// Negative sizes are refused and leave the settings as they were.
int IMGLOW_set_decompsize(int width, int height) {
  if (width < 0 || height < 0) return IMG_ERR_BAD_DATA;
  decode_limits().limit_width = width;
  decode_limits().limit_height = height;
  return 0;
}

int IMGLOW_set_decomp_rect(int x, int y, int width, int height) {
  if (width < 0 || height < 0) return IMG_ERR_BAD_DATA;
  DecodeLimits &limits = decode_limits();
  limits.rect_x = x < 0 ? 0 : x;
  limits.rect_y = y < 0 ? 0 : y;
  limits.rect_width = width;
  limits.rect_height = height;
  return 0;
}
