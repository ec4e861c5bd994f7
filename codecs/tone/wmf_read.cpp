// WMF and EMF reader: finds the frame of the metafile, makes a 24-bit
// drawing surface of its size (halved until it fits the surface limit),
// plays the records into it and delivers the picture top row first.
#include "codecs/tone/metafile.h"
#include "codecs/tone/tone_io.h"
#include "core/readers.h"
#include "core/slot.h"
#include "platform/gdi.h"
#include "platform/gdi_draw.h"

namespace metafile {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
// The largest surface a metafile is played into: larger frames are drawn at
// half the scale, and again, until they fit.
constexpr int64_t kMaxSurfacePixels = int64_t(64) << 20;
constexpr uint32_t kEmfHeaderMin = 88;
// Pixels the drawing calls of one play may touch: four surfaces and 2^28
// more. Instrumented code is far slower.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int kWorkShift = 4;
#else
constexpr int kWorkShift = 0;
#endif
// The records a metafile without placeable header is searched for its
// window extent.
constexpr int kExtentSearchRecords = 64;

// Where the records lie and how many objects they may create.
struct Layout {
  int64_t first = 0, end = 0;
  int objects = 0;
  bool emf = false;
};

// The end of the records: the stated length when it lies inside the
// stream, else the stream's end.
int64_t records_end(StreamRecord *s, int64_t start, uint64_t length) {
  const int64_t held = stream_bytes_from(s, start);
  if (held < 0) return length ? start + int64_t(length > uint64_t(INT32_MAX) ? INT32_MAX : length) : INT64_MAX;
  if (length == 0 || length > uint64_t(held)) return start + held;
  return start + int64_t(length);
}

// An EMF header record at `at`: its bounds become the frame.
int read_emf_header(StreamRecord *s, int64_t at, Play *m, Layout *l, bool frame_from_bounds) {
  uint8_t h[108] = {};
  if (stream_read_full_at(s, at, h, kEmfHeaderMin) != kEmfHeaderMin) return IMG_ERR_BAD_DATA;
  const uint32_t size = load_le32(h + 4);
  if (load_le32(h) != 1 || size < kEmfHeaderMin || size % 4 != 0) return IMG_ERR_BAD_DATA;
  if (frame_from_bounds) {
    m->left = int16_t(load_le32(h + 8));
    m->top = int16_t(load_le32(h + 12));
    m->right = int16_t(load_le32(h + 16));
    m->bottom = int16_t(load_le32(h + 20));
  }
  // The reference device's size in pixels and millimetres, for the fixed
  // map modes.
  const int32_t px = int32_t(load_le32(h + 72)), py = int32_t(load_le32(h + 76));
  const int32_t mx = int32_t(load_le32(h + 80)), my = int32_t(load_le32(h + 84));
  if (px > 0 && py > 0 && mx > 0 && my > 0) {
    m->device_per_mm_x = double(px) / mx;
    m->device_per_mm_y = double(py) / my;
  }
  l->end = records_end(s, at, load_le32(h + 48));
  l->first = at + size;
  l->objects = load_le16(h + 56);
  l->emf = true;
  return 0;
}

// A frame for a metafile without placeable header: the window origin and
// extent its first records set.
bool frame_from_window_records(StreamRecord *s, const Layout &l, Play *m) {
  int64_t pos = l.first;
  int ox = 0, oy = 0;
  for (int i = 0; i < kExtentSearchRecords && pos + 10 <= l.end; ++i) {
    uint8_t r[10];
    if (stream_read_full_at(s, pos, r, 10) != 10) return false;
    const uint32_t words = load_le32(r);
    const uint16_t function = load_le16(r + 4);
    if (words < 3 || function == 0) return false;
    if (function == 0x020B) {
      oy = le16s(r + 6), ox = le16s(r + 8);
    } else if (function == 0x020C) {
      m->left = int16_t(ox), m->top = int16_t(oy);
      m->right = int16_t(ox + le16s(r + 8));
      m->bottom = int16_t(oy + le16s(r + 6));
      return true;
    }
    pos += 2 * int64_t(words);
  }
  return false;
}

int read_layout(StreamRecord *s, int64_t offset, Play *m, Layout *l) {
  uint8_t p[22] = {};
  if (stream_read_full_at(s, offset, p, 22) != 22) return IMG_ERR_BAD_DATA;
  const uint32_t key = load_le32(p);
  if (key == kPlaceableKey || key == kEmfSignature) {
    m->left = le16s(p + 6), m->top = le16s(p + 8);
    m->right = le16s(p + 10), m->bottom = le16s(p + 12);
    m->units_per_inch = load_le16(p + 14);
    if (key == kEmfSignature) return read_emf_header(s, offset + 22, m, l, false);
    uint8_t h[18];
    if (stream_read_full_at(s, offset + 22, h, 18) != 18) return IMG_ERR_BAD_DATA;
    l->objects = load_le16(h + 10);
    l->first = offset + 40;
    l->end = records_end(s, offset + 22, uint64_t(load_le32(h + 6)) * 2);
    return 0;
  }
  if (key == 1) return read_emf_header(s, offset, m, l, true);
  uint8_t h[18];
  if (stream_read_full_at(s, offset, h, 18) != 18) return IMG_ERR_BAD_DATA;
  l->objects = load_le16(h + 10);
  l->first = offset + 18;
  l->end = records_end(s, offset, uint64_t(load_le32(h + 6)) * 2);
  return frame_from_window_records(s, *l, m) ? 0 : IMG_ERR_BAD_DATA;
}

// A frame less than two units wide takes a two-hundredth of an inch.
void repair_frame(Play *m) {
  int right = m->right, bottom = m->bottom;
  if (right - m->left < 2) right = m->left + m->units_per_inch / 200;
  if (bottom - m->top < 2) bottom = m->top + m->units_per_inch / 200;
  m->frame_width = right - m->left;
  m->frame_height = bottom - m->top;
}

// The white 24-bit surface, halved until it is allowed and can be made:
// false when it falls below 3 x 3 pixels first.
bool make_surface(Play *m) {
  int w = m->frame_width, h = m->frame_height;
  m->dc = plat_dc_create_compatible(nullptr);
  if (!m->dc) return false;
  for (;;) {
    if (w < 3 || h < 3) return false;
    if (int64_t(w) * h <= kMaxSurfacePixels && (m->bitmap = plat_bitmap_create(w, h, 24)))
      break;
    w = int(w * 0.5 + 0.5);
    h = int(h * 0.5 + 0.5);
    m->reduction *= 0.5f;
  }
  m->width = w, m->height = h;
  m->first_bitmap = plat_select_bitmap(m->dc, m->bitmap);
  if (!m->first_bitmap) return false;
  for (int y = 0; y < h; ++y) std::memset(plat_bitmap_row(m->bitmap, y), 0xFF, size_t(w) * 3);
  plat_set_stretch_blt_mode(m->dc, PLAT_HALFTONE);
  plat_set_bk_mode(m->dc, PLAT_TRANSPARENT);
  // The frame's units map to the whole surface, so a halved surface shows
  // the whole picture at half the scale.
  m->extent_x = m->frame_width, m->extent_y = m->frame_height;
  m->allowance = (4 * int64_t(w) * h + (int64_t(1) << 28)) >> kWorkShift;
  return true;
}

void release_surface(Play *m) {
  if (m->dc) {
    release_objects(*m);
    if (m->first_bitmap) plat_select_bitmap(m->dc, m->first_bitmap);
    plat_dc_delete(m->dc);
  }
  plat_bitmap_delete(m->bitmap);
}

// Reads each record's parameters into a buffer that grows to the largest
// record; records never reach past the end of the data.
class RecordBuffer {
 public:
  const uint8_t *read(StreamRecord *s, int64_t at, uint32_t n) {
    if (n > capacity_) {
      uint32_t grown = capacity_ < 4096 ? 4096 : capacity_;
      while (grown < n) grown = grown > 0x7FFFFFFFu ? n : grown * 2;
      if (!block_.allocate(grown)) return nullptr;
      capacity_ = grown;
    }
    if (n && stream_read_full_at(s, at, block_.data(), n) != int64_t(n)) return nullptr;
    return block_.data();
  }

