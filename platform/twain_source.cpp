/*
 * Carries one open scanner through the TWAIN session, with state_ as the guard on what may be
 * called. State 4 is open and configurable, 5 enabled, 6 has a page ready and 7 has a transfer
 * begun or done. Enabling starts a worker thread that scans a page and posts a message; once the
 * application passes that message to event(), the page can be described and transferred.
 * MSG_ENDXFER then discards it and, with the feeder on, scans the next. Capability values and the
 * frame are copied into a request whenever a page begins.
 */
#include "platform/twain_source.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/scan_page.h"
#include "platform/twain_container.h"

// A page being scanned by the worker thread, shared with it so that a
// worker that outlives its source still has what it writes to.
struct PageWork {
  // Guards `done`, `status` and `page`. `stop` is atomic instead, so the worker can watch it
  // during a scan without taking the lock.
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  ScanPageStatus status = SCAN_PAGE_FAILED;
  ScanPage page;
  std::atomic<bool> stop{false};
};

namespace {

constexpr uint32_t kFirstMessage = 0xC000;  // the registered-message range

// The capabilities every source has, before the device adds its own.
void standard_caps(ScanCaps *caps) {
  ScanCap count;
  count.type = TWTY_INT16;
  // -1 means no limit: end_transfer only treats a count above 0 as one.
  count.current = count.initial = -1;
  (*caps)[CAP_XFERCOUNT] = count;
  ScanCap mech;
  mech.container = TWON_ENUMERATION;
  mech.values = {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY};
  (*caps)[ICAP_XFERMECH] = mech;
  ScanCap units;
  units.container = TWON_ENUMERATION;
  units.values = {TWUN_INCHES, TWUN_CENTIMETERS};
  (*caps)[ICAP_UNITS] = units;
  ScanCap ui_only;
  ui_only.type = TWTY_BOOL;
  ui_only.read_only = true;
  (*caps)[CAP_ENABLEDSUIONLY] = ui_only;
}

// A value that has passed through FIX32 can come back slightly changed: 0.1 returns as 6554/65536,
// about 0.100006. An exact comparison would then miss the listed value.
bool same_value(double a, double b) { return std::fabs(a - b) < 1.0 / 65536; }

}  // namespace

TwainSource::TwainSource(std::shared_ptr<ScanDevice> device, TW_UINT32 id, intptr_t parent)
    : device_(std::move(device)), id_(id), parent_(parent) {}

TwainSource::~TwainSource() {
  // Stopping comes first because the worker uses the device. If the worker does not end in time,
  // stop_page clears device_open_ and the close is left out; the worker's own shared pointer keeps
  // the device alive.
  disable();
  if (device_open_) device_->close();
}

bool TwainSource::open() {
  if (!device_->open()) return false;
  // Set only after the device has opened, so the destructor does not close one that failed to
  // open.
  device_open_ = true;
  // The standard entries go in first, so the device sees them and can replace or extend them.
  standard_caps(&caps_);
  device_->describe(&caps_);
  device_->current_frame(&frame_);
  return true;
}

// The low 14 bits of the id keep the number within 0xC000 to 0xFFFF; source id 2 gives 0xC002. Ids
// that differ by a multiple of 0x4000 share a number.
uint32_t TwainSource::message_number() const { return kFirstMessage + (id_ & 0x3fff); }

// Reading clears the condition, so a second status call in a row reports success.
TW_UINT16 TwainSource::take_condition() {
  const TW_UINT16 c = condition_;
  condition_ = TWCC_SUCCESS;
  return c;
}

TW_UINT16 TwainSource::fail(TW_UINT16 condition) {
  condition_ = condition;
  return TWRC_FAILURE;
}

