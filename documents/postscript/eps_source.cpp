// Row sources that the EPS and PCL writers put in front of the save road's.
#include "documents/postscript/eps_source.h"

#include <cstddef>
#include <cstring>

#include "core/memory.h"
#include "core/save_frame.h"
#include "core/slot.h"

RowSource eps_packed_source(RowSource source) {
  return source == save_row_fetch_runs ? save_row_fetch : source;
}

EpsRgbRows::EpsRgbRows(const BitmapHeaderBlock *header, RowSource source, SaveFrame *frame)
    : header_(header), source_(eps_packed_source(source)), frame_(frame) {
  if (header->bits != 32 || eps_rows_are_cmyk(header) || header->width <= 0) return;
  std::memcpy(&narrow_, header, IMG_HEADER_BYTES);
  narrow_.bits = 24;
  narrow_.compression = IMG_COMPRESSION_PACKED;
  const int32_t rows = header->height < 0 ? -header->height : header->height;
  narrow_.image_size = uint32_t(int64_t(dib_bytes_per_line(header->width, 24)) * rows);
  if (frame) link_.frame = *frame;
  link_.inner = source_;
  link_.inner_frame = frame;
  link_.width = header->width;
  link_.wide = static_cast<uint8_t *>(mem_alloc(size_t(dib_bytes_per_line(header->width, 32)) + 8));
  narrowed_ = true;
}

EpsRgbRows::~EpsRgbRows() { mem_free(link_.wide); }

int EpsRgbRows::fetch(SaveFrame *frame, uint8_t *buffer, int row, int length) {
  // `frame` is the first member of a Link.
  Link *link = reinterpret_cast<Link *>(reinterpret_cast<char *>(frame) - offsetof(Link, frame));
  if (!link->wide) return IMG_ERR_NO_MEMORY;
  const int wide = dib_bytes_per_line(link->width, 32);
  int rc = link->inner(link->inner_frame, link->wide, row, wide);
  if (rc < 0) return rc;
  const int64_t need = int64_t(link->width) * 3;
  if (length < need) return IMG_ERR_BAD_DATA;
  for (int32_t x = 0; x < link->width; ++x) std::memcpy(buffer + 3 * x, link->wide + 4 * x, 3);
  std::memset(buffer + need, 0, size_t(length - need));
  return 0;
}
