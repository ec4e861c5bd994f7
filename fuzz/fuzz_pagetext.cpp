// Fuzz target: page-description text through a PDF document writer into
// memory, twice, so that the second page is added to the first's document
// (the embedding writer then reads back the fonts of the first); inputs of
// an even length go to the writer with standard fonts, odd ones to the
// writer with embedded fonts.
// An input that starts "%PDF" is an earlier document instead: a page of
// text is added to it by each writer, which read back its table, page
// tree, pages, fonts and their Unicode maps.
// Encoded page images decode through the core's readers, which may ask for
// blocks of the size their headers claim: such requests fail here as they
// would outside the fuzzer, instead of ending the run. A few bytes of some
// formats rightly make a large page (a metafile's frame, a text file's
// page, a cut JPEG stream of many rows): the decode rectangle stores such
// images at most 1024 pixels a side, so that the writers' work on them
// stays within the time limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/pdf/pdf_document.h"
#include "korvex.h"

extern "C" const char *__asan_default_options() { return "max_allocation_size_mb=1024:allocator_may_return_null=1"; }

const char kAddedPage[] =
    "%%SOF\n/PageWidth 200\n/PageHeight 100\n/Font\n/FontName Arial\n/FontHeight 12\n"
    "/Xpos 10\n/Ypos 20\n%%SOT\nHello\n%%EOT\n%%EOF\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  static const int limited = IMGLOW_set_decomp_rect(0, 0, 1024, 1024);
  (void)limited;
  std::string text(reinterpret_cast<const char *>(data), size);
  const bool earlier = size >= 4 && std::memcmp(data, "%PDF", 4) == 0;
  if (earlier) text = kAddedPage;
  for (int mode : {0, 1}) {
    if (!earlier && mode != int(size % 2)) continue;
    StreamRecord *s = stream_open_growable(0, 0x10000);
    if (s == nullptr) return 0;
    int64_t end = 0;
    if (earlier && stream_write(s, data, int(size)) == int(size))
      pdf_write_document_text(s, text.data(), text.size(), mode, &end);
    else if (!earlier && pdf_write_document_text(s, text.data(), text.size(), mode, &end) == 0)
      pdf_write_document_text(s, text.data(), text.size(), mode, &end);
    mem_free(s->block);
    stream_open(s, 0, 0);
  }
  return 0;
}
