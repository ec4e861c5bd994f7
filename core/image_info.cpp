// Queries about an image file without decoding it (page count, orientation,
// tags, tiling, embedded profile) and the process-wide information texts.
#include "core/image_info.h"

#include <cstring>

#include "codecs/tone/gif.h"
#include "codecs/tone/jpeg_decode.h"
#include "codecs/tone/pict.h"
#include "codecs/tone/png_read.h"
#include "core/decode_frame.h"
#include "core/detect.h"
#include "core/file.h"
#include "core/settings.h"
#include "core/stream.h"
#include "platform/platform.h"

#pragma weak tiff_orientation
#pragma weak tiff_orientation_page
#pragma weak pcd_get_orientation
#pragma weak cals_orientation
#pragma weak ncr_orientation
#pragma weak modca_orientation
#pragma weak modca_orientation_page
#pragma weak tiff_get_tag
#pragma weak dicom_get_tag
#pragma weak eps_get_dsc_comment
#pragma weak psd_get_resource
#pragma weak afp_get_field
#pragma weak jedmics_tile_info
#pragma weak tiff_get_icc_profile
#pragma weak gif_get_icc_profile
#pragma weak png_get_icc_profile
#pragma weak pict_get_icc_profile

// The JPEG decoder's profile query, weakly.
void *jpeg_get_icc_profile(StreamRecord *stream, int page, int *length) __attribute__((weak));

namespace {

constexpr size_t kTypeNameSize = 16;
constexpr int kTagImageWidth = 256;
constexpr int kTagImageLength = 257;
constexpr int kTagTileWidth = 322;
constexpr int kTagTileLength = 323;
constexpr int kTagJpegQTables = 519;
constexpr int kVersionMajor = 19;
constexpr int kVersionMinor = 15;
constexpr int kVersionBuild = 988;

// A stream over a file opened by path, a caller's handle or a caller's
// block; the record (and a file opened here) is released at the end.
class Source {
 public:
  Source() = default;
  ~Source() {
    if (stream_) stream_open(stream_, 0, 0);
    if (owned_ >= 0) plat_close_handle(owned_);
  }
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;

  // 0, or the failure code of the open.
  int open_path(const char *path) {
    intptr_t h = path ? file_open(path, 0) : -1;
    if (h < 0) return IMG_ERR_OPEN;
    owned_ = h;
    return over_handle(h);
  }
  int open_path_w(const wchar_t *path) {
    intptr_t h = path ? file_open_w(path, 0) : intptr_t(IMG_ERR_OPEN);
    if (h < 0) return static_cast<int>(h);
    owned_ = h;
    return over_handle(h);
  }
  int over_handle(intptr_t h) {
    stream_ = stream_open(nullptr, 2, h);
    return stream_ ? 0 : IMG_ERR_NO_MEMORY;
  }
  int over_block(void *block) {
    stream_ = block ? stream_open(block, STREAM_MEMORY, 0) : nullptr;
    return stream_ ? 0 : IMG_ERR_READ;
  }
  // Detects the type from the start: 0 with the name, or a negative code.
  int detect(char *type) {
    if (stream_seek(stream_, 0, 0) < 0) return IMG_ERR_READ;
    int rc = detect_file_type(stream_, type, kTypeNameSize);
    if (rc < 0) return rc;
    if (!*type) return IMG_ERR_UNKNOWN;
    return stream_seek(stream_, 0, 0) < 0 ? IMG_ERR_READ : 0;
  }
  StreamRecord *get() const { return stream_; }

