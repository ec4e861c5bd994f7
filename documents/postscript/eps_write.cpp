// EPS pages with one image dictionary: JPEG (/DCTDecode) or run-length
// hexadecimal data, CCITT Group 4, and LZW data.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/bilevel/ccitt_encode.h"
#include "codecs/bilevel/tiff_lzw_encode.h"
#include "codecs/tone/jpeg_encode.h"
#include "codecs/tone/raster_io.h"
#include "core/save_frame.h"
#include "core/slot.h"
#include "core/writers.h"
#include "documents/postscript/eps_source.h"
#include "documents/postscript/ps_out.h"

namespace {

enum class Data { RunHex, Jpeg, G4, Lzw };

// What one page declares and how its samples are coded.
struct PageForm {
  std::string space;   // the colour-space line
  int bits_per_component = 8;
  std::string decode;  // the decode line
  Data data = Data::Jpeg;
};

std::string decode_pairs(int components, bool inverted) {
  std::string d = "/Decode [";
  for (int i = 0; i < components; ++i) d += inverted ? (i ? " 1 0" : "1 0") : (i ? " 0 1" : "0 1");
  return d + "]";
}

// Grey, inverted grey or an indexed space for samples that are palette
// indices of `bits` bits.
void palette_form(const BitmapHeaderBlock *h, PageForm *f) {
  f->bits_per_component = h->bits;
  if (ps_palette_is_ramp(h)) {
    f->space = "/DeviceGray setcolorspace";
    f->decode = decode_pairs(1, false);
    return;
  }
  const int n = 1 << h->bits;
  std::string table;
  char hex[8];
  for (int i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", h->palette[i].red, h->palette[i].green,
                  h->palette[i].blue);
    table += hex;
  }
  f->space = "[/Indexed /DeviceRGB " + std::to_string(n - 1) + " <" + table + ">] setcolorspace";
  f->decode = "/Decode [0 " + std::to_string(n - 1) + "]";
}

// The form of JPEG data: what the coder makes of the image.
int jpeg_form(const BitmapHeaderBlock *h, PageForm *f) {
  int components = 0, hs = 0, vs = 0;
  int rc = jpeg_write_layout(h, &components, &hs, &vs);
  if (rc < 0) return rc;
  f->data = Data::Jpeg;
  f->bits_per_component = 8;
  if (components == 1) f->space = "/DeviceGray setcolorspace";
  else if (components == 3) f->space = "/DeviceRGB setcolorspace";
  else f->space = "/DeviceCMYK setcolorspace";
  // CMYK JPEG data holds the complements of the inks.
  f->decode = decode_pairs(components, components == 4);
  return 0;
}

// The form of unfiltered samples as the rows give them (LZW).
void sample_form(const BitmapHeaderBlock *h, PageForm *f) {
  if (h->bits <= 8) {
    palette_form(h, f);
  } else if (eps_rows_are_cmyk(h)) {
    f->space = "/DeviceCMYK setcolorspace";
    f->bits_per_component = 8;
    f->decode = decode_pairs(4, false);
  } else {
    f->space = "/DeviceRGB setcolorspace";
    f->bits_per_component = 8;
    f->decode = decode_pairs(3, false);
  }
}

int choose_form(const BitmapHeaderBlock *h, int code, PageForm *f) {
  if (code == 63) {
    if (h->bits != 1 && h->bits != 8 && h->bits != 24 && h->bits != 32) return IMG_ERR_DEPTH;
    if (h->bits != 1) return jpeg_form(h, f);
    palette_form(h, f);
    f->data = Data::RunHex;
    return 0;
  }
  if (h->bits != 1 && h->bits != 4 && h->bits != 8 && h->bits != 24 && h->bits != 32)
    return IMG_ERR_DEPTH;
  if (code == 64) {
    if (h->bits != 1) return jpeg_form(h, f);
    palette_form(h, f);
    f->data = Data::G4;
    return 0;
  }
  sample_form(h, f);
  f->data = Data::Lzw;
  return 0;
}

// Rows in PostScript's run-length form, as hexadecimal digits.
int write_run_hex(PsOut &out, const BitmapHeaderBlock *h, RowSource source, SaveFrame *frame) {
  const int fetch = dib_bytes_per_line(h->width, 1);
  const int64_t packed = (int64_t(h->width) + 7) / 8;
  std::vector<uint8_t> row(size_t(fetch) + 8), coded(size_t(packed) * 2 + 8);
  const int32_t rows = h->height < 0 ? -h->height : h->height;
  for (int32_t r = 0; r < rows; ++r) {
    int rc = source(frame, row.data(), r, fetch);
    if (rc < 0) return rc;
    out.hex(coded.data(), size_t(raster_io::packbits_encode(row.data(), packed, coded.data())));
    if (!out.ok()) return IMG_ERR_WRITE;
  }
  const uint8_t end = 128;
  out.hex(&end, 1);
  return out.ok() ? 0 : IMG_ERR_WRITE;
}

