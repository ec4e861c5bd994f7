// Octree colour quantiser and the octree reduction of a slot image with
// serpentine Floyd-Steinberg mapping.
#include "imaging/color/octree.h"

#include <algorithm>
#include <cstring>

#include "core/decode_frame.h"
#include "core/memory.h"
#include "core/slot.h"
#include "imaging/color/dither.h"
#include "imaging/color/reduce_frame.h"

struct OctreeNode {
  int32_t palette_index;
  uint32_t pixel_count;
  uint32_t sum_red, sum_green, sum_blue;
  int32_t level;  // -1 for the root
  int32_t child_count;
  OctreeNode *children[8];
  OctreeNode *prev, *next;  // reducible list of the level
  int32_t in_use;
};

// Each pool holds the nodes of one level parity. A tree of at most 256
// leaves has at most 257 nodes per level, so four levels and the root fit.
constexpr int kPoolNodes = 4 * 258 + 8;

struct OctreeQuantizer {
  int leaf_count;
  int limit;
  int cursor[2];
  int leaf_depth;
  OctreeNode *root;
  OctreeNode *reducible[7];
  int palette_count;
  int sq[255];  // sq[d + 127] = d * d
  OctreeNode pool[2][kPoolNodes];
};

namespace {

inline int child_index(int blue, int green, int red, int level) {
  const int bit = 7 - level;
  return (((blue >> bit) & 1) << 2) | (((green >> bit) & 1) << 1) | ((red >> bit) & 1);
}

// Pool 0 holds even levels and the root, pool 1 odd levels.
OctreeNode *node_alloc(OctreeQuantizer *q, int level) {
  int p = (level & 1) ? 1 : 0;
  int i = q->cursor[p];
  for (int step = 0; step < 2 * kPoolNodes; ++step) {
    if (i >= kPoolNodes) {
      p ^= 1;
      i = 0;
    }
    OctreeNode *n = &q->pool[p][i];
    if (!n->in_use) {
      std::memset(n, 0, sizeof *n);
      n->in_use = 1;
      n->level = level;
      q->cursor[p] = i;
      return n;
    }
    ++i;
  }
  return nullptr;
}

void node_free(OctreeNode *n) { std::memset(n, 0, sizeof *n); }

void list_push(OctreeQuantizer *q, OctreeNode *n) {
  OctreeNode *&head = q->reducible[n->level];
  n->prev = nullptr;
  n->next = head;
  if (head) head->prev = n;
  head = n;
}

void list_unlink(OctreeQuantizer *q, OctreeNode *n) {
  if (n->prev)
    n->prev->next = n->next;
  else if (q->reducible[n->level] == n)
    q->reducible[n->level] = n->next;
  if (n->next) n->next->prev = n->prev;
  n->prev = n->next = nullptr;
}

void take_colour(OctreeNode *n, int blue, int green, int red) {
  n->sum_blue += uint32_t(blue);
  n->sum_green += uint32_t(green);
  n->sum_red += uint32_t(red);
  ++n->pixel_count;
}

// Walks the colour's path: the leaf that takes it, or null with the level of
// the first missing child in *missing (path[k + 1] is the node at level k).
OctreeNode *walk(OctreeQuantizer *q, int blue, int green, int red, OctreeNode *path[9],
                 int *missing) {
  OctreeNode *node = q->root;
  path[0] = node;
  for (int level = 0; level < 8; ++level) {
    if (node != q->root && node->pixel_count) return node;
    OctreeNode *child = node->children[child_index(blue, green, red, level)];
    if (!child) {
      *missing = level;
      return nullptr;
    }
    path[level + 1] = child;
    node = child;
  }
  return node;
}

OctreeNode *pick_reducible(OctreeQuantizer *q) {
  for (int level = 6; level >= 0; --level) {
    OctreeNode *best = nullptr;
    uint64_t best_sum = UINT64_MAX;
    for (OctreeNode *n = q->reducible[level]; n; n = n->next) {
      uint64_t sum = 0;
      for (OctreeNode *c : n->children)
        if (c) sum += c->pixel_count;
      if (sum < best_sum) best_sum = sum, best = n;
    }
    if (best) {
      list_unlink(q, best);
      q->leaf_depth = level;
      return best;
    }
  }
  return nullptr;
}

void build_walk(const OctreeNode *n, PaletteEntry *palette, OctreeQuantizer *q) {
  if (!n || q->palette_count >= q->limit) return;
  if (n->pixel_count) {
    auto *node = const_cast<OctreeNode *>(n);
    node->palette_index = q->palette_count;
    PaletteEntry &e = palette[q->palette_count++];
    e.blue = uint8_t(std::min<uint32_t>(n->sum_blue / n->pixel_count, 255));
    e.green = uint8_t(std::min<uint32_t>(n->sum_green / n->pixel_count, 255));
    e.red = uint8_t(std::min<uint32_t>(n->sum_red / n->pixel_count, 255));
  }
  for (const OctreeNode *c : n->children) build_walk(c, palette, q);
}

bool has_reducible(const OctreeQuantizer *q) {
  for (const OctreeNode *head : q->reducible)
    if (head) return true;
  return false;
}

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

OctreeQuantizer *octree_create(int colours) {
  auto *q = static_cast<OctreeQuantizer *>(reduce_alloc_zeroed(1, sizeof(OctreeQuantizer)));
  if (!q) return nullptr;
  q->limit = std::min(std::max(colours, 8), 256);
  q->leaf_depth = 7;
  q->root = node_alloc(q, -1);
  for (int d = -127; d <= 127; ++d) q->sq[d + 127] = d * d;
  return q;
}

int octree_destroy(OctreeQuantizer *q) {
  if (!q) return 0;
  const int count = q->palette_count;
  mem_free(q);
  return count;
}

int octree_leaf_count(const OctreeQuantizer *q) { return q->leaf_count; }

void octree_reduce(OctreeQuantizer *q) {
  OctreeNode *n = pick_reducible(q);
  if (!n) return;
  // The node's own colours count too: an interior node may have taken some.
  uint64_t count = n->pixel_count, blue = n->sum_blue, green = n->sum_green, red = n->sum_red;
  for (OctreeNode *&c : n->children) {
    if (!c) continue;
    count += c->pixel_count;
    blue += c->sum_blue, green += c->sum_green, red += c->sum_red;
    node_free(c);
    c = nullptr;
    --q->leaf_count;
  }
  n->child_count = 0;
  if (!n->pixel_count) ++q->leaf_count;
  n->pixel_count = uint32_t(std::min<uint64_t>(count, UINT32_MAX));
  n->sum_blue = uint32_t(std::min<uint64_t>(blue, UINT32_MAX));
  n->sum_green = uint32_t(std::min<uint64_t>(green, UINT32_MAX));
  n->sum_red = uint32_t(std::min<uint64_t>(red, UINT32_MAX));
}

int octree_insert(OctreeQuantizer *q, int blue, int green, int red) {
  OctreeNode *path[9] = {};
  int missing = 0;
  OctreeNode *leaf = walk(q, blue, green, red, path, &missing);
  while (!leaf && q->leaf_count >= q->limit && has_reducible(q)) {
    octree_reduce(q);
    leaf = walk(q, blue, green, red, path, &missing);
  }
  if (leaf) {
    take_colour(leaf, blue, green, red);
    return 0;
  }
  const int depth = q->leaf_depth;
  for (int level = missing; level <= depth; ++level) {
    OctreeNode *parent = path[level];
    OctreeNode *node = node_alloc(q, level);
    if (!node) return IMG_ERR_NO_MEMORY;
    parent->children[child_index(blue, green, red, level)] = node;
    ++parent->child_count;
    if (level < depth) list_push(q, node);
    path[level + 1] = node;
  }
  OctreeNode *taker = path[depth + 1];
  if (!taker->pixel_count) ++q->leaf_count;
  take_colour(taker, blue, green, red);
  return 0;
}

int octree_insert_slot(OctreeQuantizer *q, const ImageSlot *slot, int total) {
  const int width = slot->width;
  int *bgr = static_cast<int *>(reduce_alloc_zeroed(uint64_t(width) * 3, sizeof(int)));
  auto *scratch = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(slot->bytes_per_line), 1));
  int rc = (bgr && scratch) ? 0 : IMG_ERR_NO_MEMORY;
  for (int r = 0; rc >= 0 && r < slot->height; ++r) {
    rc = slot_row_bgr(slot, slot->dib, scratch, r, bgr, 3);
    for (int x = 0; rc >= 0 && x < width; ++x)
      rc = octree_insert(q, bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]);
    if (rc >= 0) rc = statusbar_report(total);
  }
  mem_free(bgr);
  mem_free(scratch);
  return rc < 0 ? rc : 0;
}