 private:
  StreamRecord *stream_ = nullptr;
  intptr_t owned_ = -1;
};

bool is(const char *type, const char *name) { return std::strcmp(type, name) == 0; }

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

int pages_of(Source &src) {
  if (stream_seek(src.get(), 0, 0) < 0) return IMG_ERR_READ;
  return page_count_dispatch(src.get());
}

// Single-page orientation queries; null for types without one.
int (*single_orientation(const char *type))(StreamRecord *) {
  if (is(type, "tif")) return tiff_orientation;
  if (is(type, "pcd")) return pcd_get_orientation;
  if (is(type, "cal")) return cals_orientation;
  if (is(type, "ncr")) return ncr_orientation;
  if (is(type, "mca")) return modca_orientation;
  return nullptr;
}

int orientation_of(const char *path, int page, bool paged) {
  Source src;
  int rc = src.open_path(path);
  char type[kTypeNameSize] = {};
  if (rc >= 0) rc = src.detect(type);
  if (rc < 0) return rc;
  if (paged && is(type, "tif"))
    return tiff_orientation_page ? tiff_orientation_page(src.get(), page) : IMG_ERR_UNKNOWN;
  if (paged && is(type, "mca"))
    return modca_orientation_page ? modca_orientation_page(src.get(), page) : IMG_ERR_UNKNOWN;
  int (*routine)(StreamRecord *) = single_orientation(type);
  return routine ? routine(src.get()) : IMG_ERR_UNKNOWN;
}

// Which routines a form of the tag query serves.
enum TagForm { TAG_PATH, TAG_HANDLE, TAG_BLOCK };

int tag_query(Source &src, TagForm form, int tag, int size, int *value, void *buffer, int page) {
  char type[kTypeNameSize] = {};
  int rc = src.detect(type);
  if (rc < 0) return rc;
  auto *bytes = static_cast<uint8_t *>(buffer);
  const int room = bytes && size > 0 ? size : 0;
  int local = 0;
  int *out = value ? value : &local;
  StreamRecord *s = src.get();
  if (is(type, "tif")) {
    if (!tiff_get_tag) return IMG_ERR_UNKNOWN;
    return tiff_get_tag(s, tag, out, bytes, unsigned(room), form == TAG_PATH ? 0 : page);
  }
  if (is(type, "dcm")) {
    // The routine puts a NUL after what it copies: keep it inside the buffer.
    if (!dicom_get_tag) return IMG_ERR_UNKNOWN;
    return dicom_get_tag(s, tag, out, room ? bytes : nullptr, room ? room - 1 : 0);
  }
  if (is(type, "afp") || is(type, "mca"))
    return afp_get_field ? afp_get_field(s, tag, out, bytes, room, 0) : IMG_ERR_UNKNOWN;
  if (form == TAG_HANDLE) return IMG_ERR_UNKNOWN;
  if (is(type, "eps")) {
    if (!eps_get_dsc_comment) return IMG_ERR_UNKNOWN;
    return eps_get_dsc_comment(s, tag, out, reinterpret_cast<char *>(bytes), room);
  }
  if (is(type, "psd"))
    return psd_get_resource ? psd_get_resource(s, tag, out, bytes, room) : IMG_ERR_UNKNOWN;
  return IMG_ERR_UNKNOWN;
}

// One numeric tag read from `base`: 0 with the value, or the routine's code.
int read_tag_at(StreamRecord *s, int64_t base, TiffTagFn tag_fn, int tag, int page, int *value) {
  if (stream_seek(s, base, 0) < 0) return IMG_ERR_READ;
  uint8_t scratch[16] = {};
  *value = 0;
  int rc = tag_fn(s, tag, value, scratch, sizeof scratch, page);
  return rc < 0 ? rc : 0;
}

int tile_info_from(Source &src, TileInfo *info, int page) {
  char type[kTypeNameSize] = {};
  int rc = src.detect(type);
  if (rc < 0) return rc;
  return tile_info_of_stream(src.get(), type, info, page, tiff_get_tag, jedmics_tile_info);
}

int tiled_from(Source &src) {
  char type[kTypeNameSize] = {};
  if (src.detect(type) < 0) return 0;
  return tiled_state_of_stream(src.get(), type, tiff_get_tag);
}

}  // namespace

