// Fuzz target: text import and IMNET text pages. The first byte picks the
// page settings (some of them refused by the setter's checks), the second
// a page; the rest is the text, which is counted, drawn, extracted as page
// text and read as an IMNET page (on a small page of the caller's size
// unless bit 2 of the second byte is set).
#include <cstdlib>

#include "core/memory.h"
#include "documents/text/text_attributes.h"
#include "fuzz/reader_fuzz.h"
#include "korvex.h"

int txt_extract_text(StreamRecord *stream, char **text, int page);

namespace {

void settings(uint8_t pick) {
  AsciiAttributes a = ascii_default_attributes();
  a.flags = -1;
  IMGLOW_set_ascii_attributes(&a);
  static const int kDpi[] = {40, 72, 200, -5};
  a.x_resolution = kDpi[pick & 3];
  a.y_resolution = kDpi[(pick >> 2) & 3];
  a.page_width = 8500;
  a.page_height = 11000;
  a.tab_size = (pick & 0x10) ? 255 : 8;
  a.font_height = (pick & 0x20) ? 3 : -1;
  a.lines_per_page = (pick & 0x40) ? 0 : 60;
  a.left_margin = a.right_margin = (pick & 0x80) ? 6000 : 1000;
  IMGLOW_set_ascii_attributes(&a);  // refused settings leave the last ones
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  settings(data[0]);
  const int page = data[1] & 3;
  if (data[1] & 4) IMGLOW_set_imnet_page_size(0, 0, 0);
  else IMGLOW_set_imnet_page_size(240, 320, 0);
  reader_fuzz::Input in(data + 2, size - 2);
  StreamRecord *s = in.get();
  if (!s) return 0;
  stream_seek(s, 0, 0);
  const int pages = txt_page_count(s);
  if (pages == 0) abort();
  in.read(txt_read, page == 0 ? 0 : READER_PAGE_FLAG | uint32_t(page));
  char *text = nullptr;
  const int length = txt_extract_text(s, &text, page);
  if ((length >= 0) != (text != nullptr) || (text && text[length] != '\0')) abort();
  mem_free(text);
  // A page the count has is one the readers have.
  if (pages > 0 && page < pages && length < 0 && length != IMG_ERR_NO_MEMORY &&
      length != IMG_ERR_BAD_DATA)
    abort();
  in.read(imnet_text_read);
  return 0;
}
