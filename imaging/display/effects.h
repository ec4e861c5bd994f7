// Transition effects: a device bitmap shown on a context piece by piece,
// paced so that the whole effect lasts the wipe delay.
#pragma once

#include "platform/gdi.h"

// One copied piece, in bitmap coordinates.
struct EffectPiece {
  int x, y, width, height;
};
// Called after each piece is copied (null: none); lets a caller follow the
// order of the pieces.
typedef void (*EffectObserver)(void *user, const EffectPiece &piece);
void effect_set_observer(EffectObserver observer, void *user);

// Shows the bitmap selected in `source` (width x height) at (x, y) of
// `target` in effect 1 to 10 (others draw nothing). 0, or IMG_ERR_STOPPED
// when the status callback answered negatively.
int effect_run(PlatDc *source, PlatDc *target, int x, int y, int width, int height, int effect);