TW_UINT16 TwainSource::entry(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  // The status tells the condition of the call before it.
  if (group == DG_CONTROL && dat == DAT_STATUS && data) {
    static_cast<TW_STATUS *>(data)->ConditionCode = take_condition();
    return TWRC_SUCCESS;
  }
  // Must stay below the status branch: cleared earlier, the condition would be lost before a
  // status call could report it.
  condition_ = TWCC_SUCCESS;
  // A file transfer carries no data; every other call does.
  if (!data && !(group == DG_IMAGE && dat == DAT_IMAGEFILEXFER)) return fail(TWCC_BADVALUE);
  if (group == DG_CONTROL) {
    switch (dat) {
      case DAT_CAPABILITY: return capability(msg, static_cast<TW_CAPABILITY *>(data));
      case DAT_USERINTERFACE: return user_interface(msg, static_cast<TW_USERINTERFACE *>(data));
      case DAT_EVENT:
        return msg == MSG_PROCESSEVENT ? event(static_cast<TW_EVENT *>(data))
                                       : fail(TWCC_BADPROTOCOL);
      case DAT_PENDINGXFERS: return pending(msg, static_cast<TW_PENDINGXFERS *>(data));
      case DAT_SETUPMEMXFER:
        return msg == MSG_GET ? memory_setup(static_cast<TW_SETUPMEMXFER *>(data))
                              : fail(TWCC_BADPROTOCOL);
      case DAT_SETUPFILEXFER: return file_setup(msg, static_cast<TW_SETUPFILEXFER *>(data));
      default: return fail(TWCC_BADPROTOCOL);
    }
  }
  if (group == DG_IMAGE) {
    switch (dat) {
      case DAT_IMAGELAYOUT: return layout(msg, static_cast<TW_IMAGELAYOUT *>(data));
      case DAT_IMAGEINFO:
        return msg == MSG_GET ? image_info(static_cast<TW_IMAGEINFO *>(data))
                              : fail(TWCC_BADPROTOCOL);
      case DAT_IMAGENATIVEXFER:
        return msg == MSG_GET ? native_transfer(static_cast<TW_HANDLE *>(data))
                              : fail(TWCC_BADPROTOCOL);
      case DAT_IMAGEMEMXFER:
        return msg == MSG_GET ? memory_transfer(static_cast<TW_IMAGEMEMXFER *>(data))
                              : fail(TWCC_BADPROTOCOL);
      case DAT_IMAGEFILEXFER: return msg == MSG_GET ? file_transfer() : fail(TWCC_BADPROTOCOL);
      default: return fail(TWCC_BADPROTOCOL);
    }
  }
  return fail(TWCC_BADPROTOCOL);
}

// ---- Capabilities ----------------------------------------------------------

