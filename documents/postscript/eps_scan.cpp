// The scan of the PostScript text for the parameters of its one image.
#include "documents/postscript/eps_scan.h"

#include <cstring>
#include <vector>

#include "core/stream.h"
#include "documents/postscript/dos_eps.h"
#include "korvex.h"

namespace {

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr size_t kWindow = 10000;
constexpr size_t kMargin = 200;

// The text through a window that is refilled when the position comes within
// kMargin bytes of its end; the last window may be short.
class Window {
 public:
  Window(StreamRecord *s, int64_t from, int64_t end) : s_(s), next_(from), end_(end), text_(kWindow) {
    base_ = from;
    fill();
  }
  // Byte i of the text from the window's base (i < filled()).
  size_t filled() const { return filled_; }
  const uint8_t *bytes() const { return text_.data(); }
  int64_t base() const { return base_; }
  bool at_end() const { return next_ >= end_ || short_; }
  // Moves the window so that offset `keep` from the base stays in it.
  void slide(size_t keep) {
    std::memmove(text_.data(), text_.data() + keep, filled_ - keep);
    filled_ -= keep;
    base_ += int64_t(keep);
    fill();
  }

 private:
  void fill() {
    while (filled_ < kWindow && next_ < end_ && !short_) {
      int64_t want = int64_t(kWindow - filled_);
      if (want > end_ - next_) want = end_ - next_;
      const int64_t got = stream_read_full_at(s_, next_, text_.data() + filled_, want);
      if (got < want) short_ = true;
      if (got > 0) {
        filled_ += size_t(got);
        next_ += got;
      }
    }
  }
  StreamRecord *s_;
  int64_t next_, end_, base_;
  std::vector<uint8_t> text_;
  size_t filled_ = 0;
  bool short_ = false;
};

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The first decimal integer after position p: a blank or digit within 24
// characters, then its digits within 10 more. -1 when there is none.
int64_t number_after(const uint8_t *t, size_t p, size_t n) {
  size_t i = p;
  while (i < n && i < p + 24 && t[i] != ' ' && !is_digit(t[i])) ++i;
  if (i >= n || i >= p + 24) return -1;
  const size_t limit = i + 10;
  while (i < n && i < limit && !is_digit(t[i])) ++i;
  if (i >= n || !is_digit(t[i])) return -1;
  int64_t v = 0;
  for (int digits = 0; i < n && is_digit(t[i]) && digits < 10; ++i, ++digits) v = v * 10 + (t[i] - '0');
  return v;
}

bool starts(const uint8_t *t, size_t p, size_t n, const char *word) {
  const size_t len = std::strlen(word);
  return p + len <= n && std::memcmp(t + p, word, len) == 0;
}

// /Decode: the first digit within 20 characters says whether the array is
// inverted; then every second character is a number: 0 counts a component,
// 1 is passed over, anything else ends the array.
void read_decode(const uint8_t *t, size_t p, size_t n, EpsImageScan *scan) {
  size_t i = p;
  while (i < n && i < p + 20 && !is_digit(t[i])) ++i;
  if (i >= n || !is_digit(t[i])) return;
  scan->inverted = t[i] == '1';
  scan->decode_seen = true;
  for (; i < n; i += 2) {
    if (t[i] == '0') ++scan->components;
    else if (t[i] != '1') break;
  }
}

// The components an image operator names when /Decode did not: "N
// colorimage" names N, the plain operators one.
int64_t operator_components(const uint8_t *t, size_t p) {
  if (p >= 8 && std::memcmp(t + p - 5, "color", 5) == 0 && t[p - 6] == ' ' && is_digit(t[p - 7]))
    return t[p - 7] - '0';
  return 1;
}

bool ready(const EpsImageScan &s) { return s.cols > 0 && s.rows > 0 && s.bits > 0; }

// Skips from p over the bytes in `skip`; the offset reached.
size_t skip_over(const uint8_t *t, size_t p, size_t n, const char *skip) {
  while (p < n && t[p] != 0 && std::strchr(skip, t[p]) != nullptr) ++p;
  return p;
}

// Tests the keywords at position p; true when the image's data begins.
bool at_keyword(const uint8_t *t, size_t p, size_t n, int64_t base, EpsImageScan *scan) {
  const uint8_t c = t[p];
  if (c == '/') {
    int64_t v;
    if (starts(t, p, n, "/rows")) {
      if ((v = number_after(t, p + 5, n)) >= 0) scan->rows = v;
    } else if (starts(t, p, n, "/cols")) {
      if ((v = number_after(t, p + 5, n)) >= 0) scan->cols = v;
    } else if (starts(t, p, n, "/picstr1")) {
      if ((v = number_after(t, p + 8, n)) >= 0) scan->picstr1 = v;
    } else if (starts(t, p, n, "/BitsPerComponent")) {
      if ((v = number_after(t, p + 17, n)) >= 0) scan->bits = v;
    } else if (starts(t, p, n, "/Decode ")) {
      if (!scan->decode_seen) read_decode(t, p + 8, n, scan);
    } else if (starts(t, p, n, "/ASCII85Decode")) {
      scan->ascii85 = true;
    } else if (starts(t, p, n, "/ASCIIHexDecode")) {
      scan->ascii_hex = true;
    } else if (starts(t, p, n, "/DCTDecode")) {
      scan->dct = true;
    } else if (starts(t, p, n, "/LZWDecode")) {
      scan->lzw = true;
    } else if (starts(t, p, n, "/RunLengthDecode")) {
      scan->run_length = true;
    } else if (starts(t, p, n, "/CCITTFaxDecode")) {
      scan->ccitt = true;
    } else if (starts(t, p, n, "/FlateDecode")) {
      scan->flate = true;
    } else if (starts(t, p, n, "/pixel_stream")) {
      scan->display_filtered = true;
    } else if (starts(t, p, n, "/CIEBased")) {
      scan->cie = true;
    }
    return false;
  }
  if (c == 'r' && starts(t, p, n, "readhexstring")) {
    scan->hex = true;
    return false;
  }
  if (c == '%' && starts(t, p, n, "%%BeginBinary:")) {
    const int64_t v = number_after(t, p + 14, n);
    if (v >= 0) scan->binary_count = v;
    return false;
  }
  if (c == 'b' && starts(t, p, n, "beginimage") && ready(*scan)) {
    if (scan->components == 0) scan->components = 1;
    size_t q = skip_over(t, p + 10, n, " \t");
    scan->data = base + int64_t(skip_over(t, q, n, "\r\n"));
    return true;
  }
  if (c == 'i' && starts(t, p, n, "image") && p + 5 < n && t[p + 5] == '\r' && ready(*scan)) {
    if (scan->components == 0) scan->components = operator_components(t, p);
    scan->data = base + int64_t(skip_over(t, p + 5, n, "\r\n"));
    return true;
  }
  // The editor layout calls its procedure on a line of its own.
  if (c == 'D' && (p == 0 || t[p - 1] == '\n' || t[p - 1] == '\r') && starts(t, p, n, "DisplayImage") &&
      p + 12 < n && (t[p + 12] == '\n' || t[p + 12] == '\r')) {
    scan->display = true;
    scan->data = base + int64_t(p + 12);
    return true;
  }
  return false;
}

}  // namespace

