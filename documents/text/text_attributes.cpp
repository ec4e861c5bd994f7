// The text-import settings: one copy for the process, guarded so that a
// reader never sees half of a change.
#include "documents/text/text_attributes.h"

#include <cstring>
#include <mutex>

#include "platform/gdi_text.h"

namespace {

// Keeps one shared set of text-import settings and turns any such set into pixel geometry and a
// font request. The get, set and snapshot functions reach the shared record under one mutex and
// hand out copies. The check, geometry and font functions work only on the record passed in and
// take no lock. Settings should pass ascii_attributes_check() before text_geometry(), whose
// narrowing to int relies on the page limits checked there; text_font_request() then needs that
// geometry.
constexpr int kMaxDpi = 4800;
constexpr int kMaxPagePixels = 32767;
constexpr int kMaxTabSize = 255;

// Function-local statics are built on first use, so the lock and the settings work even when
// reached from another static initializer.
std::mutex &attributes_lock() {
  static std::mutex lock;
  return lock;
}

// Returns the shared record itself, so a caller must hold attributes_lock() for as long as it uses
// the reference.
AsciiAttributes &attributes() {
  static AsciiAttributes a = ascii_default_attributes();
  return a;
}

// Thousandths of an inch at `dpi`, in pixels.
int64_t pixels(int64_t dpi, int64_t thousandths) { return dpi * thousandths / 1000; }

// Copies just the fields whose bits are set; the four margins share one bit. The flags field
// itself is not copied, so the target keeps its own.
void copy_selected(AsciiAttributes &to, const AsciiAttributes &from, int32_t flags) {
  if (flags & IMG_ASCII_X_RESOLUTION) to.x_resolution = from.x_resolution;
  if (flags & IMG_ASCII_Y_RESOLUTION) to.y_resolution = from.y_resolution;
  if (flags & IMG_ASCII_MARGINS) {
    to.left_margin = from.left_margin;
    to.top_margin = from.top_margin;
    to.right_margin = from.right_margin;
    to.bottom_margin = from.bottom_margin;
  }
  if (flags & IMG_ASCII_TAB_SIZE) to.tab_size = from.tab_size;
  if (flags & IMG_ASCII_PAGE_WIDTH) to.page_width = from.page_width;
  if (flags & IMG_ASCII_PAGE_HEIGHT) to.page_height = from.page_height;
  if (flags & IMG_ASCII_FONT_HEIGHT) to.font_height = from.font_height;
  if (flags & IMG_ASCII_LINE_CHARS) to.chars_per_line = from.chars_per_line;
  if (flags & IMG_ASCII_PAGE_LINES) to.lines_per_page = from.lines_per_page;
  if (flags & IMG_ASCII_BOLD) to.bold = from.bold;
  if (flags & IMG_ASCII_ITALIC) to.italic = from.italic;
  if (flags & IMG_ASCII_FACE_NAME) {
    std::memcpy(to.face_name, from.face_name, sizeof to.face_name);
    // The source name may fill the whole array with no terminator, so the last byte is forced to
    // zero.
    to.face_name[sizeof to.face_name - 1] = '\0';
  }
}

}  // namespace

AsciiAttributes ascii_default_attributes() {
  AsciiAttributes a{};
  a.x_resolution = a.y_resolution = 200;
  a.left_margin = a.right_margin = 1000;
  a.top_margin = a.bottom_margin = 750;
  a.tab_size = 8;
  a.page_width = 8500;
  a.page_height = 11000;
  // A negative height asks text_font_request() to work it out from lines_per_page.
  a.font_height = -1;
  a.chars_per_line = 80;
  a.lines_per_page = 60;
  std::strcpy(a.face_name, "Courier New");
  return a;
}

AsciiAttributes ascii_attributes_snapshot() {
  std::lock_guard<std::mutex> hold(attributes_lock());
  AsciiAttributes a = attributes();
  // All bits set, so the copy selects every field if it is passed on as a record.
  a.flags = -1;
  return a;
}

