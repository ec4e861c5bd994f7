// Painting spans of device pixels: the pen or brush colour, hatches and
// patterns aligned to the brush origin, through the ROP2 and the clip.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/gdi_internal.h"

namespace plat_gdi {

namespace {

// The 8 x 8 hatches, one byte a row, the leftmost pixel in the top bit.
const uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // down from left to right
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // up from left to right
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

template <int Bits>
inline uint32_t get(const uint8_t *row, int x) {
  // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted right by 5.
  if (Bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  // Two pixels share a byte, the even one in the high half.
  if (Bits == 4) return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
  if (Bits == 8) return row[x];
  // The top bit is not part of the 15-bit colour and is masked off, so stray data there cannot
  // reach the ROP2.
  if (Bits == 16) return uint32_t(row[2 * x] | row[2 * x + 1] << 8) & 0x7FFF;
  if (Bits == 24) return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
  return uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 1]) << 8 | row[4 * x];
}

template <int Bits>
inline void put(uint8_t *row, int x, uint32_t v) {
  if (Bits == 1) {
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    // Pixels narrower than a byte are written by read and modify, to keep their neighbours in the
    // same byte.
    row[x >> 3] = uint8_t((v & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
  } else if (Bits == 4) {
    row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (v & 15)) : uint8_t((row[x >> 1] & 0x0F) | (v & 15) << 4);
  } else if (Bits == 8) {
    row[x] = uint8_t(v);
  } else if (Bits == 16) {
    row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t((v >> 8) & 0x7F);
  } else if (Bits == 24) {
    row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16);
  } else {
    row[4 * x] = uint8_t(v), row[4 * x + 1] = uint8_t(v >> 8), row[4 * x + 2] = uint8_t(v >> 16), row[4 * x + 3] = 0;
  }
}

// Paints x0..x1-1 of a row with the values `source` gives (false: leave
// the pixel), mixed by the ROP2.
template <int Bits, typename Source>
void run(uint8_t *row, int x0, int x1, int rop, uint32_t mask, Source source) {
  // The source is asked once for each pixel, from left to right; the pattern source in raw_span
  // counts on that order. It sets value only when it returns true.
  uint32_t value;
  if (rop == PLAT_R2_COPYPEN) {
    for (int x = x0; x < x1; ++x)
      if (source(x, &value)) put<Bits>(row, x, value);
    return;
  }
  // An inverting ROP2 also sets bits above the pixel's depth, and the mask removes them: with a
  // mask of 15, inverting 3 gives 12.
  for (int x = x0; x < x1; ++x)
    if (source(x, &value)) put<Bits>(row, x, rop2(rop, value, get<Bits>(row, x)) & mask);
}

template <typename Source>
void dispatch(PlatBitmap *b, int y, int x0, int x1, int rop, Source source) {
  // Nothing is checked against the bitmap's size here, so y and x0 to x1-1 must already lie inside
  // it.
  uint8_t *row = b->pixels.data() + size_t(y) * size_t(b->stride);
  const uint32_t mask = value_mask(b);
  // The depth is chosen once per span, giving each loop a constant pixel size instead of a test at
  // every pixel.
  switch (b->bits) {
    case 1:
      run<1>(row, x0, x1, rop, mask, source);
      break;
    case 4:
      run<4>(row, x0, x1, rop, mask, source);
      break;
    case 8:
      run<8>(row, x0, x1, rop, mask, source);
      break;
    case 16:
      run<16>(row, x0, x1, rop, mask, source);
      break;
    case 24:
      run<24>(row, x0, x1, rop, mask, source);
      break;
    default:
      run<32>(row, x0, x1, rop, mask, source);
      break;
  }
}

// A solid copy, the commonest span, without the per-pixel mixing.
bool fast_copy(PlatBitmap *b, int y, int x0, int x1, uint32_t v) {
  uint8_t *row = b->pixels.data() + size_t(y) * size_t(b->stride);
  switch (b->bits) {
    case 8:
      // The length is converted to size_t, so x1 must not be less than x0, or it would become
      // enormous.
      std::memset(row + x0, int(v & 255), size_t(x1 - x0));
      return true;
    case 24: {
      uint8_t *p = row + 3 * size_t(x0);
      for (int x = x0; x < x1; ++x, p += 3) p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
      return true;
    }
    case 32: {
      const uint32_t word = (v & 0xFFFFFF);
      uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), 0};
      uint8_t *p = row + 4 * size_t(x0);
      for (int x = x0; x < x1; ++x, p += 4) std::memcpy(p, bytes, 4);
      return true;
    }
    default:
      // Nothing has been written at this point, so the caller can paint the whole span through
      // dispatch. Depths of 1, 4 and 16 bits end up here.
      return false;
  }
}

// The % operator keeps the sign of its left side, so pixels left of or above the origin need n
// added: -3 with n = 8 gives -3, then 5. The result is always 0 to n-1 for a positive n.
inline int wrap(int64_t v, int n) {
  const int64_t r = v % n;
  return int(r < 0 ? r + n : r);
}

}  // namespace

