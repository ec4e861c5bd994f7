// The pieces of the EPS reader.
#pragma once

#include <cstdint>

#include "core/decode_frame.h"
#include "documents/postscript/eps_scan.h"

// The image of the PostScript text: 0, IMG_ERR_STRUCTURE when the text
// holds no image, IMG_ERR_READ when its data ends early, or another failure.
int eps_read_image(StreamRecord *s, const EpsSections &at, LineSink line, void *user,
                   HeaderSink header);

// The editor layout: the parameter lines of a DisplayImage call from
// scan.data (columns and rows, class, compression) and its samples:
// hexadecimal, or binary through the filter its procedures name.
int eps_read_display(StreamRecord *s, const EpsImageScan &scan, int64_t end, LineSink line,
                     void *user, HeaderSink header);

// JPEG data at scan.data with the caller's sinks, complemented as the
// decode array asks.
int eps_read_jpeg(StreamRecord *s, const EpsImageScan &scan, int64_t end, LineSink line, void *user,
                  HeaderSink header);