 private:
  ZeroedBlock block_;
  uint32_t capacity_ = 0;
};

// WMF: size in words (header included), function, parameter words. A size
// of zero, one that cannot hold the header or one that passes the end of
// the data ends the play.
void play_wmf(StreamRecord *s, const Layout &l, Play *m) {
  RecordBuffer buffer;
  for (int64_t pos = l.first; pos + 6 <= l.end && !m->exhausted;) {
    uint8_t r[6];
    if (stream_read_full_at(s, pos, r, 6) != 6) return;
    const uint64_t bytes = uint64_t(load_le32(r)) * 2;
    if (bytes < 6 || bytes > uint64_t(l.end - pos)) return;
    Params p;
    p.n = uint32_t(bytes - 6);
    if (!(p.p = buffer.read(s, pos + 6, p.n))) return;
    if (!play_wmf_record(*m, load_le16(r + 4), p)) return;
    pos += int64_t(bytes);
  }
}

// EMF: type, size in bytes (a multiple of 4), parameters.
void play_emf(StreamRecord *s, const Layout &l, Play *m) {
  RecordBuffer buffer;
  for (int64_t pos = l.first; pos + 8 <= l.end && !m->exhausted;) {
    uint8_t r[8];
    if (stream_read_full_at(s, pos, r, 8) != 8) return;
    const uint32_t size = load_le32(r + 4);
    if (size < 8 || size % 4 != 0 || size > uint64_t(l.end - pos)) return;
    Params p;
    p.n = size - 8;
    if (!(p.p = buffer.read(s, pos + 8, p.n))) return;
    if (!play_emf_record(*m, load_le32(r), p)) return;
    pos += size;
  }
}

// The picture as 24-bit rows, top row first, resolution 0.
int deliver(Play *m, LineSink line, void *user, HeaderSink header) {
  ZeroedBlock block;
  if (!block.allocate(sizeof(BitmapHeaderBlock))) return IMG_ERR_NO_MEMORY;
  auto *h = reinterpret_cast<BitmapHeaderBlock *>(block.data());
  h->size = 40;
  h->width = m->width;
  h->height = m->height;
  h->planes = 1;
  h->bits = 24;
  const int32_t row_length = dib_bytes_per_line(m->width, 24);
  h->image_size = uint32_t(int64_t(row_length) * m->height);
  int rc = header(h, user);
  if (rc < 0) return rc;
  for (int i = 0; i < m->height; ++i) {
    const uint8_t *row = plat_bitmap_row(m->bitmap, i);
    if (!row) return IMG_ERR_BAD_DATA;
    rc = line(row, user, i, row_length);
    if (rc < 0) return rc;
  }
  return 0;
}

int read_metafile(uint32_t first, LineSink line, void *user, HeaderSink header, StreamRecord *s) {
  int64_t offset;
  int rc = raster_io::reader_offset(first, s, &offset);
  if (rc < 0) return rc;
  Play m;
  Layout l;
  if ((rc = read_layout(s, offset, &m, &l)) < 0) return rc;
  m.emf = l.emf;
  repair_frame(&m);
  if (!m.table_block.allocate(uint64_t(l.objects) + 1, sizeof(MetaObject))) return IMG_ERR_NO_MEMORY;
  m.objects = reinterpret_cast<MetaObject *>(m.table_block.data());
  m.object_count = l.objects;
  if (!make_surface(&m)) {
    release_surface(&m);
    return IMG_ERR_NO_MEMORY;
  }
  if (m.emf) play_emf(s, l, &m);
  else play_wmf(s, l, &m);
  rc = m.last_result < 0 ? IMG_ERR_BAD_DATA : deliver(&m, line, user, header);
  release_surface(&m);
  return rc;
}

}  // namespace
}  // namespace metafile

extern "C" {

KORV_READER(wmf_read) {
  if (!line || !header || !stream) return IMG_ERR_BAD_DATA;
  return metafile::read_metafile(first, line, user, header, stream);
}

}  // extern "C"
