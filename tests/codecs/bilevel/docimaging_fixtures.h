// Files of the document-imaging formats for the tests: CCITT code made by
// netpbm's pbmtog3 and libtiff's tiffcp from a test page, wrapped in the
// headers of each format. No Debian tool writes these formats, so only the
// headers are laid out here; the code always comes from the tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/codecs/bilevel/ccitt_test_util.h"
#include "tests/core/save_fixture.h"

namespace docimaging_fixture {

using Bytes = std::vector<uint8_t>;
using ccitt_test::Bilevel;

// The code of one page in both bit orders.
struct Payloads {
  Bytes g3_msb, g3_lsb;  // T.4 one-dimensional with EOLs (pbmtog3)
  Bytes g4_msb, g4_lsb;  // T.6 (tiffcp -c g4)
};

inline bool have_tools() {
  return save_fixture::have_tool("pbmtog3") && save_fixture::have_tool("pnmtotiff") &&
         save_fixture::have_tool("tiffcp");
}

inline Bytes reversed_bits(Bytes b) {
  for (uint8_t &v : b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = uint8_t(r | (((v >> i) & 1) << (7 - i)));
    v = r;
  }
  return b;
}

// The one strip of a TIFF file (tags 273 and 279, a single value each).
inline Bytes only_strip(const Bytes &tiff) {
  if (tiff.size() < 8) return {};
  const bool le = tiff[0] == 'I';
  auto u16 = [&](size_t at) {
    return le ? uint32_t(tiff[at] | tiff[at + 1] << 8) : uint32_t(tiff[at] << 8 | tiff[at + 1]);
  };
  auto u32 = [&](size_t at) {
    return le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  const size_t ifd = u32(4);
  uint32_t offset = 0, count = 0;
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = u16(e), type = u16(e + 2);
    const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (tag == 273) offset = value;
    if (tag == 279) count = value;
  }
  if (offset == 0 || size_t(offset) + count > tiff.size()) return {};
  return Bytes(tiff.begin() + offset, tiff.begin() + offset + count);
}

inline Payloads make_payloads(const Bilevel &page, const std::string &dir) {
  Payloads p;
  const std::string pbm = dir + "/page.pbm";
  ccitt_test::write_pbm(pbm, page);
  const std::string cd = "cd '" + dir + "' && ";
  const std::string cmd = cd + "pbmtog3 -nofixedwidth page.pbm > page.g3 && " +
                          "pnmtotiff -miniswhite page.pbm > page.tif 2>/dev/null && " +
                          "tiffcp -c g4 -r " + std::to_string(page.height) + " page.tif g4.tif";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  p.g3_msb = ccitt_test::file_bytes(dir + "/page.g3");
  p.g3_lsb = reversed_bits(p.g3_msb);
  p.g4_msb = only_strip(ccitt_test::file_bytes(dir + "/g4.tif"));
  p.g4_lsb = reversed_bits(p.g4_msb);
  EXPECT_FALSE(p.g3_msb.empty());
  EXPECT_FALSE(p.g4_msb.empty());
  return p;
}

// ---- Header layouts -------------------------------------------------------

inline void put_le(Bytes &b, size_t at, uint32_t v, int width) {
  if (b.size() < at + size_t(width)) b.resize(at + size_t(width), 0);
  for (int k = 0; k < width; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}
inline void put_be(Bytes &b, size_t at, uint32_t v, int width) {
  if (b.size() < at + size_t(width)) b.resize(at + size_t(width), 0);
  for (int k = 0; k < width; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * (width - 1 - k)));
}
inline void append(Bytes &b, const Bytes &tail) { b.insert(b.end(), tail.begin(), tail.end()); }

// BTR: coding byte 1 = T.4 (MSB first) else T.6.
inline Bytes btr_file(const Bilevel &page, bool g3, const Payloads &p, int x_dpi = 200,
                      int y_dpi = 200) {
  Bytes b(128, 0);
  b[0] = 0xBB;
  put_le(b, 1, 1, 2);
  b[3] = g3 ? 1 : 2;
  put_le(b, 4, uint32_t(x_dpi), 2);
  put_le(b, 6, uint32_t(y_dpi), 2);
  put_le(b, 9, uint32_t(page.width), 2);
  put_le(b, 45, uint32_t(page.height), 2);
  append(b, g3 ? p.g3_msb : p.g4_msb);
  return b;
}

// IMT: page kind, coding (1 T.4, 3 T.6), bit order byte 1 = LSB first.
inline Bytes imt_file(const Bilevel &page, int kind, int coding, bool lsb, const Payloads &p,
                      int dpi = 200) {
  Bytes b = {0x27, 0x43, 0x31, 0x00};
  put_le(b, 4, uint32_t(kind), 2);
  b.resize(22, 0);
  b[6] = uint8_t(coding);
  put_le(b, 8, uint32_t(page.height), 4);
  put_le(b, 12, uint32_t(page.width / 8), 4);
  put_le(b, 16, uint32_t(dpi), 2);
  b[18] = lsb ? 1 : 0;
  b[20] = 1;
  const bool g3 = coding == 1;
  append(b, g3 ? (lsb ? p.g3_lsb : p.g3_msb) : (lsb ? p.g4_lsb : p.g4_msb));
  return b;
}

// KFX: T.6, LSB first, at 512.
inline Bytes kfx_file(const Bilevel &page, const Payloads &p) {
  Bytes b = {0x2E, 0x4B, 0x46};
  put_le(b, 12, uint32_t(page.width / 8), 2);
  put_le(b, 14, uint32_t(page.height), 2);
  b.resize(512, 0);
  append(b, p.g4_lsb);
  return b;
}

// LSD: coding byte 2 = T.4 (fill order by byte 13), else T.6 LSB first;
// layout 2 puts the code at 150.
inline Bytes lsd_file(const Bilevel &page, int coding, int order, int layout, const Payloads &p) {
  Bytes b = {0xDC, 0xDC};
  put_le(b, 6, uint32_t(page.height), 2);
  put_le(b, 8, uint32_t(page.width), 2);
  put_le(b, 12, uint32_t(coding), 1);
  put_le(b, 13, uint32_t(order), 1);
  put_le(b, 14, uint32_t(layout), 2);
  const bool msb = coding == 2 && order != 0 && order != 2;
  const Bytes &code = coding == 2 ? (msb ? p.g3_msb : p.g3_lsb) : p.g4_lsb;
  b.resize(layout == 2 ? 150 : 512, 0);
  append(b, code);
  if (b.size() < 512) b.resize(512, 0);
  return b;
}

// MAG: the pages' T.6 code (LSB first) one after another, each later page
// behind a 108-byte page header; `alternate` uses the second header layout.
inline Bytes mag_file(const std::vector<const Bilevel *> &pages,
                      const std::vector<const Bytes *> &code, bool alternate) {
  Bytes b = {0x57, 0x54, 0x49};
  b.resize(300, 0);
  const size_t size_at = alternate ? 167 : 155;
  size_t entry_at = alternate ? 261 : 249;
  put_le(b, size_at, uint32_t(pages[0]->width), 2);
  put_le(b, size_at + 2, uint32_t(pages[0]->height), 2);
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      const size_t header = b.size();
      b.resize(header + 108, 0);
      put_le(b, header + 6, uint32_t(pages[i]->width), 2);
      put_le(b, header + 8, uint32_t(pages[i]->height), 2);
      entry_at = header + 100;
    }
    put_le(b, entry_at, uint32_t(b.size()), 4);
    put_le(b, entry_at + 4, uint32_t(code[i]->size()), 4);
    append(b, *code[i]);
  }
  return b;
}

