// Whole-text measures: the page count of a text, the page width that its
// longest line needs, and the decode of a text file by name.
#include <climits>

#include "core/file.h"
#include "core/memory.h"
#include "core/readers.h"
#include "core/stream.h"
#include "documents/text/text_face.h"
#include "documents/text/text_page.h"
#include "documents/text/text_render.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

// A file opened for reading and a stream over it, both closed at the end.
class TextFile {
 public:
  explicit TextFile(const char *path) : handle_(path ? file_open(path, 0) : IMG_ERR_OPEN) {
    if (handle_ >= 0) stream_ = ScopedStream::over_handle(handle_);
  }
  ~TextFile() {
    if (stream_) stream_open(stream_, 0, 0);
    if (handle_ >= 0) plat_close_handle(handle_);
  }
  TextFile(const TextFile &) = delete;
  TextFile &operator=(const TextFile &) = delete;
  bool opened() const { return handle_ >= 0; }
  intptr_t handle() const { return handle_; }
  StreamRecord *stream() const { return stream_; }

 private:
  intptr_t handle_;
  StreamRecord *stream_ = nullptr;
};

// Control bytes that no text holds: all below 32 but TAB, LF, VT, FF, CR
// and the end-of-file mark 26.
bool foreign_byte(uint8_t b) { return b < 32 && !(b >= 9 && b <= 13) && b != 26; }

// 0, IMG_ERR_BAD_DATA for a foreign byte, IMG_ERR_NO_MEMORY.
int scan_for_foreign_bytes(StreamRecord *stream) {
  uint8_t *piece = static_cast<uint8_t *>(mem_alloc(TEXT_READ_PIECE));
  if (piece == nullptr) return IMG_ERR_NO_MEMORY;
  int rc = 0;
  for (int64_t at = 0; rc == 0;) {
    const int64_t got = stream_read_full_at(stream, at, piece, TEXT_READ_PIECE);
    for (int64_t i = 0; i < got && rc == 0; ++i)
      if (foreign_byte(piece[i])) rc = IMG_ERR_BAD_DATA;
    if (got < TEXT_READ_PIECE) break;
    at += got;
  }
  mem_free(piece);
  return rc;
}

}  // namespace

extern "C" int txt_page_count(StreamRecord *stream) {
  if (stream == nullptr) return IMG_ERR_READ;
  TextPageSetup setup;
  if (text_page_setup(&setup) < 0) return IMG_ERR_BAD_DATA;
  const int64_t start = stream_seek(stream, 0, 1);
  if (start < 0) return IMG_ERR_READ;
  TextFace face(setup.font);
  if (!face.ready()) return IMG_ERR_NO_MEMORY;
  return text_count_pages(stream, start, setup.rules, face.measure(),
                          text_page_flow(setup, face));
}

extern "C" KORV_API int IMGLOW_get_ascii_page_width(const char *path) {
  TextFile file(path);
  if (!file.opened()) return IMG_ERR_OPEN;
  if (file.stream() == nullptr) return IMG_ERR_NO_MEMORY;
  int rc = scan_for_foreign_bytes(file.stream());
  if (rc < 0) return rc;
  TextPageSetup setup;
  if (text_page_setup(&setup) < 0) return IMG_ERR_BAD_DATA;
  TextFace face(setup.font);
  if (!face.ready()) return IMG_ERR_NO_MEMORY;
  // The lines as the readers lay them out, never broken.
  TextLineRules rules = setup.rules;
  rules.usable_width = INT_MAX;
  TextLineReader reader(file.stream(), 0, rules, face.measure());
  if (!reader.ready()) return IMG_ERR_NO_MEMORY;
  int64_t widest = 0;
  TextLine line;
  while (reader.next(&line) > 0)
    if (line.width > widest) widest = line.width;
  const AsciiAttributes &a = setup.attributes;
  const int64_t width = widest * 1000 / a.x_resolution + a.right_margin + a.left_margin;
  return int(width < INT_MAX ? width : INT_MAX);
}

extern "C" KORV_API int IMG_import_ascii(const char *path, int page) {
  TextFile file(path);
  if (!file.opened()) return IMG_ERR_OPEN;
  return IMG_decompress_bitmap_fd(file.handle(), 0, page);
}
