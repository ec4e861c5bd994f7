// The source manager spoken to directly: containers of every kind, the
// state rules, events through the message queue and a file transfer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "korvex.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/scan_sim.h"
#include "platform/twain_container.h"
#include "platform/twain_dsm.h"
#include "tests/platform/platform_test_util.h"

namespace {

class TwainDsm : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_sim_reset();
    setenv("KORVEX_SCAN_SOURCE", "simulated", 1);
    setenv("KORVEX_SCAN_TIMEOUT_MS", "3000", 1);
    entry_ = twain_manager_entry();
    ASSERT_NE(entry_, nullptr);
    intptr_t window = 7;
    ASSERT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window), TWRC_SUCCESS);
    ASSERT_NE(app_.Id, 0u);
    ASSERT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_), TWRC_SUCCESS);
  }
  void TearDown() override {
    if (!entry_) return;
    entry_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
    intptr_t window = 7;
    entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window);
  }
  TW_UINT16 call(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry_(&app_, &source_, group, dat, msg, data);
  }
  TW_UINT16 set(TW_UINT16 cap, const TwainContainerSpec &spec) {
    TW_CAPABILITY c{cap, spec.container, twain_container_make(spec)};
    const TW_UINT16 rc = call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
    plat_global_free(c.hContainer);
    return rc;
  }
  double current(TW_UINT16 cap, TW_UINT16 msg = MSG_GETCURRENT, TW_UINT16 *kind = nullptr) {
    TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
    if (call(DG_CONTROL, DAT_CAPABILITY, msg, &c) != TWRC_SUCCESS) return -1;
    TwainContainerView view;
    const bool ok = twain_container_read(c.hContainer, c.ConType, &view);
    plat_global_free(c.hContainer);
    if (kind) *kind = c.ConType;
    return ok ? view.current : -1;
  }
  TW_UINT16 condition() {
    TW_STATUS status{};
    call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }

  DSMENTRYPROC entry_ = nullptr;
  TW_IDENTITY app_{}, source_{};
};

TEST_F(TwainDsm, CapabilitiesInEveryContainer) {
  TwainContainerSpec range;
  range.container = TWON_RANGE;
  range.type = TWTY_FIX32;
  range.minimum = 50, range.maximum = 600, range.step = 1, range.current_value = 150.5;
  EXPECT_EQ(set(ICAP_XRESOLUTION, range), TWRC_SUCCESS);
  EXPECT_DOUBLE_EQ(current(ICAP_XRESOLUTION), 150.5);
  // An enumeration offers its current item first, then the others.
  TwainContainerSpec choices;
  choices.container = TWON_ENUMERATION;
  choices.type = TWTY_UINT16;
  choices.items = {75, 5000};
  choices.current_index = 1;  // out of the source's range: 75 is taken
  EXPECT_EQ(set(ICAP_XRESOLUTION, choices), TWRC_SUCCESS);
  EXPECT_DOUBLE_EQ(current(ICAP_XRESOLUTION), 75);
  TwainContainerSpec array;
  array.container = TWON_ARRAY;
  array.type = TWTY_UINT32;
  array.items = {200};
  EXPECT_EQ(set(ICAP_YRESOLUTION, array), TWRC_SUCCESS);
  EXPECT_DOUBLE_EQ(current(ICAP_YRESOLUTION), 200);
  array.items = {9000};
  EXPECT_EQ(set(ICAP_YRESOLUTION, array), TWRC_FAILURE);
  EXPECT_EQ(condition(), TWCC_BADVALUE);
  // MSG_GET answers in the capability's own container; GETDEFAULT the first value.
  TW_UINT16 kind = 0;
  EXPECT_DOUBLE_EQ(current(ICAP_XRESOLUTION, MSG_GET, &kind), 75);
  EXPECT_EQ(kind, TWON_RANGE);
  EXPECT_DOUBLE_EQ(current(ICAP_PIXELTYPE, MSG_GET, &kind), TWPT_BW);
  EXPECT_EQ(kind, TWON_ENUMERATION);
  EXPECT_DOUBLE_EQ(current(ICAP_XRESOLUTION, MSG_GETDEFAULT), 300);
  EXPECT_EQ(current(0x7777), -1);
  EXPECT_EQ(condition(), TWCC_BADCAP);
  // A container that claims more items than its block holds is refused.
  TW_ARRAY *lying = static_cast<TW_ARRAY *>(twain_container_make(array));
  lying->NumItems = 1000000;
  TwainContainerView view;
  EXPECT_FALSE(twain_container_read(lying, TWON_ARRAY, &view));
  lying->NumItems = 0;  // nothing offered
  EXPECT_FALSE(twain_container_read(lying, TWON_ARRAY, &view));
  plat_global_free(lying);
}

TEST_F(TwainDsm, EnabledSourceReportsAPageForAFileTransfer) {
  platform_test::TempDir dir;
  TwainContainerSpec one;
  one.items = {TWPT_GRAY};
  ASSERT_EQ(set(ICAP_PIXELTYPE, one), TWRC_SUCCESS);
  TW_IMAGELAYOUT layout{};
  layout.Frame.Right = twain_fix32(0.5);
  layout.Frame.Bottom = twain_fix32(0.25);
  ASSERT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
  TW_USERINTERFACE ui{0, 0, nullptr};
  ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(set(ICAP_PIXELTYPE, one), TWRC_FAILURE);  // settings are fixed while enabled
  EXPECT_EQ(condition(), TWCC_SEQERROR);
  PlatMessage message;
  ASSERT_EQ(plat_get_message(&message, 3000), 1);
  TW_EVENT event{&message, MSG_NULL};
  ASSERT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
  PlatMessage other{7, 1, 0, 0};
  event.pEvent = &other;
  EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);

  TW_IMAGEINFO info{};
  ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(info.ImageWidth, 150);
  EXPECT_EQ(info.ImageLength, 75);
  EXPECT_EQ(info.BitsPerPixel, 8);
  TW_SETUPFILEXFER file{};
  std::snprintf(file.FileName, sizeof file.FileName, "%s", dir.file("page.bmp").c_str());
  file.Format = TWFF_BMP;
  ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &file), TWRC_SUCCESS);
  ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 0);  // the flatbed has one page
  EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
  ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);

  const int slot = IMG_decompress_bitmap(dir.file("page.bmp").c_str());
  ASSERT_GE(slot, 0);
  int w = 0, h = 0, bits = 0;
  const auto *dib = reinterpret_cast<const BitmapHeaderBlock *>(IMG_bitmap_info(slot, &w, &h, &bits));
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 75);
  EXPECT_EQ(bits, 8);
  // Top row, third pixel: the grey pattern's value there.
  const uint8_t *rows = reinterpret_cast<const uint8_t *>(dib) + IMG_HEADER_BYTES + 1024;
  EXPECT_EQ(rows[size_t(h - 1) * 152 + 2], scan_sim_sample(SCAN_SIM_BLOCKS, 8, 0, 2, 0));
  IMG_delete_bitmap(slot);
}

TEST(TwainDsmChoice, ManagerFollowsTheChosenSource) {
  setenv("KORVEX_SCAN_SOURCE", "none", 1);
  EXPECT_EQ(twain_manager_entry(), nullptr);
  setenv("KORVEX_SCAN_SOURCE", "elsewhere", 1);
  EXPECT_EQ(twain_manager_entry(), nullptr);
  unsetenv("KORVEX_SCAN_SOURCE");
  EXPECT_STREQ(twain_source_choice(), "sane");
}

}  // namespace
