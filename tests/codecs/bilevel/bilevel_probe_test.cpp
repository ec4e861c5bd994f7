// Content probes of the TIFF and bilevel formats: minimal accepted starts,
// near misses, short data and padding of the probe buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/bilevel/bilevel_probes.h"
#include "core/stream.h"
#include "tests/probe_test_util.h"

namespace {

using probetest::Bytes;
using probetest::MemoryStream;
using Probe = probetest::ProbeBuffer;
using ProbeFn = bool (*)(const ProbeInput &);

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// `size` bytes of `fill` with `pattern` placed at `offset`.
Bytes placed(size_t size, size_t offset, const Bytes &pattern, uint8_t fill = 0) {
  Bytes b(size, fill);
  std::copy(pattern.begin(), pattern.end(), b.begin() + static_cast<long>(offset));
  return b;
}

struct Case {
  const char *name;
  ProbeFn probe;
  Bytes data;
  bool accepted;
};

const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"tiff II", tiff_detect, text("II*"), true},
      {"tiff MM", tiff_detect, Bytes{'M', 'M', 0, 42}, true},
      {"tiff mixed marks", tiff_detect, text("IM*"), false},
      {"tiff lower case", tiff_detect, text("ii*"), false},
      {"tiff one byte", tiff_detect, text("I"), false},

      {"cals srcdocid", cals_detect, text("srcdocid: NONE"), true},
      {"cals specversion", cals_detect, text("specversion: MIL-PRF"), true},
      {"cals capital", cals_detect, text("Srcdocid"), false},
      {"cals sr only", cals_detect, text("sr"), false},
      {"cals spe only", cals_detect, text("spe"), false},

      {"ncr NN", ncr_detect, text("NN\x01"), true},
      {"ncr nn", ncr_detect, text("nn"), true},
      {"ncr Nn", ncr_detect, text("Nn"), false},
      {"ncr one byte", ncr_detect, text("N"), false},

      {"kfx", kfx_detect, Bytes{0x2E, 0x4B, 0x46}, true},
      {"kfx last byte off", kfx_detect, Bytes{0x2E, 0x4B, 0x47}, false},
      {"kfx short", kfx_detect, Bytes{0x2E, 0x4B}, false},

      {"lsd", lsd_detect, Bytes{0xDC, 0xDC}, true},
      {"lsd second byte off", lsd_detect, Bytes{0xDC, 0xDD}, false},
      {"lsd short", lsd_detect, Bytes{0xDC}, false},

      {"pcx", pcx_detect, Bytes{0x0A, 0x05, 0x01, 0x08}, true},
      {"pcx version ignored", pcx_detect, Bytes{0x0A, 0xFF, 0x01}, true},
      {"pcx not run-length", pcx_detect, Bytes{0x0A, 0x05, 0x00, 0x08}, false},
      {"pcx other maker", pcx_detect, Bytes{0x0B, 0x05, 0x01, 0x08}, false},
      {"pcx short", pcx_detect, Bytes{0x0A, 0x05}, false},

      {"dcx", dcx_detect, Bytes{0xB1, 0x68, 0xDE, 0x3A, 0x94, 0x01}, true},
      {"dcx last byte off", dcx_detect, Bytes{0xB1, 0x68, 0xDE, 0x3B}, false},
      {"dcx big-endian magic", dcx_detect, Bytes{0x3A, 0xDE, 0x68, 0xB1}, false},
      {"dcx short", dcx_detect, Bytes{0xB1, 0x68, 0xDE}, false},

      {"modca D3 A6 FB at 2", modca_detect, Bytes{0x00, 0x10, 0xD3, 0xA6, 0xFB}, true},
      {"modca D3 A8 at 2", modca_detect, Bytes{0x00, 0x10, 0xD3, 0xA8}, true},
      {"modca 5A then D3 at 3", modca_detect, Bytes{0x5A, 0x00, 0x10, 0xD3}, true},
      {"modca 5A at 2, D3 A8 AD at 5", modca_detect,
       Bytes{0x00, 0x00, 0x5A, 0x00, 0x10, 0xD3, 0xA8, 0xAD}, true},
      {"modca IOCA segment", modca_detect, Bytes{0x70, 0x00, 0x91}, true},
      {"modca D3 A6 FA", modca_detect, Bytes{0x00, 0x10, 0xD3, 0xA6, 0xFA}, false},
      {"modca D3 A6 cut", modca_detect, Bytes{0x00, 0x10, 0xD3, 0xA6}, false},
      {"modca D3 A8 AD cut", modca_detect, Bytes{0x00, 0x00, 0x5A, 0x00, 0x10, 0xD3, 0xA8},
       false},
      {"modca 5A at 2, D3 A8 AE", modca_detect,
       Bytes{0x00, 0x00, 0x5A, 0x00, 0x10, 0xD3, 0xA8, 0xAE}, false},
      {"modca segment cut", modca_detect, Bytes{0x70, 0x00}, false},
      {"modca 71 00 91", modca_detect, Bytes{0x71, 0x00, 0x91}, false},

      {"ica page table", ica_detect, text("000123"), true},
      {"ica MO:DCA start", ica_detect, Bytes{0x5A, 0x00, 0x10, 0xD3}, true},
      {"ica 001", ica_detect, text("001"), false},
      {"ica 00", ica_detect, text("00"), false},

      {"jbig", jbig_detect, Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x40}, true},
      {"jbig width of 2^24", jbig_detect, Bytes{0x00, 0x00, 0x01, 0x00, 0x01, 0x00}, false},
      {"jbig two planes", jbig_detect, Bytes{0x00, 0x00, 0x02, 0x00, 0x00}, false},
      {"jbig short", jbig_detect, Bytes{0x00, 0x00, 0x01, 0x00}, false},

      {"jbig2 file header", jbig2_detect,
       Bytes{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01}, true},
      {"jbig2 page segment", jbig2_detect, Bytes{0x00, 0x00, 0x00, 0x01, 0x30, 0x00}, true},
      {"jbig2 other segment type", jbig2_detect, Bytes{0x00, 0x00, 0x00, 0x01, 0x31}, false},
      {"jbig2 header off", jbig2_detect,
       Bytes{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0B}, false},
      {"jbig2 header cut", jbig2_detect, Bytes{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A},
       false},

      {"btr", btr_detect, Bytes{0xBB, 0x01, 0x00, 0x01}, true},
      {"btr other coding", btr_detect, Bytes{0xBB, 0x01, 0x00, 0x02}, false},
      {"btr short", btr_detect, Bytes{0xBB, 0x01, 0x00}, false},

      {"jedmics", jedmics_detect, Bytes{0x80, 0x00, 0x00, 0x00, 0x10}, true},
      {"jedmics last byte off", jedmics_detect, Bytes{0x80, 0x00, 0x00, 0x01}, false},
      {"jedmics short", jedmics_detect, Bytes{0x80, 0x00, 0x00}, false},

      {"fxs", fxs_detect, Bytes{0x0B, 0x23, 0x00, 0xC0, 0x06}, true},
      {"fxs any byte 2", fxs_detect, Bytes{0x0B, 0x23, 0xFF, 0xC0, 0x06}, true},
      {"fxs byte 4 off", fxs_detect, Bytes{0x0B, 0x23, 0x00, 0xC0, 0x07}, false},
      {"fxs byte 3 off", fxs_detect, Bytes{0x0B, 0x23, 0x00, 0xC1, 0x06}, false},
      {"fxs short", fxs_detect, Bytes{0x0B, 0x23, 0x00, 0xC0}, false},

      {"mag", mag_detect, Bytes{0x57, 0x54, 0x49}, true},
      {"mag off", mag_detect, Bytes{0x57, 0x54, 0x48}, false},
      {"mag short", mag_detect, Bytes{0x57, 0x54}, false},

      {"cod", cod_detect, text("RSD"), true},
      {"cod off", cod_detect, text("RSE"), false},
      {"cod short", cod_detect, text("RS"), false},

      {"imt", imt_detect, Bytes{0x27, 0x43, 0x31, 0x00, 0x01}, true},
      {"imt last byte off", imt_detect, Bytes{0x27, 0x43, 0x31, 0x01}, false},
      {"imt short", imt_detect, Bytes{0x27, 0x43, 0x31}, false},

      {"msp version 1", msp_detect, text("DanM"), true},
      {"msp version 2", msp_detect, text("LinS"), true},
      {"msp lower case", msp_detect, text("danM"), false},
      {"msp LinT", msp_detect, text("LinT"), false},
      {"msp short", msp_detect, text("Lin"), false},

      {"macpaint PNT type", macpaint_detect, placed(128, 65, text("PNTGMPNT")), true},
      {"macpaint PICT type", macpaint_detect, placed(128, 65, text("PICT")), true},
      {"macpaint PICX type", macpaint_detect, placed(128, 65, text("PICX")), false},
      {"macpaint PNT cut", macpaint_detect, placed(67, 65, text("PN")), false},
      {"macpaint white first row", macpaint_detect, placed(600, 512, {0xB9, 0x00, 0xB9, 0x00}),
       true},
      {"macpaint white row cut", macpaint_detect, placed(515, 512, {0xB9, 0x00, 0xB9}), false},
      {"macpaint other first row", macpaint_detect, placed(600, 512, {0xB9, 0x00, 0xB9, 0x01}),
       false},

      {"wbmp width 10", wbmp_detect, Bytes{0x00, 0x00, 0x0A, 0x0A}, true},
      {"wbmp width 3", wbmp_detect, Bytes{0x00, 0x00, 0x03, 0x01}, true},
      {"wbmp width 320", wbmp_detect, Bytes{0x00, 0x00, 0x82, 0x40, 0x01}, true},
      {"wbmp long fixed header", wbmp_detect, Bytes{0x00, 0x80, 0x81, 0x00, 0x10, 0x10}, true},
      {"wbmp width ends at byte 9", wbmp_detect,
       Bytes{0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x05}, true},
      {"wbmp width ends at byte 10", wbmp_detect,
       Bytes{0x00, 0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x05}, false},
      {"wbmp fixed header past ten", wbmp_detect, placed(12, 1, Bytes(11, 0x80)), false},
      {"wbmp width 2", wbmp_detect, Bytes{0x00, 0x00, 0x02, 0x01}, false},
      {"wbmp width 321", wbmp_detect, Bytes{0x00, 0x00, 0x82, 0x41, 0x01}, false},
      {"wbmp type 1", wbmp_detect, Bytes{0x01, 0x00, 0x0A, 0x0A}, false},
      // Padding spaces (0x20 = 32) would make a valid width of these.
      {"wbmp type byte only", wbmp_detect, Bytes{0x00}, false},
      {"wbmp no width", wbmp_detect, Bytes{0x00, 0x00}, false},
      {"wbmp width unfinished", wbmp_detect, Bytes{0x00, 0x00, 0x81}, false},
  };
  return table;
}

