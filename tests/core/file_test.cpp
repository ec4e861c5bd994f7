#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file.h"
#include "korvex.h"
#include "platform/platform.h"

namespace {

// A scratch file in the temporary folder, removed at the end.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[512];
    intptr_t h = plat_temp_file_create("filetest", name, sizeof name);
    ASSERT_GE(h, 0);
    plat_close_handle(h);
    path_ = name;
  }
  void TearDown() override {
    for (intptr_t h : handles_) plat_close_handle(h);
    ::unlink(path_.c_str());
  }
  void write_content(const char *text) {
    FILE *f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  long file_length() {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  intptr_t keep(intptr_t h) {
    if (h >= 0) handles_.push_back(h);
    return h;
  }
  std::string path_;
  std::vector<intptr_t> handles_;
};

TEST_F(FileTest, OpenResultsByMode) {
  const std::string missing = plat_temp_folder() + "/streams-no-such-file";
  struct Case {
    const char *path;
    int mode;
    intptr_t expected;
  } cases[] = {
      {missing.c_str(), 0, IMG_ERR_OPEN},
      {missing.c_str(), 1, IMG_ERR_OPEN},
      {"/nonexistent-folder-for-streams/x", 2, IMG_ERR_OPEN},
      {missing.c_str(), 3, -1},
      {path_.c_str(), 7, IMG_ERR_IO_FAULT},
      {path_.c_str(), -1, IMG_ERR_IO_FAULT},
      {nullptr, 0, IMG_ERR_BAD_NAME},
      {nullptr, 3, IMG_ERR_BAD_NAME},
      {"/", 0, IMG_ERR_IO_FAULT},  // a folder (EISDIR)
  };
  for (const Case &c : cases)
    EXPECT_EQ(file_open(c.path, c.mode), c.expected)
        << (c.path ? c.path : "(null)") << " mode " << c.mode;
}

TEST_F(FileTest, ExistingFileOpensInEveryMode) {
  write_content("hello");
  intptr_t r = keep(file_open(path_.c_str(), 0));
  ASSERT_GE(r, 0);
  char buf[5];
  EXPECT_EQ(plat_file_read(r, buf, 5), 5);
  plat_close_handle(r);
  handles_.clear();

  intptr_t rw = keep(file_open(path_.c_str(), 1));
  ASSERT_GE(rw, 0);
  EXPECT_EQ(file_length(), 5) << "mode 1 keeps the contents";
  // Mode 1 is exclusive: a second opener meets the lock (EWOULDBLOCK).
  EXPECT_EQ(file_open(path_.c_str(), 1), IMG_ERR_IO_FAULT);
  plat_close_handle(rw);
  handles_.clear();

  EXPECT_EQ(file_open(path_.c_str(), 3), 0x20) << "ordinary file attribute";
}

TEST_F(FileTest, ModeTwoCreatesOrEmpties) {
  write_content("old contents");
  intptr_t h = keep(file_open(path_.c_str(), 2));
  ASSERT_GE(h, 0);
  EXPECT_EQ(file_length(), 0);
  plat_close_handle(h);
  handles_.clear();

  ::unlink(path_.c_str());
  h = keep(file_open(path_.c_str(), 2));
  ASSERT_GE(h, 0);
  EXPECT_EQ(file_length(), 0) << "created";
}

TEST_F(FileTest, AccessDeniedMapsToAccessCode) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
  EXPECT_EQ(file_open(path_.c_str(), 0), IMG_ERR_ACCESS);
  ::chmod(path_.c_str(), 0600);
}

TEST_F(FileTest, WideNamesAreConverted) {
  write_content("x");
  std::wstring wide;
  ASSERT_TRUE(plat_utf8_to_wide(path_.c_str(), &wide));
  intptr_t h = keep(file_open_w(wide.c_str(), 0));
  EXPECT_GE(h, 0);
  EXPECT_EQ(file_open_w(nullptr, 0), IMG_ERR_BAD_NAME);
  const wchar_t invalid[] = {L'/', static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(file_open_w(invalid, 0), IMG_ERR_BAD_NAME);
  const wchar_t surrogate[] = {L'/', static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(file_open_w(surrogate, 0), IMG_ERR_BAD_NAME);
}

TEST(FileErrorCode, EveryRowOfTheTable) {
  const int cases[][2] = {
      {0, 0},
      {ENOENT, IMG_ERR_OPEN},
      {ENOTDIR, IMG_ERR_OPEN},
      {ENXIO, IMG_ERR_OPEN},
      {ENODEV, IMG_ERR_OPEN},
      {EACCES, IMG_ERR_ACCESS},
      {EPERM, IMG_ERR_ACCESS},
      {EROFS, IMG_ERR_ACCESS},
      {ETXTBSY, IMG_ERR_ACCESS},
      {EBADF, IMG_ERR_HANDLE},
      {ENOMEM, IMG_ERR_NO_MEMORY},
      {ENOSPC, IMG_ERR_WRITE},
      {EDQUOT, IMG_ERR_WRITE},
      {EFBIG, IMG_ERR_WRITE},
      {ENAMETOOLONG, IMG_ERR_BAD_NAME},
      {EILSEQ, IMG_ERR_BAD_NAME},
      {ELOOP, IMG_ERR_BAD_NAME},
      {EFAULT, IMG_ERR_IO_FAULT},
      {EIO, IMG_ERR_IO_FAULT},
      {EWOULDBLOCK, IMG_ERR_IO_FAULT},
      {EISDIR, IMG_ERR_IO_FAULT},
      {EINVAL, IMG_ERR_IO_FAULT},
      {EEXIST, IMG_ERR_IO_FAULT},
      {-5, IMG_ERR_IO_FAULT},
      {100000, IMG_ERR_IO_FAULT},
  };
  for (const auto &c : cases) EXPECT_EQ(file_error_code(c[0]), c[1]) << "errno " << c[0];
}

}  // namespace
