#include "cadplugin/kit/display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "cadplugin/kit/kit_error.h"
#include "cadplugin/kit/tessellate.h"

namespace cadkit {

namespace {

constexpr int kMaxDepth = 16;
constexpr int kMaxArrayCopies = 4096;

Palette make_palette(bool light) {
  Palette p;
  static const Rgb kFirst[10] = {{0, 0, 0},       {255, 0, 0},   {255, 255, 0}, {0, 255, 0},
                                 {0, 255, 255},   {0, 0, 255},   {255, 0, 255}, {255, 255, 255},
                                 {128, 128, 128}, {192, 192, 192}};
  for (int i = 0; i < 10; ++i) p.entry[i] = kFirst[i];
  // 10..249: 24 hues in steps of 15 degrees, five shades each in a full and
  // a half saturation.
  static const double kShade[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
  for (int i = 10; i < 250; ++i) {
    const double hue = ((i / 10) - 1) * 15.0;
    const int k = i % 10;
    const double value = kShade[k / 2];
    const double sat = (k % 2) ? 0.5 : 1.0;
    const double h6 = hue / 60.0;
    const int sector = static_cast<int>(h6) % 6;
    const double f = h6 - std::floor(h6);
    const double pv = value * (1 - sat), qv = value * (1 - sat * f), tv = value * (1 - sat * (1 - f));
    double r, g, b;
    switch (sector) {
      case 0: r = value; g = tv; b = pv; break;
      case 1: r = qv; g = value; b = pv; break;
      case 2: r = pv; g = value; b = tv; break;
      case 3: r = pv; g = qv; b = value; break;
      case 4: r = tv; g = pv; b = value; break;
      default: r = value; g = pv; b = qv; break;
    }
    // Levels are cut, not rounded: half of full is 127.
    auto level = [](double v) { return static_cast<uint8_t>(std::floor(v * 255 + 1e-6)); };
    p.entry[i] = {level(r), level(g), level(b)};
  }
  static const uint8_t kGrey[6] = {51, 80, 105, 130, 190, 255};
  for (int i = 0; i < 6; ++i) p.entry[250 + i] = {kGrey[i], kGrey[i], kGrey[i]};
  if (light) {
    // The foreground colour shows dark on a light background.
    p.entry[7] = {0, 0, 0};
    p.entry[0] = {255, 255, 255};
  }
  return p;
}

}  // namespace

const Palette &light_background_palette() {
  static const Palette p = make_palette(true);
  return p;
}

const Palette &dark_background_palette() {
  static const Palette p = make_palette(false);
  return p;
}

void Extents::add(const Vec2 &p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  if (!valid) {
    x0 = x1 = p.x;
    y0 = y1 = p.y;
    valid = true;
    return;
  }
  x0 = std::min(x0, p.x);
  x1 = std::max(x1, p.x);
  y0 = std::min(y0, p.y);
  y1 = std::max(y1, p.y);
}

void Extents::add(const Extents &e) {
  if (!e.valid) return;
  add(Vec2{e.x0, e.y0});
  add(Vec2{e.x1, e.y1});
}

Extents DisplayList::extents() const {
  Extents e;
  for (const Prim &p : prims) {
    if (p.kind == PrimKind::kClipPush || p.kind == PrimKind::kClipPop || p.unbounded) continue;
    for (const Vec2 &v : p.points) e.add(v);
    if (p.kind == PrimKind::kText && !p.points.empty()) {
      // A rough box of the line: its height up and a width of 0.6 per letter.
      const Vec2 at = p.points[0];
      const double len = p.more->height * 0.6 * p.more->width_factor * double(p.more->text.size());
      const double c = std::cos(p.more->angle), s = std::sin(p.more->angle);
      e.add(Vec2{at.x + len * c, at.y + len * s});
      e.add(Vec2{at.x - p.more->height * s, at.y + p.more->height * c});
    }
  }
  return e;
}

// ---- Texts ------------------------------------------------------------------

namespace {

// The special sequences of single-line text: %%c, %%d, %%p, %%nnn; the
// underline and overline switches are dropped.
std::string plain_text(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '%') {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 2])));
      if (c == 'c') { append_utf8(out, 0x2300); i += 2; continue; }
      if (c == 'd') { append_utf8(out, 0xB0); i += 2; continue; }
      if (c == 'p') { append_utf8(out, 0xB1); i += 2; continue; }
      if (c == 'u' || c == 'o' || c == 'k') { i += 2; continue; }
      if (c == '%') { out += '%'; i += 2; continue; }
      if (std::isdigit(static_cast<unsigned char>(c))) {
        int v = 0;
        size_t k = i + 2;
        while (k < s.size() && k < i + 5 && std::isdigit(static_cast<unsigned char>(s[k]))) v = v * 10 + (s[k++] - '0');
        if (v > 0) append_utf8(out, static_cast<uint32_t>(v));
        i = k - 1;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The lines of a multi-line text without its formatting codes.
std::vector<std::string> mtext_lines(const std::string &s) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '{' || c == '}') continue;
    if (c != '\\' || i + 1 >= s.size()) {
      lines.back() += c;
      continue;
    }
    const char code = s[++i];
    switch (code) {
      case 'P': lines.emplace_back(); break;
      case '~': lines.back() += ' '; break;
      case '\\': case '{': case '}': lines.back() += code; break;
      case 'L': case 'l': case 'O': case 'o': case 'K': case 'k': case 'X': break;
      case 'S': {
        // Stacked text up to ';': shown as "a/b".
        size_t end = s.find(';', i + 1);
        if (end == std::string::npos) end = s.size();
        std::string part = s.substr(i + 1, end - i - 1);
        for (char &ch : part)
          if (ch == '^' || ch == '#') ch = '/';
        lines.back() += part;
        i = end;
        break;
      }
      case 'f': case 'F': case 'H': case 'W': case 'Q': case 'T': case 'A': case 'C': case 'c':
      case 'p': {
        size_t end = s.find(';', i + 1);
        i = end == std::string::npos ? s.size() : end;
        break;
      }
      default: lines.back() += code; break;
    }
  }
  for (std::string &l : lines) l = plain_text(l);
  return lines;
}