int tile_info_of_stream(StreamRecord *stream, const char *type, TileInfo *info, int page,
                        TiffTagFn tag, JedmicsTileFn jedmics) {
  if (!stream || !type || !info) return IMG_ERR_BAD_DATA;
  if (is(type, "jed")) {
    if (!jedmics) return IMG_ERR_UNKNOWN;
    int width = 0, height = 0;
    int rc = jedmics(stream, &width, &height);
    if (rc < 0) return rc;
    if (width <= 0 || height <= 0) return IMG_ERR_BAD_DATA;
    const int64_t tiles = ceil_div(width, JEDMICS_TILE_EDGE) * ceil_div(height, JEDMICS_TILE_EDGE);
    *info = TileInfo{width, height, JEDMICS_TILE_EDGE, JEDMICS_TILE_EDGE, int(tiles)};
    return 1;
  }
  const bool cals = is(type, "cal");
  if (!cals && !is(type, "tif")) return IMG_ERR_UNKNOWN;
  if (!tag) return IMG_ERR_UNKNOWN;
  const int64_t base = cals ? CALS_EMBEDDED_TIFF_OFFSET : 0;
  int width, height, tile_width, tile_height;
  int rc = read_tag_at(stream, base, tag, kTagImageWidth, page, &width);
  if (rc < 0) return rc;
  rc = read_tag_at(stream, base, tag, kTagImageLength, page, &height);
  if (rc < 0) return rc;
  if (read_tag_at(stream, base, tag, kTagTileWidth, page, &tile_width) < 0)
    return page != 0 ? IMG_ERR_PAGE : IMG_ERR_NOT_TILED;
  if (read_tag_at(stream, base, tag, kTagTileLength, page, &tile_height) < 0)
    return IMG_ERR_NOT_TILED;
  // A zero tile edge would divide by zero; such a page is not tiled.
  if (tile_width <= 0 || tile_height <= 0) return IMG_ERR_NOT_TILED;
  if (width <= 0 || height <= 0) return IMG_ERR_BAD_DATA;
  const int64_t tiles = ceil_div(height, tile_height) * ceil_div(width, tile_width);
  *info = TileInfo{width, height, tile_width, tile_height, int(tiles)};
  return 0;
}

int tiled_state_of_stream(StreamRecord *stream, const char *type, TiffTagFn tag) {
  if (!stream || !type) return 0;
  if (is(type, "jed")) return 1;
  const bool cals = is(type, "cal");
  if ((!cals && !is(type, "tif")) || !tag) return 0;
  int64_t base = 0;
  if (cals) {
    uint8_t mark[2] = {};
    if (stream_seek(stream, CALS_EMBEDDED_TIFF_OFFSET, 0) < 0 || stream_read(stream, mark, 2) != 2 ||
        mark[0] != 'I' || mark[1] != 'I')
      return 0;
    base = CALS_EMBEDDED_TIFF_OFFSET;
  }
  int tile_width = 0, tables = 0;
  if (read_tag_at(stream, base, tag, kTagTileWidth, 0, &tile_width) < 0 || tile_width == 0)
    return 0;
  // Old-style JPEG pages carry tile tags but are decoded whole.
  return read_tag_at(stream, base, tag, kTagJpegQTables, 0, &tables) < 0 ? 1 : 0;
}

