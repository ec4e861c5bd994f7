// XBM: content probe, reader and writer (save code 20). The bitmap is C
// source text: two size macros and an array of hexadecimal values whose
// bits run least significant first, 1 = black.
#include <cstdio>
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/raster_io.h"
#include "codecs/tone/tone_probes.h"
#include "core/helpers.h"
#include "core/slot.h"

using namespace raster_io;

namespace {
constexpr size_t kXbmLineWindow = 200;
constexpr int64_t kXbmLineLimit = 4096;  // header lines are short
constexpr int kXbmNameWindow = 80;       // the macro name lies within this

// The byte of a value: bits reversed (least significant first becomes
// most significant first) and inverted (1 = black becomes 0 = black).
uint8_t xbm_byte(unsigned v) {
  v = ((v & 0xF0) >> 4) | ((v & 0x0F) << 4);
  v = ((v & 0xCC) >> 2) | ((v & 0x33) << 2);
  v = ((v & 0xAA) >> 1) | ((v & 0x55) << 1);
  return uint8_t(~v);
}

// "#define NAME value": the value, or -1.
int64_t xbm_define_value(const Lines &line) {
  if (!line.begins("#define")) return -1;
  const char *t = line.text();
  int64_t n = line.length(), i = 7;
  while (i < n && i < kXbmNameWindow && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i >= n || i >= kXbmNameWindow) return -1;
  while (i < n && t[i] != ' ' && t[i] != '\t') ++i;
  if (i >= kXbmNameWindow) return -1;
  while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
  int64_t v = 0;
  bool any = false;
  while (i < n && t[i] >= '0' && t[i] <= '9' && v < INT32_MAX) {
    v = v * 10 + (t[i++] - '0');
    any = true;
  }
  return any ? v : -1;
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_separator(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

// The next value of `digits` hexadecimal digits after its "0x": the value,
// or -1 when the values end or a token is not such a value.
int64_t xbm_next_value(Input *in, int digits) {
  int c = in->next();
  while (is_separator(c)) c = in->next();
  if (c != '0') return -1;
  c = in->next();
  if (c != 'x' && c != 'X') return -1;
  int64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = hex_value(in->next());
    if (d < 0) return -1;
    v = v << 4 | d;
  }
  c = in->next();
  if (c >= 0 && !is_separator(c) && c != '}') return -1;
  return v;
}

// Line 3 onwards: skips further #define lines, then the array declaration
// gives the value width (2 or 4 digits), or IMG_ERR_BAD_DATA.
int xbm_value_digits(Lines *lines) {
  int rc;
  while ((rc = lines->next()) == 1 && lines->begins("#define")) {
  }
  if (rc != 1 || !lines->begins("static")) return IMG_ERR_BAD_DATA;
  const char *t = lines->text() + 6;
  while (*t == ' ' || *t == '\t') ++t;
  if (std::strncmp(t, "unsigned", 8) == 0) {
    t += 8;
    while (*t == ' ' || *t == '\t') ++t;
  }
  if (std::strncmp(t, "short", 5) == 0) return 4;
  if (std::strncmp(t, "char", 4) == 0) return 2;
  return IMG_ERR_BAD_DATA;
}

int xbm_rows(Input *in, const BitmapHeaderBlock *h, int digits, LineSink line, void *user) {
  const int64_t stride = dib_bytes_per_line(h->width, 1);
  const int64_t values = digits == 2 ? (int64_t(h->width) + 7) / 8 : (int64_t(h->width) + 15) / 16;
  Block row;
  if (!row.allocate(uint64_t(stride) + 4)) return IMG_ERR_NO_MEMORY;
  for (int y = 0; y < h->height; ++y) {
    std::memset(row.data(), 0, size_t(stride));
    for (int64_t i = 0; i < values; ++i) {
      int64_t v = xbm_next_value(in, digits);
      if (v < 0) return IMG_ERR_BAD_DATA;
      if (digits == 2) {
        row.data()[i] = xbm_byte(unsigned(v));
      } else {
        row.data()[2 * i] = xbm_byte(unsigned(v) & 0xFF);
        row.data()[2 * i + 1] = xbm_byte(unsigned(v) >> 8);
      }
    }
    int rc = line(row.data(), user, y, int(stride));
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

// A "#define" whose line ends within the first 200 bytes. The bytes from the
// start of the data are all in the probe buffer, so the stream is not read.
bool xbm_detect(const ProbeInput &in) {
  if (!probe_begins_with(in, "#define")) return false;
  size_t n = probe_length(in);
  if (n > kXbmLineWindow) n = kXbmLineWindow;
  return std::memchr(in.bytes, '\n', n) != nullptr;
}

extern "C" KORV_READER(xbm_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = reader_offset(first, stream, &offset);
  if (rc < 0) return rc;
  Input in(stream);
  Lines lines(&in, kXbmLineLimit);
  if (!in.ok() || !lines.ok()) return IMG_ERR_NO_MEMORY;
  int64_t size[2];
  for (int64_t &v : size) {
    if (lines.next() != 1 || (v = xbm_define_value(lines)) < 0) return IMG_ERR_BAD_DATA;
  }
  int digits = xbm_value_digits(&lines);
  if (digits < 0) return digits;
  BitmapHeaderBlock h;
  header_init(&h, size[0], size[1], 1);
  palette_build(&h, "tiff");
  // Every value takes at least its "0x", its digits and a separator.
  int64_t per_row = digits == 2 ? (size[0] + 7) / 8 : (size[0] + 15) / 16;
  if (h.width > 0 && !stream_holds(stream, offset + in.consumed(), size_product(per_row * (digits + 2), size[1])))
    return IMG_ERR_BAD_DATA;
  rc = header(&h, user);
  if (rc < 0) return rc;
  return xbm_rows(&in, &h, digits, line, user);
}

extern "C" KORV_WRITER(xbm_write) {
  if (!stream || !header || !source) return IMG_ERR_BAD_DATA;
  if (header->bits != 1) return IMG_ERR_DEPTH;
  const int width = header->width, height = header->height;
  const int64_t stride = dib_bytes_per_line(width, 1), used = (int64_t(width) + 7) / 8;
  if (width <= 0 || height <= 0 || stride <= 0) return IMG_ERR_BAD_DATA;
  Block row;
  if (!row.allocate(uint64_t(stride) + 8)) return IMG_ERR_NO_MEMORY;
  Output out(stream);
  char text[96];
  text_format(text, sizeof text, "#define untitled_width %d\n", width);
  out.text(text);
  text_format(text, sizeof text, "#define untitled_height %d\n", height);
  out.text(text);
  out.text("static char untitled_bits[] = {\n");
  static const char kHex[] = "0123456789abcdef";
  int64_t count = 0, total = used * height;
  for (int y = 0; y < height; ++y) {
    int rc = source(frame, row.data(), y, int(stride));
    if (rc < 0) return rc;
    for (int64_t i = 0; i < used; ++i, ++count) {
      uint8_t v = xbm_byte(row.data()[i]);
      if (count % 12 == 0) out.text("    ");
      char value[4] = {'0', 'x', kHex[v >> 4], kHex[v & 15]};
      out.bytes(value, 4);
      if (count + 1 == total) out.text("};\n");
      else out.text(count % 12 == 11 ? ",\n" : ", ");
    }
    if (out.failed()) return IMG_ERR_WRITE;
  }
  return out.result();
}