int octree_insert_palette(OctreeQuantizer *q, const PaletteEntry *palette, int count) {
  for (int i = 0; i < count; ++i) {
    int rc = octree_insert(q, palette[i].blue, palette[i].green, palette[i].red);
    if (rc < 0) return rc;
  }
  return 0;
}

int octree_build_palette(PaletteEntry *palette, OctreeQuantizer *q) {
  q->palette_count = 0;
  build_walk(q->root, palette, q);
  return q->palette_count;
}

int octree_nearest(int blue, int green, int red, const OctreeQuantizer *q,
                   const PaletteEntry *palette) {
  int best = 0, best_distance = 0x7FFFFFFF;
  for (int i = 0; i < q->palette_count; ++i) {
    const int d = q->sq[(blue >> 1) - (palette[i].blue >> 1) + 127] +
                  q->sq[(green >> 1) - (palette[i].green >> 1) + 127] +
                  q->sq[(red >> 1) - (palette[i].red >> 1) + 127];
    if (d < best_distance) best_distance = d, best = i;
  }
  return best;
}

int octree_lookup(int blue, int green, int red, const OctreeQuantizer *q,
                  const PaletteEntry *palette) {
  const OctreeNode *node = q->root;
  for (int level = 0; level < 8 && !(node != q->root && node->pixel_count); ++level) {
    node = node->children[child_index(blue, green, red, level)];
    if (!node) return octree_nearest(blue, green, red, q, palette);
  }
  if (node->pixel_count && node->palette_index < q->palette_count) return node->palette_index;
  return octree_nearest(blue, green, red, q, palette);
}

