// The decode road: the read dispatch by type name, the page-count dispatch,
// the ABIC fallback for pages that a reader hands back, and run-row
// replacement in a slot.
#include <algorithm>
#include <cstring>

#include "codecs/tone/gif.h"
#include "core/decode_frame.h"
#include "core/detect.h"
#include "core/memory.h"
#include "core/plugin_abic.h"
#include "core/readers.h"
#include "core/run_rows.h"
#include "core/slot.h"
#include "core/stream.h"

// Formats are bound weakly: a build without a format's reader answers its
// type as unknown instead of failing to link.
#pragma weak tiff_read
#pragma weak bmp_read
#pragma weak wbmp_read
#pragma weak jpeg_read
#pragma weak jbig_read
#pragma weak jbig2_read
#pragma weak jp2_read
#pragma weak pict_read
#pragma weak png_read
#pragma weak gif_read
#pragma weak pcx_read
#pragma weak tga_read
#pragma weak wpg_read
#pragma weak wmf_read
#pragma weak eps_read
#pragma weak dcx_read
#pragma weak cals_read
#pragma weak lsd_read
#pragma weak pcd_read
#pragma weak kfx_read
#pragma weak ioca_read
#pragma weak afp_read
#pragma weak ico_read
#pragma weak iff_read
#pragma weak gx2_read
#pragma weak clp_read
#pragma weak gem_read
#pragma weak btr_read
#pragma weak msp_read
#pragma weak cut_read
#pragma weak xbm_read
#pragma weak xpm_read
#pragma weak xwd_read
#pragma weak sunras_read
#pragma weak txt_read
#pragma weak macpaint_read
#pragma weak psd_read
#pragma weak imt_read
#pragma weak ncr_read
#pragma weak fpx_read
#pragma weak dicom_read
#pragma weak jedmics_read
#pragma weak fxs_read
#pragma weak scitex_read
#pragma weak pdf_read
#pragma weak mag_read
#pragma weak cod_read
#pragma weak cim_read
#pragma weak cif_read
#pragma weak pcl_read
#pragma weak html_read
#pragma weak dwg_read
#pragma weak dxf_read
#pragma weak plugin_decode_msg
#pragma weak rtf_read
#pragma weak plugin_decode_xls
#pragma weak plugin_decode_ppt
#pragma weak plugin_decode_word
#pragma weak plugin_open_ooxml
#pragma weak tiff_page_count
#pragma weak dcx_page_count
#pragma weak ioca_page_count
#pragma weak txt_page_count
#pragma weak pcd_get_pages
#pragma weak ico_page_count
#pragma weak mag_page_count
#pragma weak cod_page_count
#pragma weak cim_page_count
#pragma weak cif_page_count
#pragma weak plugin_pdf_get_pages
#pragma weak plugin_pcl_get_pages
#pragma weak plugin_xls_get_pages
#pragma weak plugin_ppt_get_pages
#pragma weak plugin_word_get_pages
#pragma weak plugin_msg_get_pages
#pragma weak plugin_rtf_get_pages
#pragma weak plugin_html_page_count
#pragma weak plugin_get_ooxml_pages
#pragma weak plugin_dwgPageCount
#pragma weak gif_get_pages
#pragma weak tiff_probe_private_compression
#pragma weak ioca_page_info

