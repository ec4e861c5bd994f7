// Logical fonts over FreeType: face names mapped to metric-compatible face
// files, sizes from the OS/2 table's heights, and per-size glyph caches.
#include "platform/gdi_text_internal.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace plat_text {
namespace {

// ---- The FreeType library ----------------------------------------------------
// Opening and closing faces goes through one library object under a lock;
// each realisation then uses its own face.
std::mutex &library_lock() {
  static std::mutex m;
  return m;
}

// FreeType is initialised on the first call. If that fails, the null is kept for the life of the
// process, and open_face then returns null for each request.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// The memory face does not copy the bytes, so `data` must stay alive and unchanged until
// close_face. PlatFont declares `data` before `sizes`, so its realisations are destroyed before it
// lets go of the bytes. Null means no library, empty data, or a face that cannot be used.
FT_Face open_face(const std::vector<uint8_t> &data) {
  std::lock_guard<std::mutex> hold(library_lock());
  FT_Library lib = library();
  FT_Face face = nullptr;
  if (!lib || data.empty()) return nullptr;
  if (FT_New_Memory_Face(lib, data.data(), FT_Long(data.size()), 0, &face) != 0) return nullptr;
  // Sizes are requested as arbitrary pixel sizes and characters are looked up by code point, so a
  // face without scalable outlines or a Unicode charmap is closed again and refused.
  if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

void close_face(FT_Face face) {
  if (!face) return;
  std::lock_guard<std::mutex> hold(library_lock());
  FT_Done_Face(face);
}

// ---- Face files ---------------------------------------------------------------
const char *const kFontFolders[] = {
    "/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation",
    "/usr/share/fonts/truetype/dejavu",      "/usr/share/fonts/liberation",
    "/usr/share/fonts/dejavu",               "/usr/share/fonts/TTF",
};
const char *const kSearchRoots[] = {"/usr/share/fonts", "/usr/local/share/fonts"};

// stat follows symbolic links, so a link to a regular file counts as a file.
bool is_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Looks for a file name below a folder, a few levels deep and a bounded
// number of entries.
bool search_folder(const std::string &folder, const std::string &name, int depth, int *budget,
                   std::string *found) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) return false;
  std::vector<std::string> subfolders;
  bool hit = false;
  while (dirent *e = readdir(dir)) {
    // The budget is shared by the whole recursion and by both roots. Once it is spent, each later
    // call stops at its first entry, which ends the search without a separate flag.
    if (--*budget < 0) break;
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    const std::string path = folder + "/" + entry;
    if (entry == name && is_file(path)) {
      *found = path;
      hit = true;
      break;
    }
    struct stat st;
    // Subfolders are collected here and entered after closedir, so one directory handle is open at
    // a time and a match in this folder wins over one deeper down. Depth 4 at the root reaches
    // four levels below it.
    if (depth > 0 && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subfolders.push_back(path);
  }
  closedir(dir);
  if (hit) return true;
  // readdir gives no fixed order. Sorting makes the choice between equal file names in sibling
  // folders repeatable.
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string &sub : subfolders)
    if (search_folder(sub, name, depth - 1, budget, found)) return true;
  return false;
}

// The path of a face file (by its file name), found once and remembered.
std::string locate(const std::string &name) {
  static std::mutex m;
  static std::map<std::string, std::string> known;
  std::lock_guard<std::mutex> hold(m);
  auto it = known.find(name);
  if (it != known.end()) return it->second;
  std::string found;
  for (const char *folder : kFontFolders) {
    const std::string path = std::string(folder) + "/" + name;
    if (is_file(path)) {
      found = path;
      break;
    }
  }
  // The slow walk runs when no known folder had the file. One budget of 20000 entries covers both
  // roots together.
  int budget = 20000;
  for (const char *root : kSearchRoots)
    if (found.empty()) search_folder(root, name, 4, &budget, &found);
  // A miss is stored too, as an empty path, so a face that is not installed costs one walk. A file
  // installed later is not noticed until the process restarts.
  known.emplace(name, found);
  return found;
}

