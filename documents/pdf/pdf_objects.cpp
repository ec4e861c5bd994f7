// The object text our PDF writers share, and the one-piece write of a tail.
#include "documents/pdf/pdf_objects.h"

#include <cstdio>

#include "core/stream.h"
#include "documents/pdf/pdf_content.h"
#include "documents/pdf/pdf_pdfa.h"
#include "documents/pdf/pdf_tail.h"
#include "korvex.h"
#include "platform/file_replace.h"

namespace {

// Lays out the closing objects of a PDF as text in a PdfTail, whose base turns string positions
// into stream offsets. The builders share the offsets vector: object_start fills it as objects
// begin, and pdf_tail_trailer hands it to the cross-reference table, so the trailer comes last.
// The page tree stays outside that vector and returns its offset instead. pdf_tail_commit then
// puts the finished string on the stream and deals with a failed write.
constexpr int64_t RESTORE_LIMIT = 64 << 20;

}  // namespace

// The offset is taken before the line is appended, so it points at the object number itself.
// Growing leaves zeros for skipped numbers: n = 7 with four entries resizes to eight, and 4 to 6
// stay 0.
void PdfTail::object_start(int n, std::vector<int64_t> *offsets) {
  if (size_t(n) >= offsets->size()) offsets->resize(size_t(n) + 1, 0);
  (*offsets)[size_t(n)] = offset();
  line(std::to_string(n) + " 0 obj");
}

void pdf_tail_metadata(PdfTail &t, int object, bool claim, std::vector<int64_t> *offsets) {
  pdf_tail_metadata_packet(t, object, pdf_xmp_packet(claim), offsets);
}

void pdf_tail_metadata_packet(PdfTail &t, int object, const std::string &xmp,
                              std::vector<int64_t> *offsets) {
  t.object_start(object, offsets);
  // The length counts the packet alone; the CR LF that line() adds before "endstream" is not
  // stream data.
  t.line("<</Type/Metadata/Subtype/XML/Length " + std::to_string(xmp.size()) + ">>");
  t.line("stream");
  t.line(xmp);
  t.line("endstream");
  t.line("endobj");
}

void pdf_tail_profile(PdfTail &t, std::vector<int64_t> *offsets) {
  const std::string &hex = pdf_srgb_profile_hex();
  // The number 4 is fixed because the catalog's output intent refers to "4 0 R".
  t.object_start(4, offsets);
  t.line("<</Filter /ASCIIHexDecode /N 3 /Length " + std::to_string(hex.size()) + ">>stream");
  t.line(hex);
  t.line("endstream");
  t.line("endobj");
}

void pdf_tail_catalog(PdfTail &t, int object, bool claim, int metadata, const std::string &extra,
                      std::vector<int64_t> *offsets) {
  t.object_start(object, offsets);
  t.line("<<");
  t.line("/Type /Catalog");
  t.line("/MarkInfo << /Marked true >>");
  if (claim)
    t.line("/OutputIntents [ << /DestOutputProfile 4 0 R /OutputConditionIdentifier(Custom)"
           "/Info(sRGB IEC61966-2.1)/S/GTS_PDFA1/Type/OutputIntent >> ]");
  t.line("/Metadata " + std::to_string(metadata) + " 0 R");
  t.line("/Pages 3 0 R");
  // Added with put, not line, so a last line without its own CR LF would run into the ">>".
  t.put(extra);
  t.line(">>");
  t.line("endobj");
}

void pdf_tail_page(PdfTail &t, int object, const std::string &fonts, const std::string &images,
                   int width, int height, int contents, std::vector<int64_t> *offsets) {
  t.object_start(object, offsets);
  t.line("<<");
  t.line("/Type /Page");
  t.line("/Parent 3 0 R");
  t.line("/Resources <<");
  t.line("/Font << " + fonts + ">>");
  if (!images.empty()) {
    t.line("/XObject <<");
    t.line(images);
    t.line(">>");
  }
  t.line("/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]");
  t.line(">>");
  char box[96];
  std::snprintf(box, sizeof box, "/MediaBox [0 0 %f %f]", double(width), double(height));
  t.line(box);
  t.line("/Contents " + std::to_string(contents) + " 0 R");
  t.line(">>");
  t.line("endobj");
}

