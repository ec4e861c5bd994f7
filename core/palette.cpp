// Default palettes that readers and the decode reduction ask for.
#include <cstring>

#include "core/decode_frame.h"

namespace {

// The fixed 256-colour dither palette of dither mode 2, as 0xRRGGBB.
const uint32_t kDitherPalette[256] = {
0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
0xc0dcc0, 0xa6caf0, 0x2a3faa, 0x2a3fff, 0x2a5f00, 0x2a5f55, 0x2a5faa, 0x2a5fff,
0x2a7f00, 0x2a7f55, 0x2a7faa, 0x2a7fff, 0x2a9f00, 0x2a9f55, 0x2a9faa, 0x2a9fff,
0x2abf00, 0x2abf55, 0x2abfaa, 0x2abfff, 0x2adf00, 0x2adf55, 0x2adfaa, 0x2adfff,
0x2aff00, 0x2aff55, 0x2affaa, 0x2affff, 0x550000, 0x550055, 0x5500aa, 0x5500ff,
0x551f00, 0x551f55, 0x551faa, 0x551fff, 0x553f00, 0x553f55, 0x553faa, 0x553fff,
0x555f00, 0x555f55, 0x555faa, 0x555fff, 0x557f00, 0x557f55, 0x557faa, 0x557fff,
0x559f00, 0x559f55, 0x559faa, 0x559fff, 0x55bf00, 0x55bf55, 0x55bfaa, 0x55bfff,
0x55df00, 0x55df55, 0x55dfaa, 0x55dfff, 0x55ff00, 0x55ff55, 0x55ffaa, 0x55ffff,
0x7f0000, 0x7f0055, 0x7f00aa, 0x7f00ff, 0x7f1f00, 0x7f1f55, 0x7f1faa, 0x7f1fff,
0x7f3f00, 0x7f3f55, 0x7f3faa, 0x7f3fff, 0x7f5f00, 0x7f5f55, 0x7f5faa, 0x7f5fff,
0x7f7f00, 0x7f7f55, 0x7f7faa, 0x7f7fff, 0x7f9f00, 0x7f9f55, 0x7f9faa, 0x7f9fff,
0x7fbf00, 0x7fbf55, 0x7fbfaa, 0x7fbfff, 0x7fdf00, 0x7fdf55, 0x7fdfaa, 0x7fdfff,
0x7fff00, 0x7fff55, 0x7fffaa, 0x7fffff, 0xaa0000, 0xaa0055, 0xaa00aa, 0xaa00ff,
0xaa1f00, 0xaa1f55, 0xaa1faa, 0xaa1fff, 0xaa3f00, 0xaa3f55, 0xaa3faa, 0xaa3fff,
0xaa5f00, 0xaa5f55, 0xaa5faa, 0xaa5fff, 0xaa7f00, 0xaa7f55, 0xaa7faa, 0xaa7fff,
0xaa9f00, 0xaa9f55, 0xaa9faa, 0xaa9fff, 0xaabf00, 0xaabf55, 0xaabfaa, 0xaabfff,
0xaadf00, 0xaadf55, 0xaadfaa, 0xaadfff, 0xaaff00, 0xaaff55, 0xaaffaa, 0xaaffff,
0xd40000, 0xd40055, 0xd400aa, 0xd400ff, 0xd41f00, 0xd41f55, 0xd41faa, 0xd41fff,
0xd43f00, 0xd43f55, 0xd43faa, 0xd43fff, 0xd45f00, 0xd45f55, 0xd45faa, 0xd45fff,
0xd47f00, 0xd47f55, 0xd47faa, 0xd47fff, 0xd49f00, 0xd49f55, 0xd49faa, 0xd49fff,
0xd4bf00, 0xd4bf55, 0xd4bfaa, 0xd4bfff, 0xd4df00, 0xd4df55, 0xd4dfaa, 0xd4dfff,
0xd4ff00, 0xd4ff55, 0xd4ffaa, 0xd4ffff, 0xff0055, 0xff00aa, 0xff1f00, 0xff1f55,
0xff1faa, 0xff1fff, 0xff3f00, 0xff3f55, 0xff3faa, 0xff3fff, 0xff5f00, 0xff5f55,
0xff5faa, 0xff5fff, 0xff7f00, 0xff7f55, 0xff7faa, 0xff7fff, 0xff9f00, 0xff9f55,
0xff9faa, 0xff9fff, 0xffbf00, 0xffbf55, 0xffbfaa, 0xffbfff, 0xffdf00, 0xffdf55,
0xffdfaa, 0xffdfff, 0xffff55, 0xffffaa, 0xccccff, 0xffccff, 0x33ffff, 0x66ffff,
0x99ffff, 0xccffff, 0x007f00, 0x007f55, 0x007faa, 0x007fff, 0x009f00, 0x009f55,
0x009faa, 0x009fff, 0x00bf00, 0x00bf55, 0x00bfaa, 0x00bfff, 0x00df00, 0x00df55,
0x00dfaa, 0x00dfff, 0x00ff55, 0x00ffaa, 0x2a0000, 0x2a0055, 0x2a00aa, 0x2a00ff,
0x2a1f00, 0x2a1f55, 0x2a1faa, 0x2a1fff, 0x2a3f00, 0x2a3f55, 0xfffbf0, 0xa0a0a4,
0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff,
};

void set_entry(PaletteEntry *p, int blue, int green, int red) {
  p->blue = static_cast<uint8_t>(blue);
  p->green = static_cast<uint8_t>(green);
  p->red = static_cast<uint8_t>(red);
  p->zero = 0;
}

void cube_entry(int index, PaletteEntry *p) {
  set_entry(p, (index & 3) * 85, ((index >> 2) & 7) * 255 / 7, ((index >> 5) & 7) * 255 / 7);
}

// Entries the header's palette can hold.
int palette_capacity(int bits) {
  if (bits == 16) return 256;
  if (bits >= 1 && bits <= 8) return 1 << bits;
  return 0;
}

void build_grey(PaletteEntry *palette, int entries) {
  int step = 256 / entries;
  for (int i = 0; i < entries; ++i) {
    int level = (i == entries - 1) ? 255 : i * step;
    set_entry(&palette[i], level, level, level);
  }
}

void build_sixteen(PaletteEntry *palette, int entries, int low) {
  for (int i = 0; i < 16 && i < entries; ++i) {
    int level = i < 8 ? low : 255;
    set_entry(&palette[i], (i & 4) ? level : 0, (i & 2) ? level : 0, (i & 1) ? level : 0);
  }
}

}  // namespace

