// Pens, brushes and the other drawing objects: making, selecting and
// deleting them, the stock objects, and the context's drawing attributes.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/gdi_internal.h"
#include "platform/gdi_text.h"

using plat_gdi::BrushData;
using plat_gdi::PenData;

namespace {

// Live handles. A handle is deleted from here at once; its memory stays
// while some context still holds it selected.
std::mutex g_objects_lock;
// Keyed by the address that callers hold as a handle. Take g_objects_lock before touching the map.
// It is allocated once and never destroyed, so code running during static destruction can still
// use it.
std::unordered_map<const PlatObject *, std::shared_ptr<PlatObject>> &live_objects() {
  static auto *objects = new std::unordered_map<const PlatObject *, std::shared_ptr<PlatObject>>;
  return *objects;
}

// The handle owns a share of the pen data, not the only one: a context that selects the pen keeps
// its own share in its state.
std::shared_ptr<PlatObject> make_pen_object(std::shared_ptr<PenData> pen) {
  auto o = std::make_shared<PlatObject>();
  o->kind = PLAT_OBJ_PEN;
  o->pen = std::move(pen);
  return o;
}

std::shared_ptr<PlatObject> make_brush_object(std::shared_ptr<BrushData> brush) {
  auto o = std::make_shared<PlatObject>();
  o->kind = PLAT_OBJ_BRUSH;
  o->brush = std::move(brush);
  return o;
}

std::shared_ptr<BrushData> solid(PlatColorRef colour) {
  auto b = std::make_shared<BrushData>();
  b->colour = colour;
  return b;
}

// The colour is stored twice, on the pen and in a solid brush made from it, so code that paints
// through p->brush gets the same colour as code that reads p->colour.
std::shared_ptr<PenData> plain_pen(uint32_t style, PlatColorRef colour) {
  auto p = std::make_shared<PenData>();
  p->style = style;
  p->colour = colour;
  p->brush = solid(colour);
  return p;
}

// The stock objects, made once and never freed.
struct Stock {
  // Indexed directly by the stock constants. The last loop of the constructor dereferences every
  // slot, so the five greys and the four named entries must together fill all nine, or start-up
  // crashes on an empty pointer.
  std::shared_ptr<PlatObject> objects[9];
  Stock() {
    // White down to black, in slots 0 to 4; each level serves as red, green and blue alike, so
    // slot 1 is (192, 192, 192).
    const uint8_t greys[5] = {255, 192, 128, 64, 0};
    for (int i = 0; i < 5; ++i) objects[i] = make_brush_object(solid(plat_rgb(greys[i], greys[i], greys[i])));
    auto hollow = solid(0);
    hollow->style = PLAT_BS_NULL;
    objects[PLAT_NULL_BRUSH] = make_brush_object(hollow);
    objects[PLAT_WHITE_PEN] = make_pen_object(plain_pen(PLAT_PS_SOLID, 0xFFFFFF));
    objects[PLAT_BLACK_PEN] = make_pen_object(plain_pen(PLAT_PS_SOLID, 0));
    objects[PLAT_NULL_PEN] = make_pen_object(plain_pen(PLAT_PS_NULL, 0));
    for (auto &o : objects) o->stock = true;
  }
};

// The static local is built on first use, and C++ guarantees that this happens once even with
// several threads calling. Afterwards the table is only read, which is why its readers take no
// lock.
const Stock &stock() {
  static const Stock *s = new Stock;
  return *s;
}

// Compares addresses and never dereferences the argument, so a handle whose object is already gone
// can be tested too.
bool is_stock(const PlatObject *o) {
  for (const auto &s : stock().objects)
    if (s.get() == o) return true;
  return false;
}

PlatObject *publish(std::shared_ptr<PlatObject> o) { return plat_gdi::register_object(std::move(o)); }

bool valid_hatch(int hatch) { return hatch >= PLAT_HS_HORIZONTAL && hatch <= PLAT_HS_DIAGCROSS; }

}  // namespace