// ---- Building ---------------------------------------------------------------

struct Context {
  Affine m;                 // entity coordinates to layout coordinates
  const Layer *block_layer = nullptr;  // layer of the reference, for layer-0 entities
  Rgb by_block{0, 0, 0};
  bool by_block_set = false;
  std::string by_block_linetype;  // the reference's line pattern
  int depth = 0;
};

class Builder {
 public:
  Builder(const Database &db, const Palette &palette, const DrawBudget &budget, DisplayList &out)
      : db_(db), palette_(palette), budget_(budget), out_(out), ltscale_(db.header_value("$LTSCALE", 0, 1.0)),
        zero_(db.find_layer("0")) {}
  void block(const BlockRecord &b, const Context &ctx, bool skip_viewports);
  void entity(const Entity &e, const Context &ctx);
  // The frame of a viewport on paper, drawn as its layer says.
  void viewport_frame(const Entity &e);

 private:
  bool visible(const Entity &e, const Context &ctx, const Layer **layer);
  Rgb color_of(const Color &c, const Layer *layer, const Context &ctx) const;
  std::string linetype_of(const Entity &e, const Layer *layer, const Context &ctx) const;
  const Linetype *dashes_for(const std::string &name);
  const Linetype *find_dashes(const std::string &name) const;
  void dash(const std::vector<Vec2> &pts, bool closed, Rgb color, const Affine &m);
  Prim &add(PrimKind kind, Rgb color);
  void stroke(const std::vector<Vec2> &pts, bool closed, Rgb color, const Affine &m);
  void fill(const std::vector<std::vector<Vec2>> &rings, Rgb color, const Affine &m);
  void text_line(const std::string &s, const std::string &face, Vec2 at, double height, double angle,
                 double width_factor, int halign, int valign, Rgb color, const Affine &m);
  void text_entity(const Entity &e, Rgb color, const Affine &m);
  void mtext_entity(const Entity &e, Rgb color, const Affine &m);
  void hatch_pattern(const Entity &e, Rgb color, const Affine &m);
  void insert(const Entity &e, const Context &ctx, const Layer *layer, Rgb color);

  const Database &db_;
  const Palette &palette_;
  const DrawBudget budget_;
  DisplayList &out_;
  // Names looked up once per drawing, by the text entities carry.
  const Layer *layer_named(const std::string &name);
  const BlockRecord *block_named(const std::string &name);
  std::unordered_map<std::string, const Layer *> layers_;
  std::unordered_map<std::string, const BlockRecord *> blocks_;
  std::unordered_map<std::string, const Linetype *> linetypes_;
  const double ltscale_;
  const Layer *const zero_;
  size_t visits_ = 0;
  size_t points_ = 0;
  // The line pattern of the entity being drawn, in its own units.
  const Linetype *dashes_ = nullptr;
  double dash_scale_ = 1;
  void count_points(size_t n) {
    points_ += n;
    if (points_ > budget_.points) throw KitError(KitResult::kTooLarge, "display list points");
  }
};

bool Builder::visible(const Entity &e, const Context &ctx, const Layer **layer) {
  if (e.erased || e.vp_off) return false;
  const Layer *l = layer_named(e.layer);
  if (e.layer == "0" && ctx.block_layer != nullptr) l = ctx.block_layer;
  *layer = l;
  if (l != nullptr && (l->frozen || l->off)) return false;
  // A layer-0 entity inside a reference also follows its own layer 0.
  if (ctx.block_layer != nullptr && e.layer == "0") {
    if (zero_ != nullptr && zero_->frozen) return false;
  }
  return true;
}

Rgb Builder::color_of(const Color &c, const Layer *layer, const Context &ctx) const {
  switch (c.method) {
    case kTrueColor: return {uint8_t(c.rgb >> 16), uint8_t(c.rgb >> 8), uint8_t(c.rgb)};
    case kByBlock:
      if (ctx.by_block_set) return ctx.by_block;
      return palette_.entry[7];
    case kByLayer:
      if (layer == nullptr) return palette_.entry[7];
      if (layer->color.method == kTrueColor) {
        const uint32_t v = layer->color.rgb;
        return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
      }
      return palette_.entry[std::clamp(layer->color.index, 1, 255)];
    default:
      return palette_.entry[std::clamp(c.index, 1, 255)];
  }
}

std::string Builder::linetype_of(const Entity &e, const Layer *layer, const Context &ctx) const {
  if (e.more->linetype.empty()) return layer ? to_upper(layer->linetype) : std::string();
  const std::string name = to_upper(e.more->linetype);
  if (name == "BYLAYER") return layer ? to_upper(layer->linetype) : std::string();
  if (name == "BYBLOCK") return ctx.by_block_linetype;
  return name;
}

