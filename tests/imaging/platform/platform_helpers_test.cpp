#include "imaging/platform/platform_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/plugin_abic.h"
#include "korvex.h"

namespace {

// A closed temporary file; removed again if a test left it behind.
class TempFile {
 public:
  TempFile() {
    char name[512] = {0};
    const intptr_t h = plat_temp_file_create("korv_helpers_", name, sizeof name);
    if (h >= 0) {
      plat_close_handle(h);
      path_ = name;
    }
  }
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string &path() const { return path_; }
  bool exists() const { return access(path_.c_str(), F_OK) == 0; }

 private:
  std::string path_;
};

// ---- Handles and files ------------------------------------------------------

TEST(CloseHandle, ClosesOnceThenFails) {
  TempFile file;
  ASSERT_FALSE(file.path().empty());
  const intptr_t h = plat_file_open(file.path().c_str(), PLAT_OPEN_READ_SHARED);
  ASSERT_GE(h, 0);
  EXPECT_NE(close_handle(h), 0);
  EXPECT_EQ(close_handle(h), 0);
  EXPECT_EQ(close_handle(-1), 0);
}

TEST(FileDelete, RemovesOnceThenFails) {
  TempFile file;
  ASSERT_FALSE(file.path().empty());
  EXPECT_EQ(file_delete(file.path().c_str()), 0);
  EXPECT_FALSE(file.exists());
  EXPECT_EQ(file_delete(file.path().c_str()), -1);
  EXPECT_EQ(file_delete(nullptr), -1);
}

TEST(FileDelete, WideNameIsConverted) {
  TempFile file;
  ASSERT_FALSE(file.path().empty());
  std::wstring wide;
  ASSERT_TRUE(plat_utf8_to_wide(file.path().c_str(), &wide));
  EXPECT_EQ(file_delete_w(wide.c_str()), 0);
  EXPECT_FALSE(file.exists());
  EXPECT_EQ(file_delete_w(wide.c_str()), -1);
  EXPECT_EQ(file_delete_w(nullptr), -1);
}

TEST(FileDelete, WideNameNonAsciiAndInvalid) {
  // A name with non-ASCII letters reaches the file system as UTF-8.
  const std::string folder = plat_temp_folder();
  const std::string path = folder + "/korv_\xC3\xA9t\xC3\xA9_" + std::to_string(getpid());
  const intptr_t h = plat_file_open(path.c_str(), PLAT_OPEN_CREATE);
  ASSERT_GE(h, 0);
  plat_close_handle(h);
  std::wstring wide;
  ASSERT_TRUE(plat_utf8_to_wide(path.c_str(), &wide));
  EXPECT_EQ(file_delete_w(wide.c_str()), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);

  const wchar_t invalid[] = {L'/', wchar_t(0xD800), L'x', 0};  // a lone surrogate
  EXPECT_EQ(file_delete_w(invalid), -1);
}

// ---- Slot-table mutex -------------------------------------------------------

TEST(SlotTableUnlock, ReleasesOwnedMutexOnly) {
  PlatMutex *mutex = plat_mutex_open("Vornlib_mutex");
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(plat_mutex_wait(mutex, 1000), 0);

  // Another thread does not own it.
  int other = 0;
  std::thread([&other] { other = slot_table_unlock(); }).join();
  EXPECT_EQ(other, -1);

  const int released = slot_table_unlock();
  EXPECT_NE(released, 0);
  EXPECT_NE(released, -1);
  EXPECT_EQ(slot_table_unlock(), -1);  // no longer owned
}

// ---- Clock ------------------------------------------------------------------

TEST(ClockMs, CountsFromTheStartOfTheMonth) {
  struct Case {
    PlatSystemTime t;
    int64_t ms;
  };
  const Case cases[] = {
      {{2024, 5, 3, 1, 0, 0, 1, 500}, (86400 + 1) * int64_t(1000) + 500},
      {{2024, 5, 3, 1, 0, 0, 0, 0}, 86400000},
      {{2024, 1, 3, 31, 23, 59, 59, 999}, (31 * 86400 + 86399) * int64_t(1000) + 999},
      {{2024, 1, 3, 15, 12, 30, 45, 250}, ((15 * 86400 + 12 * 3600 + 30 * 60 + 45) * int64_t(1000)) + 250},
  };
  for (const Case &c : cases) EXPECT_EQ(clock_ms_at(c.t), c.ms) << c.t.day << " " << c.t.hour;
}

TEST(ClockMs, FollowsLocalTime) {
  PlatSystemTime before{}, after{};
  plat_local_time(&before);
  const int64_t now = clock_ms();
  plat_local_time(&after);
  if (after.day != before.day) GTEST_SKIP() << "midnight passed during the test";
  EXPECT_GE(now, clock_ms_at(before));
  EXPECT_LE(now, clock_ms_at(after));
}

// ---- PDF dates --------------------------------------------------------------

struct DateTexts {
  char creation[48], modification[48], xmp[48], plain[48];
};

DateTexts format_at(const PlatSystemTime &t, int bias) {
  DateTexts d;
  std::memset(&d, 'X', sizeof d);
  pdf_format_dates_at(t, bias, d.creation, d.modification, d.xmp, d.plain);
  return d;
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const PlatSystemTime kFixedTime = {2023, 7, 5, 9, 14, 3, 27, 812};

TEST(PdfDates, ExactTexts) {
  const DateTexts d = format_at(kFixedTime, -60);
  EXPECT_STREQ(d.creation, "/CreationDate(D:20230709140327+01'00')");
  EXPECT_STREQ(d.modification, "/ModDate(D:20230709140327+01'00')");
  EXPECT_STREQ(d.xmp, "2023-07-09T14:03:27+01:00");
  EXPECT_STREQ(d.plain, "(D:20230709140327+01'00'");
}

TEST(PdfDates, ZoneSignAndHours) {
  struct Case {
    int bias;
    const char *creation_tail, *xmp_tail;
  };
  const Case cases[] = {
      {-60, "+01'00')", "+01:00"},   // UTC+1
      {300, "-05'00')", "-05:00"},   // UTC-5
      {0, "+00'00')", "+00:00"},
      {-330, "+05'00')", "+05:00"},  // UTC+5:30 loses its half hour
      {30, "+00'00')", "+00:00"},    // under an hour west rounds to zero
      {-720, "+12'00')", "+12:00"},
      {600, "-10'00')", "-10:00"},
  };
  for (const Case &c : cases) {
    const DateTexts d = format_at(kFixedTime, c.bias);
    EXPECT_TRUE(ends_with(d.creation, c.creation_tail)) << c.bias << ": " << d.creation;
    EXPECT_TRUE(ends_with(d.modification, c.creation_tail)) << c.bias << ": " << d.modification;
    EXPECT_TRUE(ends_with(d.xmp, c.xmp_tail)) << c.bias << ": " << d.xmp;
    // The plain text has no closing parenthesis.
    const std::string plain_tail = std::string(c.creation_tail, std::strlen(c.creation_tail) - 1);
    EXPECT_TRUE(ends_with(d.plain, plain_tail)) << c.bias << ": " << d.plain;
  }
}

TEST(PdfDates, LengthsAndNullBuffers) {
  const PlatSystemTime times[] = {kFixedTime, {1999, 12, 5, 31, 23, 59, 59, 999},
                                  {2000, 1, 6, 1, 0, 0, 0, 0}};
  for (const PlatSystemTime &t : times) {
    const DateTexts d = format_at(t, 300);
    EXPECT_EQ(std::strlen(d.creation), 38u);
    EXPECT_EQ(std::strlen(d.modification), 33u);
    EXPECT_EQ(std::strlen(d.xmp), 25u);
    EXPECT_EQ(std::strlen(d.plain), 24u);
  }
  // Only the buffers given are written.
  char xmp[48];
  pdf_format_dates_at(kFixedTime, 0, nullptr, nullptr, xmp, nullptr);
  EXPECT_STREQ(xmp, "2023-07-09T14:03:27+00:00");

  // Out-of-range fields stay inside the 48 bytes.
  const PlatSystemTime wild = {-2000000000, -2000000000, 0, -2000000000, -2000000000,
                               -2000000000, -2000000000, 0};
  char big[4][64];
  std::memset(big, 'X', sizeof big);
  pdf_format_dates_at(wild, -2000000000, big[0], big[1], big[2], big[3]);
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(std::strlen(big[i]), 48u);
    EXPECT_EQ(big[i][48], 'X');
  }
}

TEST(PdfDates, CurrentTimeAndZone) {
  PlatSystemTime before{};
  plat_local_time(&before);
  DateTexts d;
  pdf_format_dates(d.creation, d.modification, d.xmp, d.plain);
  const int hours = plat_timezone_bias_minutes() / 60;
  char zone[16];
  snprintf(zone, sizeof zone, "%c%02d'00')", hours > 0 ? '-' : '+', hours < 0 ? -hours : hours);
  EXPECT_TRUE(ends_with(d.creation, zone)) << d.creation;
  char year[32];
  snprintf(year, sizeof year, "/CreationDate(D:%d", before.year);
  EXPECT_EQ(std::strncmp(d.creation, year, std::strlen(year)), 0) << d.creation;
  EXPECT_EQ(std::strlen(d.modification), 33u);
}

// ---- Window -----------------------------------------------------------------

TEST(WindowClientRect, FillsRectAndReturnsZero) {
  const PlatWindow window = {640, 480};
  PlatRect rect = {-1, -1, -1, -1};
  EXPECT_EQ(window_client_rect(&window, &rect), 0);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 640);
  EXPECT_EQ(rect.bottom, 480);
  EXPECT_EQ(window_client_rect(nullptr, &rect), 0);
  EXPECT_EQ(window_client_rect(&window, nullptr), 0);
}