// The contents of face files, read once and shared by every font.
std::shared_ptr<const std::vector<uint8_t>> load_file(const std::string &path) {
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files;
  // The lock is held through the read, so two threads asking for the same new file do not both
  // read it.
  std::lock_guard<std::mutex> hold(m);
  auto it = files.find(path);
  if (it != files.end()) return it->second;
  std::shared_ptr<const std::vector<uint8_t>> data;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    uint8_t chunk[65536];
    size_t n;
    // Face files are a few megabytes at most.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes->size() < (size_t(64) << 20))
      bytes->insert(bytes->end(), chunk, chunk + n);
    std::fclose(f);
    if (!bytes->empty()) data = bytes;
  }
  // Unlike locate, a failure is not remembered, and the next call tries the file again. A stored
  // file keeps its bytes in memory even after the last font using it is deleted.
  if (data) files.emplace(path, data);
  return data;
}

// ---- Face names -------------------------------------------------------------------
enum Family { kSans, kSerif, kMono, kOther };

// Lower-cases the name, trims it and collapses runs of spaces: "  Times  New Roman " becomes
// "times new roman". The length bound matters because a name may fill its array with no
// terminator. A null name gives an empty string.
std::string normalized(const char *face) {
  std::string s;
  for (size_t i = 0; face && i < size_t(PLAT_LF_FACESIZE) && face[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(face[i]);
    if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
    s.push_back(char(std::tolower(c)));
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The whole normalised name must match. "Arial" is kSans, but "Arial Black" is kOther and so gets
// DejaVu Sans.
Family family_of(const char *face) {
  static const struct {
    const char *name;
    Family family;
  } kNames[] = {
      {"arial", kSans},   {"helvetica", kSans},       {"liberation sans", kSans},
      {"times new roman", kSerif}, {"times", kSerif}, {"liberation serif", kSerif},
      {"courier new", kMono},      {"courier", kMono}, {"liberation mono", kMono},
  };
  const std::string s = normalized(face);
  for (const auto &n : kNames)
    if (s == n.name) return n.family;
  return kOther;
}

std::string file_name(Family family, bool bold, bool italic) {
  // kOther has to return before the table below, which has no entry for it. DejaVu says Oblique
  // where Liberation says Italic, and its plain face has no suffix: "DejaVuSans.ttf" against
  // "LiberationSans-Regular.ttf".
  if (family == kOther) {
    const char *style = bold ? (italic ? "-BoldOblique" : "-Bold") : (italic ? "-Oblique" : "");
    return std::string("DejaVuSans") + style + ".ttf";
  }
  // Indexed by Family, so the order must follow kSans, kSerif, kMono in the enum.
  static const char *const kStems[] = {"LiberationSans", "LiberationSerif", "LiberationMono"};
  const char *style = bold ? (italic ? "-BoldItalic" : "-Bold") : (italic ? "-Italic" : "-Regular");
  return std::string(kStems[family]) + style + ".ttf";
}

// The face file for a name and style: the mapped face, else DejaVu Sans in
// the style, else DejaVu Sans.
std::string map_face(const char *face, int weight, bool italic, Family *family) {
  // There are two weights of file: 500 maps to the regular face, 600 and up to the bold one.
  const bool bold = weight >= 600;
  *family = family_of(face);
  std::string path = locate(file_name(*family, bold, italic));
  if (path.empty() && *family != kOther) {
    *family = kOther;
    // The family is changed along with the file, so that the family bits read_tables stores
    // describe the face really used and not the one asked for.
    path = locate(file_name(kOther, bold, italic));
  }
  if (path.empty()) path = locate(file_name(kOther, false, false));
  return path;
}

// Fills the tables in font units from a temporary face. The OS/2 and hhea pointers belong to that
// face, so everything is copied out before close_face.
bool read_tables(const std::vector<uint8_t> &data, Family family, FaceTables *t) {
  FT_Face face = open_face(data);
  if (!face) return false;
  t->units_per_em = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  t->hhea_ascender = hhea ? hhea->Ascender : face->ascender;
  t->hhea_descender = hhea ? hhea->Descender : face->descender;
  t->line_gap = hhea ? hhea->Line_Gap : 0;
  t->max_advance = hhea ? hhea->advance_Width_Max : face->max_advance_width;
  // FreeType marks a missing OS/2 table with version 0xFFFF. The check on the sum, with the
  // minimum ascent of 1 in the other branch, keeps ascent plus descent above zero, and
  // size_request divides by it.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    t->win_ascent = os2->usWinAscent;
    t->win_descent = os2->usWinDescent;
    t->average_width = os2->xAvgCharWidth;
    t->weight_class = os2->usWeightClass;
    t->first_char = os2->usFirstCharIndex;
    t->last_char = os2->usLastCharIndex;
  } else {
    t->win_ascent = std::max(1, t->hhea_ascender);
    // The hhea descender is negative below the baseline while win_descent counts downwards as
    // positive, hence the sign change.
    t->win_descent = std::max(0, -t->hhea_descender);
    t->weight_class = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  }
  // FreeType measures upwards from the baseline; the stored value is positive downwards.
  t->underline_position = -face->underline_position;
  t->underline_thickness = face->underline_thickness;
  if (os2 && os2->version != 0xFFFF) {
    t->strikeout_position = os2->yStrikeoutPosition;
    t->strikeout_size = os2->yStrikeoutSize;
  }
  // With no usable strike-out in the face, it borrows the underline's thickness and sits a third
  // of the ascent above the baseline.
  if (t->strikeout_size <= 0) {
    t->strikeout_size = std::max(1, t->underline_thickness);
    t->strikeout_position = t->win_ascent / 3;
  }
  // size_request divides by the average width, so it must end up at least 1.
  if (t->average_width <= 0) t->average_width = std::max(1, t->max_advance / 2);
  t->fixed_pitch = FT_IS_FIXED_WIDTH(face);
  // FF_SWISS, FF_ROMAN, FF_MODERN.
  t->family = family == kSerif ? 0x10 : family == kMono ? 0x30 : 0x20;
  close_face(face);
  return true;
}

// Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2.
int rounded(double v) { return int(std::floor(v + 0.5)); }

// Each byte of a 1-bit row as eight coverage values.
const struct Expanded {
  uint8_t bytes[256][8];
  Expanded() {
    for (int v = 0; v < 256; ++v)
      for (int k = 0; k < 8; ++k) bytes[v][k] = (v >> (7 - k)) & 1 ? 255 : 0;
  }
} kExpanded;

// Glyph images kept by all realisations together: a realisation that
// would pass the bound drops its own first.
constexpr size_t kCacheBytes = size_t(48) << 20;
// Atomic because realisations of different fonts add to it while holding different font locks.
std::atomic<size_t> &cached_bytes() {
  static std::atomic<size_t> total{0};
  return total;
}

}  // namespace

// ---- Sizes ------------------------------------------------------------------------

bool size_request(const PlatFont *font, double scale_x, double scale_y, int logpixels_y,
                  SizeRequest *out) {
  // A positive height is the cell (ascent plus descent) and a negative one the em size. With 2048
  // units per em, ascent 1900 and descent 400, height 16 at scale 1 gives 16 * 2048 / 2300 = 14.2,
  // so 14 pixels per em, while height -16 gives 16.
  const FaceTables &t = font->tables;
  const PlatLogFont &lf = font->logfont;
  const double cell_units = double(t.win_ascent) + t.win_descent;
  double ppem;
  int cell = 0;
  if (lf.height > 0) {
    const double device = double(lf.height) * scale_y;
    // Written as a negated comparison so that NaN from a degenerate mapping is refused too. It
    // also runs before the conversion to int, which a huge value would overflow.
    if (!(device <= 4.0 * PLAT_MAX_PIXEL_SIZE)) return false;
    cell = std::max(1, rounded(device));
    ppem = device * t.units_per_em / cell_units;
  } else if (lf.height < 0) {
    ppem = -double(lf.height) * scale_y;
  } else {
    // The default: 12 points on the device, whatever the mapping.
    ppem = 12.0 * (logpixels_y > 0 ? logpixels_y : 96) / 72.0;
  }
  if (!(ppem <= PLAT_MAX_PIXEL_SIZE + 0.5)) return false;
  out->ppem_y = std::max(1, rounded(ppem));
  out->cell_height = cell;
  // Without a width the glyphs keep their natural proportions; a positive width below replaces
  // this with a horizontal size of its own.
  out->ppem_x = out->ppem_y;
  if (lf.width > 0) {
    // The width asked for is the average character width.
    const double device = double(lf.width) * scale_x;
    const double px = device * t.units_per_em / t.average_width;
    if (!(px <= PLAT_MAX_PIXEL_SIZE + 0.5)) return false;
    out->ppem_x = std::max(1, rounded(px));
  }
  // The remainder keeps its sign, so -900 and 2700 turn the text alike but are separate requests
  // to realize.
  out->escapement = lf.escapement % 3600;
  return true;
}

Realization::Realization(PlatFont *font, const SizeRequest &request) : request_(request) {
  face_ = open_face(*font->data);
  // An early return leaves face_ null and advances_ empty. ok() is then false, and the glyph
  // methods reject every index by their range check.
  if (!face_) return;
  if (FT_Set_Pixel_Sizes(face_, FT_UInt(request.ppem_x), FT_UInt(request.ppem_y)) != 0) {
    close_face(face_);
    face_ = nullptr;
    return;
  }
  if (request.escapement != 0) {
    // Tenths of a degree to radians, then a counter-clockwise rotation in 16.16 fixed point, where
    // 65536 is 1.0. FreeType applies it to each glyph loaded from this face afterwards.
    const double a = request.escapement * 3.14159265358979323846 / 1800.0;
    FT_Matrix m;
    m.xx = FT_Fixed(std::lround(std::cos(a) * 65536.0));
    m.xy = FT_Fixed(std::lround(-std::sin(a) * 65536.0));
    m.yx = FT_Fixed(std::lround(std::sin(a) * 65536.0));
    m.yy = m.xx;
    FT_Set_Transform(face_, &m, nullptr);
  }
  const FaceTables &t = font->tables;
  const double y = double(request.ppem_y) / t.units_per_em, x = double(request.ppem_x) / t.units_per_em;
  DeviceMetrics &m = metrics_;
  if (request.cell_height > 0) {
    // A cell height asked for is the height the metrics give.
    m.height = request.cell_height;
    // The descent is what is left after rounding the ascent, so the two add up to the requested
    // cell exactly. Cell 16 with 1900 and 400 units gives ascent 13 and descent 3.
    m.ascent = rounded(double(request.cell_height) * t.win_ascent / (double(t.win_ascent) + t.win_descent));
    m.descent = m.height - m.ascent;
  } else {
    m.ascent = rounded(t.win_ascent * y);
    m.descent = rounded(t.win_descent * y);
    m.height = m.ascent + m.descent;
  }
  m.internal_leading = std::max(0, m.height - request.ppem_y);
  const int hhea_height = t.hhea_ascender - t.hhea_descender;
  // The line gap counts only as far as the Windows cell has not already used it up. With gap 300,
  // Windows height 2300 and hhea height 2200, 200 units remain, which at 16 pixels per 2048 units
  // rounds to 2.
  const int gap = std::max(0, t.line_gap - ((t.win_ascent + t.win_descent) - hhea_height));
  m.external_leading = rounded(gap * y);
  m.ave_char_width = std::max(1, rounded(t.average_width * x));
  m.max_char_width = std::max(1, rounded(t.max_advance * x));
  m.underline_position = rounded(t.underline_position * y);
  m.underline_thickness = std::max(1, rounded(t.underline_thickness * y));
  m.strikeout_position = rounded(t.strikeout_position * y);
  m.strikeout_size = std::max(1, rounded(t.strikeout_size * y));
  advances_.assign(size_t(face_->num_glyphs > 0 ? face_->num_glyphs : 0), -1);
  images_[0].resize(advances_.size());
  images_[1].resize(advances_.size());
}

Realization::~Realization() {
  drop_images();
  close_face(face_);
}

// Frees the images this realisation keeps and takes their bytes off the shared total. Pointers
// returned earlier by image() for kept glyphs dangle after this.
void Realization::drop_images() {
  for (auto &images : images_)
    for (auto &i : images) i.reset();
  cached_bytes() -= image_bytes_;
  image_bytes_ = 0;
}

unsigned Realization::glyph_count() const { return unsigned(advances_.size()); }

unsigned Realization::glyph_index(uint32_t code_point) {
  return face_ ? FT_Get_Char_Index(face_, code_point) : 0;
}

int Realization::advance(unsigned glyph) {
  if (glyph >= advances_.size()) return 0;
  int &a = advances_[glyph];
  if (a < 0) {
    // The design advance at the pixel size, rounded to whole pixels: what
    // the hinted widths of the metric-compatible faces come to.
    FT_Fixed v = 0;
    // The result is in 16.16 pixels, so adding 0x8000 before the shift rounds: 8.625 is 0x8A000
    // and becomes 9. A failure is stored as 0, which is no longer negative, so it is not tried
    // again.
    a = FT_Get_Advance(face_, glyph, FT_LOAD_NO_HINTING, &v) == 0 ? int((v + 0x8000) >> 16) : 0;
  }
  return a;
}

void Realization::bearings(unsigned glyph, int *a, int *c) {
  *a = 0, *c = 0;
  if (glyph >= advances_.size() || FT_Load_Glyph(face_, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return;
  // These metrics are in 1/64 pixel and are not affected by the rotation set on the face. The
  // right bearing is the remainder, so left bearing, width and right bearing always add up to
  // advance().
  const FT_Glyph_Metrics &gm = face_->glyph->metrics;
  *a = int(std::floor(gm.horiBearingX / 64.0 + 0.5));
  const int width = int(std::floor(gm.width / 64.0 + 0.5));
  *c = advance(glyph) - *a - width;
}

const GlyphImage *Realization::image(unsigned glyph, bool mono, const PlatRect &visible) {
  if (glyph >= advances_.size()) return nullptr;
  std::unique_ptr<GlyphImage> &slot = images_[mono ? 1 : 0][glyph];
  // A kept image is returned without looking at `visible`. A glyph rejected by the test below
  // leaves its slot empty, so a later call with another rectangle can still render it.
  if (slot) return slot.get();
  const FT_Int32 flags = mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
  if (FT_Load_Glyph(face_, glyph, flags | FT_LOAD_NO_BITMAP) != 0) return nullptr;
  // A glyph that would land outside what can be painted is not rendered
  // (large glyphs cost more to render than to outline).
  if (face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    FT_Outline_Get_CBox(&face_->glyph->outline, &box);
    // The box is in 1/64 pixel with y up. Edges are rounded outwards and y is flipped: yMax 700
    // gives top -11 and yMin -130 gives bottom 3. The control box may exceed the outline but never
    // cuts into it, so no visible glyph is dropped.
    const int64_t left = int64_t(box.xMin) >> 6, right = (int64_t(box.xMax) + 63) >> 6;
    const int64_t top = -((int64_t(box.yMax) + 63) >> 6), bottom = -(int64_t(box.yMin) >> 6);
    if (right <= visible.left || left >= visible.right || bottom <= visible.top || top >= visible.bottom)
      return nullptr;
  }
  if (FT_Render_Glyph(face_->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
    return nullptr;
  const FT_Bitmap &b = face_->glyph->bitmap;
  // The bitmap belongs to the face's glyph slot and is overwritten by the next load, so it is
  // copied. A blank glyph such as a space gives an image of zero size, not null.
  auto img = std::make_unique<GlyphImage>();
  img->left = face_->glyph->bitmap_left;
  img->top = -face_->glyph->bitmap_top;
  img->width = int(b.width);
  img->height = int(b.rows);
  img->coverage.resize(size_t(img->width) * size_t(img->height));
  const bool bits = b.pixel_mode == FT_PIXEL_MODE_MONO;
  for (int y = 0; y < img->height; ++y) {
    const uint8_t *row = b.buffer + ptrdiff_t(y) * b.pitch;
    uint8_t *out = img->coverage.data() + size_t(y) * size_t(img->width);
    if (!bits) {
      std::memcpy(out, row, size_t(img->width));
      continue;
    }
    // Eight pixels a byte, through a table.
    const int whole = img->width / 8;
    for (int i = 0; i < whole; ++i) std::memcpy(out + 8 * i, kExpanded.bytes[row[i]], 8);
    // The pixels left over after the whole bytes, highest bit first. For width 13, one byte goes
    // through the table and pixels 8 to 12 come from bits 7 to 3 of the second. Negating a set bit
    // and cutting to a byte gives 255.
    for (int x = 8 * whole; x < img->width; ++x) out[x] = uint8_t(0u - ((row[x >> 3] >> (7 - (x & 7))) & 1u));
  }
  // Glyphs of more than a megapixel are not kept (drawing bounds their
  // number per call); past a bound for the rest the cache starts again.
  if (img->coverage.size() > (size_t(1) << 20)) {
    scratch_ = std::move(img);
    return scratch_.get();
  }
  // The structure's own size is counted so that blank glyphs also weigh something.
  const size_t bytes = img->coverage.size() + sizeof(GlyphImage);
  // Other realisations' images stay, since they are guarded by their own fonts' locks. `slot`
  // remains a valid reference because drop_images empties the slots without resizing the vectors.
  if (cached_bytes() + bytes > kCacheBytes) drop_images();
  image_bytes_ += bytes;
  cached_bytes() += bytes;
  slot = std::move(img);
  return slot.get();
}

// The returned pointer is owned by font->sizes and lasts until a later call pushes that size out.
Realization *realize(PlatFont *font, const SizeRequest &r) {
  auto &sizes = font->sizes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const SizeRequest &k = sizes[i]->request();
    if (k.ppem_x == r.ppem_x && k.ppem_y == r.ppem_y && k.cell_height == r.cell_height &&
        k.escapement == r.escapement) {
      // Moves the hit to the front and keeps the order of the rest: A B C D with a hit on C
      // becomes C A B D. The last entry is therefore the least recently used.
      if (i) std::rotate(sizes.begin(), sizes.begin() + ptrdiff_t(i), sizes.begin() + ptrdiff_t(i) + 1);
      return sizes[0].get();
    }
  }
  auto made = std::make_unique<Realization>(font, r);
  // Checked before anything is evicted, so a failed request costs no existing size and is not
  // kept.
  if (!made->ok()) return nullptr;
  // A few sizes are kept: a font is mostly used on one mapping.
  if (sizes.size() >= 4) sizes.pop_back();
  sizes.insert(sizes.begin(), std::move(made));
  return sizes[0].get();
}

// Made once from the default PlatLogFont and shared by all callers. It is null, and stays null, if
// no face file could be loaded then.
PlatFont *stock_font() {
  static PlatFont *stock = [] {
    PlatLogFont lf;
    return plat_font_create(&lf);
  }();
  return stock;
}

}  // namespace plat_text

using namespace plat_text;

// Returns the length without the terminator, so a path of 40 characters needs a size of at least
// 41. On failure it returns 0 and leaves `out` untouched.
size_t plat_font_map_file(const char *face_name, int weight, bool italic, char *out, size_t size) {
  Family family;
  const std::string path = map_face(face_name, weight, italic, &family);
  if (path.empty() || !out || path.size() + 1 > size) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return path.size();
}

// Resolves the file and reads its tables, but opens no sized face; that waits for realize. So a
// height that is too large does not fail here but in size_request.
PlatFont *plat_font_create(const PlatLogFont *logfont) {
  if (!logfont) return nullptr;
  Family family;
  const std::string path = map_face(logfont->face_name, logfont->weight, logfont->italic != 0, &family);
  if (path.empty()) return nullptr;
  auto data = load_file(path);
  if (!data) return nullptr;
  auto *font = new PlatFont;
  font->logfont = *logfont;
  // The copy is always terminated, even when the caller's name fills the whole array.
  font->logfont.face_name[PLAT_LF_FACESIZE - 1] = 0;
  font->path = path;
  font->data = data;
  if (!read_tables(*data, family, &font->tables)) {
    delete font;
    return nullptr;
  }
  return font;
}

void plat_font_delete(PlatFont *font) {
  // The stock font is shared, so a request to delete it is ignored. Null is tested first, which
  // keeps a null delete from creating the stock font.
  if (font && font != stock_font()) delete font;
}

// Gives back the description the font was created with, including the face name asked for and not
// that of the mapped face. Returns 1, or 0 when either pointer is null.
int plat_font_logfont(const PlatFont *font, PlatLogFont *out) {
  if (!font || !out) return 0;
  *out = font->logfont;
  return 1;
}