// The ROP2, surface and pixel value are captured here, so later changes to those attributes do not
// affect this painter.
Painter::Painter(PlatDc *dc, PlatColorRef colour)
    : dc_(dc), surface_(dc ? dc->state.bitmap : nullptr), rop2_(dc ? dc->state.rop2 : PLAT_R2_NOP) {
  if (!surface_) return;
  kind_ = SOLID;
  value_ = pixel_value(dc, colour);
}

Painter::Painter(PlatDc *dc, const BrushData *brush)
    : dc_(dc), surface_(dc ? dc->state.bitmap : nullptr), rop2_(dc ? dc->state.rop2 : PLAT_R2_NOP) {
  if (!surface_ || !brush) return;
  org_ = dc->state.brush_org;
  switch (brush->style) {
    case PLAT_BS_SOLID:
      kind_ = SOLID;
      value_ = pixel_value(dc, brush->colour);
      break;
    case PLAT_BS_HATCHED:
      kind_ = HATCH;
      value_ = pixel_value(dc, brush->colour);
      back_ = pixel_value(dc, dc->state.bk_colour);
      opaque_ = dc->state.bk_mode == PLAT_OPAQUE;
      // A hatch number outside 0 to 5 uses the first row, keeping the index within the table.
      std::memcpy(hatch_, kHatches[brush->hatch >= 0 && brush->hatch < 6 ? brush->hatch : 0], 8);
      break;
    case PLAT_BS_PATTERN:
    case PLAT_BS_DIBPATTERN:
    case PLAT_BS_DIBPATTERNPT: {
      // Leaving before kind_ is set means that an empty pattern paints nothing, and that wrap is
      // never given a size of 0.
      if (brush->pattern_width <= 0 || brush->pattern_height <= 0) return;
      kind_ = PATTERN;
      pw_ = brush->pattern_width, ph_ = brush->pattern_height;
      pattern_.resize(size_t(pw_) * size_t(ph_));
      if (brush->monochrome) {
        const uint32_t fore = pixel_value(dc, dc->state.text_colour), back = pixel_value(dc, dc->state.bk_colour);
        // A 1 takes the background colour and a 0 the text colour, both as they stand in the
        // context now, so one brush can look different from one drawing call to the next.
        for (size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = brush->mono[i] ? back : fore;
        break;
      }
      // Converting a colour to a surface value may be costly, so each distinct colour is converted
      // once: a 64 by 64 pattern in two colours needs 2 conversions, not 4096.
      std::unordered_map<uint32_t, uint32_t> seen;
      for (size_t i = 0; i < pattern_.size(); ++i) {
        const uint32_t key = pack(brush->pattern[i]);
        auto it = seen.find(key);
        if (it == seen.end()) it = seen.emplace(key, value_of(surface_, brush->pattern[i])).first;
        pattern_[i] = it->second;
      }
      break;
    }
    default:
      break;
  }
}

void Painter::span(int y, int x0, int x1) {
  if (kind_ == NOTHING || rop2_ == PLAT_R2_NOP) return;
  // The clip is applied here: raw_span receives only the pieces of the row that for_visible passes
  // on, possibly several for one span.
  for_visible(dc_, y, x0, x1, [this, y](int a, int b) { raw_span(y, a, b); });
}

void Painter::raw_span(int y, int x0, int x1) {
  switch (kind_) {
    case SOLID: {
      // The quick path ignores the destination, so it is valid for a plain copy alone; other
      // ROP2s, and depths it declines, go through dispatch.
      if (rop2_ == PLAT_R2_COPYPEN && fast_copy(surface_, y, x0, x1, value_)) return;
      const uint32_t v = value_;
      dispatch(surface_, y, x0, x1, rop2_, [v](int, uint32_t *out) { return *out = v, true; });
      return;
    }
    case HATCH: {
      // The subtraction is done in 64 bits so that distant origins cannot overflow. With the
      // origin at y = 3, row 1 is at -2 and uses hatch row 6.
      const uint8_t bits = hatch_[wrap(int64_t(y) - org_.y, 8)];
      const uint32_t fore = value_, back = back_;
      const bool opaque = opaque_;
      const int ox = org_.x;
      dispatch(surface_, y, x0, x1, rop2_, [=](int x, uint32_t *out) {
        if ((bits >> (7 - wrap(int64_t(x) - ox, 8))) & 1) return *out = fore, true;
        // Between the lines, opaque mode paints the background colour; transparent mode returns
        // false, which leaves the pixel untouched.
        return opaque ? (*out = back, true) : false;
      });
      return;
    }
    case PATTERN: {
      const uint32_t *row = &pattern_[size_t(wrap(int64_t(y) - org_.y, ph_)) * size_t(pw_)];
      const int w = pw_;
      // Holds the pattern column of the next pixel, so the division is done once per span. With a
      // width of 5, an origin of 2 and x0 = 0, it starts at 3 and runs 3, 4, 0, 1. The lambda
      // takes it by reference, so the count carries on although the lambda itself is passed by
      // value.
      int k = wrap(int64_t(x0) - org_.x, w);
      dispatch(surface_, y, x0, x1, rop2_, [row, w, &k](int, uint32_t *out) {
        *out = row[k];
        if (++k == w) k = 0;
        return true;
      });
      return;
    }
    default:
      return;
  }
}

}  // namespace plat_gdi
