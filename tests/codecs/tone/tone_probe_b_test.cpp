#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/tone/tone_probes.h"
#include "core/memory.h"
#include "core/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Probe = bool (*)(const ProbeInput &);

// The probe's view of `data` as detection builds it: the bytes read, spaces
// up to byte 256, zeros after; optionally a memory stream over all of data.
class ProbeView {
 public:
  explicit ProbeView(const Bytes &data, bool with_stream = true) {
    buffer_.fill(0);
    std::memset(buffer_.data(), ' ', 256);
    length_ = data.size() < buffer_.size() ? data.size() : buffer_.size();
    if (length_ > 0) std::memcpy(buffer_.data(), data.data(), length_);
    if (with_stream) {
      stream_ = stream_open_growable(data.size(), 0);
      if (stream_ != nullptr && !data.empty()) std::memcpy(stream_->block, data.data(), data.size());
    }
  }
  ~ProbeView() {
    if (stream_ != nullptr) {
      mem_free(stream_->block);
      stream_close_file(stream_);
    }
  }
  ProbeView(const ProbeView &) = delete;
  ProbeView &operator=(const ProbeView &) = delete;
  ProbeInput input() const { return ProbeInput{buffer_.data(), length_, stream_}; }

 private:
  std::array<uint8_t, PROBE_BUFFER_SIZE> buffer_;
  size_t length_ = 0;
  StreamRecord *stream_ = nullptr;
};

bool accepts(Probe probe, const Bytes &data, bool with_stream = true) {
  ProbeView view(data, with_stream);
  return probe(view.input());
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// `size` zero bytes with `patch` written at `at`.
Bytes at(size_t size, size_t at, const Bytes &patch) {
  Bytes b(size, 0);
  for (size_t i = 0; i < patch.size() && at + i < size; ++i) b[at + i] = patch[i];
  return b;
}

Bytes fixture(const char *name) {
  std::ifstream f(std::string(KORV_TEST_DATA) + "/tone/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Case {
  const char *name;
  Probe probe;
  Bytes data;
  bool accept;
};

void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) EXPECT_EQ(accepts(c.probe, c.data), c.accept) << c.name;
}

struct Named {
  const char *name;
  Probe probe;
};

const Named kProbes[] = {
    {"xpm", xpm_detect},     {"xbm", xbm_detect},       {"xwd", xwd_detect},
    {"ras", sunras_detect},  {"dcm", dicom_detect},     {"sct", scitex_detect},
    {"pct", pict_detect},    {"tga", tga_detect},       {"gx2", gx2_detect},
    {"cut", cut_detect},
};

TEST(ToneProbeB, SignaturesAtTheStart) {
  run_cases({
      {"xpm", xpm_detect, text("/* XPM */\nstatic char *x[] = {\n"), true},
      {"xpm exactly", xpm_detect, text("/* XPM */"), true},
      {"xpm one byte off", xpm_detect, text("/* XPN */\n"), false},
      {"xpm cut short", xpm_detect, text("/* XPM *"), false},
      {"xpm not at the start", xpm_detect, text(" /* XPM */\n"), false},
      {"ras", sunras_detect, {0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 8}, true},
      {"ras one byte off", sunras_detect, {0x59, 0xA6, 0x6A, 0x94, 0, 0, 0, 8}, false},
      {"ras little-endian magic", sunras_detect, {0x95, 0x6A, 0xA6, 0x59}, false},
      {"ras cut short", sunras_detect, {0x59, 0xA6, 0x6A}, false},
      {"gx2", gx2_detect, text("GX2\x01"), true},
      {"gx2 exactly", gx2_detect, text("GX2"), true},
      {"gx2 lower case", gx2_detect, text("gx2\x01"), false},
      {"gx2 cut short", gx2_detect, text("GX"), false},
      {"xwd", xwd_detect, {0, 0, 0, 0x6A, 0, 0, 0, 7}, true},
      {"xwd version 6", xwd_detect, {0, 0, 0, 0x6A, 0, 0, 0, 6}, false},
      {"xwd little-endian version", xwd_detect, {0, 0, 0, 0x6A, 7, 0, 0, 0}, false},
      {"xwd cut short", xwd_detect, {0, 0, 0, 0x6A, 0, 0, 0}, false},
  });
}