// A COD block at the end of b: kind 3 pages carry T.6 code (fill byte 0x80:
// MSB first).
inline void cod_block(Bytes &b, uint32_t kind, const Bilevel *page, const Bytes &code,
                      bool msb, int dpi = 300) {
  Bytes data = code;
  if (data.size() < 212) data.resize(212, 0);
  const size_t at = b.size();
  b.resize(at + 447, 0);
  b[at] = 'R', b[at + 1] = 'S', b[at + 2] = 'D';
  put_le(b, at + 178, uint32_t(data.size()), 4);
  put_le(b, at + 195, kind, 4);
  if (page) {
    put_le(b, at + 191, uint32_t(page->width), 2);
    put_le(b, at + 193, uint32_t(page->height), 2);
  }
  put_le(b, at + 199, uint32_t(dpi), 2);
  put_le(b, at + 201, uint32_t(dpi), 2);
  b[at + 204] = msb ? 0x80 : 0x00;
  append(b, data);
}
inline Bytes cod_start() {
  Bytes b(1293, 0);
  b[0] = 'R', b[1] = 'S', b[2] = 'D';
  return b;
}

// An NCR record: table of `entries` 6-byte entries, coding 4 (T.6) or 3.
inline void ncr_record(Bytes &b, const Bilevel &page, int coding, int fill_order,
                       int orientation, const Bytes &code, int entries = 2) {
  const size_t at = b.size();
  b.resize(at + 14 + 6 * size_t(entries), 0x33);
  b[at] = 'N', b[at + 1] = 'N';
  put_le(b, at + 12, uint32_t(entries), 2);
  const size_t p = b.size();
  b.resize(p + 74, 0);
  put_le(b, p, uint32_t(coding), 2);
  put_le(b, p + 36, uint32_t(code.size()), 4);
  put_le(b, p + 44, uint32_t(page.width), 2);
  put_le(b, p + 48, uint32_t(page.height), 2);
  put_le(b, p + 52, uint32_t(orientation), 2);
  put_le(b, p + 58, uint32_t(fill_order), 2);
  put_le(b, p + 68, 200, 2);
  append(b, code);
}

