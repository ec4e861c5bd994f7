// The scan connection of the process: the application's side of the TWAIN
// protocol over the manager of platform/twain_dsm.h. One connection per
// process, driven from one thread.
#pragma once

#include <cstdint>

#include "korvex.h"
#include "platform/twain.h"

struct TwainSession {
  TW_IDENTITY app{};
  TW_IDENTITY source{};
  intptr_t parent = 0;
  DSMENTRYPROC entry = nullptr;
  bool manager_open = false, source_open = false, acquiring = false;
  TW_USERINTERFACE ui{};
  int result = 0;
  ScanSettings settings{1, 0, 0, 8.5, 11.0, 300, 300};
};

TwainSession &twain_session();

// A call to the open source (dest: the source) or the manager (null).
TW_UINT16 twain_call(TW_IDENTITY *dest, TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg,
                     TW_MEMREF data);
TW_UINT16 twain_source_call(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

// 1 (also when already open), IMG_ERR_SCAN_NO_MANAGER or IMG_ERR_SCAN_REFUSED.
int twain_open_manager();
void twain_close_manager();
int twain_open_source();  // 1, or IMG_ERR_SCAN_REFUSED
void twain_close_source();
void twain_disable_source();
void twain_shutdown();
// 1 when enabled, 0 when no source is open, or a negative code.
int twain_enable_source(bool show_dialog, bool feeder, bool duplex, bool compressed);
int twain_set_feeder_caps(bool feeder, bool duplex, bool compressed);
void twain_set_image_caps();
bool twain_feeder_loaded();

// Capability calls: true when the call succeeded and a value came back.
// `rc` (may be null) gets the call's return code.
bool twain_cap_read(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 container, double *value,
                    uint32_t *bits = nullptr, TW_UINT16 *rc = nullptr);
bool twain_cap_write(TW_UINT16 cap, TW_UINT16 type, double value);

// Transfers and the actions of the event filters (scan_transfer.cpp).
int twain_native_transfer(int bits);
int twain_native_transfer_res();
int twain_memory_transfer(int bits);
// Stored resolution of an image information resolution in `units`.
int twain_resolution_dpi(TW_FIX32 value, int units);
int twain_acquire_one();
int twain_feeder_next();
int twain_feeder_next_fast();
int twain_save_pages(const char *name, int format);
// The numbered page name "<prefix>%08d.img"; false when it does not fit
// into `size` bytes.
bool twain_page_name(char *out, size_t size, const char *prefix, int counter);
// Ends the transfer: the count of pages still pending (0 when the call fails).
int twain_end_transfer();
