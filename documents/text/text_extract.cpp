// Text files as page-description text: one page laid out as the image
// reader lays it out, each character a text run at its place.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/stream.h"
#include "documents/text/text_face.h"
#include "documents/text/text_page.h"
#include "documents/text/text_render.h"
#include "korvex.h"

namespace {

// Builds a tagged text description of one page of a text file. txt_extract_text() sets up the page
// and font, finds where the page starts, then reads it line by line and writes each character as a
// positioned run. The output gathers in a PageText, which frees its block on every early return
// and gives it to the caller only through release(). Pixel positions become points just as they
// are written.
constexpr int kStartSize = 50000;
// Page text past this is refused as out of memory (a page holds far less
// with any readable font).
constexpr int64_t kLargestText = int64_t(1) << 28;

// The growing text of the page.
class PageText {
 public:
  // The allocation can fail: ok() reports it, and reserve() then refuses every write.
  PageText() : text_(static_cast<char *>(mem_alloc(kStartSize))), size_(kStartSize) {}
  ~PageText() { mem_free(text_); }
  bool ok() const { return text_ != nullptr; }
  bool put(const void *bytes, size_t n) {
    if (!reserve(n)) return false;
    std::memcpy(text_ + used_, bytes, n);
    used_ += int64_t(n);
    return true;
  }
  bool format(const char *pattern, ...) __attribute__((format(printf, 2, 3))) {
    char line[160];
    va_list args;
    va_start(args, pattern);
    const int n = std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    // Output of 160 characters or more is refused, not cut, so a tag is never written in part.
    return n >= 0 && size_t(n) < sizeof line && put(line, size_t(n));
  }
  // Hands the block over, NUL-terminated; its length is the result.
  int release(char **out) {
    // The terminator is stored like any other byte, then taken off the count, so the length
    // returned excludes it.
    if (!put("", 1)) return IMG_ERR_NO_MEMORY;
    --used_;
    *out = text_;
    // Ownership passes to the caller; without this the destructor would free the block just handed
    // over.
    text_ = nullptr;
    return int(used_);
  }

 private:
  bool reserve(size_t n) {
    if (text_ == nullptr) return false;
    if (used_ + int64_t(n) <= size_) return true;
    // Doubling keeps the number of copies small. From 50000 the sizes run up to 204800000; the
    // next doubling passes 2^28 and is refused, so lengths fit an int.
    int64_t size = size_ * 2;
    while (size < used_ + int64_t(n)) size *= 2;
    if (size > kLargestText) return false;
    char *grown = static_cast<char *>(mem_realloc_copy(text_, size_t(size)));
    if (grown == nullptr) return false;
    // Replaced only after success, so a failed growth leaves the old pointer for the destructor.
    text_ = grown;
    size_ = size;
    return true;
  }