namespace {

constexpr int kOctMargin = 2;

inline int64_t octree_row_ints(int32_t width) { return (int64_t(width) + 2 * kOctMargin) * 3; }

int octree_load_row(const ImageSlot *slot, int *window_row, uint8_t *scratch,
                    const BitmapHeaderBlock *header, int r) {
  return slot_row_bgr(slot, header, scratch, r, window_row + 3 * kOctMargin, 3);
}

void octree_diffuse_row(uint8_t *out, int *window, int64_t row_ints, int r,
                        const PaletteEntry *palette, const OctreeQuantizer *q, int bits) {
  const int width = int(row_ints / 3 - 2 * kOctMargin);
  const int dir = (r & 1) ? -1 : 1;
  int *cur = window + 3 * kOctMargin, *below = cur + row_ints;
  for (int i = 0; i < width; ++i) {
    const int x = dir > 0 ? i : width - 1 - i;
    int *px = cur + 3 * x;
    const int b = clamp255(px[0]), g = clamp255(px[1]), red = clamp255(px[2]);
    const int index = octree_lookup(b, g, red, q, palette);
    if (bits == 4)
      out[x >> 1] = uint8_t(out[x >> 1] | ((x & 1) ? index & 15 : (index & 15) << 4));
    else
      out[x] = uint8_t(index);
    const int value[3] = {b, g, red};
    const int entry[3] = {palette[index].blue, palette[index].green, palette[index].red};
    for (int c = 0; c < 3; ++c) {
      const int e = value[c] - entry[c];
      px[3 * dir + c] += e * 7 / 16;
      below[3 * (x - dir) + c] += e * 3 / 16;
      below[3 * x + c] += e * 5 / 16;
      below[3 * (x + dir) + c] += e * 1 / 16;
    }
  }
}

// Buffers of one octree reduction.
struct OctreeWork {
  OctreeQuantizer *q = nullptr;
  uint8_t *scratch = nullptr;
  int *window = nullptr;
  uint8_t *out = nullptr;
  ReduceTarget target;
  ~OctreeWork() {
    octree_destroy(q);
    mem_free(scratch);
    mem_free(window);
    mem_free(out);
    reduce_target_free(&target);
  }
};

int map_rows(ImageSlot *slot, OctreeWork *w, int bits) {
  const int64_t row_ints = octree_row_ints(slot->width);
  int *current = w->window, *next = w->window + row_ints;
  const PaletteEntry *palette = w->target.dib->palette;
  int rc = octree_load_row(slot, current, w->scratch, slot->dib, 0);
  if (rc >= 0) rc = octree_load_row(slot, next, w->scratch, slot->dib, 1);
  for (int r = 0; rc >= 0 && r < slot->height; ++r) {
    std::memset(w->out, 0, size_t(w->target.bytes_per_line));
    octree_diffuse_row(w->out, current, row_ints, r, palette, w->q, bits);
    rc = reduce_target_store(&w->target, w->out, r, 2 * slot->height);
    if (rc < 0) break;
    std::memcpy(current, next, size_t(row_ints) * sizeof(int));
    rc = octree_load_row(slot, next, w->scratch, slot->dib, r + 2);
  }
  return rc < 0 ? rc : 0;
}

}  // namespace

