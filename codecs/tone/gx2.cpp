// GX2: content probe and reader. A run-length byte stream of lines, each
// after the first coded as changes against the line before; planar images
// keep their planes one after another, so their lines are gathered in a
// temporary file and merged into pixel rows from there.
#include <algorithm>
#include <cstring>

#include "codecs/tone/probe_read.h"
#include "codecs/tone/raster_io.h"
#include "codecs/tone/tone_probes.h"
#include "core/slot.h"
#include "platform/platform.h"

using namespace raster_io;

namespace {

constexpr int kGx2HeaderBytes = 16;
constexpr int kFlagPalette = 2, kFlagSecondHeader = 0x40, kFlagPlanar = 0x80;
constexpr int64_t kGx2BestRatio = 127;  // mask bytes one 2-byte run code gives

// The run-length byte stream: n with bit 7 set repeats the next byte
// n & 0x7F times, else n literal bytes follow.
class Gx2Runs {
 public:
  explicit Gx2Runs(Input *in) : in_(in) {}
  // Next decoded byte, or -1 when the data ends.
  int next() {
    while (left_ == 0) {
      int c = in_->next();
      if (c < 0) return -1;
      left_ = c & 0x7F;
      repeat_ = (c & 0x80) != 0;
      if (repeat_ && left_ && (value_ = in_->next()) < 0) return -1;
    }
    --left_;
    return repeat_ ? value_ : in_->next();
  }

 private:
  Input *in_;
  int left_ = 0, value_ = 0;
  bool repeat_ = false;
};

// The next line: the first one raw, every other one a change mask and one
// byte for each set bit (most significant bit first); clear bits keep the
// previous line's byte.
int gx2_unpack(Gx2Runs *runs, uint8_t *line, int64_t length, bool first, uint8_t *mask) {
  if (first) {
    for (int64_t i = 0; i < length; ++i) {
      int v = runs->next();
      if (v < 0) return IMG_ERR_READ;
      line[i] = uint8_t(v);
    }
    return 0;
  }
  const int64_t mask_bytes = (length + 7) / 8;
  for (int64_t i = 0; i < mask_bytes; ++i) {
    int v = runs->next();
    if (v < 0) return IMG_ERR_READ;
    mask[i] = uint8_t(v);
  }
  for (int64_t i = 0; i < length; ++i) {
    if (!((mask[i >> 3] >> (7 - (i & 7))) & 1)) continue;
    int v = runs->next();
    if (v < 0) return IMG_ERR_READ;
    line[i] = uint8_t(v);
  }
  return 0;
}

// 4 planes: plane k is bit k of each pixel, the first pixel in the high
// nibble. 3 planes (24 bits): red, green and blue samples.
void gx2_merge_planes(const uint8_t *planes, int count, int64_t length, int width, uint8_t *out) {
  if (count == 3) {
    for (int64_t x = 0; x < width; ++x) {
      out[3 * x] = planes[2 * length + x];
      out[3 * x + 1] = planes[length + x];
      out[3 * x + 2] = planes[x];
    }
    return;
  }
  for (int64_t x = 0; x < width; ++x) {
    uint32_t v = 0;
    for (int k = 0; k < count; ++k) v |= uint32_t((planes[k * length + (x >> 3)] >> (7 - (x & 7))) & 1) << k;
    out[x >> 1] |= uint8_t((x & 1) ? v : v << 4);
  }
}

// A temporary file removed on every way out.
class TempFile {
 public:
  ~TempFile() {
    if (stream_) stream_close_file(stream_);
    if (path_[0]) plat_file_delete(path_);
  }
  int open() {
    int error = 0;
    stream_ = stream_open_temp(path_, sizeof path_, 0, &error);
    return stream_ ? 0 : IMG_ERR_CREATE;
  }
  StreamRecord *get() { return stream_; }