namespace {

// Room for the longest name in the tables below and its closing zero. Both dispatchers clear the
// buffer first and pass this size to detect_file_type.
constexpr size_t kTypeNameSize = 16;
constexpr int kIocaPrivate = 23456;  // the TIFF page holds IOCA data

struct ReaderRow {
  const char *type;
  // Null when the build lacks the format's reader. The row still matches its type, and
  // reader_for_type then returns null with IMG_ERR_UNKNOWN.
  ReaderEntry reader;
};

// Filled at run time: the weak addresses are known only after loading.
const ReaderRow *reader_table(size_t *count) {
  // A function-local static is built once, on the first call, and shared by later ones.
  static const ReaderRow table[] = {
      {"tif", tiff_read},     {"bmp", bmp_read},         {"wbm", wbmp_read},
      {"jpg", jpeg_read},     {"jbg", jbig_read},        {"jb2", jbig2_read},
      {"jp2", jp2_read},      {"pct", pict_read},        {"png", png_read},
      {"gif", gif_read},      {"pcx", pcx_read},         {"tga", tga_read},
      {"wpg", wpg_read},      {"wmf", wmf_read},         {"eps", eps_read},
      {"dcx", dcx_read},      {"cal", cals_read},        {"lsd", lsd_read},
      {"pcd", pcd_read},      {"kfx", kfx_read},         {"ica", ioca_read},
      {"mca", afp_read},      {"ico", ico_read},         {"iff", iff_read},
      {"gx2", gx2_read},      {"clp", clp_read},         {"img", gem_read},
      {"btr", btr_read},      {"msp", msp_read},         {"cut", cut_read},
      {"xbm", xbm_read},      {"xpm", xpm_read},         {"xwd", xwd_read},
      {"ras", sunras_read},   {"txt", txt_read},         {"mac", macpaint_read},
      {"psd", psd_read},      {"imt", imt_read},         {"ncr", ncr_read},
      {"fpx", fpx_read},      {"dcm", dicom_read},       {"jed", jedmics_read},
      {"fxs", fxs_read},      {"sct", scitex_read},      {"pdf", pdf_read},
      {"mag", mag_read},      {"cod", cod_read},         {"cim", cim_read},
      {"cif", cif_read},      {"pcl", pcl_read},         {"htm", html_read},
      {"dwg", dwg_read},      {"dgn", dwg_read},         {"dxf", dxf_read},
      {"msg", plugin_decode_msg},    {"ooxml", plugin_open_ooxml},     {"pptx", plugin_open_ooxml},
      {"docx", plugin_open_ooxml},   {"xlsx", plugin_open_ooxml},      {"odf", plugin_open_ooxml},
      {"odt", plugin_open_ooxml},    {"ods", plugin_open_ooxml},    {"odp", plugin_open_ooxml},
  };
  *count = sizeof table / sizeof table[0];
  return table;
}

// Office documents go to the document plug-in unless their switch sends
// them to the OOXML plug-in.
struct OfficeRow {
  const char *type;
  int flag;  // index into office_route_flags: T, U, V, W
  ReaderEntry reader;
};

// The switch is read at each call, so a changed flag takes effect with the next dispatch. With
// flags[2] set, "doc" goes to plugin_open_ooxml; with it clear, to plugin_decode_word. Either
// address may be null in a build without that reader.
ReaderEntry office_reader(const char *type) {
  const OfficeRow rows[] = {
      {"xls", 0, plugin_decode_xls},
      {"ppt", 1, plugin_decode_ppt},
      {"doc", 2, plugin_decode_word},
      {"rtf", 3, rtf_read},
  };
  for (const OfficeRow &row : rows) {
    if (std::strcmp(type, row.type) == 0)
      return office_route_flags()[row.flag] ? plugin_open_ooxml : row.reader;
  }
  return nullptr;
}

// Keep these names in step with the rows of office_reader: a type listed here but not there is
// answered as unknown, and one listed only there is never looked up.
bool is_office_type(const char *type) {
  return !std::strcmp(type, "xls") || !std::strcmp(type, "ppt") || !std::strcmp(type, "doc") ||
         !std::strcmp(type, "rtf");
}

}  // namespace

// Hands out the process-wide switches themselves, not a copy: callers write through the pointer to
// reroute xls, ppt, doc and rtf, in that order. They start at 0, the document readers.
uint8_t *office_route_flags() {
  static uint8_t flags[4] = {0, 0, 0, 0};
  return flags;
}

// `special` holds the error to report when the answer is null. It is set to IMG_ERR_UNKNOWN before
// the lookup even if a reader is found, so it means something only with a null answer.
ReaderEntry reader_for_type(const char *type, int *special) {
  if (special) *special = IMG_ERR_UNKNOWN;
  if (!type || !*type) return nullptr;
  if (std::strcmp(type, "cff") == 0) {
    if (special) *special = IMG_ERR_COMPOUND;
    return nullptr;
  }
  // Returns here even with a null reader, so an office type never falls through to the general
  // table.
  if (is_office_type(type)) return office_reader(type);
  size_t count;
  const ReaderRow *table = reader_table(&count);
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(type, table[i].type) == 0) return table[i].reader;
  }
  return nullptr;
}

