#include "platform/platform.h"
#include "platform_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

using platform_test::TempDir;

namespace {

TEST(PlatformDirectory, CurrentDirectoryRoundTrip) {
  char original[PATH_MAX];
  size_t length = plat_get_current_directory(original, sizeof original);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(length, std::strlen(original));

  TempDir dir;
  ASSERT_TRUE(dir.ok());
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
  ASSERT_NE(plat_set_current_directory(dir.path().c_str()), 0);
  char now[PATH_MAX];
  length = plat_get_current_directory(now, sizeof now);
  EXPECT_STREQ(now, resolved);

  // Exactly the length plus its zero fits; one byte less does not.
  std::string copy(length + 1, 'x');
  EXPECT_EQ(plat_get_current_directory(&copy[0], length + 1), length);
  EXPECT_EQ(plat_get_current_directory(&copy[0], length), 0u);
  EXPECT_EQ(plat_get_current_directory(nullptr, 100), 0u);

  plat_set_last_error(0);
  EXPECT_EQ(plat_set_current_directory((dir.path() + "/missing").c_str()), 0);
  EXPECT_EQ(plat_last_error(), ENOENT);
  EXPECT_EQ(plat_set_current_directory(nullptr), 0);

  ASSERT_NE(plat_set_current_directory(original), 0);
  char back[PATH_MAX];
  plat_get_current_directory(back, sizeof back);
  EXPECT_STREQ(back, original);
}

TEST(PlatformWindow, ClientRectIsTheClientArea) {
  PlatWindow window{640, 480};
  PlatRect rect{-1, -1, -1, -1};
  EXPECT_NE(plat_get_client_rect(&window, &rect), 0);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 640);
  EXPECT_EQ(rect.bottom, 480);
  EXPECT_EQ(plat_get_client_rect(nullptr, &rect), 0);
  EXPECT_EQ(plat_get_client_rect(&window, nullptr), 0);
}

}  // namespace