// ---- ABIC plug-in -----------------------------------------------------------

// What the stand-in plug-in did with the stream.
struct FakeStream {
  int calls = 0;
  int seek_order = 0, read_order = 0;
  int64_t seek_offset = -1;
  int seek_origin = -1;
  void *read_buffer = nullptr;
  int read_count = -1;
};

int64_t fake_seek(void *stream, int64_t offset, int origin) {
  FakeStream *s = static_cast<FakeStream *>(stream);
  s->seek_order = ++s->calls;
  s->seek_offset = offset;
  s->seek_origin = origin;
  return 0;
}

int fake_read(void *stream, void *buffer, int count) {
  FakeStream *s = static_cast<FakeStream *>(stream);
  s->read_order = ++s->calls;
  s->read_buffer = buffer;
  s->read_count = count;
  if (buffer != nullptr && count > 0) *static_cast<uint8_t *>(buffer) = 0xAB;
  return count;
}

std::string binary_dir() {
  const char *env = std::getenv("KORV_BINARY_DIR");
  return env != nullptr && *env != '\0' ? env : KORV_BINARY_DIR;
}

class AbicPlugin : public ::testing::Test {
 protected:
  void SetUp() override { plugin_unload_abic(); }
  void TearDown() override {
    plugin_unload_abic();
    plat_library_set_folder(nullptr);
  }
};

