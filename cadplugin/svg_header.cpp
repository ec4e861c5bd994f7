#include "cadplugin/svg_header.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxNumberText = 32;

// First index at or after `from` where `what` begins inside in[0, n), or n.
size_t find(const char *in, size_t n, size_t from, const char *what) {
  const size_t len = std::strlen(what);
  if (len == 0 || n < len) return n;
  for (size_t i = from; i + len <= n; ++i)
    if (std::memcmp(in + i, what, len) == 0) return i;
  return n;
}

}  // namespace

int svg_fix_header(const char *in, size_t n, char *out, size_t out_size) {
  if (in == nullptr || out == nullptr) return -1;
  const size_t root = find(in, n, 1, "<svg viewBox=\"");
  if (root >= n) return -1;
  const size_t b1 = find(in, n, root + 1, " ");
  if (b1 >= n) return -1;
  const size_t b2 = find(in, n, b1 + 1, " ");
  if (b2 >= n) return -1;
  const size_t b3 = find(in, n, b2 + 1, " ");
  if (b3 >= n) return -1;
  const size_t b4 = find(in, n, b3 + 1, " ");
  if (b4 >= n) return -1;
  const size_t q = find(in, n, b4 + 1, "\"");
  if (q >= n || q + 2 > n) return -1;
  const size_t e = find(in, n, q + 1, ">");
  if (e >= n || e < q + 1) return -1;
  const std::string w(in + b3 + 1, b4 - b3 - 1), h(in + b4 + 1, q - b4 - 1);
  if (w.empty() || h.empty() || w.size() > kMaxNumberText || h.size() > kMaxNumberText) return -1;

  std::string fixed;
  fixed.append(in, q + 2);
  fixed += " width=\"" + w + "pt\" height=\"" + h + "pt\" ";
  fixed.append(in + q + 2, e + 1 - (q + 2));
  fixed += "\n<rect x=\"0\" y=\"0\" width=\"" + w + "pt\" height=\"" + h + "pt\" style=\"fill:white\" />";
  fixed.append(in + e + 1, n - (e + 1));
  if (fixed.size() > out_size) return -1;
  std::memcpy(out, fixed.data(), fixed.size());
  return 0;
}

size_t svg_document_length(const char *block, size_t size) {
  const size_t end = find(block, size, 1, "</svg>");
  if (end < size) return end + 6;
  const void *nul = std::memchr(block, 0, size);
  return nul ? static_cast<size_t>(static_cast<const char *>(nul) - block) : size;
}