TW_UINT16 TwainSource::capability(TW_UINT16 msg, TW_CAPABILITY *cap) {
  auto it = caps_.find(cap->Cap);
  if (it == caps_.end()) return fail(TWCC_BADCAP);
  // A reference into the map, so changes made by the get and set helpers last beyond this call.
  ScanCap &entry = it->second;
  switch (msg) {
    case MSG_GET: case MSG_GETCURRENT: case MSG_GETDEFAULT: case MSG_QUERYSUPPORT:
      return capability_get(msg, cap, entry);
    case MSG_SET:
      // Settings change only before enabling, so the pages of one enabled session share the same
      // capability values.
      if (state_ != 4) return fail(TWCC_SEQERROR);
      return capability_set(cap, entry);
    case MSG_RESET:
      // The device comes last in the condition: it is not told of a reset that the state or a
      // read-only entry already rules out. If it refuses, the current value stays.
      if (state_ != 4 || entry.read_only || !device_->on_set(cap->Cap, entry.initial))
        return fail(TWCC_SEQERROR);
      entry.current = entry.initial;
      return capability_get(MSG_GETCURRENT, cap, entry);
    default: return fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 TwainSource::capability_get(TW_UINT16 msg, TW_CAPABILITY *cap, ScanCap &entry) {
  // The device may update the entry here, so the answer must be built after this call.
  if (!device_->on_get(cap->Cap, &entry)) return fail(TWCC_BADCAP);
  TwainContainerSpec spec;
  spec.type = entry.type;
  if (msg == MSG_QUERYSUPPORT) {
    spec.type = TWTY_INT32;
    spec.items = {double(entry.read_only ? 0x1 | 0x2 : 0x1 | 0x2 | 0x4 | 0x8 | 0x10)};
  } else if (msg == MSG_GET && entry.container != TWON_ONEVALUE) {
    spec.container = entry.container;
    spec.items = entry.values;
    for (size_t i = 0; i < entry.values.size(); ++i) {
      // Without a match the index stays 0 and the first item counts as current; among equal values
      // the last one wins.
      if (same_value(entry.values[i], entry.current)) spec.current_index = i;
      if (same_value(entry.values[i], entry.initial)) spec.initial_index = i;
    }
    if (spec.items.empty()) spec.items = {entry.current};  // a list is never empty
    // Used only when the container is a range; twain_container_make ignores them for lists.
    spec.minimum = entry.minimum;
    spec.maximum = entry.maximum;
    spec.step = entry.step;
    spec.current_value = entry.current;
    spec.initial_value = entry.initial;
  } else {
    // Reached for MSG_GETCURRENT and MSG_GETDEFAULT, and for MSG_GET on a capability that is
    // itself a one-value.
    spec.items = {msg == MSG_GETDEFAULT ? entry.initial : entry.current};
  }
  cap->ConType = spec.container;
  // The block goes to the caller, and the source keeps no pointer to it.
  cap->hContainer = twain_container_make(spec);
  return cap->hContainer ? TWRC_SUCCESS : fail(TWCC_LOWMEMORY);
}

// The first rule that fits decides: booleans must be 0 or 1, a value list must contain the value,
// and a range includes both ends, its step playing no part. An entry with none of these accepts
// any value.
bool TwainSource::value_allowed(const ScanCap &entry, double value) const {
  if (entry.type == TWTY_BOOL) return value == 0 || value == 1;
  if (!entry.values.empty()) {
    for (double v : entry.values)
      if (same_value(v, value)) return true;
    return false;
  }
  if (entry.container == TWON_RANGE) return value >= entry.minimum && value <= entry.maximum;
  return true;
}

TW_UINT16 TwainSource::capability_set(TW_CAPABILITY *cap, ScanCap &entry) {
  if (entry.read_only) return fail(TWCC_BADCAP);
  TwainContainerView view;
  if (!twain_container_read(cap->hContainer, cap->ConType, &view)) return fail(TWCC_BADVALUE);
  // An enumeration or array offers choices: the first allowed one is taken
  // (an enumeration's current item first).
  std::vector<double> offered = {view.current};
  // For an enumeration of 100, 200, 300 with 200 current, the order tried is 200, 100, 200, 300.
  // The repeat does no harm, as it failed the same test before.
  offered.insert(offered.end(), view.items.begin(), view.items.end());
  for (double value : offered) {
    if (!value_allowed(entry, value)) continue;
    // A refusal by the device ends the search; later choices are not tried. The entry changes only
    // once the device has agreed.
    if (!device_->on_set(cap->Cap, value)) return fail(TWCC_BADVALUE);
    entry.current = value;
    return TWRC_SUCCESS;
  }
  return fail(TWCC_BADVALUE);
}

// The fallback is for a capability the source does not have, not for one whose value is 0.
double TwainSource::cap_value(TW_UINT16 cap, double fallback) const {
  auto it = caps_.find(cap);
  return it == caps_.end() ? fallback : it->second.current;
}

// Lengths are multiplied by this factor on the way out and divided on the way in; resolutions go
// the other way. Any unit but centimeters counts as inches.
double TwainSource::units_per_inch() const {
  return cap_value(ICAP_UNITS, TWUN_INCHES) == TWUN_CENTIMETERS ? 2.54 : 1.0;
}

ScanRequest TwainSource::settings() const {
  ScanRequest s;
  const double per_inch = units_per_inch();
  s.pixel_type = int(cap_value(ICAP_PIXELTYPE, TWPT_BW));
  s.bit_depth = int(cap_value(ICAP_BITDEPTH, s.pixel_type == TWPT_RGB ? 24 : s.pixel_type == TWPT_GRAY ? 8 : 1));
  // With centimeters chosen the resolution is in dots per centimeter: 118.11 times 2.54 is about
  // 300 dpi.
  s.x_dpi = cap_value(ICAP_XRESOLUTION, 300) * per_inch;
  s.y_dpi = cap_value(ICAP_YRESOLUTION, 300) * per_inch;
  s.frame = frame_;
  s.feeder = cap_value(CAP_FEEDERENABLED, 0) != 0;
  s.duplex = cap_value(CAP_DUPLEXENABLED, 0) != 0;
  return s;
}

TW_UINT16 TwainSource::layout(TW_UINT16 msg, TW_IMAGELAYOUT *layout) {
  const double per_inch = units_per_inch();
  if (msg == MSG_SET) {
    if (state_ != 4) return fail(TWCC_SEQERROR);
    ScanFrame f;
    // frame_ is kept in inches whatever the unit, so a later change of ICAP_UNITS does not move
    // it. An edge of 10 cm is stored as about 3.937.
    f.left = twain_fix32_value(layout->Frame.Left) / per_inch;
    f.top = twain_fix32_value(layout->Frame.Top) / per_inch;
    f.right = twain_fix32_value(layout->Frame.Right) / per_inch;
    f.bottom = twain_fix32_value(layout->Frame.Bottom) / per_inch;
    // Rejects an empty, reversed or negative frame before the device sees it; frame_ is replaced
    // only after the device accepts.
    if (f.right <= f.left || f.bottom <= f.top || f.left < 0 || f.top < 0)
      return fail(TWCC_BADVALUE);
    if (!device_->on_layout(f)) return fail(TWCC_BADVALUE);
    frame_ = f;
  } else if (msg == MSG_RESET) {
    if (state_ != 4) return fail(TWCC_SEQERROR);
    frame_ = ScanFrame{};
  } else if (msg != MSG_GET && msg != MSG_GETCURRENT && msg != MSG_GETDEFAULT) {
    return fail(TWCC_BADPROTOCOL);
  }
  // MSG_SET and MSG_RESET also arrive here, so the caller gets back the frame now in force,
  // rounded to what FIX32 can hold.
  const ScanFrame f = msg == MSG_GETDEFAULT ? ScanFrame{} : frame_;
  layout->Frame.Left = twain_fix32(f.left * per_inch);
  layout->Frame.Top = twain_fix32(f.top * per_inch);
  layout->Frame.Right = twain_fix32(f.right * per_inch);
  layout->Frame.Bottom = twain_fix32(f.bottom * per_inch);
  // Counts from 1 and names the page in hand or the next one, since pages_done_ grows only when a
  // transfer is ended.
  layout->DocumentNumber = layout->PageNumber = TW_UINT32(pages_done_ + 1);
  layout->FrameNumber = 1;
  return TWRC_SUCCESS;
}

// ---- Enabling and events ---------------------------------------------------

TW_UINT16 TwainSource::user_interface(TW_UINT16 msg, TW_USERINTERFACE *ui) {
  if (msg == MSG_DISABLEDS) {
    if (state_ < 5) return fail(TWCC_SEQERROR);
    disable();
    return TWRC_SUCCESS;
  }
  if (msg != MSG_ENABLEDS && msg != MSG_ENABLEDSUIONLY) return fail(TWCC_BADPROTOCOL);
  if (state_ != 4) return fail(TWCC_SEQERROR);
  const bool settings_only = msg == MSG_ENABLEDSUIONLY;
  if (settings_only && cap_value(CAP_ENABLEDSUIONLY, 0) == 0) return fail(TWCC_BADPROTOCOL);
  const ScanEnableAnswer answer = device_->on_enable(ui->ShowUI != 0, settings_only);
  // Set whatever the device answered. Even after a cancel the application has to send
  // MSG_DISABLEDS before it can change settings or enable again.
  state_ = 5;
  pages_done_ = 0;
  switch (answer) {
    case SCAN_ENABLE_SCAN:
      if (settings_only) post(MSG_CLOSEDSOK);
      else begin_page(true);
      break;
    case SCAN_ENABLE_USER_CANCEL: post(MSG_CLOSEDSREQ); break;
    case SCAN_ENABLE_SETTINGS_OK: post(settings_only ? MSG_CLOSEDSOK : MSG_CLOSEDSREQ); break;
    case SCAN_ENABLE_SILENT: break;
  }
  return TWRC_SUCCESS;
}

// The TWAIN message travels in wparam under this source's own message number, which is how event()
// tells it from ordinary window messages.
void TwainSource::post(TW_UINT16 msg) { plat_post_message(parent_, message_number(), msg, 0); }

TW_UINT16 TwainSource::event(TW_EVENT *event) {
  const auto *message = static_cast<const PlatMessage *>(event->pEvent);
  event->TWMessage = MSG_NULL;
  if (!message || message->message != message_number()) return TWRC_NOTDSEVENT;
  event->TWMessage = TW_UINT16(message->wparam);
  // The page becomes available here, not when the worker finishes. An application that does not
  // pass its messages on stays in state 5, and its transfers are refused.
  if (event->TWMessage == MSG_XFERREADY) state_ = 6;
  return TWRC_DSEVENT;
}

void TwainSource::begin_page(bool post_ready) {
  // The earlier worker must be joined or detached first, since assigning to a running std::thread
  // ends the program. This also replaces the page earlier pointers refer to.
  stop_page();
  auto work = std::make_shared<PageWork>();
  work_ = work;
  memory_data_.clear();
  memory_sent_ = 0;
  memory_started_ = false;
  auto device = device_;
  const ScanRequest s = settings();
  const intptr_t parent = parent_;
  const uint32_t number = message_number();
  // Captures copies and shared pointers but not `this`, because the worker may outlive the source.
  worker_ = std::thread([device, work, s, post_ready, parent, number] {
    ScanPage page;
    // The scan fills a local page without the lock; the lock is held only to move the result, so a
    // waiting thread can time out meanwhile.
    const ScanPageStatus status = device->scan_page(s, &page, work->stop);
    {
      std::lock_guard<std::mutex> hold(work->lock);
      work->page = std::move(page);
      work->status = status;
      work->done = true;
    }
    work->finished.notify_all();
    // A page that was told to stop posts nothing. post_ready is false for further feeder pages,
    // where end_transfer waits for the result itself.
    if (post_ready && !work->stop.load())
      plat_post_message(parent, number, status == SCAN_PAGE_OK ? MSG_XFERREADY : MSG_CLOSEDSREQ, 0);
  });
}

// Stops the page under way. A worker that does not end within the wait
// limit is left to finish on its own: it holds the device and its page.
void TwainSource::stop_page() {
  if (!work_) return;
  std::shared_ptr<PageWork> work = std::move(work_);
  work_.reset();
  bool done;
  {
    std::unique_lock<std::mutex> hold(work->lock);
    if (!work->done) {
      work->stop.store(true);
      // The lock is released around abort() because the worker needs it to store its result. Held
      // here, it would block a worker that abort() may be waiting for.
      hold.unlock();
      device_->abort();
      hold.lock();
    }
    // The predicate also covers a worker that finished before the wait began, when its
    // notification has already gone by.
    done = work->finished.wait_for(hold, std::chrono::milliseconds(scan_wait_limit_ms()),
                                   [&] { return work->done; });
  }
  if (done) {
    // `done` is set before the worker posts its message, so the join also waits for that post.
    // disable() relies on this when it removes messages afterwards.
    worker_.join();
  } else {
    worker_.detach();
    // Keeps the destructor from closing the device under the detached worker.
    device_open_ = false;  // the worker still uses the device
  }
}

// Waits for the page up to the limit; null means no page, a failed scan or a timeout. The pointer
// refers into work_ and holds until stop_page or begin_page. It can be read without the lock
// because the worker does not touch the page once `done` is set.
const ScanPage *TwainSource::ready_page() {
  if (!work_) return nullptr;
  std::unique_lock<std::mutex> hold(work_->lock);
  if (!work_->finished.wait_for(hold, std::chrono::milliseconds(scan_wait_limit_ms()),
                                [&] { return work_->done; }))
    return nullptr;
  return work_->status == SCAN_PAGE_OK ? &work_->page : nullptr;
}

void TwainSource::disable() {
  stop_page();
  // Removed after the worker has stopped, so a message it posted at the last moment goes too and
  // cannot reach a later session.
  plat_remove_messages(message_number());
  state_ = 4;
}

// ---- Transfers -------------------------------------------------------------

TW_UINT16 TwainSource::transfer_fault(TW_UINT16 dat) {
  // The device can answer in place of a transfer. Zero (TWRC_SUCCESS) lets the caller go on; any
  // other code is returned to the application as it is, and only a failure sets a condition.
  const TW_UINT16 rc = device_->transfer_fault(pages_done_, dat);
  if (rc == TWRC_FAILURE) condition_ = TWCC_OPERATIONERROR;
  return rc;
}

TW_UINT16 TwainSource::image_info(TW_IMAGEINFO *info) {
  if (state_ < 6) return fail(TWCC_SEQERROR);
  const ScanPage *page = ready_page();
  if (!page) return fail(TWCC_OPERATIONERROR);
  const double per_inch = units_per_inch();
  std::memset(info, 0, sizeof(*info));
  // The reverse of settings(): 300 dpi is reported as about 118.11 when the unit is centimeters.
  info->XResolution = twain_fix32(page->x_dpi / per_inch);
  info->YResolution = twain_fix32(page->y_dpi / per_inch);
  info->ImageWidth = page->width;
  info->ImageLength = page->height;
  info->SamplesPerPixel = page->bits == 24 ? 3 : 1;
  for (int i = 0; i < info->SamplesPerPixel; ++i) info->BitsPerSample[i] = page->bits == 1 ? 1 : 8;
  info->BitsPerPixel = int16_t(page->bits);
  info->PixelType = page->bits == 24 ? TWPT_RGB : page->bits == 8 ? TWPT_GRAY : TWPT_BW;
  // Group 4 is reported only for 1-bit pages, by the same test memory_transfer uses, so the
  // announced compression matches the data sent.
  info->Compression =
      page->bits == 1 && cap_value(ICAP_COMPRESSION, TWCP_NONE) == TWCP_GROUP4 ? TWCP_GROUP4
                                                                                : TWCP_NONE;
  return TWRC_SUCCESS;
}

TW_UINT16 TwainSource::native_transfer(TW_HANDLE *out) {
  if (state_ != 6) return fail(TWCC_SEQERROR);
  *out = nullptr;
  if (TW_UINT16 rc = transfer_fault(DAT_IMAGENATIVEXFER)) return rc;
  const ScanPage *page = ready_page();
  if (!page) return fail(TWCC_OPERATIONERROR);
  *out = scan_page_bitmap(*page);
  if (!*out) return fail(TWCC_LOWMEMORY);
  // State 7 blocks a second transfer of the page until MSG_ENDXFER. The failures above leave state
  // 6, so the call can be repeated.
  state_ = 7;
  return TWRC_XFERDONE;
}

TW_UINT16 TwainSource::memory_setup(TW_SETUPMEMXFER *setup) {
  const TW_UINT32 preferred = device_->preferred_memory_size();
  // Keeps minimum, preferred and maximum in order. A preferred size of 500 gives a minimum of 500
  // and a maximum of 1 MiB; one of 2 MiB raises the maximum to 2 MiB.
  setup->MinBufSize = preferred < 1024 ? preferred : 1024;
  setup->MaxBufSize = preferred > (1u << 20) ? preferred : 1u << 20;
  setup->Preferred = preferred;
  return TWRC_SUCCESS;
}

// One strip per call, as much as the caller's buffer holds; the call that
// delivers the last bytes answers TWRC_XFERDONE.
TW_UINT16 TwainSource::memory_transfer(TW_IMAGEMEMXFER *xfer) {
  // State 7 is accepted only when memory strips have begun; after a native or file transfer the
  // page is finished.
  if (state_ != 6 && !(state_ == 7 && memory_started_)) return fail(TWCC_SEQERROR);
  if (TW_UINT16 rc = transfer_fault(DAT_IMAGEMEMXFER)) return rc;
  const ScanPage *page = ready_page();
  if (!page) return fail(TWCC_OPERATIONERROR);
  const bool group4 = page->bits == 1 && cap_value(ICAP_COMPRESSION, TWCP_NONE) == TWCP_GROUP4;
  // The data is prepared once, on the first call, and later calls continue at memory_sent_. This
  // comes before the buffer check, so a refused buffer leaves nothing sent and the call can be
  // repeated with a better one.
  if (!memory_started_) {
    if (group4 && !scan_page_group4(*page, &memory_data_)) return fail(TWCC_LOWMEMORY);
    if (!group4) memory_data_ = page->rows;
    memory_sent_ = 0;
    memory_started_ = true;
    state_ = 7;
  }
  if (!(xfer->Memory.Flags & TWMF_POINTER) || !xfer->Memory.TheMem || xfer->Memory.Length == 0)
    return fail(TWCC_BADVALUE);
  size_t count = memory_data_.size() - memory_sent_;
  if (!group4) {
    // Whole rows only.
    const size_t rows = xfer->Memory.Length / size_t(page->stride);
    // A buffer of 1050 bytes with a stride of 100 takes 10 rows, 1000 bytes. One shorter than a
    // row could never make progress, so it is refused.
    if (rows == 0) return fail(TWCC_BADVALUE);
    if (count > rows * page->stride) count = rows * page->stride;
    xfer->YOffset = TW_UINT32(memory_sent_ / page->stride);
    xfer->Rows = TW_UINT32(count / page->stride);
  } else {
    // Compressed data has no row boundaries to keep, so strips are cut at any byte and Rows gives
    // the height of the whole page.
    if (count > xfer->Memory.Length) count = xfer->Memory.Length;
    xfer->YOffset = 0;
    xfer->Rows = TW_UINT32(page->height);
  }
  std::memcpy(xfer->Memory.TheMem, memory_data_.data() + memory_sent_, count);
  memory_sent_ += count;
  xfer->Compression = group4 ? TWCP_GROUP4 : TWCP_NONE;
  xfer->BytesPerRow = group4 ? 0 : TW_UINT32(page->stride);
  xfer->Columns = TW_UINT32(page->width);
  xfer->XOffset = 0;
  xfer->BytesWritten = TW_UINT32(count);
  return memory_sent_ == memory_data_.size() ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 TwainSource::file_setup(TW_UINT16 msg, TW_SETUPFILEXFER *setup) {
  if (msg == MSG_SET) {
    // The search for a terminating zero comes before the name is used as a C string; without one
    // the assignment below would read past the field.
    if (setup->Format != TWFF_BMP || !memchr(setup->FileName, 0, sizeof setup->FileName) ||
        !setup->FileName[0])
      return fail(TWCC_BADVALUE);
    file_name_ = setup->FileName;
    return TWRC_SUCCESS;
  }
  if (msg != MSG_GET && msg != MSG_GETDEFAULT) return fail(TWCC_BADPROTOCOL);
  // MSG_GETDEFAULT reports the fixed name without storing it, so a name set earlier still applies
  // to the transfer.
  const std::string name = msg == MSG_GET ? file_name_ : "TWAIN.TMP";
  std::memset(setup->FileName, 0, sizeof setup->FileName);
  // At most 255 bytes are copied into the cleared field, so a longer name is cut.
  std::memcpy(setup->FileName, name.c_str(), name.size() < 255 ? name.size() : 255);
  setup->Format = TWFF_BMP;
  setup->VRefNum = 0;
  return TWRC_SUCCESS;
}

TW_UINT16 TwainSource::file_transfer() {
  if (state_ != 6) return fail(TWCC_SEQERROR);
  if (TW_UINT16 rc = transfer_fault(DAT_IMAGEFILEXFER)) return rc;
  const ScanPage *page = ready_page();
  if (!page) return fail(TWCC_OPERATIONERROR);
  if (!scan_page_write_bmp(*page, file_name_)) return fail(TWCC_OPERATIONERROR);
  // Reached only after the file is written; a failed write leaves state 6 and the page can still
  // be transferred.
  state_ = 7;
  return TWRC_XFERDONE;
}

TW_UINT16 TwainSource::pending(TW_UINT16 msg, TW_PENDINGXFERS *pending) {
  pending->EOJ = 0;
  switch (msg) {
    case MSG_GET:
      // The count is 1 while a page is in hand, not the number of sheets left in the feeder.
      pending->Count = state_ >= 6 ? 1 : 0;
      return TWRC_SUCCESS;
    case MSG_ENDXFER:
      if (state_ < 6) return fail(TWCC_SEQERROR);
      return end_transfer(pending);
    case MSG_RESET:
      if (state_ != 6) return fail(TWCC_SEQERROR);
      // Discards the page without counting it as done. The source stays enabled in state 5.
      stop_page();
      pending->Count = 0;
      state_ = 5;
      return TWRC_SUCCESS;
    default: return fail(TWCC_BADPROTOCOL);
  }
}

// The page is done with. With the feeder on, the next sheet is scanned now,
// so that the count tells whether another page follows.
TW_UINT16 TwainSource::end_transfer(TW_PENDINGXFERS *pending) {
  stop_page();
  ++pages_done_;
  pending->Count = 0;
  state_ = 5;
  const double limit = cap_value(CAP_XFERCOUNT, -1);
  // The device may end the session after this page. The count is then 0 and the application is
  // asked to close the source.
  if (device_->close_after(pages_done_)) {
    post(MSG_CLOSEDSREQ);
    return TWRC_SUCCESS;
  }
  // With a limit of 2, the second finished page makes pages_done_ 2 and no further sheet is drawn.
  // Without the feeder, one page ends the run.
  if (!settings().feeder || (limit > 0 && pages_done_ >= limit)) return TWRC_SUCCESS;
  begin_page(false);
  // Blocks until the sheet is scanned or the wait limit passes. On success state 6 is set
  // directly, as no MSG_XFERREADY is posted for this page.
  if (ready_page()) {
    pending->Count = 1;
    state_ = 6;
  } else {
    // No usable page came, for example because the feeder is empty or the wait ran out. The work
    // is dropped, and the count stays 0 with the source in state 5.
    stop_page();
  }
  return TWRC_SUCCESS;
}