namespace plat_gdi {

// Makes an object reachable through its raw address and gives the table a share of it. The address
// is read before the move, because the moved-from pointer is empty afterwards. A null object is
// not registered and yields a null handle.
PlatObject *register_object(std::shared_ptr<PlatObject> object) {
  if (!object) return nullptr;
  PlatObject *handle = object.get();
  std::lock_guard<std::mutex> hold(g_objects_lock);
  live_objects()[handle] = std::move(object);
  return handle;
}

// Turns a raw handle back into an owning pointer, looking first among the stock objects, which are
// not in the live map, then in the map under the lock. The result keeps the object alive even if
// another thread deletes the handle straight after. Unknown and deleted handles give null.
std::shared_ptr<PlatObject> find_object(const PlatObject *handle) {
  if (!handle) return nullptr;
  for (const auto &s : stock().objects)
    if (s.get() == handle) return s;
  std::lock_guard<std::mutex> hold(g_objects_lock);
  auto it = live_objects().find(handle);
  return it == live_objects().end() ? nullptr : it->second;
}

// The state holds each selected object and, beside it, that object's data. Both must be set
// together, as plat_select_object also does, or painting would use different data from the object
// reported as current.
void init_drawing_state(DcState &s) {
  s.pen_object = stock().objects[PLAT_BLACK_PEN];
  s.brush_object = stock().objects[PLAT_WHITE_BRUSH];
  s.pen = s.pen_object->pen;
  s.brush = s.brush_object->brush;
}

}  // namespace plat_gdi

// ---- Making objects ------------------------------------------------------------

PlatObject *plat_create_pen(uint32_t style, int width, PlatColorRef colour) {
  // Only the line style is taken from the caller's flags; any type, cap or join bits are dropped
  // here.
  const uint32_t line = style & PLAT_PS_STYLE_MASK;
  if (line > PLAT_PS_INSIDEFRAME) return nullptr;
  auto p = plain_pen(line, colour);
  // A negative width is stored as 0 rather than refused.
  p->width = width < 0 ? 0 : width;
  // A pen wider than a pixel is geometric, with round ends and joins, and
  // draws solid whatever its style.
  if (p->width > 1) {
    // Null and inside-frame are the two styles that survive widening. A dashed pen of width 3
    // becomes geometric and solid, while the same pen at width 1 keeps its dashes.
    p->style = PLAT_PS_GEOMETRIC | (line == PLAT_PS_NULL || line == PLAT_PS_INSIDEFRAME ? line : PLAT_PS_SOLID);
  }
  return publish(make_pen_object(p));
}

PlatObject *plat_ext_create_pen(uint32_t style, uint32_t width, const PlatLogBrush &brush, uint32_t style_count,
                                const uint32_t *style_entries) {
  const uint32_t line = style & PLAT_PS_STYLE_MASK, type = style & PLAT_PS_TYPE_MASK;
  if (line > PLAT_PS_ALTERNATE || (type != PLAT_PS_COSMETIC && type != PLAT_PS_GEOMETRIC)) return nullptr;
  if ((style & PLAT_PS_ENDCAP_MASK) > PLAT_PS_ENDCAP_FLAT || (style & PLAT_PS_JOIN_MASK) > PLAT_PS_JOIN_MITER)
    return nullptr;
  // Cosmetic pens are accepted at a width of exactly 1; 0 is refused as well as 2.
  if (type == PLAT_PS_COSMETIC && width != 1) return nullptr;
  if (type == PLAT_PS_GEOMETRIC && line == PLAT_PS_ALTERNATE) return nullptr;
  if (line == PLAT_PS_USERSTYLE) {
    // A user style needs 1 to 16 entries. The other line styles must come with a count of 0, which
    // the else branch below enforces.
    if (style_count == 0 || style_count > 16 || !style_entries) return nullptr;
    uint32_t total = 0;
    // Each length is capped at 2^20 for the sum, so 16 entries reach at most 2^24 and cannot wrap.
    // Uncapped, two entries of 2^31 would add up to 0 in 32 bits and be taken for an empty style.
    // The cap affects this test only; the pen stores the lengths as given.
    for (uint32_t i = 0; i < style_count; ++i) total += std::min<uint32_t>(style_entries[i], 1u << 20);
    if (total == 0) return nullptr;
  } else if (style_count != 0) {
    return nullptr;
  }
  // The bound also keeps the conversion to int below from changing the value.
  if (width > (1u << 24)) return nullptr;
  auto p = std::make_shared<PenData>();
  p->style = style;
  p->width = int(width);
  p->colour = brush.colour;
  if (line == PLAT_PS_USERSTYLE) p->user_style.assign(style_entries, style_entries + style_count);
  // A temporary brush is made so that the style and hatch checks of plat_create_brush_indirect
  // apply to pens too. The pen takes a share of its data, after which the handle is deleted; the
  // data lives on through that share.
  PlatObject *b = plat_create_brush_indirect(brush);
  if (!b) {
    if (type == PLAT_PS_COSMETIC || brush.style != PLAT_BS_NULL) return nullptr;
    p->brush = solid(brush.colour);
  } else {
    p->brush = plat_gdi::find_object(b)->brush;
    plat_delete_object(b);
  }
  // A cosmetic pen paints in a solid colour only.
  if (type == PLAT_PS_COSMETIC && p->brush->style != PLAT_BS_SOLID) p->brush = solid(brush.colour);
  return publish(make_pen_object(p));
}

