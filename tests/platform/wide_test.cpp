#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

struct WideCase {
  const wchar_t *wide;
  const char *utf8;
};

TEST(PlatformWide, RoundTripsEveryEncodedLength) {
  const WideCase cases[] = {
      {L"", ""},
      {L"scan.tif", "scan.tif"},
      {L"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},                     // 2 bytes
      {L"\u07ff", "\xDF\xBF"},                                     // last of 2 bytes
      {L"\u0800", "\xE0\xA0\x80"},                                 // first of 3 bytes
      {L"\u20ac10", "\xE2\x82\xAC" "10"},                          // 3 bytes
      {L"\ufffd", "\xEF\xBF\xBD"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},                         // 4 bytes
      {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},                         // highest
      {L"a\u00e9\u20ac\U0001F600z", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
  };
  for (const WideCase &c : cases) {
    std::string utf8;
    ASSERT_TRUE(plat_wide_to_utf8(c.wide, &utf8)) << c.utf8;
    EXPECT_EQ(utf8, c.utf8);
    std::wstring wide;
    ASSERT_TRUE(plat_utf8_to_wide(c.utf8, &wide)) << c.utf8;
    EXPECT_EQ(wide, c.wide) << c.utf8;
  }
}

TEST(PlatformWide, RefusesInvalidWideValues) {
  std::wstring bad[] = {
      std::wstring(1, static_cast<wchar_t>(0xD800)),
      std::wstring(1, static_cast<wchar_t>(0xDFFF)),
      std::wstring(L"ok") + static_cast<wchar_t>(0xDC00),
  };
  std::string out = "untouched";
  for (const std::wstring &w : bad) {
    plat_set_last_error(0);
    EXPECT_FALSE(plat_wide_to_utf8(w.c_str(), &out));
    EXPECT_EQ(plat_last_error(), EILSEQ);
  }
  if (WCHAR_MAX > 0xFFFF) {  // values past Unicode only exist in 32-bit wchar_t
    std::wstring too_big(1, static_cast<wchar_t>(0x110000));
    EXPECT_FALSE(plat_wide_to_utf8(too_big.c_str(), &out));
    std::wstring negative(1, static_cast<wchar_t>(-1));
    EXPECT_FALSE(plat_wide_to_utf8(negative.c_str(), &out));
  }
  EXPECT_FALSE(plat_wide_to_utf8(nullptr, &out));
  EXPECT_EQ(out, "untouched");
}

TEST(PlatformWide, RefusesInvalidUtf8) {
  const char *bad[] = {
      "\x80",               // continuation without a lead
      "a\xBF",
      "\xC0\x80",           // overlong zero
      "\xC1\xBF",           // overlong
      "\xE0\x80\xAF",       // overlong 3 bytes
      "\xF0\x8F\xBF\xBF",   // overlong 4 bytes
      "\xED\xA0\x80",       // surrogate D800
      "\xED\xBF\xBF",       // surrogate DFFF
      "\xF4\x90\x80\x80",   // 0x110000
      "\xF5\x80\x80\x80",
      "\xFE", "\xFF",
      "\xC3",               // cut short at the end
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\xC3(",              // bad continuation
  };
  for (const char *text : bad) {
    std::wstring out = L"untouched";
    plat_set_last_error(0);
    EXPECT_FALSE(plat_utf8_to_wide(text, &out)) << testing::PrintToString(std::string(text));
    EXPECT_EQ(plat_last_error(), EILSEQ);
    EXPECT_EQ(out, L"untouched");
  }
  std::wstring out;
  EXPECT_FALSE(plat_utf8_to_wide(nullptr, &out));
}

}  // namespace
