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
  int64_t size = 0;  // bytes of the stream
};

// Reads the earlier output of our writers: the page count (0 when the stream
// holds no document of our layout, IMG_ERR_NO_MEMORY when memory runs out
// or the page tree has no "/Count"). The stream is left at the earlier
// cross-reference table.
int pdf_read_earlier_document(StreamRecord *stream, PdfEarlierDocument *out);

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