namespace {

// The document plug-ins read the page word's number whole.
bool takes_whole_page_number(const char *type) {
  // dispatch and page_count_dispatch both ask this list, so a page number that is counted can also
  // be requested. A type added here escapes the READER_PAGE_MAX check in the one and the cut in
  // the other.
  static const char *const types[] = {"pdf",  "pcl",  "htm",  "msg",  "xls",  "ppt", "doc",
                                      "rtf",  "ooxml", "pptx", "docx", "xlsx", "odf", "odt",
                                      "ods",  "odp"};
  for (const char *t : types)
    if (std::strcmp(type, t) == 0) return true;
  return false;
}

int dispatch(StreamRecord *stream, int64_t offset, int page, int tile, LineSink line, void *user,
             HeaderSink header) {
  if (!stream) return IMG_ERR_READ;
  // The reader gets a single 32-bit word that is either an offset or a flagged page word. An
  // offset reaching READER_PAGE_FLAG would be taken for a page, hence the upper bound.
  if (offset < 0 || offset >= int64_t(READER_PAGE_FLAG)) return IMG_ERR_BAD_DATA;
  if (page < 0 || tile < 0 || tile > READER_TILE_MAX) return IMG_ERR_PAGE;
  if (stream_seek(stream, offset, 0) < 0) return IMG_ERR_READ;
  char type[kTypeNameSize] = {};
  int rc = detect_file_type(stream, type, sizeof type);
  if (rc < 0) return rc;
  int special;
  ReaderEntry reader = reader_for_type(type, &special);
  if (!reader) return special;
  // A larger number would reach the reader's other fields and come back
  // as a page the file has.
  if (page > READER_PAGE_MAX && !takes_whole_page_number(type)) return IMG_ERR_PAGE;
  // For page 0, tile 0 the word is the plain offset and carries no flag.
  uint32_t first = static_cast<uint32_t>(offset);
  if (page != 0 || tile != 0) {
    // The page word has no room for the offset, so the stream position has to carry it, and it
    // must be set again after the type detection.
    if (stream_seek(stream, offset, 0) < 0) return IMG_ERR_READ;
    // The page sits in the low bits and the tile from bit 16 up: page 2 of tile 3 gives
    // 0x00030002, with READER_PAGE_FLAG added.
    first = static_cast<uint32_t>(page) | static_cast<uint32_t>(tile) << 16 | READER_PAGE_FLAG;
  }
  return reader(first, line, user, header, stream);
}

}  // namespace

int read_dispatch(StreamRecord *stream, int64_t offset, int page, LineSink line, void *user,
                  HeaderSink header) {
  return dispatch(stream, offset, page, 0, line, user, header);
}

int read_dispatch_tile(StreamRecord *stream, int64_t offset, int page, int tile, LineSink line,
                       void *user, HeaderSink header) {
  return dispatch(stream, offset, page, tile, line, user, header);
}

int page_count_dispatch(StreamRecord *stream) {
  if (!stream) return IMG_ERR_READ;
  // Type detection reads from the stream, so the position is noted first, for the counter to start
  // from.
  int64_t at = stream_seek(stream, 0, 1);
  char type[kTypeNameSize] = {};
  int rc = detect_file_type(stream, type, sizeof type);
  if (rc < 0) return rc;
  if (at > 0) stream_seek(stream, at, 0);
  struct CountRow {
    const char *type;
    int (*count)(StreamRecord *);
  };
  const CountRow rows[] = {
      {"tif", tiff_page_count},   {"dcx", dcx_page_count},      {"ica", ioca_page_count},
      {"mca", ioca_page_count},   {"txt", txt_page_count},      {"pcd", pcd_get_pages},
      {"mag", mag_page_count},    {"cod", cod_page_count},      {"cim", cim_page_count},
      {"cif", cif_page_count},    {"pdf", plugin_pdf_get_pages},       {"pcl", plugin_pcl_get_pages},
      {"xls", plugin_xls_get_pages},     {"ppt", plugin_ppt_get_pages},       {"doc", plugin_word_get_pages},
      {"msg", plugin_msg_get_pages},     {"rtf", plugin_rtf_get_pages},       {"htm", plugin_html_page_count},
      {"ooxml", plugin_get_ooxml_pages}, {"pptx", plugin_get_ooxml_pages},    {"docx", plugin_get_ooxml_pages},
      {"xlsx", plugin_get_ooxml_pages},  {"odf", plugin_get_ooxml_pages},     {"odt", plugin_get_ooxml_pages},
      {"ods", plugin_get_ooxml_pages},   {"odp", plugin_get_ooxml_pages},   {"dwg", plugin_dwgPageCount},
      {"dxf", plugin_dwgPageCount},      {"gif", gif_get_pages},       {"ico", ico_page_count},
  };
  // Tested ahead of the rows because a compound file would otherwise match none of them and be
  // counted as one page.
  if (std::strcmp(type, "cff") == 0) return IMG_ERR_COMPOUND;
  for (const CountRow &row : rows) {
    if (std::strcmp(type, row.type) != 0) continue;
    // A multi-page type whose counter is not linked in is an error, unlike a type that is not
    // listed, which counts as one page.
    if (!row.count) return IMG_ERR_UNKNOWN;
    // Pages are numbered from 0, so READER_PAGE_MAX + 1 of them can be addressed. A negative error
    // code is below that bound and passes through the minimum unchanged.
    const int pages = row.count(stream);
    // Pages past what the page word carries could not be read.
    return takes_whole_page_number(type) ? pages : std::min(pages, READER_PAGE_MAX + 1);
  }
  return 1;  // every other single-image type
}

