// Font resolution of AFP pages: what the built-in tables, the face-name
// substitution, the typeface identifiers and the font map give for a font
// name, apart from the reader state.
#pragma once

#include <cstddef>
#include <cstdint>

// A row of the built-in font tables.
struct AfpBuiltinFont {
  const char *face;  // a family word ("Courier", "Times", ...)
  int points;        // 0 when the name gives no size
  bool fixed, bold, italic;
};

// The row of the built-in tables that fits an IBM font name (up to 8 ASCII
// characters, ended early by a NUL). False when none fits.
bool afp_builtin_font_find(const char *name, AfpBuiltinFont *out);

// The face-name substitution: `face` (NUL-terminated, at most `size` - 1
// characters) is replaced in place by the face it stands for; `fixed` is
// the entry's pitch, and may be switched to fixed.
void afp_substitute_face(char *face, size_t size, bool *fixed);

// The character increment of a height without one: height / 1.66 for a
// fixed-pitch font, height / 3 otherwise, rounded.
int afp_default_increment(int height, bool fixed);

// The face, weight and pitch of a font typeface global identifier.
struct AfpTypeface {
  const char *face;
  bool bold, italic, fixed;
};
AfpTypeface afp_typeface_of(int fgid);

// Pixels of a size in points at `dpi`, rounded.
int afp_points_to_pixels(double points, int dpi);

// ---- The font map -----------------------------------------------------------------
// The map text a Map Coded Font field reads: the block given by
// IMGLOW_set_fontmap (kept until changed), else the map file read whole
// (released by afp_font_map_close).
struct AfpMapText {
  const char *text = nullptr;
  size_t length = 0;
  char *owned = nullptr;
};
// False when there is no map.
bool afp_font_map_open(AfpMapText *map);
void afp_font_map_close(AfpMapText *map);

// What the first matching map line gives a font.
struct AfpMapLine {
  char face[33];
  double points;
  bool bold, italic;
};
// The first line (counted from 0) that fits the font name (up to 8 ASCII
// characters), or the line numbered `line_index` (-1 for none). False
// when no line fits.
bool afp_font_map_find(const char *name, const char *text, size_t length, int line_index,
                       AfpMapLine *out);