PlatObject *plat_create_solid_brush(PlatColorRef colour) { return publish(make_brush_object(solid(colour))); }

PlatObject *plat_create_hatch_brush(int hatch, PlatColorRef colour) {
  if (!valid_hatch(hatch)) return nullptr;
  auto b = solid(colour);
  b->style = PLAT_BS_HATCHED;
  b->hatch = hatch;
  return publish(make_brush_object(b));
}

PlatObject *plat_create_brush_indirect(const PlatLogBrush &brush) {
  switch (brush.style) {
    case PLAT_BS_SOLID:
      return plat_create_solid_brush(brush.colour);
    case PLAT_BS_HATCHED:
      return plat_create_hatch_brush(brush.hatch, brush.colour);
    case PLAT_BS_NULL:
      // The new handle shares the stock brush's data but is an object of its own without the stock
      // flag, so it can be deleted normally. The data must therefore never be changed through it.
      return publish(make_brush_object(std::const_pointer_cast<BrushData>(stock().objects[PLAT_NULL_BRUSH]->brush)));
    default:
      return nullptr;
  }
}

namespace {
// Patterns are painted from a copy converted per drawing call; larger ones
// are refused.
constexpr int kMaxPatternPixels = 1 << 20;
}  // namespace

// The pixels and size are written straight into the new brush. If dib_colours fails, the brush has
// not been published yet, so it is simply released and no handle exists.
PlatObject *plat_create_dib_pattern_brush(PlatDc *dc, const BitmapHeaderBlock *header, const void *bits, int usage) {
  auto b = solid(0);
  b->style = PLAT_BS_DIBPATTERN;
  if (!plat_gdi::dib_colours(dc, header, bits, usage, kMaxPatternPixels, &b->pattern, &b->pattern_width,
                             &b->pattern_height))
    return nullptr;
  return publish(make_brush_object(b));
}

PlatObject *plat_create_pattern_brush(const PlatBitmap *bitmap) {
  // The product is taken in 64 bits: a 65536 by 65536 bitmap has 2^32 pixels, which would not fit
  // an int and could slip under the limit.
  if (!bitmap || int64_t(bitmap->width) * bitmap->height > kMaxPatternPixels) return nullptr;
  auto b = solid(0);
  b->style = PLAT_BS_PATTERN;
  b->pattern_width = bitmap->width, b->pattern_height = bitmap->height;
  // A one-bit bitmap keeps its raw 0 and 1 values in mono, because Painter picks their colours
  // from the context at drawing time. Other depths are turned into colours now, in pattern. Only
  // one of the two arrays is filled, so readers must check monochrome first.
  b->monochrome = bitmap->bits == 1;
  const size_t n = size_t(bitmap->width) * size_t(bitmap->height);
  if (b->monochrome)
    b->mono.resize(n);
  else
    b->pattern.resize(n);
  for (int y = 0; y < bitmap->height; ++y)
    for (int x = 0; x < bitmap->width; ++x) {
      // Pixels are copied out one by one, so later drawing into the bitmap does not alter the
      // brush.
      const uint32_t v = plat_gdi::read_value(bitmap, x, y);
      const size_t i = size_t(y) * size_t(bitmap->width) + size_t(x);
      if (b->monochrome)
        b->mono[i] = uint8_t(v);
      else
        b->pattern[i] = plat_gdi::colour_of(bitmap, v);
    }
  return publish(make_brush_object(b));
}

