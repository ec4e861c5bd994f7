// The PDF document writer with embedded fonts: one page of page text per
// call as a PDF/A-1b page whose text is drawn with subset TrueType fonts
// (with their Unicode maps), with an Info dictionary and dated metadata,
// either as a new document or as a further page of the document written
// earlier into the same stream. Fonts embedded for earlier pages are drawn
// with again when they hold every glyph the new page needs. A CMYK image
// (the output intent is sRGB) ends the document's PDF/A-1b claim.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamRecord;

// 0 or a negative code: IMG_ERR_BAD_DATA for a text without a page in its
// first 500 bytes, IMG_ERR_NO_MEMORY (also for a page without its size or a
// font block without name or height), IMG_ERR_OPEN for a font file that is
// missing, IMG_ERR_UNKNOWN for one with CFF outlines, IMG_ERR_WRITE. A
// failure leaves the stream's earlier document as it was. The document's
// length goes to *end when end is not null.
int pdf_write_document_crlf_text(StreamRecord *stream, const char *text, size_t length, int64_t *end);
int pdf_write_document_crlf(StreamRecord *stream, const char *text);