const Layer *Builder::layer_named(const std::string &name) {
  auto it = layers_.find(name);
  if (it != layers_.end()) return it->second;
  const Layer *l = db_.find_layer(name);
  layers_.emplace(name, l);
  return l;
}

const BlockRecord *Builder::block_named(const std::string &name) {
  auto it = blocks_.find(name);
  if (it != blocks_.end()) return it->second;
  const BlockRecord *b = db_.find_block(name);
  blocks_.emplace(name, b);
  return b;
}

// The pattern of a linetype name, or null to draw solid lines.
const Linetype *Builder::dashes_for(const std::string &name) {
  if (name.empty() || name == "CONTINUOUS") return nullptr;
  auto cached = linetypes_.find(name);
  if (cached != linetypes_.end()) return cached->second;
  const Linetype *found = find_dashes(name);
  linetypes_.emplace(name, found);
  return found;
}

const Linetype *Builder::find_dashes(const std::string &name) const {
  auto it = db_.linetypes.find(name);
  if (it == db_.linetypes.end()) return nullptr;
  double period = 0;
  bool gap = false;
  for (double d : it->second.dashes) {
    if (!std::isfinite(d)) return nullptr;
    period += std::fabs(d);
    gap |= d < 0;
  }
  return period > 1e-9 && gap ? &it->second : nullptr;
}

// The points as dashes of the current pattern: one stroke of many parts.
// A pattern too fine for the line's length draws the line solid.
void Builder::dash(const std::vector<Vec2> &pts, bool closed, Rgb color, const Affine &m) {
  const std::vector<double> &dashes = dashes_->dashes;
  double period = 0;
  for (double d : dashes) period += std::fabs(d) * dash_scale_;
  std::vector<Vec2> path = pts;
  if (closed) path.push_back(pts.front());
  double length = 0;
  for (size_t i = 1; i < path.size(); ++i) length += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
  const double pieces = length / std::max(period, 1e-300) * double(dashes.size());
  if (!(period > 0) || !std::isfinite(pieces) || pieces > 20000 || dash_scale_ <= 0) {
    const Linetype *keep = dashes_;
    dashes_ = nullptr;
    stroke(pts, closed, color, m);
    dashes_ = keep;
    return;
  }
  Prim &p = add(PrimKind::kStroke, color);
  size_t k = 0;            // current dash
  double left = std::fabs(dashes[0]) * dash_scale_;  // of the current dash
  bool open = false;       // a part is being drawn
  auto drawn = [&](size_t i) { return dashes[i] >= 0; };
  auto put = [&](const Vec2 &v) {
    p.points.push_back(m.apply(v));
    open = true;
  };
  auto end_part = [&]() {
    if (open) {
      // A dot has one point: give it a second so that it shows.
      if (p.ring_ends.empty() ? p.points.size() == 1 : p.points.size() - p.ring_ends.back() == 1)
        p.points.push_back(p.points.back());
      p.ring_ends.push_back(p.points.size());
    }
    open = false;
  };
  if (drawn(0)) put(path[0]);
  for (size_t i = 1; i < path.size(); ++i) {
    Vec2 a = path[i - 1];
    const Vec2 b = path[i];
    double seg = std::hypot(b.x - a.x, b.y - a.y);
    while (seg > left) {
      // The current dash ends inside this segment.
      const double f = left / seg;
      a = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
      seg -= left;
      if (drawn(k)) {
        put(a);
        end_part();
      }
      k = (k + 1) % dashes.size();
      left = std::fabs(dashes[k]) * dash_scale_;
      if (drawn(k)) put(a);
    }
    left -= seg;
    if (drawn(k)) put(b);
  }
  end_part();
  count_points(p.points.size());
}

void Builder::viewport_frame(const Entity &e) {
  Context ctx;
  const Layer *layer = nullptr;
  if (!visible(e, ctx, &layer)) return;
  const double hw = e.more->vp_width / 2, hh = e.more->vp_height / 2;
  const Vec2 c{e.points[0].x, e.points[0].y};
  stroke({{c.x - hw, c.y - hh}, {c.x + hw, c.y - hh}, {c.x + hw, c.y + hh}, {c.x - hw, c.y + hh}}, true,
         color_of(e.color, layer, ctx), Affine());
}

Prim &Builder::add(PrimKind kind, Rgb color) {
  if (out_.prims.size() >= budget_.prims) throw KitError(KitResult::kTooLarge, "display list");
  out_.prims.emplace_back();
  Prim &p = out_.prims.back();
  p.kind = kind;
  p.color = color;
  return p;
}

void Builder::stroke(const std::vector<Vec2> &pts, bool closed, Rgb color, const Affine &m) {
  if (pts.size() < 2) return;
  if (dashes_ != nullptr) {
    dash(pts, closed, color, m);
    return;
  }
  count_points(pts.size());
  Prim &p = add(PrimKind::kStroke, color);
  p.closed = closed;
  p.points.reserve(pts.size());
  for (const Vec2 &v : pts) p.points.push_back(m.apply(v));
}

void Builder::fill(const std::vector<std::vector<Vec2>> &rings, Rgb color, const Affine &m) {
  Prim *p = nullptr;
  for (const auto &ring : rings) {
    if (ring.size() < 3) continue;
    count_points(ring.size());
    if (p == nullptr) p = &add(PrimKind::kFill, color);
    for (const Vec2 &v : ring) p->points.push_back(m.apply(v));
    p->ring_ends.push_back(p->points.size());
  }
}