PlatObject *plat_get_stock_object(int which) {
  // Numbers 10 to 17 go to the text module and must be tested before the range check below, which
  // would turn them away. The objects here are returned without adding a share, as they are never
  // freed.
  if (which >= 10 && which <= 17) return plat_text_stock_font(which);
  if (which < 0 || which > PLAT_NULL_PEN) return nullptr;
  return stock().objects[which].get();
}

PlatObjectKind plat_object_kind(const PlatObject *object) {
  auto o = plat_gdi::find_object(object);
  return o ? o->kind : PlatObjectKind(0);
}

// Returns 1 for a stock object without touching it, and 0 for null or a handle that is not live,
// so deleting the same handle twice reports failure the second time.
int plat_delete_object(PlatObject *object) {
  if (!object) return 0;
  if (is_stock(object)) return 1;
  std::shared_ptr<PlatObject> doomed;  // released outside the lock
  // Declared after doomed on purpose: locals are destroyed in reverse order, so the mutex is
  // released first and the object's destructor, which may free a large pattern, runs without it.
  std::lock_guard<std::mutex> hold(g_objects_lock);
  auto it = live_objects().find(object);
  if (it == live_objects().end()) return 0;
  if (it->second->stock) return 1;  // the text module's stock fonts
  // Set before the table lets go, so a context that still has the object selected can see that its
  // handle is gone.
  it->second->deleted = true;
  doomed = std::move(it->second);
  live_objects().erase(it);
  return 1;
}

// Puts the object into the slot for its kind and returns the handle it replaced, which callers
// usually select again when done. Null means that the context or handle was bad and nothing
// changed.
PlatObject *plat_select_object(PlatDc *dc, PlatObject *handle) {
  auto o = plat_gdi::find_object(handle);
  if (!dc || !o) return nullptr;
  plat_gdi::DcState &s = dc->state;
  std::shared_ptr<PlatObject> old;
  switch (o->kind) {
    case PLAT_OBJ_PEN:
      // The previous object is saved before the slot is overwritten, and the object and its data
      // change as a pair.
      old = s.pen_object, s.pen_object = o, s.pen = o->pen;
      break;
    case PLAT_OBJ_BRUSH:
      old = s.brush_object, s.brush_object = o, s.brush = o->brush;
      break;
    case PLAT_OBJ_FONT:
      old = s.font_object, s.font_object = o, s.font = o->font;
      break;
    // A region has no slot here: it is passed on as the clip, and success returns the given handle
    // instead of a previous one.
    case PLAT_OBJ_REGION:
      return plat_select_clip_rgn(dc, handle) == PLAT_RGN_ERROR ? nullptr : handle;
  }
  // A font context starts without a font object: the text module's default.
  return old ? old.get() : handle;
}

// The returned handle carries no share of ownership. For a font it is null until one has been
// selected.
PlatObject *plat_get_current_object(PlatDc *dc, PlatObjectKind kind) {
  if (!dc) return nullptr;
  switch (kind) {
    case PLAT_OBJ_PEN:
      return dc->state.pen_object.get();
    case PLAT_OBJ_BRUSH:
      return dc->state.brush_object.get();
    case PLAT_OBJ_FONT:
      return dc->state.font_object.get();
    default:
      return nullptr;
  }
}

// ---- Attributes ----------------------------------------------------------------

namespace {
// Every setter below checks its arguments before calling this, so a refused value leaves the field
// as it was.
template <typename T>
T swap_in(T &field, T value) {
  const T old = field;
  field = value;
  return old;
}
}  // namespace

