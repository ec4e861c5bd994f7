/*
 * Turns doubles into typed capability items and packs them into global memory blocks, and unpacks
 * such blocks again. Both directions start from the size of the item type, so a type without one
 * is refused before an item is touched. twain_container_make fills a zeroed block from a spec, and
 * twain_container_read checks a block's real size before it trusts a count or index stored in it.
 * The item helpers are used by both and copy bytes instead of dereferencing typed pointers. No
 * state is kept between calls.
 */
#include "platform/twain_container.h"

#include <cmath>
#include <cstring>

#include "platform/platform.h"

size_t twain_item_size(TW_UINT16 type) {
  switch (type) {
    case TWTY_INT8: case TWTY_UINT8: return 1;
    case TWTY_INT16: case TWTY_UINT16: case TWTY_BOOL: return 2;
    case TWTY_INT32: case TWTY_UINT32: case TWTY_FIX32: return 4;
    default: return 0;
  }
}

// Scales to 1/65536 units and splits the integer, so Whole is the floor and Frac always adds to
// it. For -1.25 the scaled value is -81920, giving Whole -2 and Frac 49152, which is -2 + 0.75.
TW_FIX32 twain_fix32(double value) {
  // Kept inside what the 16-bit whole part holds (NaN counts as 0).
  if (!(value >= -32768.0)) value = value > 0 ? 32767.0 + 65535 / 65536.0 : -32768.0;
  // The upper limit times 65536 is 2147483647, the largest int32_t. A larger value would not fit
  // the cast below.
  if (value > 32767.0 + 65535 / 65536.0) value = 32767.0 + 65535 / 65536.0;
  const int32_t v = int32_t(std::llround(value * 65536.0));
  TW_FIX32 fix;
  fix.Whole = int16_t(v >> 16);
  fix.Frac = uint16_t(v & 0xffff);
  return fix;
}

double twain_fix32_value(TW_FIX32 fix) { return fix.Whole + fix.Frac / 65536.0; }

// Items in a block can lie on addresses that do not suit their type, hence memcpy rather than a
// cast. The type decides how many bytes are touched; an unknown one reads nothing and gives 0.
double twain_item_read(TW_UINT16 type, const void *item) {
  const uint8_t *p = static_cast<const uint8_t *>(item);
  switch (type) {
    case TWTY_INT8: return int8_t(p[0]);
    case TWTY_UINT8: return p[0];
    case TWTY_INT16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case TWTY_UINT16: case TWTY_BOOL: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case TWTY_INT32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case TWTY_UINT32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case TWTY_FIX32: { TW_FIX32 v; std::memcpy(&v, p, 4); return twain_fix32_value(v); }
    default: return 0;
  }
}

// Integer types take the value rounded to nearest, halves away from zero, so 2.5 is stored as 3.
// Signed and unsigned types of one width share a case because the narrowed bits agree: -1 in 16
// bits is 0xFFFF for both. FIX32 takes the unrounded value and keeps its fraction.
void twain_item_write(TW_UINT16 type, double value, void *item) {
  uint8_t *p = static_cast<uint8_t *>(item);
  const int64_t whole = std::llround(value);
  switch (type) {
    case TWTY_INT8: case TWTY_UINT8: p[0] = uint8_t(whole); break;
    case TWTY_INT16: case TWTY_UINT16: case TWTY_BOOL: {
      const uint16_t v = uint16_t(whole);
      std::memcpy(p, &v, 2);
      break;
    }
    case TWTY_INT32: case TWTY_UINT32: {
      const uint32_t v = uint32_t(whole);
      std::memcpy(p, &v, 4);
      break;
    }
    case TWTY_FIX32: {
      const TW_FIX32 v = twain_fix32(value);
      std::memcpy(p, &v, 4);
      break;
    }
    default: break;
  }
}

// Bits are not sign-extended: an INT8 of -1 gives 255 here, while twain_item_read gives -1.
uint32_t twain_item_bits(TW_UINT16 type, const void *item) {
  const uint8_t *p = static_cast<const uint8_t *>(item);
  switch (type) {
    case TWTY_INT8: case TWTY_UINT8: return p[0];
    case TWTY_INT16: case TWTY_UINT16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
  }
}

// Relies on the spec's default container kind being a one-value. The result is also null for a
// type without a size.
TW_HANDLE twain_onevalue_make(TW_UINT16 type, double value) {
  TwainContainerSpec spec;
  spec.type = type;
  spec.items = {value};
  return twain_container_make(spec);
}

namespace {

template <typename T>
T *new_block(size_t bytes) {
  // Zeroed memory matters: bytes the writers skip, such as the spare list item, then read as zero.
  return static_cast<T *>(plat_global_alloc_zeroed(bytes, false));
}

// Fixed part of a list container (enumeration or array), in front of its items.
size_t list_offset(TW_UINT16 container) {
  // Item type and count sit at offsets 0 and 2 in both kinds, but an enumeration has its two
  // indexes before the first item, so its items start later.
  return container == TWON_ENUMERATION ? offsetof(TW_ENUMERATION, ItemList)
                                       : offsetof(TW_ARRAY, ItemList);
}

}  // namespace