int pdf_tail_content(PdfTail &t, VectorWriterState *s, int object, std::vector<int64_t> *offsets) {
  t.object_start(object, offsets);
  t.line("<<");
  // The compressed size is not known yet, so the dictionary points at the next object: object 10
  // names "11 0 R", written below once deflating has returned the count.
  t.line("/Filter /FlateDecode /Length " + std::to_string(object + 1) + " 0 R");
  t.line(">>");
  t.line("stream");
  const int length = pdf_deflate_content(s);
  // The tail then stops inside an open stream object, so the caller must not commit it.
  if (length < 0) return length;
  t.line("");
  t.line("endstream");
  t.line("endobj");
  t.object_start(object + 1, offsets);
  t.line(std::to_string(length));
  t.line("endobj");
  return 0;
}

int64_t pdf_tail_page_tree(PdfTail &t, const PdfEarlierDocument &earlier, int page, int count) {
  const int64_t tree = t.offset();
  t.line("3 0 obj");
  t.line("<<");
  t.line("/Type /Pages");
  // Kids from an earlier document must bring their own "/Kids [" and leave the array open, since
  // the new page and the "]" are added here.
  t.put(earlier.kids.empty() ? std::string("/Kids [") : earlier.kids);
  t.line(" " + std::to_string(page) + " 0 R ");
  t.line("]");
  t.line("/Count " + std::to_string(count));
  t.line(">>");
  t.line("endobj");
  return tree;
}

void pdf_tail_trailer(PdfTail &t, const PdfEarlierDocument *earlier, const std::vector<int64_t> &offsets,
                      int A, int N, int64_t page_tree, int root, int info) {
  // Taken before the table text is added, because startxref must give the position where the table
  // begins.
  const int64_t xref = t.offset();
  t.put(pdf_xref_text(earlier, offsets, A, N, page_tree));
  t.line("/Root " + std::to_string(root) + " 0 R");
  if (info > 0) t.line("/Info " + std::to_string(info) + " 0 R");
  t.line(pdf_build_id());
  t.line(">>");
  t.line("startxref");
  t.line(std::to_string(xref));
  t.line("%%EOF");
}

int pdf_tail_commit(StreamRecord *stream, const std::string &tail, int64_t base, int64_t earlier_size,
                    int64_t *end) {
  const int64_t length = int64_t(tail.size());
  // stream_write is given the length as an int, so a longer tail is refused before the stream is
  // touched.
  if (length > 0x7FFFFFFF) return IMG_ERR_NO_MEMORY;
  // the bytes written over are kept until the new tail stands
  std::string old;
  // With base 1000 and an earlier size of 1500, 500 bytes are kept. When the span is over 64 MiB,
  // old stays empty and the failure branch writes nothing back.
  if (earlier_size > base && earlier_size - base <= RESTORE_LIMIT) {
    old.resize(size_t(earlier_size - base));
    old.resize(size_t(stream_read_full_at(stream, base, &old[0], int64_t(old.size()))));
  }
  if (stream_seek(stream, base, 0) != base) return IMG_ERR_WRITE;
  const int wrote = stream_write(stream, tail.data(), int(length));
  if (wrote != int(length)) {
    if (!old.empty() && stream_seek(stream, base, 0) == base)
      stream_write(stream, old.data(), int(old.size()));
    return IMG_ERR_WRITE;
  }
  // what an earlier, longer file held past the new end is no part of it
  if (!stream_is_memory(stream) && earlier_size > base + length)
    plat_file_truncate(stream->file_handle, base + length);
  // Set on success only; after an error the caller's value is unchanged.
  if (end) *end = base + length;
  return 0;
}