// A bare IOCA image segment around T.6 code (MSB first), laid out as the
// IOCA writer does.
inline Bytes ioca_segment(const Bilevel &page, const Bytes &g4) {
  Bytes b = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  put_be(b, b.size(), 2000, 2);
  put_be(b, b.size(), 2000, 2);
  put_be(b, b.size(), uint32_t(page.width), 2);
  put_be(b, b.size(), uint32_t(page.height), 2);
  append(b, {0x95, 0x03, 0x82, 0x01, 0x00, 0x96, 0x01, 0x01});
  for (size_t at = 0; at < g4.size(); at += 30000) {
    const size_t n = std::min<size_t>(30000, g4.size() - at);
    append(b, {0xFE, 0x92});
    put_be(b, b.size(), uint32_t(n), 2);
    b.insert(b.end(), g4.begin() + long(at), g4.begin() + long(at + n));
  }
  append(b, {0x93, 0x00, 0x71, 0x00});
  return b;
}

// CIF: segments from 2123, 1803 bytes after each pair.
inline Bytes cif_file(const std::vector<Bytes> &segments) {
  Bytes b(2123, 0);
  b[0] = 0xC3, b[1] = 0xC9, b[2] = 0xC6;  // binary, so that no text probe takes it
  for (size_t i = 0; i < segments.size(); ++i) {
    append(b, segments[i]);
    if (i % 2 == 1) b.resize(b.size() + 1803, 0x20);
  }
  return b;
}

// CIM: the page table at 88 (big-endian offsets), then the segments.
inline Bytes cim_file(const std::vector<Bytes> &segments) {
  Bytes b(88 + 8 * segments.size() + 8, 0);
  for (size_t i = 0; i < segments.size(); ++i) {
    put_be(b, 88 + 8 * i, uint32_t(b.size()), 4);
    append(b, segments[i]);
  }
  return b;
}

}  // namespace docimaging_fixture