TEST(ToneProbeB, XbmNeedsALineEndWithinTwoHundredBytes) {
  auto with_lf_at = [](size_t lf) {
    Bytes b = text("#define");
    b.resize(lf, 'a');
    b.push_back('\n');
    b.resize(600, 'b');
    return b;
  };
  run_cases({
      {"two size lines", xbm_detect, text("#define w_width 9\n#define w_height 3\n"), true},
      {"line end at byte 199", xbm_detect, with_lf_at(199), true},
      {"line end at byte 200", xbm_detect, with_lf_at(200), false},
      {"CR alone", xbm_detect, text("#define w_width 9\r#define w_height 3\r"), false},
      {"no line end in a short file", xbm_detect, text("#define w_width 9"), false},
      {"one byte off", xbm_detect, text("#defina w_width 9\n"), false},
      {"cut short", xbm_detect, text("#defin"), false},
  });
}

TEST(ToneProbeB, ScitexTagAfterTheNameField) {
  const Bytes ct = at(2048, 80, {'C', 'T', 0});
  run_cases({
      {"CT and zero", scitex_detect, ct, true},
      {"just long enough", scitex_detect, at(83, 80, {'C', 'T', 0}), true},
      {"third byte past the end", scitex_detect, at(82, 80, {'C', 'T'}), false},
      {"CT and a blank", scitex_detect, at(2048, 80, {'C', 'T', ' '}), false},
      {"one byte off", scitex_detect, at(2048, 80, {'C', 'U', 0}), false},
      {"one place early", scitex_detect, at(2048, 79, {'C', 'T', 0}), false},
  });
}

TEST(ToneProbeB, PictVersionOpcodeAfterThePreamble) {
  run_cases({
      {"version 1", pict_detect, at(600, 522, {0x11, 0x01}), true},
      {"version 2", pict_detect, at(600, 522, {0x00, 0x11, 0x02, 0xFF}), true},
      {"ten bytes exactly", pict_detect, at(532, 522, {0x00, 0x11}), true},
      {"nine bytes only", pict_detect, at(531, 522, {0x00, 0x11}), false},
      {"no version opcode", pict_detect, at(600, 522, {0x00, 0x12}), false},
      {"opcode one byte late", pict_detect, at(600, 524, {0x11, 0x01}), false},
      {"no preamble", pict_detect, at(600, 10, {0x11, 0x01}), false},
  });
}