int eps_locate(StreamRecord *s, int64_t first, EpsSections *out) {
  uint8_t head[DOS_EPS_HEADER_BYTES] = {};
  const int64_t got = stream_read_full_at(s, first, head, sizeof head);
  if (got < 4) return IMG_ERR_READ;
  const int64_t size = stream_extent(s);
  *out = EpsSections{};
  if (std::memcmp(head, DOS_EPS_MAGIC, 4) == 0) {
    if (got < DOS_EPS_HEADER_BYTES) return IMG_ERR_READ;
    out->dos = true;
    out->postscript = first + le32(head + 4);
    out->postscript_end = out->postscript + le32(head + 8);
    out->tiff = le32(head + 20);
  } else {
    out->postscript = first;
    out->postscript_end = size > 0 ? size : first;
  }
  if (size > 0 && out->postscript_end > size) out->postscript_end = size;
  return 0;
}

int eps_scan_image(StreamRecord *s, int64_t from, int64_t end, EpsImageScan *scan) {
  Window w(s, from, end);
  size_t p = 0;
  for (;;) {
    // Keep kMargin bytes ahead of the position while the text goes on.
    if (p + kMargin >= w.filled() && !w.at_end() && p > 0) {
      w.slide(p);
      p = 0;
    }
    if (p >= w.filled()) return IMG_ERR_READ;
    if (at_keyword(w.bytes(), p, w.filled(), w.base(), scan)) return 0;
    ++p;
  }
}