extern "C" {

// ---- Page counts -------------------------------------------------------------

KORV_API int IMGLOW_get_pages(const char *path) {
  Source src;
  int rc = src.open_path(path);
  return rc < 0 ? rc : pages_of(src);
}

KORV_API int IMGLOW_get_pagesU(const wchar_t *path) {
  Source src;
  int rc = src.open_path_w(path);
  return rc < 0 ? rc : pages_of(src);
}

KORV_API int IMGLOW_get_pages_fd(intptr_t handle) {
  Source src;
  int rc = src.over_handle(handle);
  return rc < 0 ? rc : pages_of(src);
}

KORV_API int IMGLOW_get_pages_mem(void *block) {
  Source src;
  int rc = src.over_block(block);
  return rc < 0 ? rc : pages_of(src);
}

// ---- Orientation ---------------------------------------------------------------

KORV_API int IMGLOW_get_image_orientation(const char *path) {
  return orientation_of(path, 0, false);
}

KORV_API int IMGLOW_get_image_orientation_page(const char *path, int page) {
  return orientation_of(path, page, true);
}

// ---- Tags ------------------------------------------------------------------------

KORV_API int IMGLOW_get_tiff_tag(int tag, int size, int *value, const char *path, void *buffer) {
  Source src;
  int rc = src.open_path(path);
  return rc < 0 ? rc : tag_query(src, TAG_PATH, tag, size, value, buffer, 0);
}

KORV_API int IMGLOW_get_tiff_tag_page_fd(int tag, int size, int *value, intptr_t handle,
                                         void *buffer, int page) {
  Source src;
  int rc = src.over_handle(handle);
  return rc < 0 ? rc : tag_query(src, TAG_HANDLE, tag, size, value, buffer, page);
}

KORV_API int IMGLOW_get_tiff_tag_page(int tag, int size, int *value, const char *path,
                                      void *buffer, int page) {
  intptr_t handle = path ? file_open(path, 0) : -1;
  if (handle < 0) return IMG_ERR_OPEN;
  int rc = IMGLOW_get_tiff_tag_page_fd(tag, size, value, handle, buffer, page);
  plat_close_handle(handle);
  return rc;
}

KORV_API int IMGLOW_get_tiff_tag_page_mem(void *block, int tag, int size, int *value,
                                          void *buffer, int page) {
  Source src;
  int rc = src.over_block(block);
  return rc < 0 ? rc : tag_query(src, TAG_BLOCK, tag, size, value, buffer, page);
}

// ---- Tiling ------------------------------------------------------------------------

KORV_API int IMGLOW_get_tile_info(const char *path, TileInfo *info, int page) {
  Source src;
  int rc = src.open_path(path);
  return rc < 0 ? rc : tile_info_from(src, info, page);
}

KORV_API int IMGLOW_get_tile_infoU(const wchar_t *path, TileInfo *info, int page) {
  Source src;
  int rc = src.open_path_w(path);
  return rc < 0 ? rc : tile_info_from(src, info, page);
}

KORV_API int IMGLOW_is_tiled_image(const char *path) {
  Source src;
  return src.open_path(path) < 0 ? 0 : tiled_from(src);
}

KORV_API int IMGLOW_is_tiled_imageU(const wchar_t *path) {
  Source src;
  return src.open_path_w(path) < 0 ? 0 : tiled_from(src);
}

// ---- Profile -------------------------------------------------------------------------

KORV_API void *IMG_get_profile(const char *path, int page, int *length) {
  int local = 0;
  int *out = length ? length : &local;
  *out = 0;
  Source src;
  char type[kTypeNameSize] = {};
  if (src.open_path(path) < 0 || src.detect(type) < 0) return nullptr;
  if (is(type, "tif") && tiff_get_icc_profile) return tiff_get_icc_profile(src.get(), page, out);
  if (is(type, "jpg") && jpeg_get_icc_profile) return jpeg_get_icc_profile(src.get(), page, out);
  if (is(type, "gif") && gif_get_icc_profile) return gif_get_icc_profile(src.get(), page, out);
  if (is(type, "png") && png_get_icc_profile) return png_get_icc_profile(src.get(), page, out);
  if (is(type, "pct") && pict_get_icc_profile) return pict_get_icc_profile(src.get(), page, out);
  return nullptr;
}

// ---- Process information ---------------------------------------------------------------

KORV_API int IMGLOW_get_bitmap_name(char *name, char *date) {
  if (name) settings_copy_text(name, BITMAP_NAME_SIZE, bitmap_name_text());
  if (date) settings_copy_text(date, BITMAP_DATE_SIZE, bitmap_date_text());
  return 0;
}

KORV_API int IMG_ifl_version(int *major, int *minor) {
  if (major) *major = kVersionMajor;
  if (minor) *minor = kVersionMinor;
  return 0;
}

KORV_API int IMG_ifl_version_ext(int *major, int *minor, int *a, int *build) {
  IMG_ifl_version(major, minor);
  if (a) *a = 0;
  if (build) *build = kVersionBuild;
  return 0;
}

}  // extern "C"