// ---- The ABIC fallback -----------------------------------------------------

int decode_fallback(StreamRecord *stream, int page) {
  if (!stream) return IMG_ERR_READ;
  // The two bytes are only peeked at: the position is put back so that the probes start where the
  // caller left the stream.
  int64_t at = stream_seek(stream, 0, 1);
  uint8_t mark[2] = {};
  int got = stream_read(stream, mark, 2);
  stream_seek(stream, at, 0);
  int width = 0, height = 0, x_dpi = 0, y_dpi = 0, bits = 1;
  int rc;
  // "II" and "MM" are the byte-order marks that open a TIFF file. Anything else, a short read
  // included, is treated as IOCA data.
  bool tiff = got == 2 && ((mark[0] == 'I' && mark[1] == 'I') || (mark[0] == 'M' && mark[1] == 'M'));
  if (tiff) {
    if (!tiff_probe_private_compression) return IMG_ERR_UNKNOWN;
    rc = tiff_probe_private_compression(stream, &width, &height, &x_dpi, &y_dpi, &bits, page);
    // This answer is not an error but a redirection. The page number has already been used to pick
    // the TIFF page, so the IOCA query asks for its page 0.
    if (rc == kIocaPrivate) {
      if (!ioca_page_info) return IMG_ERR_UNKNOWN;
      rc = ioca_page_info(stream, &width, &height, &x_dpi, &y_dpi, &bits, 0);
    }
  } else {
    if (!ioca_page_info) return IMG_ERR_UNKNOWN;
    rc = ioca_page_info(stream, &width, &height, &x_dpi, &y_dpi, &bits, page);
  }
  if (rc < 0) return rc;
  return abic_decode_to_slot(stream, width, height, x_dpi, y_dpi, bits);
}

namespace {

// These two adapters give the plug-in its callbacks; the void pointer is the StreamRecord that
// abic_decode_to_slot passes to decode.
int64_t abic_seek(void *stream, int64_t offset, int origin) {
  return stream_seek(static_cast<StreamRecord *>(stream), offset, origin);
}

int abic_read(void *stream, void *buffer, int count) {
  return stream_read(static_cast<StreamRecord *>(stream), buffer, count);
}

// Gray-coded bit planes (plane 0 first, `rows` rows each) into packed
// 4- or 8-bit grey pixels, from the most significant plane down.
void abic_planes_to_grey(const uint8_t *planes, uint8_t *pixels, int width, int rows, int bits) {
  // The planes lie back to back as 1-bit rows, so plane n starts n * plane_bytes into the buffer.
  // The pixels must be zero on entry, because the loop only flips bits in them.
  int64_t plane_line = dib_bytes_per_line(width, 1);
  int64_t plane_bytes = plane_line * rows;
  int64_t out_line = dib_bytes_per_line(width, bits);
  for (int n = bits - 1; n >= 0; --n) {
    const uint8_t *plane = planes + n * plane_bytes;
    // In Gray code a set bit inverts its own and all lower bits of the result, so plane n flips
    // the low n + 1 bits. For 4-bit code 0110, plane 2 turns 0 into 7 (mask 7) and plane 1 turns 7
    // into 4 (mask 3): grey 4.
    int mask = (1 << (n + 1)) - 1;
    for (int y = 0; y < rows; ++y) {
      const uint8_t *src = plane + y * plane_line;
      uint8_t *dst = pixels + y * out_line;
      for (int x = 0; x < width; ++x) {
        if (!((src[x >> 3] >> (7 - (x & 7))) & 1)) continue;
        // Two 4-bit pixels share a byte, the even x in the high half, so its mask moves up by four
        // bits.
        if (bits == 8)
          dst[x] = static_cast<uint8_t>(dst[x] ^ mask);
        else
          dst[x >> 1] = static_cast<uint8_t>(dst[x >> 1] ^ ((x & 1) ? mask : mask << 4));
      }
    }
  }
}

}  // namespace