// Implicit little-endian element headers: group, element, 32-bit length.
Bytes element(uint16_t group, uint16_t elem, uint32_t length) {
  return {static_cast<uint8_t>(group), static_cast<uint8_t>(group >> 8),
          static_cast<uint8_t>(elem),  static_cast<uint8_t>(elem >> 8),
          static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
}

// Two elements, the first with `length` value bytes, padded to `size`.
Bytes data_set(uint16_t g1, uint32_t length, uint16_t g2, size_t size = 300) {
  Bytes b = element(g1, 0x0005, length);
  b.resize(8 + static_cast<size_t>(length), 'x');
  Bytes second = element(g2, 0x0008, 4);
  b.insert(b.end(), second.begin(), second.end());
  if (b.size() < size) b.resize(size, 0);
  return b;
}

TEST(ToneProbeB, DicomPreambleAndBareDataSets) {
  Bytes dicm_at_0 = text("DICM");
  dicm_at_0.resize(200, 0);
  run_cases({
      {"DICM at 128", dicom_detect, at(300, 128, text("DICM")), true},
      {"DICM at 128, ten bytes there", dicom_detect, at(138, 128, text("DICM")), true},
      {"DICM at 128, fewer than ten bytes", dicom_detect, at(137, 128, text("DICM")), false},
      {"DICM at 0", dicom_detect, dicm_at_0, true},
      {"DICM at 0 in a short file", dicom_detect, text("DICM\x02\x00\x00\x00"), false},
      {"DICM one place late", dicom_detect, at(300, 129, text("DICM")), false},
      {"zero preamble without DICM", dicom_detect, Bytes(300, 0), false},
      {"(0008,0005) then (0008,0008)", dicom_detect, data_set(0x0008, 10, 0x0008), true},
      {"first length 0", dicom_detect, data_set(0x0008, 0, 0x0008), true},
      {"groups differ", dicom_detect, data_set(0x0008, 10, 0x0010), false},
      {"group 0", dicom_detect, data_set(0x0000, 10, 0x0000), false},
      {"group 35999", dicom_detect, data_set(35999, 10, 35999), true},
      {"group 36000", dicom_detect, data_set(36000, 10, 36000), false},
      {"first element claims 200000 bytes", dicom_detect, data_set(0x0008, 200000, 0x0008), false},
      {"first length 100000", dicom_detect, data_set(0x0008, 100000, 0x0008), true},
      {"first length 100001", dicom_detect, data_set(0x0008, 100001, 0x0008), false},
      {"undefined first length", dicom_detect, at(300, 0, element(0x0008, 0x0005, 0xFFFFFFFF)), false},
  });
}

TEST(ToneProbeB, DicomReadsTheSecondElementThroughTheStream) {
  // The second header lies past the probe buffer.
  const Bytes far = data_set(0x0008, 5000, 0x0008);
  EXPECT_TRUE(accepts(dicom_detect, far, true));
  EXPECT_FALSE(accepts(dicom_detect, far, false));
  // The second header ends past the data.
  Bytes cut = data_set(0x0008, 2000, 0x0008);
  cut.resize(8 + 2000 + 7);
  EXPECT_FALSE(accepts(dicom_detect, cut, true));
}

Bytes tga_header(uint8_t id_length, uint8_t map_type, uint8_t image_type) {
  Bytes h = {id_length, map_type, image_type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 4, 0, 24, 0};
  h.resize(18 + id_length + 96, 0x40);
  return h;
}

TEST(ToneProbeB, TargaImageAndColourMapTypes) {
  run_cases({
      {"type 1, map", tga_detect, tga_header(0, 1, 1), true},
      {"type 9, map", tga_detect, tga_header(0, 1, 9), true},
      {"type 1 without map", tga_detect, tga_header(0, 0, 1), false},
      {"type 9 without map", tga_detect, tga_header(0, 0, 9), false},
      {"type 2", tga_detect, tga_header(0, 0, 2), true},
      {"type 3", tga_detect, tga_header(5, 0, 3), true},
      {"type 10", tga_detect, tga_header(0, 0, 10), true},
      {"type 11", tga_detect, tga_header(0, 0, 11), true},
      {"type 2 with map", tga_detect, tga_header(0, 1, 2), false},
      {"type 10, map type 2", tga_detect, tga_header(0, 2, 10), false},
      {"type 0", tga_detect, tga_header(0, 0, 0), false},
      {"type 32", tga_detect, tga_header(0, 0, 32), false},
      {"type 156, ID 24", tga_detect, tga_header(24, 0, 156), true},
      {"type 156, ID 69", tga_detect, tga_header(69, 1, 156), true},
      {"type 156, ID 23", tga_detect, tga_header(23, 0, 156), false},
      {"type 156, ID 70", tga_detect, tga_header(70, 0, 156), false},
      {"shorter than the header", tga_detect, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 4, 0, 24}, false},
  });
}