int write_samples(PsOut &out, const PageForm &f, const BitmapHeaderBlock *h, RowSource source,
                  SaveFrame *frame) {
  StreamRecord *s = out.stream();
  const int32_t rows = h->height < 0 ? -h->height : h->height;
  switch (f.data) {
    case Data::RunHex: return write_run_hex(out, h, source, frame);
    case Data::Jpeg: return jpeg_write(s, h, eps_packed_source(source), frame);
    case Data::G4: return ccitt_encode_g4(s, h, source, frame, 0, CCITT_OUTPUT_G4);
    case Data::Lzw: {
      EpsRgbRows rgb(h, source, frame);
      return lzw_encode(rgb.header(), s, 0, h->width, rows, rgb.source(), rgb.frame(), 0);
    }
  }
  return IMG_ERR_BAD_DATA;
}

int write_page(StreamRecord *stream, const BitmapHeaderBlock *h, RowSource source,
               SaveFrame *frame, int code) {
  if (!stream || !h || !source || h->width <= 0 || h->height == 0) return IMG_ERR_BAD_DATA;
  PageForm form;
  int rc = choose_form(h, code, &form);
  if (rc < 0) return rc;
  const int32_t rows = h->height < 0 ? -h->height : h->height;
  const PointSize size = ps_point_size(h);
  PsOut out(stream);
  out.line("%!PS-Adobe-3.0 EPSF-3.0");
  const std::string blank_comment = "%%" + std::string(98, ' ');
  for (int i = 0; i < 6; ++i) out.line(blank_comment.c_str());
  ps_bounding_box(out, size);
  out.line("%%EndComments");
  out.linef("/rows %d def", rows);
  out.linef("/cols %d def", h->width);
  out.linef("%f %f scale", size.width, size.height);
  out.line(form.space.c_str());
  out.line("<<");
  out.line("/ImageType 1");
  out.line("/Width cols");
  out.line("/Height rows");
  out.linef("/ImageMatrix [%d 0 0 -%d 0 %d]", h->width, rows, rows);
  out.linef("/BitsPerComponent %d", form.bits_per_component);
  out.line(form.decode.c_str());
  if (form.data == Data::G4)
    out.linef("/DataSource currentfile << /K -1 /Columns %d /Rows %d /EndOfBlock true >>",
              h->width, rows);
  else
    out.line("/DataSource currentfile");
  switch (form.data) {
    case Data::RunHex: out.line("/ASCIIHexDecode filter /RunLengthDecode filter"); break;
    case Data::Jpeg: out.line("/DCTDecode filter"); break;
    case Data::G4: out.line("/CCITTFaxDecode filter"); break;
    case Data::Lzw: out.line("/LZWDecode filter"); break;
  }
  const int64_t length_at = out.tell();
  out.line("/Length           ");
  out.line(">>");
  int64_t binary_at = -1;
  if (code == 64) {
    binary_at = out.tell();
    out.line("%%BeginBinary:           ");
  }
  out.line("image");
  const int64_t data_start = out.tell();
  if (!out.ok() || data_start < 0) return IMG_ERR_WRITE;
  rc = write_samples(out, form, h, source, frame);
  if (rc < 0) return rc;
  const int64_t data_end = out.tell();
  if (data_end < data_start) return IMG_ERR_WRITE;
  char field[40];
  std::snprintf(field, sizeof field, "/Length %lld", static_cast<long long>(data_end - data_start));
  out.patch(length_at, 18, field);
  if (binary_at >= 0) {
    std::snprintf(field, sizeof field, "%%%%BeginBinary: %lld",
                  static_cast<long long>(data_end - data_start));
    out.patch(binary_at, 25, field);
  }
  out.bytes("\r\n", 2);
  out.line("%%%%");
  if (code == 64) out.line("%%EndBinary");
  out.line("showpage");
  out.line("%%EndDoc");
  return out.ok() ? 0 : IMG_ERR_WRITE;
}

}  // namespace

extern "C" KORV_WRITER(eps_write_dct) { return write_page(stream, header, source, frame, 63); }
extern "C" KORV_WRITER(eps_write_g4) { return write_page(stream, header, source, frame, 64); }
extern "C" KORV_WRITER(eps_write_lzw) { return write_page(stream, header, source, frame, 69); }
