// The PDF document writer: one page of page text per call, as a new
// document or as a further page of the document written earlier into the
// same stream. A document claims PDF/A-1b while none of its pages sets text
// (its fonts are not embedded).
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamRecord;

// 0 or a negative code; mode 1 is the embedding writer, any other mode the
// writer above. The stream is left at the end of the document, whose
// length goes to *end when end is not null. A failure leaves the stream's
// earlier document as it was.
int pdf_write_document(StreamRecord *stream, const char *text, int mode);
int pdf_write_document_text(StreamRecord *stream, const char *text, size_t length, int mode,
                            int64_t *end);
