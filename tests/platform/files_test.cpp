#include "platform/platform.h"
#include "platform_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using platform_test::EnvGuard;
using platform_test::TempDir;

namespace {

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Creates path holding text with plain POSIX calls.
  static void put(const std::string &path, const std::string &text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  static off_t size_of(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }

  TempDir dir_;
};

TEST_F(PlatformFiles, EachModeReadsAndWrites) {
  std::string path = dir_.file("a.bin");

  intptr_t h = plat_file_open(path.c_str(), PLAT_OPEN_CREATE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(plat_file_write(h, "hello world", 11), 11);
  EXPECT_EQ(plat_file_seek(h, 0, 0), 0);
  char buffer[32] = {};
  EXPECT_EQ(plat_file_read(h, buffer, sizeof buffer), 11);
  EXPECT_STREQ(buffer, "hello world");
  EXPECT_NE(plat_close_handle(h), 0);

  h = plat_file_open(path.c_str(), PLAT_OPEN_READ_WRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(plat_file_seek(h, 6, 0), 6);
  EXPECT_EQ(plat_file_write(h, "WORLD", 5), 5);
  EXPECT_EQ(plat_file_seek(h, -5, 2), 6);
  EXPECT_EQ(plat_file_seek(h, 2, 1), 8);
  EXPECT_NE(plat_close_handle(h), 0);

  h = plat_file_open(path.c_str(), PLAT_OPEN_READ_SHARED);
  ASSERT_GE(h, 0);
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(plat_file_read(h, buffer, sizeof buffer), 11);
  EXPECT_STREQ(buffer, "hello WORLD");
  EXPECT_EQ(plat_file_read(h, buffer, sizeof buffer), 0);  // end of file
  EXPECT_LT(plat_file_write(h, "x", 1), 0);                // read only
  EXPECT_NE(plat_close_handle(h), 0);
}

TEST_F(PlatformFiles, CreateEmptiesAnExistingFile) {
  std::string path = dir_.file("old.bin");
  put(path, "previous contents");
  intptr_t h = plat_file_open(path.c_str(), PLAT_OPEN_CREATE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(plat_file_seek(h, 0, 2), 0);
  EXPECT_NE(plat_close_handle(h), 0);
  EXPECT_EQ(size_of(path), 0);
}

TEST_F(PlatformFiles, SeekTakes64BitOffsets) {
  intptr_t h = plat_file_open(dir_.file("big.bin").c_str(), PLAT_OPEN_CREATE);
  ASSERT_GE(h, 0);
  const int64_t far = (int64_t{5} << 30) + 3;  // past 4 GiB, no data written
  EXPECT_EQ(plat_file_seek(h, far, 0), far);
  EXPECT_EQ(plat_file_seek(h, 1, 1), far + 1);
  EXPECT_EQ(plat_file_seek(h, -1, 0), -EINVAL);
  EXPECT_EQ(plat_file_seek(h, 0, 3), -EINVAL);
  EXPECT_NE(plat_close_handle(h), 0);
}

struct LockCase {
  int first, second;
  bool second_opens;
};

TEST_F(PlatformFiles, LockConflictsBetweenModes) {
  const LockCase cases[] = {
      {PLAT_OPEN_READ_SHARED, PLAT_OPEN_READ_SHARED, true},
      {PLAT_OPEN_READ_SHARED, PLAT_OPEN_READ_WRITE, false},
      {PLAT_OPEN_READ_SHARED, PLAT_OPEN_CREATE, false},
      {PLAT_OPEN_READ_WRITE, PLAT_OPEN_READ_SHARED, false},
      {PLAT_OPEN_READ_WRITE, PLAT_OPEN_READ_WRITE, false},
      {PLAT_OPEN_READ_WRITE, PLAT_OPEN_CREATE, false},
      {PLAT_OPEN_CREATE, PLAT_OPEN_READ_SHARED, false},
      {PLAT_OPEN_CREATE, PLAT_OPEN_CREATE, false},
  };
  std::string path = dir_.file("locked.bin");
  for (const LockCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " second " << c.second);
    put(path, "keep");
    intptr_t first = plat_file_open(path.c_str(), c.first);
    ASSERT_GE(first, 0);
    plat_set_last_error(0);
    intptr_t second = plat_file_open(path.c_str(), c.second);
    if (c.second_opens) {
      EXPECT_GE(second, 0);
      if (second >= 0) plat_close_handle(second);
    } else {
      EXPECT_EQ(second, -EWOULDBLOCK);
      EXPECT_EQ(plat_last_error(), EWOULDBLOCK);
    }
    // A refused create must not have emptied the file the first one holds.
    if (c.first != PLAT_OPEN_CREATE) {
      EXPECT_EQ(size_of(path), 4);
    }
    EXPECT_NE(plat_close_handle(first), 0);
  }
  // Once released, the file opens exclusively again.
  intptr_t h = plat_file_open(path.c_str(), PLAT_OPEN_READ_WRITE);
  EXPECT_GE(h, 0);
  plat_close_handle(h);
}

TEST_F(PlatformFiles, ErrorsAreNegativeErrno) {
  std::string missing = dir_.file("missing.bin");
  for (int mode : {PLAT_OPEN_READ_SHARED, PLAT_OPEN_READ_WRITE}) {
    plat_set_last_error(0);
    EXPECT_EQ(plat_file_open(missing.c_str(), mode), -ENOENT) << mode;
    EXPECT_EQ(plat_last_error(), ENOENT);
  }
  EXPECT_EQ(plat_file_attributes(missing.c_str()), -1);

  // Not even root may write to a directory.
  for (int mode : {PLAT_OPEN_READ_WRITE, PLAT_OPEN_CREATE}) {
    EXPECT_EQ(plat_file_open(dir_.path().c_str(), mode), -EISDIR) << mode;
    EXPECT_EQ(plat_last_error(), EISDIR);
  }
  EXPECT_EQ(plat_file_open(dir_.file("no/such/dir").c_str(), PLAT_OPEN_CREATE), -ENOENT);
  EXPECT_EQ(plat_file_open(missing.c_str(), 7), -EINVAL);
  EXPECT_EQ(plat_file_open(nullptr, PLAT_OPEN_READ_SHARED), -ENOENT);

  char byte;
  EXPECT_EQ(plat_file_read(-1, &byte, 1), -EBADF);
  EXPECT_EQ(plat_file_write(INT_MAX, &byte, 1), -EBADF);
  EXPECT_EQ(plat_file_seek(-3, 0, 0), -EBADF);
  plat_set_last_error(0);
  EXPECT_EQ(plat_close_handle(-1), 0);
  EXPECT_EQ(plat_last_error(), EBADF);
  plat_set_last_error(0);
  EXPECT_EQ(plat_close_handle(INT_MAX), 0);
  EXPECT_EQ(plat_last_error(), EBADF);
}

TEST_F(PlatformFiles, ReadOnlyFileRefusesWriteModes) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
  std::string path = dir_.file("ro.bin");
  put(path, "x");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(plat_file_open(path.c_str(), PLAT_OPEN_READ_WRITE), -EACCES);
  EXPECT_EQ(plat_last_error(), EACCES);
  EXPECT_EQ(plat_file_open(path.c_str(), PLAT_OPEN_CREATE), -EACCES);
  intptr_t h = plat_file_open(path.c_str(), PLAT_OPEN_READ_SHARED);
  EXPECT_GE(h, 0);
  plat_close_handle(h);
}

TEST_F(PlatformFiles, AttributesFollowTheFileKind) {
  std::string path = dir_.file("plain.bin");
  put(path, "x");
  EXPECT_EQ(plat_file_attributes(dir_.path().c_str()), 0x10);
  EXPECT_EQ(plat_file_attributes(path.c_str()), 0x20);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(plat_file_attributes(path.c_str()), 0x21);
  EXPECT_EQ(plat_file_attributes("/dev/null"), 0x80);  // neither file nor folder
  EXPECT_EQ(plat_file_attributes(""), -1);
  EXPECT_EQ(plat_file_attributes(nullptr), -1);
}

TEST_F(PlatformFiles, DeleteRemovesOnce) {
  std::string path = dir_.file("gone.bin");
  put(path, "x");
  EXPECT_EQ(plat_file_delete(path.c_str()), 0);
  EXPECT_EQ(plat_file_attributes(path.c_str()), -1);
  plat_set_last_error(0);
  EXPECT_EQ(plat_file_delete(path.c_str()), -1);
  EXPECT_EQ(plat_last_error(), ENOENT);
}

TEST_F(PlatformFiles, TempFolderFollowsTmpdir) {
  EnvGuard guard("TMPDIR");
  setenv("TMPDIR", dir_.path().c_str(), 1);
  EXPECT_EQ(plat_temp_folder(), dir_.path());
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(plat_temp_folder(), "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(plat_temp_folder(), "/tmp");
}

TEST_F(PlatformFiles, TempFilesAreUniqueAndFitTheBuffer) {
  EnvGuard guard("TMPDIR");
  setenv("TMPDIR", dir_.path().c_str(), 1);
  char first[256], second[256];
  intptr_t a = plat_temp_file_create("korv", first, sizeof first);
  intptr_t b = plat_temp_file_create("korv", second, sizeof second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  std::string expected_start = dir_.path() + "/korv";
  EXPECT_EQ(std::string(first).compare(0, expected_start.size(), expected_start), 0) << first;
  EXPECT_EQ(std::strlen(first), expected_start.size() + 6);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(plat_file_write(a, "abc", 3), 3);
  EXPECT_EQ(plat_file_seek(a, 0, 0), 0);
  char back[4] = {};
  EXPECT_EQ(plat_file_read(a, back, 3), 3);
  EXPECT_STREQ(back, "abc");
  EXPECT_NE(plat_close_handle(a), 0);
  EXPECT_NE(plat_close_handle(b), 0);
  EXPECT_EQ(dir_.entries(), 2u);

  // Exactly fitting works; one byte short fails and creates nothing.
  size_t needed = expected_start.size() + 6 + 1;
  char exact[256];
  intptr_t c = plat_temp_file_create("korv", exact, needed);
  EXPECT_GE(c, 0);
  if (c >= 0) plat_close_handle(c);
  EXPECT_EQ(dir_.entries(), 3u);
  char small[256];
  EXPECT_EQ(plat_temp_file_create("korv", small, needed - 1), -ENAMETOOLONG);
  EXPECT_EQ(plat_last_error(), ENAMETOOLONG);
  EXPECT_EQ(plat_temp_file_create("korv", nullptr, 0), -EINVAL);
  EXPECT_EQ(dir_.entries(), 3u);
}

}  // namespace
