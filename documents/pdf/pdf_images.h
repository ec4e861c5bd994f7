// Images of PDF pages: the page's image list and the image XObjects.
#pragma once

#include <cstdint>
#include <vector>

struct VectorWriterState;
struct PdfImageRecord;

// Whether the encoded image in the block (one of ours, readable by the
// decoders) declares sides of at most 2^20 pixels: asked of its reader
// before anything is decoded.
bool pdf_encoded_image_fits(void *block);

// The page's "/Image" blocks in page order: 0, IMG_ERR_NO_MEMORY (also for
// a block without "%%SOI"), or IMG_ERR_BAD_DATA for data past the page end.
int pdf_collect_images(VectorWriterState *s);
// Whether the image goes into the PDF as CMYK (32-bit rows, or a JPEG
// stream of four components), which an sRGB output intent does not allow.
bool pdf_image_is_cmyk(const PdfImageRecord &im);
// The dictionary entries and stream of image n into the state's stream,
// after the "<<" its caller wrote: 0 or IMG_ERR_NO_MEMORY.
int pdf_write_image_xobject(VectorWriterState *s, int n);
// The whole image object `object` in the CR LF layout (header, entries,
// stream, "endobj"), its position recorded in the cross-reference table
// (grown as needed) and the object number kept in the image record. Grey and
// palette images below 24 bits that are given encoded are promoted, 1-bit
// ones coded as Group 4; 1-bit images are grey, never masks. 0 or -1.
int pdf_write_image_xobject_crlf(VectorWriterState *s, int n, std::vector<int64_t> *table, int object);