Bytes cut_header(uint16_t width, uint16_t height, Bytes rest) {
  Bytes b = {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
             static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

TEST(ToneProbeB, CutHeaderPlausibility) {
  const Bytes row = {0, 0, 0x41, 0x01, 0x85, 0x20};  // reserved word, row count 0x0141
  run_cases({
      {"64 x 64", cut_detect, cut_header(64, 64, row), true},
      {"first row count 0x0040", cut_detect, cut_header(64, 64, {0, 0, 0x40, 0x00, 0x85}), false},
      {"first row count 0x4000", cut_detect, cut_header(64, 64, {0, 0, 0x00, 0x40, 0x85}), false},
      {"width 4999", cut_detect, cut_header(4999, 64, row), true},
      {"width 5000", cut_detect, cut_header(5000, 64, row), false},
      {"height 4999", cut_detect, cut_header(64, 4999, row), true},
      {"height 5000", cut_detect, cut_header(64, 5000, row), false},
      {"height 0", cut_detect, cut_header(64, 0, row), true},
      {"width 0", cut_detect, cut_header(0, 64, row), false},
      {"reserved byte 4 set", cut_detect, cut_header(64, 64, {1, 0, 0x41, 0x01}), false},
      {"reserved byte 5 set", cut_detect, cut_header(64, 64, {0, 1, 0x41, 0x01}), false},
      {"excluded first bytes", cut_detect, cut_header(0x0500, 0x03E1, row), false},
      {"width 0x0500 with another height", cut_detect, cut_header(0x0500, 0x03E2, row), true},
      {"seven bytes", cut_detect, cut_header(64, 64, {0, 0, 0x41}), false},
  });
}

// Files made by independent tools: each is taken by its own probe and by
// no other of this group.
TEST(ToneProbeB, ToolFixturesAreTakenByTheirOwnProbeOnly) {
  const struct {
    const char *file;
    const char *owner;
  } fixtures[] = {
      {"b_probe.xpm", "xpm"},  {"b_probe.xbm", "xbm"},      {"b_probe.xwd", "xwd"},
      {"b_probe.ras", "ras"},  {"b_probe.tga", "tga"},      {"b_probe_cmap.tga", "tga"},
      {"b_probe.pict", "pct"}, {"b_probe.dcm", "dcm"},      {"b_probe_bare.dcm", "dcm"},
  };
  for (const auto &f : fixtures) {
    const Bytes data = fixture(f.file);
    ASSERT_FALSE(data.empty()) << f.file;
    for (const Named &p : kProbes) {
      const bool own = std::strcmp(p.name, f.owner) == 0;
      EXPECT_EQ(accepts(p.probe, data), own) << f.file << " by " << p.name;
    }
  }
}

TEST(ToneProbeB, TextAndRandomBytesAreRefused) {
  const Bytes prose = text(
      "Minutes of the meeting held on Tuesday.\r\n"
      "1. The budget for next year was agreed without changes.\r\n"
      "2. The new printer arrives in March; until then use the one upstairs.\r\n");
  const Bytes noise = {0x95, 0x47, 0x9b, 0x33, 0x60, 0x10, 0xde, 0xc3,
                       0xbb, 0x92, 0x3b, 0xb2, 0x25, 0x7c, 0xe8, 0xf5};
  Bytes long_noise;
  uint32_t x = 2463534242u;  // xorshift, fixed seed
  for (int i = 0; i < 700; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    long_noise.push_back(static_cast<uint8_t>(x >> 24));
  }
  for (const Named &p : kProbes) {
    EXPECT_FALSE(accepts(p.probe, prose)) << p.name << " took plain text";
    EXPECT_FALSE(accepts(p.probe, noise)) << p.name << " took 16 random bytes";
    EXPECT_FALSE(accepts(p.probe, long_noise)) << p.name << " took 700 random bytes";
    EXPECT_FALSE(accepts(p.probe, Bytes{})) << p.name << " took nothing";
  }
}

TEST(ToneProbeB, TruncatedFilesAreTakenOnlyOnceTheJudgedBytesArePresent) {
  for (const Named &p : kProbes) {
    ProbeInput none{nullptr, 0, nullptr};
    EXPECT_FALSE(p.probe(none)) << p.name;
  }
  // Every prefix of each file, with and without a stream over it; the
  // owner takes a prefix from `shortest` bytes on.
  const struct {
    const char *file;
    Probe owner;
    size_t shortest;
  } files[] = {
      {"b_probe.pict", pict_detect, 532},     {"b_probe.dcm", dicom_detect, 138},
      {"b_probe_bare.dcm", dicom_detect, 138}, {"b_probe.tga", tga_detect, 18},
      {"b_probe.xbm", xbm_detect, 23},         {"b_probe.xwd", xwd_detect, 8},
  };
  for (const auto &f : files) {
    const Bytes data = fixture(f.file);
    ASSERT_GE(data.size(), f.shortest) << f.file;
    for (size_t n = 0; n <= data.size(); ++n) {
      const Bytes prefix(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      for (bool with_stream : {true, false}) {
        EXPECT_EQ(accepts(f.owner, prefix, with_stream), n >= f.shortest) << f.file << " cut to " << n;
        for (const Named &p : kProbes) accepts(p.probe, prefix, with_stream);
      }
    }
  }
}

}  // namespace