// Builds a temporary bitmap, has the plug-in fill it and passes it to IMG_decompress_bitmap_mem,
// whose answer is returned. The stream must already stand at the data.
int abic_decode_to_slot(StreamRecord *stream, int width, int height, int x_dpi, int y_dpi,
                        int bits) {
  if (width <= 0 || height <= 0) return IMG_ERR_BAD_DATA;
  if (bits != 1 && bits != 4 && bits != 8) return IMG_ERR_DEPTH;
  if (plugin_load_abic() < 0 || plugin_abic_decoder() == nullptr) return IMG_ERR_ABIC_PLUGIN;
  AbicDecodeFn decode = plugin_abic_decoder();
  int rc;
  int32_t line = dib_bytes_per_line(width, bits);
  // The sizes are checked before anything is allocated. `length` covers the rows, the header and a
  // palette of 4 << bits bytes (1024 for 8 bits); `work_bytes` covers one 1-bit row per plane for
  // each image row.
  size_t length, dib_bytes, work_bytes;
  if (line <= 0 ||
      !mem_size_product(uint64_t(height), uint64_t(line), 40 + (4u << bits), &length) ||
      !mem_size_product(length, 1, 5000, &dib_bytes) ||
      !mem_size_product(uint64_t(height) * bits, uint64_t(dib_bytes_per_line(width, 1)), 6000,
                        &work_bytes))
    return IMG_ERR_NO_MEMORY;
  auto *dib = static_cast<BitmapHeaderBlock *>(mem_alloc(dib_bytes));
  if (!dib) return IMG_ERR_NO_MEMORY;
  std::memset(dib, 0, dib_bytes);
  uint8_t *work = nullptr;
  // A 1-bit page is decoded straight into the bitmap; only deeper pages need a buffer for their
  // separate planes.
  if (bits > 1) {
    work = static_cast<uint8_t *>(mem_alloc(work_bytes));
    if (!work) {
      mem_free(dib);
      return IMG_ERR_NO_MEMORY;
    }
    std::memset(work, 0xFF, work_bytes);
  }
  int entries = 1 << bits;
  for (int i = 0; i < entries; ++i) {
    // Grey levels spread over 0 to 255: 4-bit index 15 gives 15 * 17 = 255. For 1-bit pages index
    // 0 is white and 1 is black.
    uint8_t level = bits == 4 ? uint8_t(i * 17) : bits == 8 ? uint8_t(i) : uint8_t(i ? 0 : 255);
    dib->palette[i] = PaletteEntry{level, level, level, 0};
  }
  dib->size = IMG_HEADER_BYTES;
  dib->width = width;
  dib->height = height;
  dib->planes = 1;
  dib->bits = static_cast<int16_t>(bits);
  dib->image_size = static_cast<uint32_t>(length);
  dib->x_resolution = x_dpi;
  dib->y_resolution = y_dpi;
  // The pixels follow the palette, whose size depends on the depth: 8 bytes for 1 bit, 64 for 4
  // bits, 1024 for 8 bits.
  uint8_t *pixels = reinterpret_cast<uint8_t *>(dib) + IMG_HEADER_BYTES + (4 << bits);
  if (bits == 1) {
    rc = decode(stream, width, height, 5, pixels, abic_seek, abic_read);
  } else {
    // The planes are decoded as one tall 1-bit image: a 4-bit page of 100 rows is read as 400
    // rows.
    rc = decode(stream, width, height * bits, 5, work, abic_seek, abic_read);
    if (rc >= 0) abic_planes_to_grey(work, pixels, width, height, bits);
  }
  // Both buffers are freed right after this call whatever it answers, so the callee must not keep
  // a pointer to the bitmap.
  if (rc >= 0) rc = IMG_decompress_bitmap_mem(dib, 0);
  mem_free(work);
  mem_free(dib);
  return rc;
}

// ---- Decoding into a slot --------------------------------------------------

