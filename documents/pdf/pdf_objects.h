// The object text our PDF writers share: a tail built in memory (the objects
// of a new page, a page tree, a table and a trailer), then written in one
// piece over the earlier document's page tree, so that a failure part-way
// leaves the earlier document whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StreamRecord;
struct PdfEarlierDocument;
struct VectorWriterState;

class PdfTail {
 public:
  PdfTail(std::string *s, int64_t base) : s_(s), base_(base) {}
  // The stream offset the next byte will have.
  int64_t offset() const { return base_ + int64_t(s_->size()); }
  void put(const std::string &t) { s_->append(t); }
  void put(const void *bytes, size_t n) { s_->append(static_cast<const char *>(bytes), n); }
  // The text and a CR LF.
  void line(const std::string &t) {
    put(t);
    put("\r\n");
  }
  // "n 0 obj", its offset recorded in offsets[n] (grown as needed).
  void object_start(int n, std::vector<int64_t> *offsets);

 private:
  std::string *s_;
  int64_t base_;
};

// The XMP metadata object; with `claim` the packet identifies PDF/A-1b.
void pdf_tail_metadata(PdfTail &t, int object, bool claim, std::vector<int64_t> *offsets);
// The same with a packet of the caller's.
void pdf_tail_metadata_packet(PdfTail &t, int object, const std::string &xmp,
                              std::vector<int64_t> *offsets);
// The sRGB output profile as object 4 (the PDF/A output intent's profile).
void pdf_tail_profile(PdfTail &t, std::vector<int64_t> *offsets);
// The catalog: the PDF/A output intent with `claim`, then `extra` (whole
// lines, CR LF ended) before its ">>".
void pdf_tail_catalog(PdfTail &t, int object, bool claim, int metadata, const std::string &extra,
                      std::vector<int64_t> *offsets);
// The page object: parent 3, resources with the font and image entries
// ("/Name n 0 R " each), the media box and the content stream.
void pdf_tail_page(PdfTail &t, int object, const std::string &fonts, const std::string &images,
                   int width, int height, int contents, std::vector<int64_t> *offsets);
// The content stream `object` from the state's content buffer, compressed,
// and its length as object `object + 1`: 0 or a negative code.
int pdf_tail_content(PdfTail &t, VectorWriterState *s, int object, std::vector<int64_t> *offsets);
// The page tree, object 3: the earlier document's kids and `page`; its offset.
int64_t pdf_tail_page_tree(PdfTail &t, const PdfEarlierDocument &earlier, int page, int count);
// The table for objects 0 .. A (entries below N kept from the earlier
// document when there is one) and the trailer naming `root` (and `info` when it is not 0).
void pdf_tail_trailer(PdfTail &t, const PdfEarlierDocument *earlier, const std::vector<int64_t> &offsets,
                      int A, int N, int64_t page_tree, int root, int info = 0);
// Writes the tail at `base`, over the earlier document's bytes from there to
// `earlier_size`, which are put back when the write fails; a file that held
// more than the new end is cut there. 0, IMG_ERR_WRITE or IMG_ERR_NO_MEMORY;
// the new end goes to *end when end is not null.
int pdf_tail_commit(StreamRecord *stream, const std::string &tail, int64_t base, int64_t earlier_size,
                    int64_t *end);
