/*
 * Answers lookups in a loaded drawing's layers, blocks, layouts, text faces and header values, and
 * fills in what a drawing may lack. Apart from header values, names match without regard to case:
 * to_upper makes the search key, so the keys of blocks and text_faces have to be stored in upper
 * case. Lookups hand out pointers into the database's own containers, and null or an empty string
 * means not found. ensure_space_blocks should run before complete_layouts, which gives a drawing
 * without layouts a paper layout only for paper blocks that already exist.
 */
#include "cadplugin/kit/database.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "cadplugin/kit/kit_error.h"

namespace cadkit {

const wchar_t *kit_result_text(KitResult code) {
  switch (code) {
    case KitResult::kOk: return L"No error";
    case KitResult::kNotADrawing: return L"Not a drawing file";
    case KitResult::kTruncated: return L"Unexpected end of file";
    case KitResult::kBadValue: return L"Invalid value in the drawing";
    case KitResult::kTooLarge: return L"Size beyond the supported range";
    case KitResult::kInvalidIndex: return L"Invalid index";
    case KitResult::kNoLayout: return L"Layout not found";
    case KitResult::kOutputFailed: return L"Output could not be written";
    case KitResult::kOutOfMemory: return L"Out of memory";
    case KitResult::kUnsupportedFile: return L"Unsupported file version";
  }
  // Reached only by a value outside the enumeration, as every case returns.
  return L"Unknown error";
}

// Index 256 stands for the layer's colour and 0 for the block's. Other numbers are kept as they
// are, without a range check.
Color Color::by_index(int i) {
  Color c;
  if (i == 256) {
    c.method = kByLayer;
  } else if (i == 0) {
    c.method = kByBlock;
  } else {
    c.method = kByIndex;
  }
  c.index = i;
  return c;
}

Color Color::true_color(uint32_t rgb) {
  Color c;
  c.method = kTrueColor;
  // Drops the top byte, so callers may pass a value that carries flags there.
  c.rgb = rgb & 0xFFFFFF;
  return c;
}

std::string Color::display_text() const {
  // A colour book name takes precedence over whatever the method says.
  if (!book_name.empty()) return book_name.str();
  char buffer[40];
  switch (method) {
    case kByLayer: return "BYLAYER";
    case kByBlock: return "BYBLOCK";
    case kTrueColor:
      // 0xFF8000 is shown as "255,128,0".
      std::snprintf(buffer, sizeof buffer, "%d,%d,%d", int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF),
                    int(rgb & 0xFF));
      return buffer;
    case kByIndex:
    case kForeground: {
      static const char *const kNames[] = {"red", "yellow", "green", "cyan", "blue", "magenta",
                                           "white"};
      // Indexes 1 to 7 have names; 8, for instance, falls through to the plain number.
      if (index >= 1 && index <= 7) return kNames[index - 1];
      std::snprintf(buffer, sizeof buffer, "%d", index);
      return buffer;
    }
    case kByPen:
    case kLayerFrozen:
      std::snprintf(buffer, sizeof buffer, "%d", index);
      return buffer;
    case kLayerOff: return std::string();
    case kNone: return "None";
  }
  return std::string();
}

// Erased entities stay in the list with a flag, so a list that is not empty may still hold nothing
// to draw.
bool BlockRecord::has_live_entity() const {
  for (const Entity &e : entities)
    if (!e.erased) return true;
  return false;
}

