// XPM: content probe and reader. The pixmap is C source text: a values
// line, one line a colour (a key of cpp characters and its visuals) and one
// line of keys a row.
#include <algorithm>
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/raster_io.h"
#include "codecs/tone/tone_probes.h"
#include "core/file.h"
#include "core/slot.h"

using namespace raster_io;

namespace {

constexpr int kXpmKeyMax = 31;            // characters of a key or colour name
constexpr int64_t kXpmTextLine = 4096;    // lines other than pixel rows
constexpr int kXpmNameLines = 1500;       // colour names taken from rgb.txt
constexpr int64_t kXpmMaxColours = 1 << 24;

// One colour: blue, green, red and its key or name.
struct XpmColourEntry {
  uint8_t blue, green, red, zero;
  char key[kXpmKeyMax + 1];
};
static_assert(sizeof(XpmColourEntry) == 36, "36-byte entries");

// The colour names of "rgb.txt" in the current folder, sorted by name.
class ColourNames {
 public:
  const XpmColourEntry *find(const char *name) {
    if (!loaded_) load();
    XpmColourEntry probe{};
    std::memcpy(probe.key, name, std::min(std::strlen(name), size_t(kXpmKeyMax)));
    auto *end = entries() + count_;
    auto *at = std::lower_bound(entries(), end, probe, by_name);
    return at != end && std::strcmp(at->key, probe.key) == 0 ? at : nullptr;
  }

