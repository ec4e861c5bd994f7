// The DOS EPS binary header and the TIFF preview it points at.
#include "documents/postscript/dos_eps.h"

#include "core/memory.h"
#include "core/save_frame.h"
#include "core/stream.h"
#include "core/writers.h"
#include "documents/postscript/eps_source.h"

// Puts a TIFF preview and the binary header around the PostScript of a DOS EPS file. The preview
// is built in a memory stream, copied to the output, and its place noted in a DosEpsLayout. The
// header is written from that same layout, so it comes last, once both sections have their offsets
// and lengths.
const uint8_t DOS_EPS_MAGIC[4] = {0xC5, 0xD0, 0xD3, 0xC6};

namespace {

// Least significant byte first, whatever the host's order: 0x1234 is stored as 34 12 00 00.
void put32(uint8_t *p, int64_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint64_t(v) >> (8 * i));
}

bool write_all(StreamRecord *s, const uint8_t *p, int64_t n) {
  while (n > 0) {
    // The count goes out as an int, so longer data is split into pieces of at most 1 GiB.
    const int piece = n > (1 << 30) ? (1 << 30) : int(n);
    if (stream_write(s, p, piece) != piece) return false;
    p += piece;
    n -= piece;
  }
  return true;
}

}  // namespace

int dos_eps_write_preview(StreamRecord *stream, int64_t file_start, const BitmapHeaderBlock *header,
                          RowSource source, SaveFrame *frame, DosEpsLayout *layout) {
  const int64_t at = stream_seek(stream, 0, 1);
  if (at < 0) return IMG_ERR_WRITE;
  // The TIFF writer starts a file of its own on an empty stream.
  StreamRecord *tiff = stream_open_growable(64 * 1024, 1 << 20);
  if (!tiff) return IMG_ERR_NO_MEMORY;
  int rc = tiff_write(tiff, header, eps_packed_source(source), frame);
  const int64_t length = tiff->high_water;
  if (rc >= 0 && !write_all(stream, tiff->block, length)) rc = IMG_ERR_WRITE;
  // Released before rc is looked at, so a failed write frees the block too.
  mem_free(tiff->block);
  stream_open(tiff, 0, 0);
  if (rc < 0) return rc;
  layout->tiff_offset = at - file_start;
  layout->tiff_length = length;
  return 0;
}

int dos_eps_write_header(StreamRecord *stream, int64_t at, const DosEpsLayout &layout) {
  uint8_t h[DOS_EPS_HEADER_BYTES] = {};
  for (int i = 0; i < 4; ++i) h[i] = DOS_EPS_MAGIC[i];
  put32(h + 4, layout.postscript_offset);
  put32(h + 8, layout.postscript_length);
  put32(h + 20, layout.tiff_offset);
  put32(h + 24, layout.tiff_length);
  // FF FF in the checksum field tells readers to ignore it.
  h[28] = 0xFF;
  h[29] = 0xFF;
  const int64_t end = stream_seek(stream, 0, 1);
  if (end < 0 || stream_seek(stream, at, 0) != at) return IMG_ERR_WRITE;
  if (stream_write(stream, h, DOS_EPS_HEADER_BYTES) != DOS_EPS_HEADER_BYTES) return IMG_ERR_WRITE;
  return stream_seek(stream, end, 0) == end ? 0 : IMG_ERR_WRITE;
}
