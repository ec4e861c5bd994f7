// Octree colour quantiser: a palette of at most a colour limit built from an
// image's colours (or a caller's palette), and the lookup of a colour in it.
#pragma once

#include <cstdint>

#include "korvex.h"

struct ImageSlot;
struct OctreeQuantizer;

// A quantiser for a colour limit (clamped to 8..256), or null without memory.
OctreeQuantizer *octree_create(int colours);
// Frees the quantiser and its pools; its palette count.
int octree_destroy(OctreeQuantizer *q);
// Adds one colour; 0, or IMG_ERR_NO_MEMORY when no node is free.
int octree_insert(OctreeQuantizer *q, int blue, int green, int red);
// Every pixel of every stored row, reporting each row to the status
// callback with `total`; 0 or a negative code (a stop answer included).
int octree_insert_slot(OctreeQuantizer *q, const ImageSlot *slot, int total);
// `count` entries of blue, green, red and an unread fourth byte.
int octree_insert_palette(OctreeQuantizer *q, const PaletteEntry *palette, int count);
// Merges the children of the cheapest reducible node into it.
void octree_reduce(OctreeQuantizer *q);
// Writes the palette in tree order; the number of entries written.
int octree_build_palette(PaletteEntry *palette, OctreeQuantizer *q);
// Palette index of a colour: its leaf, or the nearest palette entry.
int octree_lookup(int blue, int green, int red, const OctreeQuantizer *q,
                  const PaletteEntry *palette);
int octree_nearest(int blue, int green, int red, const OctreeQuantizer *q,
                   const PaletteEntry *palette);
int octree_leaf_count(const OctreeQuantizer *q);
