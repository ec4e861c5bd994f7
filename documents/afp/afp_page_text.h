// The page text an AFP page is extracted into: a growing block in the
// reader state and the lines written to it.
#pragma once

#include <cstddef>

struct AfpReaderState;

// The block a page's text starts in, and the room every write keeps free.
constexpr size_t AFP_TEXT_START = 25000;
constexpr size_t AFP_TEXT_ROOM = 2500;
constexpr size_t AFP_TEXT_GROWTH = 10000;

// Makes the state's text block: 0 or -1.
int afp_text_begin(AfpReaderState *st);
// Room for `n` more bytes and a NUL: 0, or -1 when the block cannot grow
// (the state then remembers the failure and later writes do nothing).
int afp_text_room(AfpReaderState *st, size_t n);
// Appends bytes or a formatted line (each sized before it is written).
void afp_text_put(AfpReaderState *st, const void *bytes, size_t n);
void afp_text_printf(AfpReaderState *st, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Points of a distance in pixels at the state's resolution.
double afp_points(const AfpReaderState *st, double pixels);
