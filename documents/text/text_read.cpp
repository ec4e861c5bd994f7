// Text files as 1-bit page images: one page laid out and drawn with the
// text-import settings, delivered row by row from the top.
#include <cstring>

#include "core/memory.h"
#include "core/readers.h"
#include "core/slot.h"
#include "core/stream.h"
#include "documents/text/text_face.h"
#include "documents/text/text_page.h"
#include "documents/text/text_render.h"
#include "korvex.h"

namespace {

// Draws the page that starts at `start`: lines from the top margin down
// until one reaches the flow's limit or the text ends. False when the
// reader's buffers could not be had.
bool draw_page(StreamRecord *stream, int64_t start, bool text_start, const TextPageSetup &setup,
               TextFace &face, const PageFlow &flow) {
  const TextGeometry &g = setup.geometry;
  TextLineReader reader(stream, start, setup.rules, face.measure(), text_start);
  if (!reader.ready()) return false;
  int64_t y = flow.top;
  TextLine line;
  while (reader.next(&line) > 0) {
    // A line cut by the width rule is clipped to its own width, others to
    // the right margin.
    int64_t right = line.end == LineEnd::Wrap ? g.left + line.width : g.page_width - g.right;
    if (right > g.page_width) right = g.page_width;
    if (line.length > 0 && y < g.page_height)
      face.draw_line(line.units, line.length, g.left, int(y), int(right),
                     int(y + flow.line_height));
    y += flow.line_height;
    if (y >= flow.limit) break;
  }
  return true;
}

}  // namespace

extern "C" KORV_READER(txt_read) {
  if (!stream || !header || !line) return IMG_ERR_BAD_DATA;
  TextPageSetup setup;
  if (text_page_setup(&setup) < 0) return IMG_ERR_BAD_DATA;
  // A page number counts from the stream's position; an offset is where a
  // text starts.
  int page = 1;
  int64_t start = first;
  if (first & READER_PAGE_FLAG) {
    page = int(first & 0xFFFF) + 1;
    start = stream_seek(stream, 0, 1);
    if (start < 0) return IMG_ERR_READ;
  }
  TextFace face(setup.font);
  if (!face.ready()) return IMG_ERR_NO_MEMORY;
  const PageFlow flow = text_page_flow(setup, face);
  const int64_t at = text_find_page(stream, start, page, setup.rules, face.measure(), flow);
  if (at < 0) return int(at);

  BitmapHeaderBlock bitmap;
  text_page_header(&bitmap, setup.geometry);
  if (!face.attach_page(bitmap)) return IMG_ERR_NO_MEMORY;
  int rc = header(&bitmap, user);
  if (rc < 0) return rc;
  if (!draw_page(stream, at, at == start, setup, face, flow)) return IMG_ERR_NO_MEMORY;
  return text_deliver_rows(face, bitmap, line, user);
}