void Builder::text_line(const std::string &s, const std::string &face, Vec2 at, double height,
                        double angle, double width_factor, int halign, int valign, Rgb color,
                        const Affine &m) {
  if (s.empty() || !(height > 0) || !std::isfinite(height)) return;
  Prim &p = add(PrimKind::kText, color);
  p.more->text = s;
  p.more->face = face;
  p.points.push_back(m.apply(at));
  const Vec2 dir = m.apply_vector(std::cos(angle), std::sin(angle));
  p.more->angle = std::atan2(dir.y, dir.x);
  p.more->height = height * m.scale();
  p.more->width_factor = width_factor > 0 && std::isfinite(width_factor) ? std::min(width_factor, 100.0) : 1;
  p.more->halign = halign;
  p.more->valign = valign;
}

void Builder::text_entity(const Entity &e, Rgb color, const Affine &m) {
  if (e.kind == EntityKind::kAttrib && (e.more->flags & 1)) return;  // invisible attribute
  int h = e.more->halign, v = e.more->valign;
  Vec2 at{e.points[0].x, e.points[0].y};
  double angle = e.more->rotation * kPi / 180;
  const Affine ocs = m.then_after(ocs_to_world(e.more->extrusion));
  if ((h != 0 || v != 0) && e.more->has_alignment_point) at = {e.points[1].x, e.points[1].y};
  if (h == 3 || h == 5) {
    // Aligned or fitted between the two points: centred on the baseline.
    const Vec2 a{e.points[0].x, e.points[0].y}, b{e.points[1].x, e.points[1].y};
    if (e.more->has_alignment_point) {
      angle = std::atan2(b.y - a.y, b.x - a.x);
      at = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
    h = 1;
    v = 0;
  } else if (h == 4) {
    h = 1;
    v = 2;
  }
  text_line(plain_text(e.more->text), db_.text_face(e.more->style), at, e.more->height, angle, e.more->width_factor, h, v,
            color, ocs);
}

// Letters of a UTF-8 text.
size_t letters(const std::string &s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Paragraphs broken into lines no wider than `width` (0: no limit), at
// blanks, with letters taken as `letter` wide.
std::vector<std::string> wrap_lines(const std::vector<std::string> &paragraphs, double width,
                                    double letter) {
  if (!(width > 0) || !(letter > 0)) return paragraphs;
  const size_t room = std::max<size_t>(1, static_cast<size_t>(std::min(width / letter, 1e6)));
  std::vector<std::string> out;
  for (const std::string &p : paragraphs) {
    std::string line;
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find(' ', start);
      if (end == std::string::npos) end = p.size();
      const std::string word = p.substr(start, end - start);
      if (!line.empty() && letters(line) + 1 + letters(word) > room) {
        out.push_back(line);
        line = word;
      } else {
        line += (line.empty() ? "" : " ") + word;
      }
      start = end + 1;
    }
    out.push_back(line);
  }
  return out;
}

void Builder::mtext_entity(const Entity &e, Rgb color, const Affine &m) {
  double angle = e.more->rotation * kPi / 180;
  if (e.more->has_direction) angle = std::atan2(e.points[1].y, e.points[1].x);
  const double h = e.more->height > 0 ? e.more->height : 2.5;
  // Lines wrap at the reference width; a letter of the default face is
  // about three quarters of the text height wide.
  const std::vector<std::string> lines = wrap_lines(mtext_lines(e.more->text), e.more->reference_width, 0.75 * h);
  const double spacing = h * 5.0 / 3.0;
  const int att = std::clamp(e.more->attachment, 1, 9);
  const int halign = (att - 1) % 3;      // 0 left, 1 centre, 2 right
  const int row = (att - 1) / 3;         // 0 top, 1 middle, 2 bottom
  const double block = h + spacing * double(lines.size() - 1);
  double first_baseline;  // below the insertion point, in text units
  if (row == 0) first_baseline = h;
  else if (row == 1) first_baseline = h - block / 2;
  else first_baseline = h - block;
  const double c = std::cos(angle), s = std::sin(angle);
  const Vec2 base{e.points[0].x, e.points[0].y};
  for (size_t i = 0; i < lines.size(); ++i) {
    const double down = first_baseline + spacing * double(i);
    const Vec2 at{base.x + down * s, base.y - down * c};
    text_line(lines[i], db_.text_face(e.more->style), at, h, angle, 1.0, halign, 0, color, m);
  }
}

// Lines of a hatch pattern clipped to its boundary (even-odd), with dashes.
void Builder::hatch_pattern(const Entity &e, Rgb color, const Affine &m) {
  Extents box;
  for (const HatchLoop &l : e.more->loops)
    for (const Vec2 &v : l.points) box.add(v);
  if (!box.valid) return;
  size_t budget = 20000;  // pattern segments per hatch
  size_t edges = 0;
  for (const HatchLoop &l : e.more->loops) edges += l.points.size();
  size_t work = 0;
  for (const PatternLine &pl : e.more->pattern) {
    const double a = pl.angle * kPi / 180;
    const Vec2 d{std::cos(a), std::sin(a)};
    const Vec2 n{-d.y, d.x};
    const double step = pl.offset.x * n.x + pl.offset.y * n.y;
    if (!(std::fabs(step) > 1e-9) || !std::isfinite(step)) continue;
    const double shift = pl.offset.x * d.x + pl.offset.y * d.y;
    const double b0 = pl.base.x * n.x + pl.base.y * n.y;
    double lo = 1e300, hi = -1e300;
    for (const Vec2 &c : {Vec2{box.x0, box.y0}, Vec2{box.x1, box.y0}, Vec2{box.x0, box.y1}, Vec2{box.x1, box.y1}}) {
      const double t = c.x * n.x + c.y * n.y;
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    double k0 = std::ceil((lo - b0) / step), k1 = std::floor((hi - b0) / step);
    if (!std::isfinite(k0) || !std::isfinite(k1)) continue;
    if (k0 > k1) std::swap(k0, k1);
    if (k1 - k0 > 5000) continue;  // too dense to be meant
    // Lines so far out that counting them on stands still.
    if (std::fabs(k0) > 1e15 || std::fabs(k1) > 1e15) continue;
    double period = 0;
    for (double dash : pl.dashes) period += std::fabs(dash);
    for (double k = k0; k <= k1; k += 1) {
      work += edges;
      if (work > budget_.pattern_work) return;
      // Line: origin + t d.
      const Vec2 origin{pl.base.x + k * pl.offset.x, pl.base.y + k * pl.offset.y};
      std::vector<double> hits;
      for (const HatchLoop &l : e.more->loops) {
        const size_t cnt = l.points.size();
        for (size_t i = 0; i < cnt; ++i) {
          const Vec2 p = l.points[i], q = l.points[(i + 1) % cnt];
          const double sp = (p.x - origin.x) * n.x + (p.y - origin.y) * n.y;
          const double sq = (q.x - origin.x) * n.x + (q.y - origin.y) * n.y;
          if ((sp > 0) == (sq > 0)) continue;
          const double f = sp / (sp - sq);
          const Vec2 x{p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f};
          hits.push_back((x.x - origin.x) * d.x + (x.y - origin.y) * d.y);
        }
      }
      std::sort(hits.begin(), hits.end());
      for (size_t i = 0; i + 1 < hits.size(); i += 2) {
        const double t0 = hits[i], t1 = hits[i + 1];
        auto segment = [&](double u0, double u1) {
          if (budget == 0) return;
          --budget;
          const Vec2 p0{origin.x + u0 * d.x, origin.y + u0 * d.y};
          const Vec2 p1{origin.x + u1 * d.x, origin.y + u1 * d.y};
          if (u1 - u0 < 1e-12) stroke({p0, Vec2{p1.x + d.x * 1e-6, p1.y + d.y * 1e-6}}, false, color, m);
          else stroke({p0, p1}, false, color, m);
        };
        if (pl.dashes.empty() || !(period > 1e-9) || (t1 - t0) / period > 2000) {
          segment(t0, t1);
          continue;
        }
        // The dash sequence starts at the line's origin, shifted per line.
        const double phase = k * shift;
        double u = std::floor((t0 - phase) / period) * period + phase;
        // The span holds at most 2000 periods; a start so far off that the
        // dashes no longer move it ends here too.
        for (int pass = 0; u < t1 && budget > 0 && pass <= 2001; ++pass) {
          for (double dash : pl.dashes) {
            const double len = std::fabs(dash);
            if (dash >= 0) {
              const double s0 = std::max(u, t0), s1 = std::min(u + len, t1);
              if (s1 >= s0 && s0 <= t1) segment(s0, s1);
            }
            u += len;
            if (u >= t1) break;
          }
        }
      }
      if (budget == 0) return;
    }
  }
}

void Builder::insert(const Entity &e, const Context &ctx, const Layer *layer, Rgb color) {
  // References nested deeper than this (a block that holds itself, say)
  // are left out.
  if (ctx.depth >= kMaxDepth) return;
  const BlockRecord *b = block_named(e.more->block);
  Context inner = ctx;
  inner.depth = ctx.depth + 1;
  inner.block_layer = layer;
  inner.by_block = color;
  inner.by_block_set = true;
  inner.by_block_linetype = linetype_of(e, layer, ctx);
  if (b != nullptr) {
    const Affine ocs = ctx.m.then_after(ocs_to_world(e.more->extrusion));
    const Affine place = Affine::translate(e.points[0].x, e.points[0].y)
                             .then_after(Affine::rotation(e.more->rotation * kPi / 180));
    const int cols = std::clamp(e.more->columns, 1, kMaxArrayCopies);
    const int rows = std::clamp(e.more->rows, 1, kMaxArrayCopies / cols);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        inner.m = ocs.then_after(place)
                      .then_after(Affine::translate(c * e.more->column_spacing, r * e.more->row_spacing))
                      .then_after(Affine::scaling(e.more->xscale, e.more->yscale))
                      .then_after(Affine::translate(-b->base.x, -b->base.y));
        block(*b, inner, true);
      }
    }
  }
  for (const Entity &a : e.more->attribs) entity(a, ctx);
}

