// Fuzz target: text search and redaction of page text. The first byte
// chooses the case flag, the string's kind and its length; the string and
// up to seven redaction rectangles follow, then the page text itself. The
// text is held in one of the core's blocks, so its readable length is
// known. Embedded images decode through the core's readers, which may ask
// for blocks of the size their headers claim: such requests fail here as
// they would outside the fuzzer, instead of ending the run.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "documents/pagetext/pagetext_search.h"

extern "C" const char *__asan_default_options() {
  return "max_allocation_size_mb=1024:allocator_may_return_null=1";
}

namespace {

// Reads every rectangle of a hit list, as a caller would.
int64_t touch(void *hits) {
  int64_t sum = 0;
  if (hits == nullptr) return sum;
  for (const SearchHit *h = static_cast<const SearchHit *>(hits); h->rects; ++h)
    for (int i = 0; i < h->count; ++i) sum += int64_t(h->rects[i].left) + h->rects[i].bottom;
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  const int case_flag = data[0] & 1, unicode = (data[0] >> 1) & 1;
  size_t needle_bytes = size_t(data[0] >> 2) * (unicode ? 2 : 1);
  size_t pos = 1;
  if (needle_bytes > size - pos) return 0;
  std::vector<uint8_t> needle(data + pos, data + pos + needle_bytes);
  needle.push_back(0);
  needle.push_back(0);
  if (unicode && needle.size() % 2) needle.push_back(0);
  pos += needle_bytes;
  const size_t count = pos < size ? data[pos++] % 8 : 0;
  std::vector<SearchRect> rects;
  for (size_t i = 0; i < count && size - pos >= 8; ++i, pos += 8) {
    int16_t v[4];
    std::memcpy(v, data + pos, sizeof v);
    rects.push_back({v[0], v[1], v[2], v[3]});
  }
  std::vector<SearchHit> list;
  for (size_t i = 0; i < rects.size(); i += 2)
    list.push_back({&rects[i], int(rects.size() - i < 2 ? rects.size() - i : 2), {0, 0}});
  list.push_back({nullptr, 0, {0, 0}});

  char *text = static_cast<char *>(mem_alloc(size - pos + 1));
  if (text == nullptr) return 0;
  std::memcpy(text, data + pos, size - pos);
  text[size - pos] = 0;

  int error = 0, length = 0;
  void *hits = pagetext_search(text, needle.data(), case_flag, &error, unicode);
  touch(hits);
  pagetext_free_hits(hits);
  mem_free(pagetext_redact(text, list.data(), 0x00FF00, &length, &error));
  char *redacted = pagetext_redact_text(text, needle.data(), case_flag, 0, unicode, &length, &error);
  if (redacted != nullptr) {
    // the redacted page is page text of its own
    void *again = pagetext_search(redacted, needle.data(), case_flag, &error, unicode);
    touch(again);
    pagetext_free_hits(again);
  }
  mem_free(redacted);
  mem_free(text);
  return 0;
}
