// File-type detection over a memory block of ours: every probe, the
// compound-file sniffer and the refinements must take any bytes.
//
// Input: the data; when it is longer than one byte, its last byte picks a
// detection gate to close for this run (255 closes none), so later probes
// in the order are reached too.
#include <cstdint>
#include <cstring>

#include "core/detect.h"
#include "core/memory.h"
#include "korvex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  int gate = -1;
  if (size > 1 && data[size - 1] < AUTO_DETECT_SIZE) gate = data[size - 1];
  void *block = mem_alloc(size);
  if (block == nullptr) return 0;
  std::memcpy(block, data, size);
  int previous = gate >= 0 ? IMGLOW_unset_auto_detect(gate) : 0;
  int code = IMGLOW_get_filetype_mem(block);
  if (gate >= 0 && previous == 1) IMGLOW_set_auto_detect(gate);
  mem_free(block);
  // A code is a table entry or a negative result.
  if (code > 101) __builtin_trap();
  return 0;
}