int plat_set_rop2(PlatDc *dc, int rop2) {
  if (!dc || rop2 < PLAT_R2_BLACK || rop2 > PLAT_R2_WHITE) return 0;
  return swap_in(dc->state.rop2, rop2);
}
int plat_get_rop2(PlatDc *dc) { return dc ? dc->state.rop2 : 0; }

PlatColorRef plat_set_bk_color(PlatDc *dc, PlatColorRef colour) {
  // The top byte may be 0, 1 or 2: 0x02FFFFFF is accepted and 0x03000000 is refused. The same test
  // guards the text colour.
  if (!dc || (colour >> 24) > 2) return PLAT_CLR_INVALID;
  return swap_in(dc->state.bk_colour, colour);
}
PlatColorRef plat_get_bk_color(PlatDc *dc) { return dc ? dc->state.bk_colour : PLAT_CLR_INVALID; }

int plat_set_bk_mode(PlatDc *dc, int mode) {
  if (!dc || (mode != PLAT_TRANSPARENT && mode != PLAT_OPAQUE)) return 0;
  return swap_in(dc->state.bk_mode, mode);
}
int plat_get_bk_mode(PlatDc *dc) { return dc ? dc->state.bk_mode : 0; }

PlatColorRef plat_set_text_color(PlatDc *dc, PlatColorRef colour) {
  if (!dc || (colour >> 24) > 2) return PLAT_CLR_INVALID;
  return swap_in(dc->state.text_colour, colour);
}
PlatColorRef plat_get_text_color(PlatDc *dc) { return dc ? dc->state.text_colour : PLAT_CLR_INVALID; }

// The flags are stored unchecked, unlike the modes around it.
uint32_t plat_set_text_align(PlatDc *dc, uint32_t align) { return dc ? swap_in(dc->state.text_align, align) : 0; }
uint32_t plat_get_text_align(PlatDc *dc) { return dc ? dc->state.text_align : 0; }

int plat_set_poly_fill_mode(PlatDc *dc, int mode) {
  if (!dc || (mode != PLAT_ALTERNATE && mode != PLAT_WINDING)) return 0;
  return swap_in(dc->state.poly_fill_mode, mode);
}
int plat_get_poly_fill_mode(PlatDc *dc) { return dc ? dc->state.poly_fill_mode : 0; }

int plat_set_stretch_blt_mode(PlatDc *dc, int mode) {
  if (!dc || mode < PLAT_BLACKONWHITE || mode > PLAT_HALFTONE) return 0;
  return swap_in(dc->state.stretch_mode, mode);
}
int plat_get_stretch_blt_mode(PlatDc *dc) { return dc ? dc->state.stretch_mode : 0; }

int plat_set_arc_direction(PlatDc *dc, int direction) {
  if (!dc || (direction != PLAT_AD_COUNTERCLOCKWISE && direction != PLAT_AD_CLOCKWISE)) return 0;
  return swap_in(dc->state.arc_direction, direction);
}
int plat_get_arc_direction(PlatDc *dc) { return dc ? dc->state.arc_direction : 0; }

int plat_set_miter_limit(PlatDc *dc, double limit, double *old) {
  // Written as a negated comparison so that NaN is refused too; limit < 1 would be false for NaN
  // and let it in.
  if (!dc || !(limit >= 1)) return 0;
  const double previous = swap_in(dc->state.miter_limit, limit);
  if (old) *old = previous;
  return 1;
}

// Any origin is accepted, negative ones included, because Painter wraps coordinates relative to
// it.
int plat_set_brush_org(PlatDc *dc, int x, int y, PlatPoint *old) {
  if (!dc) return 0;
  const PlatPoint previous = swap_in(dc->state.brush_org, PlatPoint{x, y});
  if (old) *old = previous;
  return 1;
}

// Rounds to the nearest integer with halves going away from zero, so 2.5 gives 3 and -2.5 gives
// -3. The output is left alone on failure.
int plat_get_current_position(PlatDc *dc, PlatPoint *position) {
  if (!dc || !position) return 0;
  *position = PlatPoint{int(std::lround(dc->state.cur_x)), int(std::lround(dc->state.cur_y))};
  return 1;
}
