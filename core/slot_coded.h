// Coded data kept with a slot: the T.6 code its pixels were decoded from,
// for writers that store the same coding and can then copy it instead of
// coding the pixels again. The data is bound to a fingerprint of the
// slot's pixels as decoded; once the pixels differ (any edit, rotation,
// new rows) the kept code no longer answers for them and is not used.
#pragma once

#include <cstdint>
#include <string>

struct ImageSlot;
struct SaveFrame;

// Keeps `size` bytes of T.6 code (first bit most significant, no EOFB
// needed after the last row) of the slot's whole image as it now stands:
// its black runs are the slot's one bits when `black_is_1`, else its zero
// bits. The slot takes the block (from mem_alloc) and frees it, also when
// it cannot be kept. Replaces what the slot kept before.
void slot_keep_t6(ImageSlot *slot, uint8_t *block, int64_t size, bool black_is_1);
// The kept T.6 code when the save of `frame` stores the whole, unchanged
// image: no crop, no lookup table and the pixels the code was kept with.
// *out receives a copy and *black_is_1 its sense; false when there is none
// or it does not answer.
bool slot_kept_t6(const SaveFrame *frame, std::string *out, bool *black_is_1);
// Releases what a slot keeps (its records call this when freed).
void slot_release_kept(ImageSlot *slot);
// Fingerprint of a slot's pixels: size, depth and every stored byte of the
// rows (a run-length slot: its offsets and run area).
uint64_t slot_pixel_fingerprint(const ImageSlot *slot);
