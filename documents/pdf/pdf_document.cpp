// The PDF document writer, whose documents are PDF/A-1b while their pages
// allow it. A page is added to the document written earlier into the
// stream by writing over that document from its page tree on: the new
// page's objects, a page tree naming every page, a table and a trailer.
// The new tail is built in memory and written in one piece, so a
// failure part-way leaves the earlier document whole.
#include "documents/pdf/pdf_document.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/fonts/pdf_fonts.h"
#include "documents/pagetext/pagetext_syntax.h"
#include "documents/pagetext/writer_state.h"
#include "documents/pdf/pdf_content.h"
#include "documents/pdf/pdf_document_crlf.h"
#include "documents/pdf/pdf_images.h"
#include "documents/pdf/pdf_interpret.h"
#include "documents/pdf/pdf_objects.h"
#include "documents/pdf/pdf_pdfa.h"
#include "documents/pdf/pdf_tail.h"
#include "korvex.h"

namespace {

struct StateDeleter {
  void operator()(VectorWriterState *s) const { pdf_state_free(s); }
};

// A page meets PDF/A-1b when it sets no text: every font of a PDF/A
// document must be embedded, and this writer names the standard fonts only.
bool page_meets_pdfa(const VectorWriterState *s) {
  return s->fonts.empty() &&
         pagetext_find(s->text, s->page_length, s->page_start, "%%SOT") >= s->page_length;
}

int write_mode0(StreamRecord *stream, const char *text, size_t length, int64_t *end) {
  std::unique_ptr<VectorWriterState, StateDeleter> state(new (std::nothrow) VectorWriterState());
  if (!state) return IMG_ERR_NO_MEMORY;
  VectorWriterState *s = state.get();
  s->text = text;
  s->text_length = length;
  s->line_end = "\r\n";

  PdfEarlierDocument earlier;
  int pages = pdf_read_earlier_document(stream, &earlier);
  if (pages < 0) return pages;
  s->pages_before = pages;
  int rc = pdf_page_prepare(s);
  if (rc < 0) return rc;

  const int N = pages > 0 ? earlier.entries : 0;
  const int F = int(s->fonts.size()), I = int(s->images.size());
  const int A = F + I + N + 7;
  const int64_t base = pages > 0 ? earlier.page_tree_offset : 0;
  std::vector<int64_t> offsets(size_t(A) + 2, 0);

  std::string memory;
  s->out = stream;
  s->tail = &memory;
  PdfTail t(&memory, base);

  // The document claims PDF/A-1b (output intent and identification in its
  // packet) only while every page meets it. A page that breaks the claim
  // of an earlier document brings a packet without it as object N+2, an
  // entry that names no object in the earlier table.
  const bool claim = page_meets_pdfa(s) && (pages == 0 || earlier.pdfa);
  const bool new_packet = pages == 0 || earlier.metadata == 0 || (earlier.pdfa && !claim);
  const int metadata = pages == 0 ? 2 : new_packet ? N + 2 : earlier.metadata;

  if (pages == 0) {
    t.line("%PDF-1.4");
    t.line("%\x80\x81\x82\x83");
  }
  pdf_tail_catalog(t, N + 1, claim, metadata, "", &offsets);
  if (pages == 0) pdf_tail_profile(t, &offsets);
  if (new_packet) pdf_tail_metadata(t, metadata, claim, &offsets);
  for (int k = 0; k < F; ++k) {
    t.object_start(N + 8 + k, &offsets);
    t.line("<<");
    pdf_write_font_dict(s, k);
    t.line(">>");
    t.line("endobj");
  }
  for (int m = 0; m < I; ++m) {
    t.object_start(N + 8 + F + m, &offsets);
    t.line("<<");
    // an image that cannot be written fails the page: a page without it
    // would not be the page asked for
    int image = pdf_write_image_xobject(s, m);
    if (image < 0) return image;
    t.line("endobj");
  }
  // content stream
  if (pdf_buffer_init(s) < 0) return IMG_ERR_NO_MEMORY;
  pdf_emit(s, "1 0 0 1 0 0 cm\r\n0 g\r\n");
  rc = pdf_walk_page(s, nullptr);
  if (rc == 0) rc = pdf_tail_content(t, s, N + 6, &offsets);
  pdf_buffer_free(s);
  if (rc < 0) return rc;
  std::string fonts, images;
  for (int k = 0; k < F; ++k)
    fonts += "/" + s->fonts[size_t(k)].resource + " " + std::to_string(N + 8 + k) + " 0 R ";
  for (int m = 0; m < I; ++m)
    images += "/" + s->images[size_t(m)].resource + " " + std::to_string(N + 8 + F + m) + " 0 R ";
  pdf_tail_page(t, N + 5, fonts, images, s->page_width, s->page_height, N + 6, &offsets);
  const int64_t tree = pdf_tail_page_tree(t, earlier, N + 5, pages + 1);
  pdf_tail_trailer(t, pages > 0 ? &earlier : nullptr, offsets, A, N, tree, N + 1);
  return pdf_tail_commit(stream, memory, base, earlier.size, end);
}

}  // namespace

int pdf_write_document_text(StreamRecord *stream, const char *text, size_t length, int mode,
                            int64_t *end) {
  if (text == nullptr) return IMG_ERR_BAD_NAME;
  if (mode == 1) return pdf_write_document_crlf_text(stream, text, length, end);
  try {
    return write_mode0(stream, text, length, end);
  } catch (const std::bad_alloc &) {
    return IMG_ERR_NO_MEMORY;
  }
}

int pdf_write_document(StreamRecord *stream, const char *text, int mode) {
  if (text == nullptr) return IMG_ERR_BAD_NAME;
  return pdf_write_document_text(stream, text, pagetext_text_extent(text), mode, nullptr);
}