int decode_stream_to_slot(StreamRecord *stream, int64_t offset, int page) {
  // The slot is taken before reading because the sinks find it through frame.slot. Every failure
  // below frees it; on success the caller receives the index and the slot with it.
  int index = slot_alloc();
  if (index < 0) return index;
  DecodeFrame frame{};
  frame.slot = index;
  frame.reduce_to = decode_limits().reduce_to;
  int rc = read_dispatch(stream, offset, page, decode_line_to_slot, &frame, decode_header_to_slot);
  if (rc >= 0 && !frame.header) rc = IMG_ERR_BAD_DATA;  // the reader never gave a header
  // Run rows that the reader never delivered are stored white, so a truncated file still gives a
  // slot with all its rows.
  if (rc >= 0) rc = decode_finish_slot(&frame);
  // The row buffers belong to the thread and would otherwise stay allocated after the decode. They
  // are released before rc is examined, so errors and the fallback are covered too.
  decode_release_scratch();
  if (rc == IMG_ERR_FALLBACK) {
    // The fallback does not use this slot, so it is given back first. The stream returns to the
    // start of the image because the reader has moved it and decode_fallback looks at the current
    // position.
    slot_free(index);
    if (stream_seek(stream, offset, 0) < 0) return IMG_ERR_READ;
    return decode_fallback(stream, page);
  }
  if (rc < 0) {
    slot_free(index);
    return rc;
  }
  // Run rows can only be appended, so a reader that begins with its last row has them stored in
  // order of arrival: of 100 rows, row 99 lands in place 0. The flip turns the image upright.
  if (frame.row_order == 0) {
    StatusBarPause quiet;
    rc = IMG_flip_bitmapy(index);
    if (rc < 0) {
      slot_free(index);
      return rc;
    }
  }
  return index;
}

// ---- Run-row replacement ---------------------------------------------------

int slot_replace_run_row(ImageSlot *slot, const uint8_t *row, int r) {
  if (!slot || !slot->dib || !slot->is_runs || !slot->run_offsets || !row) return IMG_ERR_BAD_DATA;
  if (r < 0 || r >= slot->height) return IMG_ERR_BAD_DATA;
  int32_t *offsets = slot->run_offsets;
  // Sized for the worst row of this width, since the real length is known only after the
  // conversion.
  int64_t words = run_row_max_words(slot->width);
  size_t bytes;
  if (!mem_size_product(uint64_t(words), 4, 0, &bytes)) return IMG_ERR_NO_MEMORY;
  auto *record = static_cast<int32_t *>(mem_alloc(bytes));
  if (!record) return IMG_ERR_NO_MEMORY;
  int32_t length = bits_to_runs(row, record, slot->width);
  // Offsets are bytes into the run area: row r occupies offsets[r] up to offsets[r + 1], and
  // offsets[height] marks the end of the last row. Offsets out of order are refused before any
  // byte is moved.
  int64_t old_start = offsets[r], old_end = offsets[r + 1];
  int64_t area_end = offsets[slot->height];
  if (old_start < 0 || old_end < old_start || area_end < old_end) {
    mem_free(record);
    return IMG_ERR_BAD_DATA;
  }
  // Positive when the new record is longer: 56 bytes in place of 40 gives 16. A shorter or equal
  // record is written over the start of the old one, and the offsets and later rows stay where
  // they are.
  int64_t delta = length - (old_end - old_start);
  if (delta > 0 && area_end + delta + 248 > slot->dib_size) {
    // Grows in steps of 64000 and keeps 248 bytes spare: with a dib_size of 64000, an area_end of
    // 63800 and a delta of 16, 64064 bytes are wanted and grown becomes 128000. dib_size does not
    // include RUN_AREA_OFFSET, which is added for the block itself.
    int64_t grown = slot->dib_size;
    while (area_end + delta + 248 > grown) grown += 64000;
    size_t block;
    void *resized = mem_size_product(uint64_t(grown), 1, RUN_AREA_OFFSET + 200, &block)
                        ? mem_realloc(slot->dib, block)
                        : nullptr;
    if (!resized) {
      mem_free(record);
      return IMG_ERR_NO_MEMORY;
    }
    // Pointer and size are replaced together, and only once the larger block is there.
    slot->dib = static_cast<BitmapHeaderBlock *>(resized);
    slot->dib_size = grown;
  }
  // Taken after the resize, which may have moved the block.
  uint8_t *area = reinterpret_cast<uint8_t *>(slot->dib) + RUN_AREA_OFFSET;
  if (delta > 0) {
    // The later rows must move before the record is copied, or its tail would overwrite the start
    // of row r + 1. Source and target can overlap, hence memmove.
    std::memmove(area + old_end + delta, area + old_end, size_t(area_end - old_end));
    // Runs up to and including offsets[height], as the end mark moves with the rows. offsets[r]
    // keeps its value.
    for (int i = r + 1; i <= slot->height; ++i) offsets[i] += static_cast<int32_t>(delta);
  }
  std::memcpy(area + old_start, record, size_t(length));
  mem_free(record);
  return 0;
}
