// IOCA and MO:DCA inside the library: the structured-field walk that finds
// an image, shared by the reader, the page counter and the page geometry
// query.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamRecord;

// Structured-field identifiers (class D3, type, category).
enum ModcaId : uint32_t {
  MODCA_BEGIN_DOCUMENT = 0xD3A8A8,
  MODCA_END_DOCUMENT = 0xD3A9A8,
  MODCA_BEGIN_PAGE = 0xD3A8AF,
  MODCA_END_PAGE = 0xD3A9AF,
  MODCA_BEGIN_RESOURCE = 0xD3A8CE,
  MODCA_PAGE_DESCRIPTOR = 0xD3A6AF,
  MODCA_BEGIN_IMAGE = 0xD3A8FB,
  MODCA_END_IMAGE = 0xD3A9FB,
  MODCA_BEGIN_ACTIVE_ENV = 0xD3A8C9,
  MODCA_END_ACTIVE_ENV = 0xD3A9C9,
  MODCA_BEGIN_OBJECT_ENV = 0xD3A8C7,
  MODCA_END_OBJECT_ENV = 0xD3A9C7,
  MODCA_OBJECT_AREA_DESCRIPTOR = 0xD3A66B,
  MODCA_OBJECT_AREA_POSITION = 0xD3AC6B,
  MODCA_IMAGE_DATA_DESCRIPTOR = 0xD3A6FB,
  MODCA_IMAGE_PICTURE_DATA = 0xD3EEFB,
  MODCA_OBJECT_DATA = 0xD3EE92,
  MODCA_INCLUDE_OBJECT = 0xD3AFC3,
  MODCA_BEGIN_IM_IMAGE = 0xD3A87B,
  MODCA_END_IM_IMAGE = 0xD3A97B,
  MODCA_IM_DESCRIPTOR = 0xD3A67B,
  MODCA_IM_CELL_POSITION = 0xD3AC7B,
  MODCA_IM_RASTER_DATA = 0xD3EE7B,
};

constexpr int MODCA_INTRODUCER_BYTES = 8;

// One structured field as the walk meets it.
struct ModcaField {
  int64_t at;        // stream offset of the introducer (after any 0x5A)
  uint32_t id;
  int length;        // introducer and data
  int64_t data_at;   // at + 8
  int data_length;   // length - 8
};

// Reads the field at the stream's position, stepping over a 0x5A byte (and
// a line end); leaves the stream at the field's data. 1, 0 at the end of
// the data, IMG_ERR_READ for a length below the introducer's.
int modca_next_field(StreamRecord *stream, ModcaField *field);

// Where the image of a page lies.
enum IocaImageKind { IOCA_BARE = 0, IOCA_IN_IPD, IOCA_IM_IMAGE, IOCA_OBJECT_DATA, IOCA_TIFF };
struct IocaLocation {
  IocaImageKind kind;
  int64_t at;        // bare: the content start; IPD / object data: their first field;
                     // IM image: the field after its begin; TIFF: the page's header
  bool with_5a;      // the file puts 0x5A before its fields
};

// Finds the image of `page` in the data at `base`: 0, IMG_ERR_PAGE, or
// IMG_ERR_READ. Page-table files ("000") are resolved to their page.
int ioca_locate(StreamRecord *stream, int64_t base, int page, IocaLocation *out);

// A growable block of the core allocator.
class IocaBuffer {
 public:
  IocaBuffer() = default;
  ~IocaBuffer();
  IocaBuffer(const IocaBuffer &) = delete;
  IocaBuffer &operator=(const IocaBuffer &) = delete;
  // Room for `more` bytes after the used ones; false when memory runs out.
  bool reserve(size_t more);
  bool append(const uint8_t *bytes, size_t n);
  // Appends up to n bytes read from the stream: the count read, or -1 when
  // memory runs out.
  int64_t append_from(StreamRecord *stream, int64_t n);
  uint8_t *data() const { return data_; }
  size_t size() const { return used_; }
  void clear() { used_ = 0; }

 private:
  uint8_t *data_ = nullptr;
  size_t used_ = 0, capacity_ = 0;
};

inline uint32_t ioca_be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t ioca_be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
