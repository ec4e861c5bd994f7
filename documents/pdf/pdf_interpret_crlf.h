// The page interpreter of the embedding PDF writer: the page's keyword
// lines into a content stream whose text is drawn with embedded TrueType
// fonts addressed by glyph number.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "documents/fonts/pdf_embed_fonts.h"
#include "documents/pagetext/writer_state.h"

struct TtfFont;

struct PdfEmbedPage {
  PdfEmbedPage() = default;
  PdfEmbedPage(const PdfEmbedPage &) = delete;
  PdfEmbedPage &operator=(const PdfEmbedPage &) = delete;
  ~PdfEmbedPage();  // frees the content and run buffers of s

  VectorWriterState s;  // the page fields the content emitters share
  std::vector<PdfFontSubstitution> table;
  // The fonts the page names, in order of first use, and the programs
  // open for them by path.
  std::vector<PdfEmbedFont> fonts;
  std::map<std::string, std::shared_ptr<TtfFont>> programs;
  int current = -1;     // the font of the last "/Font" block
  double size = 12;     // its height in points
  int rotation = 0;     // "/Rotate" of the text: 0, 90, 180 or 270
  int in_force = -1;    // the font the content's text state holds
  int error = 0;        // what stopped a text run
};

// Page bounds, size and images of the page (its fonts come with the walk):
// 0 or a negative code.
int pdf_page_prepare_crlf(PdfEmbedPage *p);
// Walks the page into the content buffer, collecting its fonts and the
// glyphs it draws with each: 0 or a negative code (a font block without
// name or height, a font file that is missing or of a kind not embedded,
// no memory).
int pdf_interpret_page_crlf(PdfEmbedPage *p);