 private:
  static bool by_name(const XpmColourEntry &a, const XpmColourEntry &b) {
    return std::strcmp(a.key, b.key) < 0;
  }
  XpmColourEntry *entries() { return reinterpret_cast<XpmColourEntry *>(table_.data()); }
  void load();
  Block table_;
  int count_ = 0;
  bool loaded_ = false;
};

// Three decimal numbers, then the name: the rest of the line.
bool parse_name_line(const char *t, XpmColourEntry *e) {
  int v[3];
  for (int &c : v) {
    while (*t == ' ' || *t == '\t') ++t;
    if (*t < '0' || *t > '9') return false;
    c = 0;
    while (*t >= '0' && *t <= '9' && c < 1000) c = c * 10 + (*t++ - '0');
  }
  while (*t == ' ' || *t == '\t') ++t;
  if (!*t) return false;
  *e = XpmColourEntry{uint8_t(v[2]), uint8_t(v[1]), uint8_t(v[0]), 0, {}};
  std::strncpy(e->key, t, kXpmKeyMax);
  return true;
}

void ColourNames::load() {
  loaded_ = true;
  if (!table_.allocate(sizeof(XpmColourEntry) * kXpmNameLines)) return;
  intptr_t handle = file_open("rgb.txt", 0);
  if (handle < 0) return;
  StreamRecord *s = stream_open(nullptr, 2, handle);
  if (!s) return;
  {
    Input in(s);
    Lines lines(&in, kXpmTextLine);
    if (in.ok() && lines.ok()) {
      for (int n = 0; n < kXpmNameLines;) {
        int rc = lines.next();
        if (rc == 0) break;
        if (rc == 1 && parse_name_line(lines.text(), entries() + count_)) ++count_;
        ++n;
      }
    }
  }
  stream_close_file(s);
  std::sort(entries(), entries() + count_, by_name);
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#" and 6 or 12 hexadecimal digits, or a colour name; anything else
// (None included) is black.
void xpm_parse_colour(const char *value, ColourNames *names, XpmColourEntry *e) {
  e->red = e->green = e->blue = 0;
  if (value[0] == '#') {
    size_t n = std::strlen(value + 1);
    for (size_t i = 0; i < n; ++i)
      if (hex_value(value[1 + i]) < 0) return;
    if (n != 6 && n != 12) return;
    size_t step = n / 3;
    uint8_t c[3];
    for (int k = 0; k < 3; ++k) {
      const char *d = value + 1 + k * step;
      c[k] = uint8_t(hex_value(d[0]) << 4 | hex_value(d[1]));
    }
    e->red = c[0], e->green = c[1], e->blue = c[2];
    return;
  }
  if (const XpmColourEntry *named = names->find(value)) {
    e->red = named->red, e->green = named->green, e->blue = named->blue;
  }
}

bool is_visual_key(const char *t, size_t n) {
  return (n == 1 && (t[0] == 'c' || t[0] == 'g' || t[0] == 'm' || t[0] == 's')) ||
         (n == 2 && t[0] == 'g' && t[1] == '4');
}

// One colour line: the key of exactly cpp characters after the quote, then
// visual keys and their values. The colour value always wins, a grey value
// counts only without a colour value and a mono value without either.
int xpm_colour_line(const Lines &line, int cpp, ColourNames *names, XpmColourEntry *e) {
  const char *t = line.text();
  int64_t n = line.length();
  if (n < 1 + cpp || t[0] != '"') return IMG_ERR_BAD_DATA;
  std::memset(e, 0, sizeof *e);
  std::memcpy(e->key, t + 1, size_t(cpp));
  int64_t i = 1 + cpp, end = i;
  while (end < n && t[end] != '"') ++end;
  int best = 0;  // 3 colour, 2 grey, 1 mono
  while (i < end) {
    while (i < end && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i >= end) break;
    int64_t k = i;
    while (i < end && t[i] != ' ' && t[i] != '\t') ++i;
    if (!is_visual_key(t + k, size_t(i - k))) return IMG_ERR_BAD_DATA;
    int rank = t[k] == 'c' ? 3 : t[k] == 'g' ? 2 : t[k] == 'm' ? 1 : 0;
    char value[kXpmKeyMax + 1] = {};
    size_t used = 0;
    for (;;) {  // words up to the next visual key make one value
      while (i < end && (t[i] == ' ' || t[i] == '\t')) ++i;
      int64_t w = i;
      while (i < end && t[i] != ' ' && t[i] != '\t') ++i;
      if (w == i || (used && is_visual_key(t + w, size_t(i - w)))) {
        i = w;
        break;
      }
      if (used && used < kXpmKeyMax) value[used++] = ' ';
      for (int64_t c = w; c < i && used < kXpmKeyMax; ++c) value[used++] = t[c];
    }
    if (rank > best) {
      best = rank;
      xpm_parse_colour(value, names, e);
    }
  }
  return 0;
}

int compare_keys(const XpmColourEntry &a, const XpmColourEntry &b, int cpp) {
  return std::memcmp(a.key, b.key, size_t(cpp));
}

// Index of the entry whose key is `key`; 0 when none is.
int xpm_find_key(const XpmColourEntry *table, int count, const char *key, int cpp) {
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = std::memcmp(table[mid].key, key, size_t(cpp));
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return 0;
}

// Next line that is not a comment or empty: 1, 0 at the end, or an error.
int next_content(Lines *lines) {
  for (;;) {
    int rc = lines->next();
    if (rc != 1) return rc;
    if (lines->begins("/*")) continue;
    if (lines->length() == 0 || (lines->length() == 1 && lines->text()[0] == '\r')) continue;
    return 1;
  }
}

struct XpmValues {
  int64_t width = 0, height = 0, colours = 0, cpp = 0;
};

bool parse_values(const char *t, XpmValues *v) {
  if (*t++ != '"') return false;
  int64_t *fields[4] = {&v->width, &v->height, &v->colours, &v->cpp};
  for (int64_t *f : fields) {
    while (*t == ' ' || *t == '\t') ++t;
    if (*t < '0' || *t > '9') return false;
    while (*t >= '0' && *t <= '9' && *f <= INT32_MAX) *f = *f * 10 + (*t++ - '0');
  }
  return v->width > 0 && v->height > 0 && v->width <= INT32_MAX && v->height <= INT32_MAX &&
         v->colours > 0 && v->colours <= kXpmMaxColours && v->cpp >= 1 && v->cpp <= kXpmKeyMax;
}

void fill_palette(BitmapHeaderBlock *h, const XpmColourEntry *table, int count) {
  for (int i = 0; i < 256; ++i) {
    int from = i < count ? i : count == 2 ? -1 : count == 16 ? (i >= 240 ? i - 240 : -1) : i % count;
    if (from < 0) continue;
    h->palette[i] = PaletteEntry{table[from].blue, table[from].green, table[from].red, 0};
  }
}

int xpm_rows(Lines *lines, const BitmapHeaderBlock *h, const XpmColourEntry *table, int count,
             int cpp, LineSink line, void *user) {
  const int64_t stride = dib_bytes_per_line(h->width, h->bits);
  Block row;
  if (!row.allocate(uint64_t(stride) + 4)) return IMG_ERR_NO_MEMORY;
  for (int y = 0; y < h->height; ++y) {
    int rc = next_content(lines);
    if (rc < 0) return rc;
    const char *t = lines->text();
    const int64_t keys = int64_t(h->width) * cpp;  // all before the closing quote
    if (rc == 0 || t[0] != '"' || lines->length() < 1 + keys || std::memchr(t + 1, '"', size_t(keys)))
      return IMG_ERR_BAD_DATA;
    const char *previous = nullptr;
    int index = 0;
    for (int x = 0; x < h->width; ++x) {
      const char *key = t + 1 + int64_t(x) * cpp;
      if (!previous || std::memcmp(previous, key, size_t(cpp)) != 0)
        index = xpm_find_key(table, count, key, cpp);
      previous = key;
      if (h->bits == 8) {
        row.data()[x] = uint8_t(index);
      } else {
        uint8_t *p = row.data() + int64_t(x) * 3;
        p[0] = table[index].blue, p[1] = table[index].green, p[2] = table[index].red;
      }
    }
    rc = line(row.data(), user, y, int(stride));
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

// X pixmaps open with their own comment line.
bool xpm_detect(const ProbeInput &in) { return probe_begins_with(in, "/* XPM */"); }

extern "C" KORV_READER(xpm_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = reader_offset(first, stream, &offset);
  if (rc < 0) return rc;
  Input in(stream);
  Lines text(&in, kXpmTextLine);
  if (!in.ok() || !text.ok()) return IMG_ERR_NO_MEMORY;
  if (text.next() != 1 || !text.begins("/* XPM */")) return IMG_ERR_BAD_DATA;
  if (text.next() != 1 || !(text.begins("static char") || text.begins("static const char")))
    return IMG_ERR_BAD_DATA;
  XpmValues v;
  if (next_content(&text) != 1 || !parse_values(text.text(), &v)) return IMG_ERR_BAD_DATA;
  const int cpp = int(v.cpp);
  // Each colour line holds its quotes, key and a visual; each row its keys.
  const int64_t rows = size_product(v.width * cpp + 2, v.height);
  if (rows == INT64_MAX || !stream_holds(stream, offset + in.consumed(), v.colours * (cpp + 5) + rows))
    return IMG_ERR_BAD_DATA;
  Block keys;
  if (!keys.allocate(uint64_t(v.colours) * sizeof(XpmColourEntry))) return IMG_ERR_NO_MEMORY;
  auto *table = reinterpret_cast<XpmColourEntry *>(keys.data());
  const int count = int(v.colours);
  ColourNames names;
  for (int i = 0; i < count; ++i) {
    if ((rc = next_content(&text)) != 1) return rc < 0 ? rc : IMG_ERR_BAD_DATA;
    if ((rc = xpm_colour_line(text, cpp, &names, table + i)) < 0) return rc;
  }
  std::sort(table, table + count, [cpp](const XpmColourEntry &a, const XpmColourEntry &b) {
    return compare_keys(a, b, cpp) < 0;
  });
  BitmapHeaderBlock h;
  header_init(&h, v.width, v.height, count <= 256 ? 8 : 24);
  if (h.bits == 8) fill_palette(&h, table, count);
  rc = header(&h, user);
  if (rc < 0) return rc;
  Lines pixels(&in, v.width * cpp + kXpmTextLine);
  if (!pixels.ok()) return IMG_ERR_NO_MEMORY;
  return xpm_rows(&pixels, &h, table, count, cpp, line, user);
}