  char *text_;
  int64_t size_;
  int64_t used_ = 0;
};

struct RunPlace {
  double x_dpi, y_dpi;
  double baseline;  // pixels from the page top
  double height;    // the font's em height, pixels
};

double points(double pixels, double dpi) { return pixels * 72.0 / dpi; }

// One run a character, each at the sum of the advances before it.
bool write_char_runs(PageText &out, TextFace &face, const TextLine &line, int left,
                     const RunPlace &place) {
  const TextMeasure m = face.measure();
  int64_t x = left;
  for (int i = 0; i < line.length;) {
    const uint16_t u = line.units[i];
    // A high surrogate is taken together with the unit after it, so that a pair is measured and
    // written as one run. At the end of the line it goes alone.
    const int count = u >= 0xD800 && u <= 0xDBFF && i + 1 < line.length ? 2 : 1;
    const int w = m.advance(m.context, line.units + i, count);
    uint8_t bytes[4];
    for (int k = 0; k < count; ++k) {
      // Units are written low byte first: U+20AC becomes AC 20.
      bytes[2 * k] = uint8_t(line.units[i + k]);
      bytes[2 * k + 1] = uint8_t(line.units[i + k] >> 8);
    }
    // The character bytes go through put() because they may contain zeros, as in 41 00 for "A",
    // which would end a formatted string. A left edge of 200 pixels at 200 dpi prints as 72.000.
    bool ok = out.format("/Xpos %.3f\n/Ypos %.3f\n/Xsize %.2f\n/Ysize %.2f\n%%%%SOTU\n",
                         points(double(x), place.x_dpi), points(place.baseline, place.y_dpi),
                         points(w, place.x_dpi), points(place.height, place.y_dpi)) &&
              out.put(bytes, size_t(2 * count)) && out.format("\n%%%%EOT\n");
    if (!ok) return false;
    x += w;
    i += count;
  }
  return true;
}

bool write_page_head(PageText &out, const TextPageSetup &setup, int page, double em) {
  const TextGeometry &g = setup.geometry;
  const AsciiAttributes &a = setup.attributes;
  // Pages count from 0 in the call but from 1 in the text. Page sizes are cut to whole points:
  // 1700 pixels at 200 dpi give 612.
  return out.format("%%%%SOF\n/PageNumber %d\n/PageWidth %d\n/PageHeight %d\n/Xdpi %d\n/Ydpi %d\n",
                    page + 1, int(int64_t(g.page_width) * 72 / g.x_dpi),
                    int(int64_t(g.page_height) * 72 / g.y_dpi), g.x_dpi, g.y_dpi) &&
         out.format("/Color 0 0 0\n/Font\n/FontName %s\n/FontHeight %.2f\n/FontBold %d\n"
                    "/FontItalic %d\n",
                    setup.font.face, points(em, g.y_dpi), setup.font.weight > 400 ? 1 : 0,
                    a.italic);
}

}  // namespace

// Declared where text extraction binds it.
int txt_extract_text(StreamRecord *stream, char **text, int page) {
  if (text == nullptr) return IMG_ERR_BAD_NAME;
  *text = nullptr;
  if (stream == nullptr) return IMG_ERR_READ;
  if (page < 0 || page > READER_PAGE_MAX) return IMG_ERR_PAGE;
  TextPageSetup setup;
  if (text_page_setup(&setup) < 0) return IMG_ERR_BAD_DATA;
  PageText out;
  TextFace face(setup.font);
  if (!out.ok() || !face.ready()) return IMG_ERR_NO_MEMORY;
  const PageFlow flow = text_page_flow(setup, face);
  // The search gets the same rules, measure and flow as the reading below, so both agree on where
  // lines and pages break.
  const int64_t at = text_find_page(stream, 0, page + 1, setup.rules, face.measure(), flow);
  if (at < 0) return int(at);

  const TextGeometry &g = setup.geometry;
  // The requested height may be negative, so its absolute value stands in when the face reports no
  // em height.
  const double em = face.em_height() > 0 ? face.em_height() : std::abs(setup.font.height);
  if (!write_page_head(out, setup, page, em)) return IMG_ERR_NO_MEMORY;
  TextLineReader reader(stream, at, setup.rules, face.measure(), at == 0);
  if (!reader.ready()) return IMG_ERR_NO_MEMORY;
  const int ascent = face.ascent();
  int64_t y = flow.top;
  TextLine line;
  while (reader.next(&line) > 0) {
    // y is the top of the line; adding the ascent gives the baseline that the runs are placed on.
    const RunPlace place{double(g.x_dpi), double(g.y_dpi), double(y + ascent), em};
    if (!write_char_runs(out, face, line, g.left, place)) return IMG_ERR_NO_MEMORY;
    y += flow.line_height;
    // Tested after the line is written, so a page with text gets at least one line even when the
    // limit is very low.
    if (y >= flow.limit) break;
  }
  if (!out.format("%%%%EOF\n")) return IMG_ERR_NO_MEMORY;
  return out.release(text);
}