extern "C" KORV_API int IMG_octree_color(int handle, int bits, const PaletteEntry *palette,
                                         int colours) {
  int error;
  ImageSlot *slot = reduce_slot_for(handle, &error);
  if (!slot) return error;
  const int depth = slot->is_runs ? 1 : slot->dib->bits;
  if (depth != 8 && depth != 24 && depth != 32) return IMG_ERR_DEPTH;
  if (bits != 4 && bits != 8) return IMG_ERR_DEPTH;
  // Caller's entries are read up to the count the caller gave, never the
  // clamped limit; a 4-bit result holds at most 16 colours.
  const int caller_count = palette ? std::min(std::max(colours, 0), 256) : 0;
  int limit = std::min(std::max(colours, 8), 256);
  if (bits == 4) limit = std::min(limit, 16);
  OctreeWork w;
  w.q = octree_create(limit);
  w.scratch = static_cast<uint8_t *>(reduce_alloc_zeroed(uint64_t(slot->bytes_per_line), 1));
  w.window = static_cast<int *>(
      reduce_alloc_zeroed(uint64_t(octree_row_ints(slot->width)) * 2, sizeof(int)));
  w.out = static_cast<uint8_t *>(
      reduce_alloc_zeroed(uint64_t(dib_bytes_per_line(slot->width, bits)), 1));
  if (!w.q || !w.scratch || !w.window || !w.out) return IMG_ERR_NO_MEMORY;
  w.q->limit = limit;
  if (reduce_target_alloc(slot, bits, &w.target) < 0) return IMG_ERR_NO_MEMORY;
  PaletteEntry *out_palette = w.target.dib->palette;
  int rc;
  if (palette) {
    const int entries = std::min(caller_count, bits == 4 ? 16 : 256);
    std::memcpy(out_palette, palette, size_t(entries) * sizeof(PaletteEntry));
    rc = octree_insert_palette(w.q, palette, caller_count);
  } else {
    rc = octree_insert_slot(w.q, slot, 2 * slot->height);
  }
  if (rc < 0) return rc;
  octree_build_palette(out_palette, w.q);
  for (int i = 0; i < w.q->palette_count; ++i) out_palette[i].zero = 0;
  rc = map_rows(slot, &w, bits);
  if (rc < 0) return rc;
  reduce_target_install(slot, &w.target);
  return w.q->palette_count;
}
