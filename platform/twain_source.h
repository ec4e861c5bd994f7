// A data source of the library's source manager: the protocol's states,
// capabilities, events and transfers over one ScanDevice. Pages are scanned
// on a worker thread; events reach the application through the thread
// message queue (message_queue.h) as messages of the source's own number.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/scan_device.h"
#include "platform/twain.h"

struct PageWork;

class TwainSource {
 public:
  TwainSource(std::shared_ptr<ScanDevice> device, TW_UINT32 id, intptr_t parent);
  ~TwainSource();
  TwainSource(const TwainSource &) = delete;
  TwainSource &operator=(const TwainSource &) = delete;

  bool open();  // false when the device cannot be opened
  TW_UINT16 entry(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  // The condition of the last call (cleared once read).
  TW_UINT16 take_condition();
  std::string product_name() const { return device_->product_name(); }
  // The number of the window messages this source posts.
  uint32_t message_number() const;

 private:
  TW_UINT16 fail(TW_UINT16 condition);
  TW_UINT16 capability(TW_UINT16 msg, TW_CAPABILITY *cap);
  TW_UINT16 capability_get(TW_UINT16 msg, TW_CAPABILITY *cap, ScanCap &entry);
  TW_UINT16 capability_set(TW_CAPABILITY *cap, ScanCap &entry);
  bool value_allowed(const ScanCap &entry, double value) const;
  TW_UINT16 layout(TW_UINT16 msg, TW_IMAGELAYOUT *layout);
  TW_UINT16 user_interface(TW_UINT16 msg, TW_USERINTERFACE *ui);
  TW_UINT16 event(TW_EVENT *event);
  TW_UINT16 image_info(TW_IMAGEINFO *info);
  TW_UINT16 native_transfer(TW_HANDLE *out);
  TW_UINT16 memory_setup(TW_SETUPMEMXFER *setup);
  TW_UINT16 memory_transfer(TW_IMAGEMEMXFER *xfer);
  TW_UINT16 file_setup(TW_UINT16 msg, TW_SETUPFILEXFER *setup);
  TW_UINT16 file_transfer();
  TW_UINT16 pending(TW_UINT16 msg, TW_PENDINGXFERS *pending);
  TW_UINT16 end_transfer(TW_PENDINGXFERS *pending);

  double cap_value(TW_UINT16 cap, double fallback) const;
  double units_per_inch() const;  // 1 for inches, 2.54 for centimetres
  ScanRequest settings() const;
  // The page of the current transfer, once scanned (null when the scan
  // failed or did not end within the wait limit).
  const ScanPage *ready_page();
  TW_UINT16 transfer_fault(TW_UINT16 dat);
  void begin_page(bool post);
  void stop_page();
  void post(TW_UINT16 msg);
  void disable();

  std::shared_ptr<ScanDevice> device_;
  TW_UINT32 id_;
  intptr_t parent_;
  bool device_open_ = false;
  int state_ = 4;  // 4 open, 5 enabled, 6 transfer ready, 7 transferring
  TW_UINT16 condition_ = TWCC_SUCCESS;
  ScanCaps caps_;
  ScanFrame frame_;
  std::string file_name_ = "TWAIN.TMP";
  int pages_done_ = 0;
  std::shared_ptr<PageWork> work_;
  std::thread worker_;
  std::vector<uint8_t> memory_data_;  // the current page as memory transfers send it
  size_t memory_sent_ = 0;
  bool memory_started_ = false;
};