// Returns null for an item type without a size, an unknown kind or a failed allocation. The block
// passes to the caller; nothing here keeps or frees it.
TW_HANDLE twain_container_make(const TwainContainerSpec &spec) {
  const size_t item = twain_item_size(spec.type);
  if (!item) return nullptr;
  switch (spec.container) {
    case TWON_ONEVALUE: {
      auto *one = new_block<TW_ONEVALUE>(sizeof(TW_ONEVALUE));
      if (!one) return nullptr;
      one->ItemType = spec.type;
      // The item goes through a zeroed 32-bit value because it may be narrower than the field. The
      // bytes it does not fill stay zero. An empty item list is written as 0.
      uint32_t bits = 0;
      twain_item_write(spec.type, spec.items.empty() ? 0 : spec.items[0], &bits);
      one->Item = bits;
      return one;
    }
    case TWON_RANGE: {
      auto *range = new_block<TW_RANGE>(sizeof(TW_RANGE));
      if (!range) return nullptr;
      range->ItemType = spec.type;
      // The fields lie on 2-byte boundaries: written through bytes.
      uint8_t *fields = reinterpret_cast<uint8_t *>(range) + offsetof(TW_RANGE, MinValue);
      // The order must match the fields of TW_RANGE from MinValue on, since the loop addresses
      // them by position. Each has a 4-byte slot whatever the item type, so the initial value, at
      // index 3, lands 12 bytes after MinValue.
      const double values[] = {spec.minimum, spec.maximum, spec.step, spec.initial_value,
                               spec.current_value};
      for (int i = 0; i < 5; ++i) {
        uint32_t bits = 0;
        twain_item_write(spec.type, values[i], &bits);
        std::memcpy(fields + 4 * i, &bits, 4);
      }
      return range;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const size_t offset = list_offset(spec.container);
      // Allocates one item more than the list has. Three 2-byte items take 8 bytes after the
      // offset; the count written below stays 3.
      uint8_t *block = new_block<uint8_t>(offset + item * (spec.items.size() + 1));
      if (!block) return nullptr;
      const TW_UINT32 count = TW_UINT32(spec.items.size());
      std::memcpy(block, &spec.type, 2);
      std::memcpy(block + 2, &count, 4);
      // Only an enumeration has index fields; in an array the same bytes already belong to the
      // items. Indexes must be below the item count, or twain_container_read refuses the block for
      // its current index.
      if (spec.container == TWON_ENUMERATION) {
        auto *e = reinterpret_cast<TW_ENUMERATION *>(block);
        e->CurrentIndex = TW_UINT32(spec.current_index);
        e->DefaultIndex = TW_UINT32(spec.initial_index);
      }
      for (size_t i = 0; i < spec.items.size(); ++i)
        twain_item_write(spec.type, spec.items[i], block + offset + i * item);
      return block;
    }
    default: return nullptr;
  }
}

// Use *out only after a true result: some failures leave it untouched, others leave it reset and
// partly filled.
bool twain_container_read(TW_HANDLE handle, TW_UINT16 container, TwainContainerView *out) {
  size_t bytes = 0;
  // Two bytes are the least that holds the item type, which is read before the kind's own size
  // check.
  if (!handle || !plat_global_size(handle, &bytes) || bytes < 2) return false;
  const uint8_t *block = static_cast<const uint8_t *>(handle);
  if (container == TWON_DONTCARE16) container = TWON_ONEVALUE;
  *out = TwainContainerView{};
  out->container = container;
  std::memcpy(&out->type, block, 2);
  const size_t item = twain_item_size(out->type);
  if (!item) return false;
  switch (container) {
    case TWON_ONEVALUE: {
      if (bytes < sizeof(TW_ONEVALUE)) return false;
      const uint8_t *p = block + offsetof(TW_ONEVALUE, Item);
      out->current = twain_item_read(out->type, p);
      out->current_bits = twain_item_bits(out->type, p);
      return true;
    }
    case TWON_RANGE: {
      // A range leaves `items` empty, and its initial value is not carried into the view.
      if (bytes < sizeof(TW_RANGE)) return false;
      const auto *r = static_cast<const TW_RANGE *>(handle);
      out->minimum = twain_item_read(out->type, &r->MinValue);
      out->maximum = twain_item_read(out->type, &r->MaxValue);
      out->step = twain_item_read(out->type, &r->StepSize);
      out->current = twain_item_read(out->type, &r->CurrentValue);
      out->current_bits = twain_item_bits(out->type, &r->CurrentValue);
      return true;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const size_t offset = list_offset(container);
      if (bytes < offset) return false;
      TW_UINT32 count;
      std::memcpy(&count, block + 2, 4);
      // Dividing the space left avoids multiplying an untrusted count, which could overflow. With
      // 10 bytes left and 4-byte items, at most 2 are accepted. The offset check above keeps the
      // subtraction from wrapping.
      if (count == 0 || count > (bytes - offset) / item) return false;
      size_t current = 0;
      if (container == TWON_ENUMERATION) {
        current = static_cast<const TW_ENUMERATION *>(handle)->CurrentIndex;
        // The index picks from `items` below, so it must be in range. An array keeps index 0,
        // which exists because an empty list was refused.
        if (current >= count) return false;
      }
      for (size_t i = 0; i < count; ++i)
        out->items.push_back(twain_item_read(out->type, block + offset + i * item));
      out->current = out->items[current];
      out->current_bits = twain_item_bits(out->type, block + offset + current * item);
      return true;
    }
    default: return false;
  }
}