void Builder::block(const BlockRecord &b, const Context &ctx, bool skip_viewports) {
  for (const Entity &e : b.entities) {
    if (skip_viewports && e.kind == EntityKind::kViewport) continue;
    entity(e, ctx);
  }
}

void Builder::entity(const Entity &e, const Context &ctx) {
  if (++visits_ > budget_.visits) throw KitError(KitResult::kTooLarge, "block references");
  const Layer *layer = nullptr;
  if (!visible(e, ctx, &layer)) return;
  const Rgb color = color_of(e.color, layer, ctx);
  const Affine ocs = ctx.m.then_after(ocs_to_world(e.more->extrusion));
  // Curves take the entity's line pattern; texts, fills and the parts of
  // references their own.
  struct DashScope {
    Builder &b;
    const Linetype *saved;
    double saved_scale;
    ~DashScope() {
      b.dashes_ = saved;
      b.dash_scale_ = saved_scale;
    }
  } dash_scope{*this, dashes_, dash_scale_};
  dashes_ = nullptr;
  switch (e.kind) {
    case EntityKind::kLine: case EntityKind::kArc: case EntityKind::kCircle: case EntityKind::kEllipse:
    case EntityKind::kLwPolyline: case EntityKind::kPolyline: case EntityKind::kSpline:
    case EntityKind::kLeader:
      dashes_ = dashes_for(linetype_of(e, layer, ctx));
      dash_scale_ = ltscale_ * e.more->linetype_scale;
      break;
    default:
      break;
  }
  auto p2 = [](const Vec3 &v) { return Vec2{v.x, v.y}; };
  switch (e.kind) {
    case EntityKind::kLine:
      stroke({p2(e.points[0]), p2(e.points[1])}, false, color, ctx.m);
      break;
    case EntityKind::kCircle:
    case EntityKind::kArc: {
      std::vector<Vec2> pts;
      const double a0 = e.kind == EntityKind::kCircle ? 0 : e.more->start_angle * kPi / 180;
      const double a1 = e.kind == EntityKind::kCircle ? 2 * kPi : e.more->end_angle * kPi / 180;
      tessellate_arc(pts, p2(e.points[0]), e.more->radius, a0, a1, true);
      stroke(pts, e.kind == EntityKind::kCircle, color, ocs);
      break;
    }
    case EntityKind::kEllipse: {
      std::vector<Vec2> pts;
      double ratio = e.more->ratio;
      if (!(ratio > 0) || ratio > 1e6) ratio = 1;
      // ELLIPSE points are in world coordinates; the extrusion sets the sense.
      Affine m = ctx.m;
      if (e.more->extrusion.z < 0 && std::fabs(e.more->extrusion.x) < 1e-12 && std::fabs(e.more->extrusion.y) < 1e-12) {
        tessellate_ellipse(pts, p2(e.points[0]), p2(e.points[1]), -ratio, e.more->start_angle, e.more->end_angle);
      } else {
        tessellate_ellipse(pts, p2(e.points[0]), p2(e.points[1]), ratio, e.more->start_angle, e.more->end_angle);
      }
      stroke(pts, false, color, m);
      break;
    }
    case EntityKind::kLwPolyline: {
      std::vector<Vec2> pts;
      const bool closed = e.more->flags & 1;
      const size_t n = e.points.size();
      for (size_t i = 0; i < n; ++i) {
        if (i == 0) pts.push_back(p2(e.points[0]));
        const double bulge = i < e.more->bulges.size() ? e.more->bulges[i] : 0;
        if (i + 1 < n) tessellate_bulge(pts, p2(e.points[i]), p2(e.points[i + 1]), bulge);
        else if (closed && n > 1) tessellate_bulge(pts, p2(e.points[i]), p2(e.points[0]), bulge);
      }
      if (n == 1) pts.push_back(pts[0]);
      stroke(pts, false, color, ocs);
      break;
    }
    case EntityKind::kPolyline: {
      const size_t n = e.points.size();
      if (e.more->flags & 64) {
        // Polyface mesh: the visible edges of each face (negative: hidden).
        for (const auto &face : e.more->faces) {
          std::vector<Vec2> ring;
          for (int idx : face) {
            const int k = std::abs(idx);
            if (k >= 1 && size_t(k) <= n) ring.push_back(p2(e.points[k - 1]));
          }
          stroke(ring, true, color, ctx.m);
        }
        break;
      }
      if (e.more->flags & 16) {
        // Polygon mesh of m x n vertices: its rows and columns.
        const size_t mm = size_t(e.more->mesh_m), nn = size_t(e.more->mesh_n);
        if (mm == 0 || nn == 0 || mm * nn > n) break;
        for (size_t r = 0; r < mm; ++r) {
          std::vector<Vec2> row;
          for (size_t c = 0; c < nn; ++c) row.push_back(p2(e.points[r * nn + c]));
          stroke(row, e.more->flags & 32, color, ctx.m);
        }
        for (size_t c = 0; c < nn; ++c) {
          std::vector<Vec2> col;
          for (size_t r = 0; r < mm; ++r) col.push_back(p2(e.points[r * nn + c]));
          stroke(col, e.more->flags & 1, color, ctx.m);
        }
        break;
      }
      const bool three_d = e.more->flags & 8;
      const bool closed = e.more->flags & 1;
      std::vector<Vec2> pts;
      for (size_t i = 0; i < n; ++i) {
        if (i == 0) pts.push_back(p2(e.points[0]));
        const double bulge = three_d || i >= e.more->bulges.size() ? 0 : e.more->bulges[i];
        if (i + 1 < n) tessellate_bulge(pts, p2(e.points[i]), p2(e.points[i + 1]), bulge);
        else if (closed && n > 1) tessellate_bulge(pts, p2(e.points[i]), p2(e.points[0]), bulge);
      }
      stroke(pts, false, color, three_d ? ctx.m : ocs);
      break;
    }
    case EntityKind::kPoint: {
      Prim &p = add(PrimKind::kPoint, color);
      p.points.push_back(ctx.m.apply(p2(e.points[0])));
      break;
    }
    case EntityKind::kText:
    case EntityKind::kAttrib:
      text_entity(e, color, ctx.m);
      break;
    case EntityKind::kMText:
      mtext_entity(e, color, ctx.m);
      break;
    case EntityKind::kInsert:
      insert(e, ctx, layer, color);
      break;
    case EntityKind::kDimension: {
      // The dimension's picture is its block, drawn where it stands.
      const BlockRecord *b = block_named(e.more->block);
      if (b == nullptr || ctx.depth >= kMaxDepth) break;
      Context inner = ctx;
      inner.depth = ctx.depth + 1;
      inner.block_layer = layer;
      inner.by_block = color;
      inner.by_block_set = true;
      block(*b, inner, true);
      break;
    }
    case EntityKind::kSolid:
    case EntityKind::kTrace: {
      std::vector<Vec2> ring = {p2(e.points[0]), p2(e.points[1]), p2(e.points[3]), p2(e.points[2])};
      fill({ring}, color, ocs);
      break;
    }
    case EntityKind::kFace3d: {
      const int hidden = e.more->flags;
      for (int k = 0; k < 4; ++k) {
        if (hidden & (1 << k)) continue;
        stroke({p2(e.points[k]), p2(e.points[(k + 1) % 4])}, false, color, ctx.m);
      }
      break;
    }
    case EntityKind::kSpline: {
      std::vector<Vec2> controls, pts;
      for (const Vec3 &v : e.points) controls.push_back(p2(v));
      if (!controls.empty()) {
        tessellate_spline(pts, e.more->degree, controls, e.more->knots, e.more->weights);
      } else {
        std::vector<Vec2> fits;
        for (const Vec3 &v : e.more->fit_points) fits.push_back(p2(v));
        tessellate_through(pts, fits);
      }
      stroke(pts, false, color, ctx.m);
      break;
    }
    case EntityKind::kHatch: {
      if (e.more->solid_fill) {
        std::vector<std::vector<Vec2>> rings;
        for (const HatchLoop &l : e.more->loops) rings.push_back(l.points);
        fill(rings, color, ocs);
      } else {
        hatch_pattern(e, color, ocs);
      }
      break;
    }
    case EntityKind::kLeader: {
      std::vector<Vec2> pts;
      for (const Vec3 &v : e.points) pts.push_back(p2(v));
      stroke(pts, false, color, ocs);
      if (e.more->arrowhead && pts.size() >= 2) {
        const double size = db_.header_value("$DIMASZ", 0, 0.18) * db_.header_value("$DIMSCALE", 0, 1.0);
        const Vec2 tip = pts[0], next = pts[1];
        const double len = std::hypot(next.x - tip.x, next.y - tip.y);
        if (len > 1e-12 && size > 0) {
          const Vec2 d{(next.x - tip.x) / len, (next.y - tip.y) / len};
          const Vec2 n{-d.y, d.x};
          const Vec2 back{tip.x + d.x * size, tip.y + d.y * size};
          fill({{tip, Vec2{back.x + n.x * size / 6, back.y + n.y * size / 6},
                 Vec2{back.x - n.x * size / 6, back.y - n.y * size / 6}}},
               color, ocs);
        }
      }
      break;
    }
    case EntityKind::kViewport:
      break;  // drawn by the layout, not as an entity
    case EntityKind::kRay:
    case EntityKind::kXline: {
      const Vec3 &base = e.points[0], &dir = e.points[1];
      const double len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
      if (!(len > 0) || !std::isfinite(len)) break;
      Prim &p = add(PrimKind::kStroke, color);
      p.unbounded = e.kind == EntityKind::kRay ? 1 : 2;
      p.points = {ctx.m.apply(base.x, base.y), ctx.m.apply(base.x + dir.x / len, base.y + dir.y / len)};
      break;
    }
  }
}

