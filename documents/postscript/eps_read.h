// The pieces of the EPS reader.
#pragma once

#include <cstdint>

#include "core/decode_frame.h"
#include "documents/postscript/eps_scan.h"

// The image of the PostScript text: 0, IMG_ERR_STRUCTURE when the text
// holds no image, IMG_ERR_READ when its data ends early, or another failure.
int eps_read_image(StreamRecord *s, const EpsSections &at, LineSink line, void *user,
                   HeaderSink header);

// The editor layout: the parameter lines of a DisplayImage call from `at`
// (columns and rows, class, compression) and its hexadecimal samples.
int eps_read_display(StreamRecord *s, int64_t at, int64_t end, LineSink line, void *user,
                     HeaderSink header);
