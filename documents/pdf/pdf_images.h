// Images of PDF pages: the page's image list and the image XObjects.
#pragma once

struct VectorWriterState;

// The page's "/Image" blocks in page order: 0, IMG_ERR_NO_MEMORY (also for
// a block without "%%SOI"), or IMG_ERR_BAD_DATA for data past the page end.
int pdf_collect_images(VectorWriterState *s);
// The dictionary entries and stream of image n into the state's stream,
// after the "<<" its caller wrote: 0 or IMG_ERR_NO_MEMORY.
int pdf_write_image_xobject(VectorWriterState *s, int n);