int &dither_mode() {
  static int mode = 1;
  return mode;
}

void dither_palette_entry(int index, uint8_t *blue, uint8_t *green, uint8_t *red) {
  index &= 255;
  if (dither_mode() == 2) {
    uint32_t rgb = kDitherPalette[index];
    *red = static_cast<uint8_t>(rgb >> 16);
    *green = static_cast<uint8_t>(rgb >> 8);
    *blue = static_cast<uint8_t>(rgb);
    return;
  }
  PaletteEntry p;
  cube_entry(index, &p);
  *blue = p.blue;
  *green = p.green;
  *red = p.red;
}

void palette_build(BitmapHeaderBlock *header, const char *kind) {
  if (!header) return;
  int capacity = palette_capacity(header->bits);
  if (capacity == 0) return;
  PaletteEntry *palette = header->palette;
  if (header->bits == 1) {
    set_entry(&palette[0], 0, 0, 0);
    set_entry(&palette[1], 255, 255, 255);
    return;
  }
  const char *name = kind ? kind : "";
  if (std::strcmp(name, "tiff") == 0) {
    build_grey(palette, capacity);
  } else if (std::strcmp(name, "332") == 0) {
    for (int i = 0; i < capacity; ++i) {
      PaletteEntry *p = &palette[i];
      dither_palette_entry(i, &p->blue, &p->green, &p->red);
      p->zero = 0;
    }
  } else if (std::strcmp(name, "targa") == 0) {
    for (int i = 0; i < capacity; ++i) cube_entry(i, &palette[i]);
  } else if (std::strcmp(name, "dither") == 0) {
    build_sixteen(palette, capacity, 200);
  } else {
    build_sixteen(palette, capacity, 128);
  }
}