TEST(BilevelProbe, AcceptsSignaturesAndRefusesNearMisses) {
  for (const Case &c : cases()) {
    Probe p(c.data);
    EXPECT_EQ(c.probe(p.in), c.accepted) << c.name;
  }
}

// A buffer of padding alone (nothing read), or no buffer at all, is
// accepted by no probe.
TEST(BilevelProbe, EmptyInputIsRefusedByEveryProbe) {
  const ProbeFn probes[] = {tiff_detect, cals_detect,    ncr_detect,     kfx_detect, lsd_detect,
                            pcx_detect,  dcx_detect,     modca_detect,   ica_detect, jbig_detect,
                            jbig2_detect, btr_detect,    jedmics_detect, fxs_detect, mag_detect,
                            cod_detect,  imt_detect,     cif_detect,     msp_detect,
                            macpaint_detect, wbmp_detect};
  Probe padding(Bytes{});
  ProbeInput nothing{nullptr, 0, nullptr};
  for (ProbeFn probe : probes) {
    EXPECT_FALSE(probe(padding.in));
    EXPECT_FALSE(probe(nothing));
  }
}

Bytes cif_file(size_t size, size_t segment_at) {
  return placed(size, segment_at, {0x70, 0x00, 0x91, 0x01});
}

TEST(BilevelProbe, CifLooksBehindItsHeaderThroughTheStream) {
  struct {
    const char *name;
    Bytes file;
    bool accepted;
  } rows[] = {
      {"segment at 2123", cif_file(3000, 2123), true},
      {"segment ends the file", cif_file(2127, 2123), true},
      {"segment one byte early", cif_file(3000, 2122), false},
      {"file ends inside the segment", cif_file(2127, 2123), false},
      {"file ends before 2123", Bytes(2000, 0), false},
  };
  rows[3].file.resize(2126);
  for (auto &row : rows) {
    MemoryStream stream(row.file);
    Probe p(row.file, stream.get());
    EXPECT_EQ(cif_detect(p.in), row.accepted) << row.name;
  }
  // Without a stream only the buffer counts, and it never reaches 2123.
  Probe no_stream(cif_file(3000, 2123));
  EXPECT_FALSE(cif_detect(no_stream.in));
}

// When fewer bytes came into the buffer than the data holds, the MacPaint
// probe reads the first row at 512 through the stream.
TEST(BilevelProbe, MacPaintReadsTheFirstRowThroughTheStream) {
  Bytes file = placed(700, 512, {0xB9, 0x00, 0xB9, 0x00});
  MemoryStream stream(file);
  Probe partial(Bytes(file.begin(), file.begin() + 300), stream.get());
  EXPECT_TRUE(macpaint_detect(partial.in));
  file[515] = 0x01;
  MemoryStream other(file);
  Probe refused(Bytes(file.begin(), file.begin() + 300), other.get());
  EXPECT_FALSE(macpaint_detect(refused.in));
}

}  // namespace