int ascii_attributes_check(const AsciiAttributes &a) {
  if (a.x_resolution < 1 || a.x_resolution > kMaxDpi) return IMG_ERR_BAD_DATA;
  if (a.y_resolution < 1 || a.y_resolution > kMaxDpi) return IMG_ERR_BAD_DATA;
  if (a.left_margin < 0 || a.top_margin < 0 || a.right_margin < 0 || a.bottom_margin < 0)
    return IMG_ERR_BAD_DATA;
  if (a.tab_size < 0 || a.tab_size > kMaxTabSize || a.lines_per_page < 0) return IMG_ERR_BAD_DATA;
  // The products are formed in 64 bits before the range test. At 4800 dpi a width of 8500 gives
  // 40800 pixels and is refused; at 200 dpi it gives 1700.
  const int64_t width = pixels(a.x_resolution, a.page_width);
  const int64_t height = pixels(a.y_resolution, a.page_height);
  if (width < 1 || width > kMaxPagePixels || height < 1 || height > kMaxPagePixels)
    return IMG_ERR_BAD_DATA;
  if (a.font_height > height || a.font_height > PLAT_MAX_PIXEL_SIZE) return IMG_ERR_BAD_DATA;
  // A cell height from the line count that no face is drawn at.
  if (a.font_height < 0 && a.lines_per_page > 0) {
    // This repeats the height text_font_request() will derive, so that a derived height meets the
    // same upper limit as a given one.
    const int64_t room = height - pixels(a.y_resolution, a.top_margin) -
                         pixels(a.y_resolution, a.bottom_margin);
    if (room / a.lines_per_page > PLAT_MAX_PIXEL_SIZE) return IMG_ERR_BAD_DATA;
  }
  return 0;
}

TextGeometry text_geometry(const AsciiAttributes &a) {
  TextGeometry g{};
  g.x_dpi = a.x_resolution;
  g.y_dpi = a.y_resolution;
  g.page_width = int(pixels(a.x_resolution, a.page_width));
  g.page_height = int(pixels(a.y_resolution, a.page_height));
  // Margins wider than the page leave no room rather than overflowing.
  auto clamp = [](int64_t v, int most) { return int(v < most ? v : most); };
  g.left = clamp(pixels(a.x_resolution, a.left_margin), g.page_width);
  g.right = clamp(pixels(a.x_resolution, a.right_margin), g.page_width);
  g.top = clamp(pixels(a.y_resolution, a.top_margin), g.page_height);
  g.bottom = clamp(pixels(a.y_resolution, a.bottom_margin), g.page_height);
  // Each margin is capped at the page size on its own, so two wide side margins can still make
  // this negative.
  g.usable_width = g.page_width - g.right - g.left;
  return g;
}

TextFontRequest text_font_request(const AsciiAttributes &a, const TextGeometry &g) {
  TextFontRequest f{};
  if (a.font_height < 0) {
    const int64_t room = int64_t(g.page_height) - g.bottom - g.top;
    // The default page is 2200 pixels high with margins of 150, so 60 lines get 1900 / 60 = 31
    // pixels each. No line count or no room gives 0.
    f.height = a.lines_per_page == 0 || room <= 0
                   ? 0
                   : int(room * 1000 / (int64_t(a.lines_per_page) * 1000));
  } else {
    // The sign turns a given height into a character height; the derived one above stays positive,
    // a cell height.
    f.height = -a.font_height;
  }
  f.weight = a.bold ? 700 : 400;
  f.italic = (a.italic & 0xFF) != 0;
  std::memcpy(f.face, a.face_name, sizeof f.face);
  f.face[sizeof f.face - 1] = '\0';
  return f;
}

extern "C" KORV_API int IMGLOW_get_ascii_attributes(AsciiAttributes *record) {
  if (record == nullptr) return IMG_ERR_BAD_NAME;
  std::lock_guard<std::mutex> hold(attributes_lock());
  // The flags are input here: the caller sets them before the call, and fields not selected are
  // left untouched.
  copy_selected(*record, attributes(), record->flags);
  return 0;
}

extern "C" KORV_API int IMGLOW_set_ascii_attributes(const AsciiAttributes *record) {
  if (record == nullptr) return IMG_ERR_BAD_NAME;
  std::lock_guard<std::mutex> hold(attributes_lock());
  // The change is merged into a copy and checked as a whole, because a field can be valid alone
  // but not with the stored ones. A refused change leaves the settings as they were.
  AsciiAttributes next = attributes();
  copy_selected(next, *record, record->flags);
  if (ascii_attributes_check(next) < 0) return IMG_ERR_BAD_DATA;
  attributes() = next;
  return 0;
}
