// Fuzz target: page-description text through the SVG document writer. Every
// document must end with its root element closed and, unless the page
// carries raw SVG of its own, parse as well-formed XML.
#include <cstdint>
#include <cstring>

#include <libxml/parser.h>

#include "core/memory.h"
#include "core/stream.h"
#include "documents/pagetext/svg_writer.h"

extern "C" const char *__asan_default_options() { return "max_allocation_size_mb=1024:allocator_may_return_null=1"; }

namespace {

void ignore_xml_error(void *, const char *, ...) {}

bool has_raw_svg(const uint8_t *data, size_t size) {
  for (size_t i = 0; i + 4 <= size; ++i)
    if (std::memcmp(data + i, "SVGS", 4) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  xmlInitParser();
  xmlSetGenericErrorFunc(nullptr, ignore_xml_error);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  // the text in a block of our own, as extraction hands it out
  char *text = static_cast<char *>(mem_alloc(size + 1));
  if (text == nullptr) return 0;
  std::memcpy(text, data, size);
  text[size] = 0;
  StreamRecord *s = stream_open_growable(0x1000, 0x10000);
  if (s == nullptr) {
    mem_free(text);
    return 0;
  }
  int rc = svg_write_document(s, text);
  int64_t n = stream_seek(s, 0, 1);
  if (rc == 0) {
    const char *out = reinterpret_cast<const char *>(s->block);
    if (n < 8 || std::memcmp(out + n - 8, "</svg>\r\n", 8) != 0) __builtin_trap();
    if (!has_raw_svg(data, size)) {
      xmlDocPtr doc = xmlReadMemory(out, int(n), "page.svg", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
      if (doc == nullptr) __builtin_trap();
      xmlFreeDoc(doc);
    }
  }
  mem_free(s->block);
  stream_open(s, 0, 0);
  mem_free(text);
  return 0;
}