std::string to_upper(const std::string &s) {
  std::string r = s;
  // The cast matters: toupper is undefined for negative values, which bytes above 0x7F can be as
  // plain char. Working byte by byte also keeps the length, which truetype_family relies on.
  for (char &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Takes a code point, so 0xE9 is appended as C3 A9. Values from 0x110000 up append nothing.
void append_utf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Names that differ only in case are ordered by their exact bytes, so "LAYOUT1" comes before
// "layout1". Digits compare as characters, which puts "Layout10" before "Layout2".
bool layout_name_less(const std::string &a, const std::string &b) {
  const std::string ua = to_upper(a), ub = to_upper(b);
  if (ua != ub) return ua < ub;
  return a < b;
}

std::vector<const Layout *> Database::sorted_layouts() const {
  std::vector<const Layout *> out;
  for (const Layout &l : layouts) out.push_back(&l);
  // Layouts with identical names keep their order in the drawing.
  std::stable_sort(out.begin(), out.end(), [](const Layout *x, const Layout *y) {
    return layout_name_less(x->name, y->name);
  });
  return out;
}

const Layout *Database::find_layout(const std::string &name) const {
  const std::string key = to_upper(name);
  for (const Layout &l : layouts)
    if (to_upper(l.name) == key) return &l;
  return nullptr;
}

const Layout *Database::model_layout() const {
  for (const Layout &l : layouts)
    if (l.model) return &l;
  return nullptr;
}

// The handle has priority; the block name serves when the handle is empty or leads to no block.
// Null means that neither gave one.
const BlockRecord *Database::layout_block(const Layout &layout) const {
  if (!layout.block_handle.empty()) {
    auto it = block_names_by_handle.find(layout.block_handle);
    if (it != block_names_by_handle.end()) {
      if (const BlockRecord *b = find_block(it->second)) return b;
    }
  }
  if (!layout.block_name.empty()) return find_block(layout.block_name);
  return nullptr;
}

BlockRecord *Database::find_block(const std::string &name) {
  auto it = blocks.find(to_upper(name));
  return it == blocks.end() ? nullptr : &it->second;
}

const BlockRecord *Database::find_block(const std::string &name) const {
  auto it = blocks.find(to_upper(name));
  return it == blocks.end() ? nullptr : &it->second;
}

std::vector<Layer *> Database::live_layers() {
  std::vector<Layer *> out;
  for (Layer &l : layers)
    if (!l.erased) out.push_back(&l);
  return out;
}

// Erased layers are passed over, so a live layer is found even if an erased one of the same name
// precedes it.
Layer *Database::find_layer(const std::string &name) {
  const std::string key = to_upper(name);
  for (Layer &l : layers)
    if (!l.erased && to_upper(l.name) == key) return &l;
  return nullptr;
}

const Layer *Database::find_layer(const std::string &name) const {
  // Casting const away is sound because the other overload changes nothing.
  return const_cast<Database *>(this)->find_layer(name);
}

// An empty style means "Standard". An unknown one gives an empty string, for which
// CairoCanvas::text uses its default face.
std::string Database::text_face(const std::string &style) const {
  auto it = text_faces.find(to_upper(style.empty() ? std::string("Standard") : style));
  return it == text_faces.end() ? std::string() : it->second;
}

// Unlike the other lookups this one takes the name exactly as stored. The fallback covers both a
// missing variable and an index past its values.
double Database::header_value(const std::string &name, size_t i, double fallback) const {
  auto it = header.find(name);
  if (it == header.end() || i >= it->second.size()) return fallback;
  return it->second[i];
}

void Database::set_current_layout(const std::string &name) {
  const Layout *l = find_layout(name);
  // Thrown before anything is assigned, so a wrong name leaves the current layout as it was.
  if (l == nullptr) throw KitError(KitResult::kNoLayout, name);
  // The model layout is recorded as an empty string, a paper layout in its own spelling rather
  // than the caller's.
  current_layout = l->model ? std::string() : l->name;
}

// Gives the file name without folder and extension, "fonts/Arial.ttf" becoming "Arial". Other
// extensions yield an empty string.
std::string truetype_family(const std::string &font_file) {
  const std::string upper = to_upper(font_file);
  const size_t dot = upper.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : upper.substr(dot);
  if (ext != ".TTF" && ext != ".OTF" && ext != ".TTC") return std::string();
  const size_t slash = font_file.find_last_of("/\\");
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  // Positions found in the upper-case copy fit the original, as both have the same length. The
  // comparison turns away a bare ".ttf", which has no name before the dot.
  return dot > from ? font_file.substr(from, dot - from) : std::string();
}

// Removes control characters, quotes and markup characters. Bytes from 0x80 up stay, so UTF-8
// names survive, thanks to the unsigned cast.
std::string printable_face(const std::string &name) {
  std::string clean;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '<' && c != '>' && c != '&') clean += c;
  return clean;
}

// Reads twist, view height and view centre x and y, in that order. A viewport that already has a
// view height keeps it.
void apply_mview(Entity &e, const std::vector<double> &reals) {
  if (e.kind != EntityKind::kViewport || e.more->view_height > 0 || reals.size() < 4) return;
  // All checks come before the first assignment, so rejected values leave the entity untouched.
  for (size_t i = 0; i < 4; ++i)
    if (!std::isfinite(reals[i]) || std::fabs(reals[i]) > 1e15) return;
  if (!(reals[1] > 0)) return;
  // Radians to degrees: a quarter turn is stored as 90.
  e.more->twist = reals[0] * 180 / kPi;
  e.more->view_height = reals[1];
  if (e.points.size() < 2) e.points.resize(2);
  e.points[1] = {reals[2], reals[3], 0};
}

const char kModelBlock[] = "*MODEL_SPACE";
const char kPaperBlock[] = "*PAPER_SPACE";

// Can be called repeatedly: it adds only what is absent and keeps existing names. The map key is
// upper case while the name has the usual mixed spelling.
void ensure_space_blocks(Database &db) {
  if (db.find_layer("0") == nullptr) {
    Layer zero;
    zero.name = "0";
    db.layers.insert(db.layers.begin(), zero);
  }
  BlockRecord &model = db.blocks[kModelBlock];
  if (model.name.empty()) model.name = "*Model_Space";
  BlockRecord &paper = db.blocks[kPaperBlock];
  if (paper.name.empty()) paper.name = "*Paper_Space";
}

void complete_layouts(Database &db) {
  if (db.layouts.empty()) {
    Layout m;
    m.name = "Model";
    m.model = true;
    m.block_name = kModelBlock;
    db.layouts.push_back(m);
    int n = 1;
    for (auto &kv : db.blocks) {
      // A prefix match, so numbered blocks such as "*PAPER_SPACE0" count as paper too.
      if (kv.first.compare(0, std::strlen(kPaperBlock), kPaperBlock) != 0) continue;
      // The main paper block gets a layout even when empty, the others only if they hold a live
      // entity. Skipped blocks use up no layout number.
      if (kv.first != kPaperBlock && !kv.second.has_live_entity()) continue;
      Layout p;
      p.name = "Layout" + std::to_string(n++);
      p.block_name = kv.first;
      db.layouts.push_back(p);
    }
    return;
  }
  for (Layout &l : db.layouts) {
    // Without a handle, a model layout is tied to the model block whatever name it carried.
    if (l.model && l.block_handle.empty()) l.block_name = kModelBlock;
    // The default is used only where no name is given; a name that matches no block is left alone.
    if (!l.model && db.layout_block(l) == nullptr && l.block_name.empty()) l.block_name = kPaperBlock;
  }
  // Added at the end, so existing layouts keep their positions.
  if (db.model_layout() == nullptr) {
    Layout m;
    m.name = "Model";
    m.model = true;
    m.block_name = kModelBlock;
    db.layouts.push_back(m);
  }
}

}  // namespace cadkit
