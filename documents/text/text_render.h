// Steps the text page renderers share.
#pragma once

#include "core/decode_frame.h"
#include "documents/text/text_face.h"
#include "documents/text/text_page.h"

// The flow of a page in the face's line height.
PageFlow text_page_flow(const TextPageSetup &setup, TextFace &face);
// Every row of the drawn page, top first, through the line sink: 0, the
// sink's first negative result, or IMG_ERR_NO_MEMORY.
int text_deliver_rows(TextFace &face, const BitmapHeaderBlock &bitmap, LineSink line, void *user);
