// The AFP font map: lines that give an IBM font name (or a prefix of one)
// a face, a size and a style, from the caller's block or the map file.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/memory.h"
#include "documents/afp/afp_fonts.h"
#include "documents/afp/afp_state.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

constexpr const char *kMapName = "korv_map.fnt";
// A map file is a short list; past this it is read only so far.
constexpr int64_t kLargestMapFile = int64_t(1) << 20;

// The caller's block of IMGLOW_set_fontmap goes.
void drop_block() {
  AfpSettings &s = afp_settings();
  mem_free(s.font_map);
  s.font_map = nullptr;
  s.font_map_length = 0;
}

// A line's fields, separated by commas; the blanks after a comma and at a
// field's end are not part of it.
class Fields {
 public:
  Fields(const char *at, const char *end) : at_(at), end_(end) {}
  // The next field, false when the line has no more.
  bool next(const char **start, size_t *length) {
    if (done_) return false;
    if (!first_)
      while (at_ < end_ && (*at_ == ' ' || *at_ == '\t')) ++at_;
    first_ = false;
    const char *s = at_;
    while (at_ < end_ && *at_ != ',') ++at_;
    const char *e = at_;
    while (e > s && (e[-1] == ' ' || e[-1] == '\t')) --e;
    if (at_ < end_) ++at_;  // the comma
    else done_ = true;
    *start = s;
    *length = size_t(e - s);
    return true;
  }

 private:
  const char *at_, *end_;
  bool first_ = true, done_ = false;
};

// Sizes past this are taken as this.
constexpr double kLargestSize = 10000;

// Digits with an optional fraction; 0 for anything else.
double decimal(const char *s, size_t n) {
  double v = 0, scale = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '.' && scale == 0) {
      scale = 1;
    } else if (s[i] >= '0' && s[i] <= '9') {
      if (scale == 0) {
        v = v * 10 + (s[i] - '0');
      } else {
        scale /= 10;
        v += (s[i] - '0') * scale;
      }
    } else {
      break;
    }
  }
  return v < kLargestSize ? v : kLargestSize;
}

bool is_one(const char *s, size_t n) { return n == 1 && s[0] == '1'; }

bool all_stars(const char *s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] != '*') return false;
  return n > 0;
}

// Whether the first field of an entry fits the name: a prefix of it
// (case-insensitive), or all asterisks.
bool name_fits(const char *field, size_t n, const char *name, size_t name_length) {
  if (all_stars(field, n)) return true;
  return n <= name_length && strncasecmp(field, name, n) == 0;
}

// The line [at, end) when it fits; fills `out`.
bool line_fits(const char *at, const char *end, const char *name, size_t name_length,
               bool is_index, AfpMapLine *out) {
  while (at < end && (*at == 0 || std::strchr("CXcx*", *at) == nullptr)) ++at;
  if (at == end) return false;
  const bool third = end - at > 2 && (at[2] == '*' || (name_length > 2 && at[2] == name[2]));
  if (!third && !is_index) return false;
  Fields fields(at, end);
  const char *f[5];
  size_t n[5];
  int count = 0;
  while (count < 5 && fields.next(&f[count], &n[count])) ++count;
  if (count < 3) return false;  // a name, a face and a size at least
  if (!is_index && !name_fits(f[0], n[0], name, name_length)) return false;
  const size_t face = n[1] < sizeof out->face ? n[1] : sizeof out->face - 1;
  std::memcpy(out->face, f[1], face);
  out->face[face] = 0;
  out->points = decimal(f[2], n[2]);
  out->bold = count > 3 && is_one(f[3], n[3]);
  out->italic = count > 4 && is_one(f[4], n[4]);
  return true;
}

}  // namespace

bool afp_font_map_find(const char *name, const char *text, size_t length, int line_index,
                       AfpMapLine *out) {
  if (text == nullptr) return false;
  size_t name_length = 0;
  while (name_length < 8 && name[name_length] != 0) ++name_length;
  size_t at = 0;
  for (int line = 0; length - at >= 6; ++line) {
    size_t end = at;
    while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
    if (line_fits(text + at, text + end, name, name_length, line == line_index, out)) return true;
    at = end;
    if (at < length && text[at] == '\r') ++at;
    if (at < length && text[at] == '\n') ++at;
    if (at == end) break;  // the text's end
  }
  return false;
}

bool afp_font_map_open(AfpMapText *map) {
  *map = AfpMapText{};
  const AfpSettings &s = afp_settings();
  if (s.font_map != nullptr) {
    map->text = s.font_map;
    map->length = size_t(s.font_map_length);
    return true;
  }
  const intptr_t file = plat_file_open(s.font_map_path, PLAT_OPEN_READ_SHARED);
  if (file < 0) return false;
  int64_t size = plat_file_seek(file, 0, 2);
  if (size > kLargestMapFile) size = kLargestMapFile;
  char *block = size > 0 && plat_file_seek(file, 0, 0) == 0
                    ? static_cast<char *>(mem_alloc_zeroed(size_t(size) + 100))
                    : nullptr;
  const bool whole = block != nullptr && plat_file_read(file, block, size_t(size)) == int(size);
  plat_close_handle(file);
  if (!whole) {  // a short read is no map
    mem_free(block);
    return false;
  }
  map->text = map->owned = block;
  map->length = size_t(size);
  return true;
}

void afp_font_map_close(AfpMapText *map) {
  mem_free(map->owned);
  *map = AfpMapText{};
}

extern "C" {

KORV_API int IMGLOW_set_fontmap(const void *block, int length) {
  drop_block();
  if (block == nullptr || length <= 0) return 0;
  char *copy = static_cast<char *>(mem_alloc_zeroed(size_t(length) + 10));
  if (copy == nullptr) return IMG_ERR_NO_MEMORY;
  std::memcpy(copy, block, size_t(length));
  afp_settings().font_map = copy;
  afp_settings().font_map_length = length;
  return 0;
}

KORV_API int IMGLOW_set_fontmap_path(const char *path) {
  char *stored = afp_settings().font_map_path;
  if (path == nullptr || path[0] == 0) {
    drop_block();
    std::snprintf(stored, AFP_PATH_MAX, "%s", kMapName);
    return 0;
  }
  const size_t n = std::strlen(path);
  const char *join = path[n - 1] == '/' ? "" : "/";
  char joined[AFP_PATH_MAX];
  const int w = std::snprintf(joined, sizeof joined, "%s%s%s", path, join, kMapName);
  if (w < 0 || size_t(w) >= sizeof joined) return IMG_ERR_BAD_NAME;  // kept as it was
  drop_block();
  std::memcpy(stored, joined, size_t(w) + 1);
  return 0;
}

}  // extern "C"