 private:
  StreamRecord *stream_ = nullptr;
  char path_[4096] = {};
};

struct Gx2Image {
  int width = 0, height = 0, bits = 0, planes = 1;
  int64_t line = 0;  // bytes of one line of one plane
};

int gx2_decode(Input *in, const Gx2Image &g, const BitmapHeaderBlock &h, LineSink sink, void *user) {
  const int64_t stride = dib_bytes_per_line(h.width, h.bits);
  Block line, mask, rows, row;
  if (!line.allocate(uint64_t(g.line) + 400) || !mask.allocate(uint64_t(g.line) / 8 + 200) ||
      !row.allocate(uint64_t(stride) + 200) || !rows.allocate(uint64_t(g.line) * g.planes))
    return IMG_ERR_NO_MEMORY;
  Gx2Runs runs(in);
  TempFile temp;
  if (g.planes > 1 && temp.open() < 0) return IMG_ERR_CREATE;
  for (int k = 0; k < g.planes; ++k) {
    for (int y = 0; y < g.height; ++y) {
      int rc = gx2_unpack(&runs, line.data(), g.line, k == 0 && y == 0, mask.data());
      if (rc < 0) return rc;
      if (g.planes > 1) {
        if (stream_write(temp.get(), line.data(), int(g.line)) != g.line) return IMG_ERR_CREATE;
        continue;
      }
      std::memcpy(row.data(), line.data(), size_t(std::min<int64_t>(g.line, stride)));
      if ((rc = sink(row.data(), user, y, int(stride))) < 0) return rc;
    }
  }
  for (int y = 0; y < g.height && g.planes > 1; ++y) {
    for (int k = 0; k < g.planes; ++k) {
      const int64_t at = (int64_t(k) * g.height + y) * g.line;
      if (stream_read_full_at(temp.get(), at, rows.data() + k * g.line, g.line) < g.line) return IMG_ERR_READ;
    }
    std::memset(row.data(), 0, size_t(stride));
    gx2_merge_planes(rows.data(), g.planes, g.line, g.width, row.data());
    int rc = sink(row.data(), user, y, int(stride));
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

bool gx2_detect(const ProbeInput &in) { return probe_begins_with(in, "GX2"); }

extern "C" KORV_READER(gx2_read) {
  if (!stream || !line || !header) return IMG_ERR_BAD_DATA;
  int64_t offset;
  int rc = reader_offset(first, stream, &offset);
  if (rc < 0) return rc;
  uint8_t b[kGx2HeaderBytes];
  if (stream_read_full(stream, b, kGx2HeaderBytes) < kGx2HeaderBytes) return IMG_ERR_BAD_DATA;
  Gx2Image g;
  g.bits = b[6], g.width = load_le16(b + 7), g.height = load_le16(b + 9);
  if (g.bits != 1 && g.bits != 4 && g.bits != 8 && g.bits != 24) return IMG_ERR_BAD_DATA;
  BitmapHeaderBlock h;
  header_init(&h, g.width, g.height, g.bits);
  h.x_resolution = load_le16(b + 11), h.y_resolution = load_le16(b + 13);
  palette_build(&h, "tiff");
  const int64_t data_at = offset + load_le16(b + 4);
  uint8_t flags = 0;
  if (stream_seek(stream, data_at, 0) != data_at || stream_read_full(stream, &flags, 1) < 1) return IMG_ERR_READ;
  if ((flags & 3) == kFlagPalette && g.bits <= 8) {
    uint8_t map[768];
    const int n = 1 << g.bits;
    if (stream_read_full(stream, map, 3 * n) < 3 * n) return IMG_ERR_READ;
    for (int i = 0; i < n; ++i) h.palette[i] = PaletteEntry{map[3 * i + 2], map[3 * i + 1], map[3 * i], 0};
  }
  if (flags & kFlagPlanar) g.planes = g.bits == 4 ? 4 : g.bits == 24 ? 3 : 1;
  g.line = g.planes == 4 ? (int64_t(g.width) + 7) / 8
           : g.planes == 3 ? g.width : (int64_t(g.width) * g.bits + 7) / 8;
  if (flags & kFlagSecondHeader) {  // read and not used
    uint8_t second[kGx2HeaderBytes];
    if (stream_read_full(stream, second, kGx2HeaderBytes) < kGx2HeaderBytes) return IMG_ERR_READ;
  }
  // Every line but the first takes its mask, and a run code of 2 bytes
  // gives at most kGx2BestRatio mask bytes.
  const int64_t masks = (int64_t(g.planes) * g.height - 1) * ((g.line + 7) / 8);
  const int64_t need = 2 * ((masks + kGx2BestRatio - 1) / kGx2BestRatio);
  if (h.width > 0 && !stream_holds(stream, stream_seek(stream, 0, 1), need)) return IMG_ERR_READ;
  if ((rc = header(&h, user)) < 0) return rc;
  Input in(stream);
  if (!in.ok()) return IMG_ERR_NO_MEMORY;
  return gx2_decode(&in, g, h, line, user);
}
