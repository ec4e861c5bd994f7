// Reads back the layout of our PDF output far enough to check it: the
// last cross-reference table, that every entry in use points at its own
// object, and that every stream holds the bytes its length names (a direct
// length, or one in an object of its own).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pdf_check {

struct Layout {
  std::string error;               // "" when the file holds together
  std::vector<long long> offsets;  // per object, -1 for a free entry
  int pages = -1;                  // the page tree's /Count
  int images = 0;                  // image streams checked
};

inline long long number_after(const std::string &f, size_t at) {
  while (at < f.size() && (f[at] == ' ' || f[at] == '\r' || f[at] == '\n')) ++at;
  if (at >= f.size() || f[at] < '0' || f[at] > '9') return -1;
  long long v = 0;
  while (at < f.size() && f[at] >= '0' && f[at] <= '9' && v < (1LL << 40)) v = v * 10 + (f[at++] - '0');
  return v;
}

// The text of object n, from "n 0 obj" to its "endobj".
inline std::string object_text(const std::string &f, const Layout &l, size_t n) {
  if (n >= l.offsets.size() || l.offsets[n] < 0) return "";
  size_t at = size_t(l.offsets[n]);
  size_t end = f.find("endobj", at);
  return end == std::string::npos ? "" : f.substr(at, end - at);
}

inline Layout read(const std::string &f) {
  Layout l;
  size_t sx = f.rfind("startxref");
  if (sx == std::string::npos) return l.error = "no startxref", l;
  long long xref = number_after(f, sx + 9);
  if (xref < 0 || size_t(xref) + 4 > f.size() || f.compare(size_t(xref), 4, "xref") != 0)
    return l.error = "startxref does not name the table", l;
  size_t p = f.find('\n', size_t(xref) + 4);
  if (p == std::string::npos || number_after(f, p + 1) != 0) return l.error = "no section", l;
  size_t blank = f.find(' ', p + 1);
  long long n = blank == std::string::npos ? -1 : number_after(f, blank + 1);
  size_t first = f.find('\n', p + 1);
  if (n <= 0 || first == std::string::npos || first + 1 + size_t(n) * 20 > f.size())
    return l.error = "bad section", l;
  for (long long i = 0; i < n; ++i) {
    const char *e = f.data() + first + 1 + size_t(i) * 20;
    if (e[18] != '\r' || e[19] != '\n' || (e[17] != 'n' && e[17] != 'f'))
      return l.error = "entry " + std::to_string(i) + " is not 20 bytes", l;
    l.offsets.push_back(e[17] == 'n' ? std::atoll(e) : -1);
  }
  for (size_t i = 1; i < l.offsets.size(); ++i) {
    if (l.offsets[i] < 0) continue;
    const std::string head = std::to_string(i) + " 0 obj";
    if (size_t(l.offsets[i]) >= size_t(xref) || f.compare(size_t(l.offsets[i]), head.size(), head) != 0)
      return l.error = "entry " + std::to_string(i) + " misses its object", l;
    const std::string obj = object_text(f, l, i);
    size_t s = obj.find(">>\r\nstream\r\n");
    if (s == std::string::npos) continue;
    size_t key = obj.find("/Length ");
    if (key == std::string::npos || key > s) return l.error = "stream without length", l;
    long long length = number_after(obj, key + 8);
    size_t after = obj.find_first_not_of("0123456789", key + 8);
    if (obj.compare(after, 5, " 0 R\r") == 0) length = number_after(object_text(f, l, size_t(length)), std::to_string(length).size() + 6);
    size_t data = size_t(l.offsets[i]) + s + 12;
    if (length < 0 || data + size_t(length) + 11 > f.size() ||
        f.compare(data + size_t(length), 11, "\r\nendstream") != 0)
      return l.error = "object " + std::to_string(i) + ": stream length does not match", l;
    if (obj.find("/Subtype /Image") != std::string::npos) ++l.images;
  }
  const std::string tree = object_text(f, l, 3);
  size_t count = tree.find("/Count");
  l.pages = count == std::string::npos ? -1 : int(number_after(tree, count + 6));
  return l;
}

}  // namespace pdf_check
