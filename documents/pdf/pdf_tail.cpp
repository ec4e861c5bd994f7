// Reading back the tail of our own PDF output and writing a new one.
#include "documents/pdf/pdf_tail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/stream.h"
#include "imaging/platform/platform_helpers.h"
#include "korvex.h"

namespace {

// Serves twice in read_document: as the least stream size and as the least offset of the end mark,
// so find_end_mark's -1 is refused by the same test.
constexpr int64_t MIN_DOCUMENT = 200;
constexpr int64_t EOF_SEARCH_LIMIT = 16 << 20;  // how far back "%%EOF" is looked for
constexpr int64_t EOF_WINDOW = 4096;
// Bounds the allocation in read_table, since the count comes from the stream itself.
constexpr int64_t MAX_ENTRIES = 8000000;
constexpr int64_t MAX_PAGE_TREE = 64 << 20;

// Gives the bytes that could be had: a short read gives a shorter string, and a failed read or a
// negative offset an empty one. Callers therefore check lengths or search the text before they
// index into it.
std::string read_at(StreamRecord *s, int64_t at, int64_t n) {
  std::string out;
  if (at < 0 || n <= 0) return out;
  out.resize(size_t(n));
  int64_t got = stream_read_full_at(s, at, &out[0], n);
  out.resize(size_t(got > 0 ? got : 0));
  return out;
}

// Offset of the last "%%EOF" within the final EOF_SEARCH_LIMIT bytes, or -1.
int64_t find_end_mark(StreamRecord *s, int64_t size) {
  int64_t floor = size > EOF_SEARCH_LIMIT ? size - EOF_SEARCH_LIMIT : 0;
  for (int64_t end = size; end > floor;) {
    int64_t start = end - EOF_WINDOW > floor ? end - EOF_WINDOW : floor;
    std::string w = read_at(s, start, end - start);
    if (w.empty()) return -1;
    // Scanning backwards makes the last mark win, which matters when a stream holds several.
    // Stopping at 5 keeps i - 5 from wrapping below zero.
    for (size_t i = w.size(); i >= 5; --i)
      if (w.compare(i - 5, 5, "%%EOF") == 0) return start + int64_t(i) - 5;
    if (start == floor) break;
    // The four shared bytes are one fewer than the mark's length, so a mark cut by a window's
    // start is whole in the next. With 10000 bytes the windows are 5904 to 10000, then 1812 to
    // 5908.
    end = start + 4;  // the mark may straddle two windows
  }
  return -1;
}

// The number after "/key " in text, or -1.
long long key_number(const std::string &text, const char *key) {
  std::string k = std::string("/") + key;
  size_t at = 0;
  while ((at = text.find(k, at)) != std::string::npos) {
    size_t p = at + k.size();
    char next = p < text.size() ? text[p] : 0;
    // A letter here means a longer name, so a search for "Page" passes over "/Pages".
    if ((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z')) {
      at = p;
      continue;
    }
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
    // The first exact key decides: when no number follows it, later occurrences are not tried.
    if (p >= text.size() || text[p] < '0' || text[p] > '9') return -1;
    long long v = 0;
    // The limit stops the digits before v can overflow. A value cut off here is still far above
    // 0x7FFFFFFF, so the callers' range checks refuse it.
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && v < (1LL << 40))
      v = v * 10 + (text[p++] - '0');
    return v;
  }
  return -1;
}

bool digits(const char *p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// The table at `at`: false when it is not one of ours.
bool read_table(StreamRecord *s, int64_t at, int64_t size, PdfEarlierDocument *out,
                int64_t *after) {
  std::string head = read_at(s, at, 64);
  if (head.compare(0, 4, "xref") != 0) return false;
  size_t p = 4;
  while (p < head.size() && (head[p] == '\r' || head[p] == '\n')) ++p;
  // Only a table whose first section starts at object 0 is taken, because the index into
  // out->table is used as the object number.
  if (p >= head.size() || head[p] != '0') return false;
  ++p;
  if (p >= head.size() || head[p] != ' ') return false;
  long long n = pdf_parse_uint(head.c_str() + p);
  while (p < head.size() && head[p] != '\r' && head[p] != '\n') ++p;
  while (p < head.size() && (head[p] == '\r' || head[p] == '\n')) ++p;
  // An entry takes 20 bytes, so a count the rest of the stream cannot hold is refused before
  // memory is taken for it.
  if (n < 1 || n > MAX_ENTRIES || n * 20 > size - at) return false;
  int64_t start = at + int64_t(p);
  std::string body = read_at(s, start, n * 20 + 2);
  out->table.assign(size_t(n), PdfXrefEntry{});
  size_t q = 0;
  for (long long i = 0; i < n; ++i) {
    // The fixed part of an entry is 18 bytes, as in "0000000123 00000 n": ten digits, a blank,
    // five digits, a blank and the letter. The line end is skipped separately below.
    if (q + 18 > body.size()) return false;
    const char *e = body.data() + q;
    if (!digits(e, 10) || e[10] != ' ' || !digits(e + 11, 5) || e[16] != ' ') return false;
    if (e[17] != 'n' && e[17] != 'f') return false;
    long long offset = 0;
    for (int k = 0; k < 10; ++k) offset = offset * 10 + (e[k] - '0');
    out->table[size_t(i)] = PdfXrefEntry{offset, e[17] == 'n'};
    q += 18;
    while (q < body.size() && (body[q] == '\r' || body[q] == '\n' || body[q] == ' ')) ++q;
  }
  // Set only after every entry has parsed. q now stands behind the last line end, where the
  // trailer begins.
  out->entries = int(n);
  *after = start + int64_t(q);
  return true;
}

// True for an object that is in use and starts in front of `below`, the table's offset. The test n
// > 0 also refuses the -1 of a missing key, so key_number's result can be passed in unchecked.
bool entry_ok(const PdfEarlierDocument &d, long long n, int64_t below) {
  return n > 0 && n < d.entries && d.table[size_t(n)].in_use &&
         d.table[size_t(n)].offset > 0 && d.table[size_t(n)].offset < below;
}

// 1 for a document of our layout, 0 for none, negative for an error.
int read_document(StreamRecord *s, PdfEarlierDocument *out) {
  // a caller's memory block counts whole: its document ends before zeros
  int64_t size = stream_is_memory(s) ? stream_extent(s) : stream_size(s);
  // Stored before the first test, because pdf_read_earlier_document hands the size on even when
  // there is no document.
  out->size = size;
  if (size < MIN_DOCUMENT) return 0;
  int64_t mark = find_end_mark(s, size);
  if (mark < MIN_DOCUMENT) return 0;
  // "startxref" and its number must lie within the 64 bytes before the mark; rfind takes the one
  // nearest to it.
  int64_t from = mark > 64 ? mark - 64 : 0;
  std::string before = read_at(s, from, mark - from);
  size_t sx = before.rfind("startxref");
  if (sx == std::string::npos) return 0;
  size_t num = sx + 9;
  while (num < before.size() && (before[num] == '\r' || before[num] == '\n')) ++num;
  long long xref = pdf_parse_uint(before.c_str() + num);
  if (xref <= 0 || xref >= mark) return 0;
  int64_t after = 0;
  if (!read_table(s, xref, size, out, &after)) return 0;
  std::string trailer = read_at(s, after, 2000);
  long long root = key_number(trailer, "Root");
  if (!entry_ok(*out, root, xref)) return 0;
  std::string catalog = read_at(s, out->table[size_t(root)].offset, 2000);
  // Cutting at "endobj" keeps keys of the following object out of the catalog's. Without an
  // "endobj" the whole text stays.
  catalog = catalog.substr(0, catalog.find("endobj"));
  long long pages = key_number(catalog, "Pages");
  // The page tree must be object 3: pdf_xref_text gives that entry the new tree's offset, and the
  // raster writer's pages name it as their parent.
  if (pages != 3 || !entry_ok(*out, pages, xref)) return 0;
  int64_t tree = out->table[3].offset;
  if (xref - tree > MAX_PAGE_TREE) return 0;
  // All bytes from object 3 up to the table are taken as the page tree, which is thus expected to
  // be the last object. The raster writer starts its new output at this offset.
  std::string tree_text = read_at(s, tree, xref - tree);
  long long count = key_number(tree_text, "Count");
  if (count < 0 || count > 0x7FFFFFFF) return IMG_ERR_NO_MEMORY;
  size_t kids = tree_text.find("/Kids");
  if (kids == std::string::npos) return 0;
  size_t close = tree_text.find(']', kids);
  if (close == std::string::npos) return 0;
  // The closing bracket is left out so that further references can be appended: "/Kids [5 0 R]" is
  // kept as "/Kids [5 0 R".
  out->kids = tree_text.substr(kids, close - kids);
  out->pages = int(count);
  out->pdfa = catalog.find("/GTS_PDFA1") != std::string::npos;
  long long metadata = key_number(catalog, "Metadata");
  out->metadata = entry_ok(*out, metadata, xref) ? int(metadata) : 0;
  out->root = int(root);
  const long long info = key_number(trailer, "Info");
  out->info = entry_ok(*out, info, xref) ? int(info) : 0;
  out->page_tree_offset = tree;
  out->xref_offset = xref;
  return 1;
}

// Shared by all calls of pdf_build_id, which returns a pointer to it; the text holds until the
// next call.
char g_id[80];

}  // namespace

int pdf_reader_init(PdfReader *reader, StreamRecord *stream) {
  if (!reader || !stream) return -1;
  reader->stream = stream;
  reader->window = 200;
  reader->position = 0;
  reader->size = stream_size(stream);
  if (reader->size < MIN_DOCUMENT) return -1;
  try {
    // Only zeros so far: nothing is read from the stream here, and the caller fills the buffer.
    reader->buffer.assign(size_t(PDF_READER_BUFFER), 0);
  } catch (...) {
    return -2;
  }
  return 0;
}

int pdf_find_key_number(const char *key, PdfReader *reader) {
  if (!key || !reader || reader->buffer.empty()) return -1;
  // Clamping the position to the buffer makes one past the end give an empty text, and so -1.
  const int64_t from = std::max<int64_t>(0, std::min<int64_t>(reader->position, int64_t(reader->buffer.size())));
  const std::string text(reader->buffer.data() + from, reader->buffer.size() - size_t(from));
  // A key that ends within the window's last 10 bytes is not taken.
  const size_t end = text.find(std::string("/") + key);
  if (end == std::string::npos || end + std::strlen(key) + 1 + 10 > text.size()) return -1;
  const long long v = key_number(text.substr(end), key);
  return v < 0 || v > 0x7FFFFFFF ? -1 : int(v);
}

namespace {

// The earlier document as the other writers take it: a table of its own.
PdfXrefEntry *earlier_table(StreamRecord *stream, int *pages, int *entries, std::string *kids,
                            PdfCrlfState *state) {
  PdfEarlierDocument d;
  const int rc = pdf_read_earlier_document(stream, &d);
  *pages = rc;
  if (entries) *entries = d.entries;
  // The text of an existing document stops before its ']', while the text for no document has both
  // brackets.
  if (kids) *kids = rc > 0 ? d.kids : std::string("/Kids []");
  if (rc <= 0 || d.table.empty()) {
    if (entries) *entries = 0;
    return nullptr;
  }
  if (state) {
    state->pages_object = 3;
    // The Info dictionary's number from the trailer after the table.
    std::string trailer = read_at(stream, d.xref_offset + 20 * int64_t(d.entries), 2000 + 64);
    const long long info = key_number(trailer, "Info");
    // Checked against the entry count alone, unlike PdfEarlierDocument::info, which also needs an
    // entry in use.
    state->info_object = info > 0 && info < d.entries ? int(info) : 0;
    // Reading the trailer came after pdf_read_earlier_document's own seek, so the stream is put
    // back at the table.
    stream_seek(stream, d.xref_offset, 0);
  }
  auto *table = new (std::nothrow) PdfXrefEntry[d.table.size()];
  // The failure goes out through *pages, since a null table alone also stands for no document.
  if (!table) {
    *pages = IMG_ERR_NO_MEMORY;
    return nullptr;
  }
  std::copy(d.table.begin(), d.table.end(), table);
  return table;
}

}  // namespace

PdfXrefEntry *pdf_read_earlier_document_crlf(StreamRecord *stream, int *pages, int *entries,
                                            char *kids, PdfCrlfState *state) {
  std::string text;
  PdfXrefEntry *table = earlier_table(stream, pages, entries, &text, state);
  if (kids) {
    // Done even when the table is null, so a given buffer ends up NUL-terminated in either case.
    const size_t n = std::min(text.size(), size_t(PDF_KIDS_BUFFER - 1));
    std::memcpy(kids, text.data(), n);
    kids[n] = 0;
  }
  return table;
}

PdfXrefEntry *pdf_read_earlier_raster(StreamRecord *stream, int *pages) {
  return earlier_table(stream, pages, nullptr, nullptr, nullptr);
}

// The upper bound is not tested, so n must be below the entry count. After the call with -1 the
// caller's pointer must not be used again.
int64_t pdf_xref_offset(int n, PdfXrefEntry *table) {
  if (n == -1) {
    delete[] table;
    return -1;
  }
  if (!table || n < 0) return -1;
  return table[n].offset;
}

long long pdf_key_number(const std::string &text, const char *key) { return key_number(text, key); }

// Numbers are gathered until an 'R' closes a reference: "[5 0 R 12 0 R]" gives 5 and 12.
std::vector<int> pdf_parse_ref_array(const std::string &text) {
  std::vector<int> out;
  const size_t stop = std::min(text.find(']'), text.size());
  std::vector<long long> numbers;
  for (size_t p = text.find('[') == std::string::npos ? 0 : text.find('[') + 1; p < stop; ++p) {
    const char c = text[p];
    if (c >= '0' && c <= '9') {
      long long v = 0;
      while (p < stop && text[p] >= '0' && text[p] <= '9' && v < 0x7FFFFFFF) v = v * 10 + (text[p++] - '0');
      // Steps back onto the last digit, because the loop's own ++p would otherwise skip the
      // character after the number, such as the 'R' of "0R".
      --p;
      numbers.push_back(v);
    } else if (c == 'R' && numbers.size() >= 2) {
      const long long n = numbers[numbers.size() - 2];
      // References with a generation other than 0 are dropped.
      if (numbers.back() == 0 && n > 0 && n <= 0x7FFFFFFF) out.push_back(int(n));
      numbers.clear();
    }
  }
  return out;
}

int pdf_parse_uint(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  long long v = 0;
  while (*text >= '0' && *text <= '9') {
    v = v * 10 + (*text++ - '0');
    // Larger numbers end at 0x7FFFFFFF instead of wrapping to a small or negative value that might
    // pass a caller's check.
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return int(v);
}

int pdf_read_earlier_document(StreamRecord *stream, PdfEarlierDocument *out) {
  *out = PdfEarlierDocument{};
  int rc = read_document(stream, out);
  int64_t size = out->size;
  if (rc <= 0) {
    *out = PdfEarlierDocument{};
    // The reset clears whatever a partly read document left behind; the size is put back, and the
    // list is left open for a first page.
    out->size = size;
    out->kids = "/Kids [";
    if (rc < 0) return rc;
    return 0;
  }
  stream_seek(stream, out->xref_offset, 0);
  return out->pages;
}

std::string pdf_xref_text(const PdfEarlierDocument *earlier, const std::vector<int64_t> &offsets,
                          int A, int N, int64_t page_tree_offset) {
  // A must be at least 3, as entry 3 is set below without a test.
  std::vector<PdfXrefEntry> entries(size_t(A) + 1);
  for (int i = 1; i <= A; ++i) {
    // With N = 10 and A = 14, objects 1 to 9 keep their earlier offsets and 10 to 14 take theirs
    // from `offsets`.
    if (earlier && i < N && size_t(i) < earlier->table.size()) entries[size_t(i)] = earlier->table[size_t(i)];
    else if (size_t(i) < offsets.size() && offsets[size_t(i)] > 0) entries[size_t(i)] = {offsets[size_t(i)], true};
  }
  entries[3] = {page_tree_offset, true};
  std::string out = "xref\r\n";
  char line[40];
  std::snprintf(line, sizeof line, "0 %d\r\n", A + 1);
  out += line;
  // free list: entry 0 names the first free entry, each the next, the last 0
  std::vector<int> next(size_t(A) + 1, 0);
  // If objects 4 and 7 are free, next[0] is 4, next[4] is 7 and next[7] stays 0, which ends the
  // list.
  int last_free = 0;
  for (int i = 1; i <= A; ++i)
    if (!entries[size_t(i)].in_use) {
      next[size_t(last_free)] = i;
      last_free = i;
    }
  for (int i = 0; i <= A; ++i) {
    // Each form of the row is exactly 20 bytes with its CR LF, the size read_table and
    // earlier_table count with.
    if (i == 0) std::snprintf(line, sizeof line, "%010d 65535 f\r\n", next[0]);
    else if (entries[size_t(i)].in_use)
      std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", (long long)entries[size_t(i)].offset);
    else std::snprintf(line, sizeof line, "%010d 00001 f\r\n", next[size_t(i)]);
    out += line;
  }
  // The dictionary stays open after "/Size"; the caller adds the remaining keys and closes it.
  out += "trailer\r\n<<\r\n";
  std::snprintf(line, sizeof line, "/Size %d\r\n", A + 1);
  out += line;
  return out;
}

const char *pdf_build_id() {
  static const char kTemplate[] = "/ID [<5A3C9E1F0B7D4A2E8C6F1D3B9A0E7C54><5A3C9E1F0B7D4A2E8C6F1D3B9A0E7C54>]";
  static_assert(sizeof kTemplate - 1 == 74, "the /ID entry is 74 bytes");
  std::memcpy(g_id, kTemplate, sizeof kTemplate);
  char stamp[16];
  // One to eight hex digits, which replace only the start of each half; the template's digits
  // behind them stay, so the length does not change.
  int n = std::snprintf(stamp, sizeof stamp, "%x", unsigned(uint32_t(clock_ms())));
  std::memcpy(g_id + 6, stamp, size_t(n));
  // 6 bytes skip "/ID [<", 32 the first half and 2 the "><" between them. Both halves get the same
  // digits.
  std::memcpy(g_id + 6 + 32 + 2, stamp, size_t(n));
  return g_id;
}
