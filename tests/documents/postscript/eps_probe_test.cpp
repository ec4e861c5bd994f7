#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "documents/document_probes.h"

namespace {

struct ProbeCase {
  const char *name;
  std::string data;  // copied into the probe buffer
  size_t length;     // bytes read; npos: all of data
  bool accept;
};

ProbeInput probe_over(std::array<uint8_t, PROBE_BUFFER_SIZE> &buffer, const ProbeCase &c) {
  // As detection fills it: spaces up to byte 256, zeros after; the data
  // (also past the bytes said to be read) on top.
  buffer.fill(0);
  std::fill(buffer.begin(), buffer.begin() + 256, static_cast<uint8_t>(' '));
  const size_t n = c.data.size() < buffer.size() ? c.data.size() : buffer.size();
  std::copy(c.data.begin(), c.data.begin() + n, buffer.begin());
  return ProbeInput{buffer.data(), c.length == std::string::npos ? n : c.length, nullptr};
}

const size_t kAll = std::string::npos;

TEST(EpsProbe, AcceptsDosEpsAndPostScriptOnly) {
  const ProbeCase cases[] = {
      {"dos eps header", std::string("\xC5\xD0\xD3\xC6\x20\x00\x00\x00", 8), kAll, true},
      {"dos eps magic alone", std::string("\xC5\xD0\xD3\xC6", 4), kAll, true},
      {"adobe eps", "%!PS-Adobe-3.0 EPSF-3.0\r\n", kAll, true},
      {"bare postscript", "%!PS", kAll, true},
      {"magic with a wrong last byte", std::string("\xC5\xD0\xD3\xC7", 4), kAll, false},
      {"magic reversed", std::string("\xC6\xD3\xD0\xC5", 4), kAll, false},
      {"lower-case ps", "%!ps-Adobe", kAll, false},
      {"pdf", "%PDF-1.4", kAll, false},
      {"postscript after a blank", " %!PS", kAll, false},
      {"three bytes", "%!P", kAll, false},
      {"magic beyond the bytes read", "%!PS-Adobe", 3, false},
      {"nothing read", "%!PS", 0, false},
  };
  for (const ProbeCase &c : cases) {
    std::array<uint8_t, PROBE_BUFFER_SIZE> buffer;
    EXPECT_EQ(eps_detect(probe_over(buffer, c)), c.accept) << c.name;
  }
}

TEST(PclProbe, AcceptsEscapeInFirstFourBytesOrPjl) {
  const ProbeCase cases[] = {
      {"reset at the start", "\x1B" "E\x1B*t300R", kAll, true},
      {"escape as fourth byte", "abc\x1B", kAll, true},
      {"escape as fifth byte", "abcd\x1B", kAll, false},
      {"pjl job", "@PJL ENTER LANGUAGE=PCL\r\n", kAll, true},
      {"pjl bare", "@PJL", kAll, true},
      {"lower-case pjl", "@pjl", kAll, false},
      {"plain text", "Hello world", kAll, false},
      {"lone escape", "\x1B", kAll, true},
      {"escape after two bytes of a two-byte file", "ab\x1B", 2, false},
      {"pjl cut short", "@PJL", 3, false},
      {"nothing read", "\x1B", 0, false},
  };
  for (const ProbeCase &c : cases) {
    std::array<uint8_t, PROBE_BUFFER_SIZE> buffer;
    EXPECT_EQ(pcl_detect(probe_over(buffer, c)), c.accept) << c.name;
  }
}

TEST(PclProbe, ReadsTheEightBytesOfAnOutputFile) {
  // The writers probe the first 8 bytes of an existing output file.
  const uint8_t head[8] = {0x1B, 'E', 0x1B, '&', 'l', '0', 'O', 0x1B};
  EXPECT_TRUE(pcl_detect(ProbeInput{head, sizeof head, nullptr}));
  const uint8_t tiff[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  EXPECT_FALSE(pcl_detect(ProbeInput{tiff, sizeof tiff, nullptr}));
}

}  // namespace