ViewWindow fit_window(const Extents &e, double margin) {
  ViewWindow w;
  w.cx = (e.x0 + e.x1) / 2;
  w.cy = (e.y0 + e.y1) / 2;
  w.width = std::max(e.x1 - e.x0, 1e-9) * margin;
  w.height = std::max(e.y1 - e.y0, 1e-9) * margin;
  return w;
}

}  // namespace

LayoutPicture draw_layout(const Database &db, const Layout &layout, const Palette &palette,
                          double margin, const DrawBudget &budget) {
  LayoutPicture pic;
  const BlockRecord *block = db.layout_block(layout);
  Builder builder(db, palette, budget, pic.list);
  Context ctx;
  if (layout.model) {
    if (block != nullptr) builder.block(*block, ctx, true);
    const Extents e = pic.list.extents();
    if (e.valid) {
      pic.view = fit_window(e, margin);
    } else if (db.active_view.present && db.active_view.height > 0) {
      pic.view.cx = db.active_view.center.x;
      pic.view.cy = db.active_view.center.y;
      pic.view.height = db.active_view.height;
      pic.view.width = db.active_view.height * (db.active_view.aspect > 0 ? db.active_view.aspect : 1);
    } else {
      pic.view = {6, 4.5, 12, 9};
    }
    return pic;
  }
  // Paper layout: its own entities, and the model space seen through each
  // viewport but the overall one.
  const Entity *overall = nullptr;
  const BlockRecord *model = db.model_layout() ? db.layout_block(*db.model_layout()) : nullptr;
  if (block != nullptr) {
    for (const Entity &e : block->entities) {
      if (e.kind != EntityKind::kViewport) {
        builder.entity(e, ctx);
        continue;
      }
      if (e.erased) continue;
      if (e.more->vp_id == 1 && overall == nullptr) {
        overall = &e;
        continue;
      }
      if (e.vp_off || model == nullptr || !(e.more->view_height > 0) || !(e.more->vp_height > 0)) continue;
      builder.viewport_frame(e);
      const double hw = e.more->vp_width / 2, hh = e.more->vp_height / 2;
      const Vec2 c{e.points[0].x, e.points[0].y};
      Prim clip;
      clip.kind = PrimKind::kClipPush;
      clip.points = {{c.x - hw, c.y - hh}, {c.x + hw, c.y - hh}, {c.x + hw, c.y + hh}, {c.x - hw, c.y + hh}};
      pic.list.prims.push_back(clip);
      Context inner;
      const double s = e.more->vp_height / e.more->view_height;
      inner.m = Affine::translate(c.x, c.y)
                    .then_after(Affine::scaling(s, s))
                    .then_after(Affine::rotation(-e.more->twist * kPi / 180))
                    .then_after(Affine::translate(-e.points[1].x, -e.points[1].y));
      builder.block(*model, inner, true);
      Prim pop;
      pop.kind = PrimKind::kClipPop;
      pic.list.prims.push_back(pop);
    }
  }
  if (overall != nullptr && overall->more->view_height > 0 && overall->more->vp_height > 0 && overall->more->vp_width > 0) {
    pic.view.cx = overall->points[1].x;
    pic.view.cy = overall->points[1].y;
    pic.view.height = overall->more->view_height;
    pic.view.width = overall->more->view_height * overall->more->vp_width / overall->more->vp_height;
  } else if (layout.has_limits && layout.limits_max.x > layout.limits_min.x &&
             layout.limits_max.y > layout.limits_min.y) {
    Extents e;
    e.add(layout.limits_min);
    e.add(layout.limits_max);
    pic.view = fit_window(e, 1.0);
  } else {
    const Extents e = pic.list.extents();
    if (e.valid) pic.view = fit_window(e, margin);
    else pic.view = {layout.paper_width / 2, layout.paper_height / 2, layout.paper_width, layout.paper_height};
  }
  return pic;
}

