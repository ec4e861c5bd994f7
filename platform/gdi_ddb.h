// The display device the library paints on when a call names no context of
// its own (bitmaps made for the screen, merges drawn off-screen).
#pragma once

#include "platform/gdi.h"

// The screen's context, made on first use with the capabilities last given
// to plat_set_screen_caps (the defaults before). Owned by the platform;
// valid until the capabilities change.
PlatDc *plat_screen_dc();
// Replaces the screen by one of other capabilities (a host with a 16-bit
// or a palette display, a test).
void plat_set_screen_caps(const PlatDeviceCaps &caps);