TEST_F(AbicPlugin, ForwardsWithSeekBeforeRead) {
  const std::string folder = binary_dir() + "/test_plugins";
  plat_library_set_folder(folder.c_str());
  FakeStream stream;
  uint8_t buffer[4] = {0, 0, 0, 0};
  EXPECT_EQ(plugin_decode_abic(&stream, 100, 20, 3, buffer, fake_read, fake_seek), 123);
  EXPECT_EQ(stream.seek_order, 1);
  EXPECT_EQ(stream.seek_offset, 0);
  EXPECT_EQ(stream.seek_origin, 0);
  EXPECT_EQ(stream.read_order, 2);
  EXPECT_EQ(stream.read_buffer, buffer);
  EXPECT_EQ(stream.read_count, 1);
  EXPECT_EQ(buffer[0], 0xAB);

  // Loaded once, the decoder stays bound.
  EXPECT_EQ(plugin_load_abic(), 0);
  EXPECT_NE(plugin_abic_decoder(), nullptr);
  FakeStream again;
  EXPECT_EQ(plugin_decode_abic(&again, 1, 2, 3, buffer, fake_read, fake_seek), 6);
}

TEST_F(AbicPlugin, MissingLibraryGivesAbicError) {
  std::string folder = plat_temp_folder() + "/korv_abic_XXXXXX";
  ASSERT_NE(mkdtemp(&folder[0]), nullptr);
  plat_library_set_folder(folder.c_str());
  FakeStream stream;
  uint8_t buffer[1] = {0};
  EXPECT_EQ(plugin_load_abic(), IMG_ERR_NO_MEMORY) << "the loader's own code";
  EXPECT_EQ(plugin_abic_decoder(), nullptr);
  EXPECT_EQ(plugin_decode_abic(&stream, 1, 1, 0, buffer, fake_read, fake_seek),
            IMG_ERR_ABIC_PLUGIN);
  EXPECT_EQ(stream.calls, 0);

  // A failed load is tried again once the plug-in can be found.
  plat_library_set_folder((binary_dir() + "/test_plugins").c_str());
  EXPECT_EQ(plugin_decode_abic(&stream, 1, 1, 0, buffer, fake_read, fake_seek), 2);
  rmdir(folder.c_str());
}

TEST_F(AbicPlugin, LibraryWithoutTheExportGivesAbicError) {
  // The loader-test plug-in under the ABIC name: it loads but lacks the export.
  std::string folder = plat_temp_folder() + "/korv_abic_XXXXXX";
  ASSERT_NE(mkdtemp(&folder[0]), nullptr);
  const std::string plugins = binary_dir() + "/test_plugins/";
  const std::string other = plugins + plat_library_file_name("korvtest32.dll");
  const std::string fake = folder + "/" + plat_library_file_name("ferund32.dll");
  ASSERT_EQ(symlink(other.c_str(), fake.c_str()), 0) << other;
  plat_library_set_folder(folder.c_str());
  FakeStream stream;
  uint8_t buffer[1] = {0};
  EXPECT_EQ(plugin_decode_abic(&stream, 1, 1, 0, buffer, fake_read, fake_seek),
            IMG_ERR_ABIC_PLUGIN);
  EXPECT_EQ(stream.calls, 0);
  unlink(fake.c_str());
  rmdir(folder.c_str());
}

}  // namespace
