#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "documents/document_probes.h"

namespace {

struct ProbeCase {
  const char *name;
  std::string data;
  size_t length;  // npos: all of data
  bool accept;
};

const size_t kAll = std::string::npos;

ProbeInput probe_over(std::array<uint8_t, PROBE_BUFFER_SIZE> &buffer, const ProbeCase &c) {
  // As detection fills it: spaces up to byte 256, zeros after; the data
  // (also past the bytes said to be read) on top.
  buffer.fill(0);
  std::fill(buffer.begin(), buffer.begin() + 256, static_cast<uint8_t>(' '));
  const size_t n = c.data.size() < buffer.size() ? c.data.size() : buffer.size();
  std::copy(c.data.begin(), c.data.begin() + n, buffer.begin());
  return ProbeInput{buffer.data(), c.length == std::string::npos ? n : c.length, nullptr};
}

TEST(TextProbe, JudgesTheFirstTenBytesRead) {
  const ProbeCase cases[] = {
      {"ascii line", "Hello, world.\r\n", kAll, true},
      {"control bytes 9 to 13", "\t\n\v\f\rabcde", kAll, true},
      {"end-of-file mark", "abc\x1A" "defghij", kAll, true},
      {"quotes 145 to 155", "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9B", kAll, true},
      {"tilde 126", "~~~~~~~~~~", kAll, true},
      {"bad byte at the tenth place", std::string("abcdefghi\x00", 10), kAll, false},
      {"bad byte at the eleventh place", std::string("abcdefghij\x00", 11), kAll, true},
      {"byte 8", "abc\x08" "defghij", kAll, false},
      {"byte 14", "abc\x0E" "defghij", kAll, false},
      {"byte 27", "\x1B" "E", kAll, false},
      {"byte 127", "abc\x7F" "defghij", kAll, false},
      {"byte 144", "abc\x90" "defghij", kAll, false},
      {"byte 156", "abc\x9C" "defghij", kAll, false},
      // Well-formed UTF-8 sequences are text; binary types are probed earlier.
      {"accented first word", "D\xC3\xA9j\xC3\xA0 vu", kAll, true},
      {"utf-8 mark", "\xEF\xBB\xBF" "abcdefg", kAll, true},
      {"symbols of three and four bytes", "\xE2\x82\xAC \xF0\x9F\x98\x80 ab", kAll, true},
      {"sequence ending past the tenth byte", "abcdefghi\xE2\x82\xAC", kAll, true},
      {"sequence cut by the end of the file", "abcdefghi\xE2\x82", kAll, false},
      {"lead without continuation", "D\xC3" "ja vu", kAll, false},
      {"overlong form", "\xC0\xAF" "abcdefgh", kAll, false},
      {"encoded surrogate", "\xED\xA0\x80" "abcdefg", kAll, false},
      {"lone Latin-1 letter", "D\xE9j\xE0 vu", kAll, false},
      {"utf-16 text", std::string("a\0b\0c\0", 6), kAll, false},
      // A short file is judged by its own bytes, not by the zero fill.
      {"three-byte file", "abc", kAll, true},
      {"one-byte file", "x", kAll, true},
      {"short file with a NUL past its end", std::string("ab\0", 3), 2, true},
      {"nothing read", "", 0, false},
  };
  for (const ProbeCase &c : cases) {
    std::array<uint8_t, PROBE_BUFFER_SIZE> buffer;
    EXPECT_EQ(txt_detect(probe_over(buffer, c)), c.accept) << c.name;
  }
}

TEST(TextProbe, ByteOrderMarksSetTheFlag) {
  const ProbeCase cases[] = {
      {"utf-8", "\xEF\xBB\xBF" "abc", kAll, true},
      {"utf-8 mark alone", "\xEF\xBB\xBF", kAll, true},
      {"utf-16 little-endian", std::string("\xFF\xFE" "a\0", 4), kAll, true},
      {"utf-16 big-endian", std::string("\xFE\xFF\0a", 4), kAll, true},
      {"utf-16 mark alone", "\xFF\xFE", kAll, true},
      {"utf-8 mark cut short", "\xEF\xBB", kAll, false},
      {"utf-8 mark past the bytes read", "\xEF\xBB\xBF", 2, false},
      {"utf-16 mark past the bytes read", "\xFF\xFE", 1, false},
      {"utf-32 big-endian", std::string("\0\0\xFE\xFF", 4), kAll, false},
      {"mark not at the start", " \xEF\xBB\xBF", kAll, false},
      {"plain text", "abc", kAll, false},
  };
  for (const ProbeCase &c : cases) {
    std::array<uint8_t, PROBE_BUFFER_SIZE> buffer;
    // Start from the opposite flag so that every answer must write it.
    const ProbeCase flip{"", c.accept ? "abc" : "\xFF\xFE", kAll, !c.accept};
    std::array<uint8_t, PROBE_BUFFER_SIZE> other;
    EXPECT_EQ(txt_detect_bom(probe_over(other, flip)), flip.accept);
    EXPECT_EQ(txt_detect_bom(probe_over(buffer, c)), c.accept) << c.name;
    EXPECT_EQ(txt_bom_flag(), c.accept ? 1 : 0) << c.name;
  }
}

TEST(TextProbe, PlainTextProbeLeavesTheFlag) {
  std::array<uint8_t, PROBE_BUFFER_SIZE> buffer;
  ASSERT_TRUE(txt_detect_bom(probe_over(buffer, {"", "\xEF\xBB\xBF" "x", kAll, true})));
  EXPECT_TRUE(txt_detect(probe_over(buffer, {"", "plain text", kAll, true})));
  EXPECT_EQ(txt_bom_flag(), 1);
}

}  // namespace
