// The tail of our PDF output: reading the earlier document back (its table,
// page tree and page count), writing the cross-reference table and the
// trailer's "/ID".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StreamRecord;

struct PdfXrefEntry {
  int64_t offset = 0;
  bool in_use = false;
};

struct PdfEarlierDocument {
  int pages = 0;    // page count of the page tree
  int entries = 0;  // entries of the cross-reference table, entry 0 included
  std::vector<PdfXrefEntry> table;
  std::string kids;  // the page tree from its "/Kids" up to its first ']'
  int64_t page_tree_offset = 0;
  int64_t xref_offset = 0;
  bool pdfa = false;  // the catalog names the PDF/A output intent
  int metadata = 0;   // the catalog's metadata object, 0 for none in the table
  int root = 0;       // the trailer's catalog object
  int info = 0;       // the trailer's Info dictionary, 0 for none
  int64_t size = 0;  // bytes of the stream
};

// Reads the earlier output of our writers: the page count (0 when the stream
// holds no document of our layout, IMG_ERR_NO_MEMORY when memory runs out
// or the page tree has no "/Count"). The stream is left at the earlier
// cross-reference table.
int pdf_read_earlier_document(StreamRecord *stream, PdfEarlierDocument *out);

// The reading window over a stream the CR LF document writer uses: a
// 200-byte window and one buffer of 150100 bytes.
struct PdfReader {
  StreamRecord *stream = nullptr;
  int window = 0;
  int64_t position = 0;
  int64_t size = 0;
  std::vector<char> buffer;
};
constexpr int PDF_READER_BUFFER = 150100;
// 0; -1 for a stream of fewer than 200 bytes; -2 when the buffer cannot be had.
int pdf_reader_init(PdfReader *reader, StreamRecord *stream);

// What the CR LF writer keeps of the earlier document besides its table.
struct PdfCrlfState {
  int pages_object = 0;  // the page tree's object number
  int info_object = 0;   // the Info dictionary's, 0 when there is none
};
constexpr int PDF_KIDS_BUFFER = 20000;

// The earlier document for the CR LF writer: the table (new[]; free it with
// pdf_xref_offset(-1, table)) or null, with the page count, the entry count,
// the page tree's text from "/Kids" on (at most PDF_KIDS_BUFFER - 1 bytes,
// NUL-terminated) and the page tree and Info object numbers. A stream
// holding no document gives null with 0 pages and "/Kids []".
PdfXrefEntry *pdf_read_earlier_document_crlf(StreamRecord *stream, int *pages, int *entries,
                                            char *kids, PdfCrlfState *state);
// The earlier document for the raster writer: the table or null, and the
// page count.
PdfXrefEntry *pdf_read_earlier_raster(StreamRecord *stream, int *pages);
// Offset of entry n (below the table's entry count) of a table from the
// readers above; n = -1 frees the table and gives -1.
int64_t pdf_xref_offset(int n, PdfXrefEntry *table);
// The number after "/key" from the reader's position in its buffer (the
// bytes last read), or -1.
int pdf_find_key_number(const char *key, PdfReader *reader);

// The number after "/key" (and blanks) in text, or -1.
long long pdf_key_number(const std::string &text, const char *key);
// The object numbers of the references ("n 0 R") in text up to its first ']'.
std::vector<int> pdf_parse_ref_array(const std::string &text);

// Skips blanks and tabs and reads decimal digits (0 when none).
int pdf_parse_uint(const char *text);

// "xref" to "/Size" for objects 0 .. A, every line ended by CR LF. With an
// earlier document, its entries 1 .. N-1 are kept (entry 3 takes the new page
// tree), the others come from offsets; an object without an offset is a free
// entry, and the free entries form the free list.
std::string pdf_xref_text(const PdfEarlierDocument *earlier, const std::vector<int64_t> &offsets,
                          int A, int N, int64_t page_tree_offset);

// The 74-byte "/ID [<...><...>]" entry, rebuilt for every file.
const char *pdf_build_id();
