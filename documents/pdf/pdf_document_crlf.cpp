// The PDF document writer with embedded fonts. The page is interpreted
// first, so that only the fonts and glyphs it draws are embedded; then its
// objects, a page tree naming every page, a table and a trailer are built in
// memory and written in one piece over the earlier document's page tree.
//
// A new document: 1 catalog, 2 metadata, 3 page tree, 4 output profile,
// 5 Info, then the fonts, the images, the content stream and its length,
// and the page. An added page numbers its objects from the earlier table's
// end; catalog, metadata and Info stay as they are.
#include "documents/pdf/pdf_document_crlf.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "documents/fonts/pdf_type0_font.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pdf/pdf_content.h"
#include "documents/pdf/pdf_earlier_fonts.h"
#include "documents/pdf/pdf_images.h"
#include "documents/pdf/pdf_interpret_crlf.h"
#include "documents/pdf/pdf_objects.h"
#include "documents/pdf/pdf_pdfa.h"
#include "documents/pdf/pdf_tail.h"
#include "imaging/platform/platform_helpers.h"
#include "korvex.h"

namespace {

constexpr size_t EARLIER_FONTS = 32;

// An earlier page's font serves when it draws every character of the page
// as the same glyph.
void reuse_earlier_fonts(StreamRecord *stream, const PdfEarlierDocument &earlier, PdfEmbedPage *p) {
  bool drawn = false;
  for (const PdfEmbedFont &f : p->fonts) drawn = drawn || f.drawn;
  if (!drawn) return;
  const std::vector<PdfEarlierFont> fonts = pdf_read_earlier_fonts(stream, earlier, EARLIER_FONTS);
  for (PdfEmbedFont &f : p->fonts) {
    if (!f.drawn) continue;
    for (const PdfEarlierFont &e : fonts) {
      if (e.name != pdf_font_base_name(f.name)) continue;
      bool covers = true;
      for (const auto &g : f.glyphs) {
        auto it = e.glyphs.find(g.first);
        covers = covers && it != e.glyphs.end() && it->second == g.second;
      }
      if (covers) {
        f.object = e.object;
        break;
      }
    }
  }
}

// Catalog, metadata, output profile and Info of a new document.
void document_head(PdfTail &t, bool claim, std::vector<int64_t> *offsets) {
  char creation[64], modification[64], xmp[64];
  pdf_format_dates(creation, modification, xmp, nullptr);
  t.line("%PDF-1.4");
  t.line("%\x81\x82\x83\x84");
  pdf_tail_catalog(t, 1, claim, 2, "", offsets);
  pdf_tail_metadata_packet(t, 2, pdf_xmp_packet_dated(xmp, claim), offsets);
  pdf_tail_profile(t, offsets);
  t.object_start(5, offsets);
  t.line(std::string("<< ") + creation + " " + modification + " /Creator (" + PDF_CREATOR +
         ") /Producer (" + PDF_PRODUCER + ") >>");
  t.line("endobj");
}

int write_crlf(StreamRecord *stream, const char *text, size_t length, int64_t *end) {
  std::unique_ptr<PdfEmbedPage> page(new (std::nothrow) PdfEmbedPage());
  if (!page) return IMG_ERR_NO_MEMORY;
  PdfEmbedPage *p = page.get();
  VectorWriterState *s = &p->s;
  s->text = text;
  s->text_length = length;
  s->line_end = "\r\n";

  PdfEarlierDocument earlier;
  const int pages = pdf_read_earlier_document(stream, &earlier);
  if (pages < 0) return pages;
  s->pages_before = pages;
  int rc = pdf_page_prepare_crlf(p);
  if (rc < 0) return rc;
  p->table = pdf_font_table_load();
  if (p->table.empty()) p->table = pdf_font_table_default();

  // the content first: it decides the fonts and glyphs to embed
  if (pdf_buffer_init(s) < 0) return IMG_ERR_NO_MEMORY;
  pdf_emit(s, "0 g\r\n");
  rc = pdf_interpret_page_crlf(p);
  if (rc < 0) return rc;
  if (pages > 0) reuse_earlier_fonts(stream, earlier, p);

  const int N = pages > 0 ? earlier.entries : 0;
  const int64_t base = pages > 0 ? earlier.page_tree_offset : 0;
  std::vector<int64_t> offsets;
  std::string memory;
  s->out = stream;
  s->tail = &memory;
  PdfTail t(&memory, base);
  int next = N;
  int root = earlier.root, info = earlier.info;
  // PDF/A-1b holds while no page is CMYK (the output intent is sRGB); a
  // page that breaks an earlier claim brings a catalog and a packet
  // without it
  bool cmyk = false;
  for (const PdfImageRecord &im : s->images) cmyk = cmyk || pdf_image_is_cmyk(im);
  if (pages == 0) {
    document_head(t, !cmyk, &offsets);
    root = 1;
    info = 5;
    next = 6;
  } else if (earlier.pdfa && cmyk) {
    char xmp[64];
    pdf_format_dates(nullptr, nullptr, xmp, nullptr);
    root = next++;
    const int metadata = next++;
    pdf_tail_catalog(t, root, false, metadata, "", &offsets);
    pdf_tail_metadata_packet(t, metadata, pdf_xmp_packet_dated(xmp, false), &offsets);
  }
  const bool subset = pdf_font_subsetting();
  std::string fonts, images;
  for (PdfEmbedFont &f : p->fonts) {
    if (!f.drawn) continue;
    if (f.object == 0 && (next = pdf_write_type0_font(t, &f, subset, next, &offsets)) < 0) return next;
    fonts += "/" + f.resource + " " + std::to_string(f.object) + " 0 R ";
  }
  for (size_t m = 0; m < s->images.size(); ++m) {
    const int object = next++;
    const int64_t at = t.offset();
    if ((rc = pdf_write_image_xobject_crlf(s, int(m), &offsets, object)) < 0) return rc;
    offsets[size_t(object)] = at;  // the writer counts from the start of the tail
    images += "/" + s->images[m].resource + " " + std::to_string(object) + " 0 R ";
  }
  const int content = next;
  next += 2;
  if ((rc = pdf_tail_content(t, s, content, &offsets)) < 0) return rc;
  const int page_object = next++;
  pdf_tail_page(t, page_object, fonts, images, s->page_width, s->page_height, content, &offsets);
  const int64_t tree = pdf_tail_page_tree(t, earlier, page_object, pages + 1);
  pdf_tail_trailer(t, pages > 0 ? &earlier : nullptr, offsets, next - 1, N, tree, root, info);
  return pdf_tail_commit(stream, memory, base, earlier.size, end);
}

}  // namespace

int pdf_write_document_crlf_text(StreamRecord *stream, const char *text, size_t length, int64_t *end) {
  if (text == nullptr) return IMG_ERR_BAD_NAME;
  try {
    return write_crlf(stream, text, length, end);
  } catch (const std::bad_alloc &) {
    return IMG_ERR_NO_MEMORY;
  }
}

int pdf_write_document_crlf(StreamRecord *stream, const char *text) {
  if (text == nullptr) return IMG_ERR_BAD_NAME;
  return pdf_write_document_crlf_text(stream, text, pagetext_text_extent(text), nullptr);
}