namespace {

// The part of an unbounded line inside a window (grown a little), as two
// points; false when it misses the window.
bool cut_to_window(const Prim &p, const ViewWindow &w, Vec2 *a, Vec2 *b) {
  if (p.points.size() < 2) return false;
  const Vec2 o = p.points[0];
  const double dx = p.points[1].x - o.x, dy = p.points[1].y - o.y;
  const double x0 = w.cx - w.width, x1 = w.cx + w.width, y0 = w.cy - w.height, y1 = w.cy + w.height;
  double t0 = p.unbounded == 1 ? 0.0 : -HUGE_VAL, t1 = HUGE_VAL;
  auto clip = [&](double q, double r) {  // keeps t where q * t <= r
    if (q == 0) return r >= 0;
    const double t = r / q;
    if (q < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    return t0 <= t1;
  };
  if (!clip(-dx, o.x - x0) || !clip(dx, x1 - o.x) || !clip(-dy, o.y - y0) || !clip(dy, y1 - o.y)) return false;
  if (!std::isfinite(t0) || !std::isfinite(t1)) return false;
  *a = {o.x + t0 * dx, o.y + t0 * dy};
  *b = {o.x + t1 * dx, o.y + t1 * dy};
  return true;
}

}  // namespace

void render_picture(const LayoutPicture &picture, double width, double height, Canvas &canvas) {
  const ViewWindow &w = picture.view;
  double scale = std::min(width / std::max(w.width, 1e-300), height / std::max(w.height, 1e-300));
  if (!std::isfinite(scale) || !(scale > 0)) scale = 1;
  auto map = [&](const Vec2 &p) {
    return Vec2{(p.x - w.cx) * scale + width / 2, height / 2 - (p.y - w.cy) * scale};
  };
  std::vector<Vec2> pts;
  for (const Prim &p : picture.list.prims) {
    pts.clear();
    if (p.unbounded) {
      Vec2 a, b;
      if (!cut_to_window(p, w, &a, &b)) continue;
      canvas.stroke({map(a), map(b)}, {}, false, p.color);
      continue;
    }
    for (const Vec2 &v : p.points) pts.push_back(map(v));
    switch (p.kind) {
      case PrimKind::kStroke: canvas.stroke(pts, p.ring_ends, p.closed, p.color); break;
      case PrimKind::kFill: canvas.fill(pts, p.ring_ends, p.color); break;
      case PrimKind::kPoint: if (!pts.empty()) canvas.dot(pts[0], p.color); break;
      case PrimKind::kText:
        if (!pts.empty()) {
          const PrimText &t = *p.more;
          canvas.text(t.text, t.face, pts[0], t.height * scale, t.angle, t.width_factor, t.halign, t.valign,
                      p.color);
        }
        break;
      case PrimKind::kClipPush: canvas.push_clip(pts); break;
      case PrimKind::kClipPop: canvas.pop_clip(); break;
    }
  }
}

}  // namespace cadkit
