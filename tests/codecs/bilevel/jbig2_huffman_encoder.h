// Huffman coding for the test JBIG2 encoder (T.88 Annex B): a bit writer,
// code tables from table lines (a few standard tables and table segments of
// our own), Huffman-coded symbol dictionaries (collective bitmaps stored
// uncompressed or MMR coded) and text regions with their symbol-id code.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/codecs/bilevel/jbig2_encoder.h"

namespace jbig2_test {

struct BitWriter {
  std::vector<uint8_t> out;
  int bit = 8;
  void put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit == 8) {
        out.push_back(0);
        bit = 0;
      }
      out.back() |= uint8_t((v >> i & 1) << (7 - bit));
      ++bit;
    }
  }
  void align() { bit = 8; }
  void bytes(const std::vector<uint8_t> &b) {
    align();
    out.insert(out.end(), b.begin(), b.end());
  }
};

// A table line: prefix length, range length and low; kind 0 range, 1 lower
// range (values low and below), 2 upper range (low and above), 3 OOB.
struct HLine {
  int preflen, rangelen;
  int64_t low;
  int kind;
};

class HCode {
 public:
  HCode() = default;
  explicit HCode(std::vector<HLine> lines) : lines_(std::move(lines)), code_(lines_.size()) {
    int count[40] = {};
    for (const HLine &l : lines_) ++count[l.preflen];
    uint32_t first = 0, next[40] = {};
    count[0] = 0;
    for (int len = 1; len < 40; ++len) {
      first = (first + uint32_t(count[len - 1])) << 1;
      next[len] = first;
    }
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].preflen) code_[i] = next[lines_[i].preflen]++;
  }
  void put(BitWriter *w, int64_t v) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
      const HLine &l = lines_[i];
      if (l.preflen == 0 || l.kind == 3) continue;
      const bool in = l.kind == 0 ? v >= l.low && v < l.low + (int64_t(1) << l.rangelen)
                      : l.kind == 1 ? v <= l.low : v >= l.low;
      if (!in) continue;
      w->put(code_[i], l.preflen);
      w->put(uint64_t(l.kind == 1 ? l.low - v : v - l.low), l.rangelen);
      return;
    }
    throw std::runtime_error("value " + std::to_string(v) + " outside the table");
  }
  void oob(BitWriter *w) const {
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].kind == 3) return w->put(code_[i], lines_[i].preflen);
    throw std::runtime_error("table without OOB");
  }

 private:
  std::vector<HLine> lines_;
  std::vector<uint32_t> code_;
};

// The standard tables the encoder uses.
inline HCode table_b1() { return HCode({{1, 4, 0, 0}, {2, 8, 16, 0}, {3, 16, 272, 0}, {3, 32, 65808, 2}}); }
inline HCode table_b2() {
  return HCode({{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}, {4, 3, 3, 0}, {5, 6, 11, 0},
                {6, 32, 75, 2}, {6, 0, 0, 3}});
}
inline HCode table_b4() {
  return HCode({{1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 3, 0}, {4, 3, 4, 0}, {5, 6, 12, 0}, {5, 32, 76, 2}});
}
inline HCode table_b6() {
  return HCode({{5, 10, -2048, 0}, {4, 9, -1024, 0}, {4, 8, -512, 0}, {4, 7, -256, 0},
                {5, 6, -128, 0},   {5, 5, -64, 0},   {4, 5, -32, 0},  {2, 7, 0, 0},
                {3, 7, 128, 0},    {3, 8, 256, 0},   {4, 9, 512, 0},  {4, 10, 1024, 0},
                {6, 32, -2049, 1}, {6, 32, 2048, 2}});
}
inline HCode table_b8() {
  return HCode({{8, 3, -15, 0},  {9, 1, -7, 0},   {8, 1, -5, 0},    {9, 0, -3, 0},   {7, 0, -2, 0},
                {4, 0, -1, 0},   {2, 1, 0, 0},    {5, 0, 2, 0},     {6, 0, 3, 0},    {3, 4, 4, 0},
                {6, 1, 20, 0},   {4, 4, 22, 0},   {4, 5, 38, 0},    {5, 6, 70, 0},   {5, 7, 134, 0},
                {6, 7, 262, 0},  {7, 8, 390, 0},  {6, 10, 646, 0},  {9, 32, -16, 1}, {9, 32, 1670, 2},
                {2, 0, 0, 3}});
}
inline HCode table_b11() {
  return HCode({{1, 0, 1, 0}, {2, 1, 2, 0}, {4, 0, 4, 0}, {4, 1, 5, 0}, {5, 1, 7, 0},
                {5, 2, 9, 0}, {6, 2, 13, 0}, {7, 2, 17, 0}, {7, 3, 21, 0}, {7, 4, 29, 0},
                {7, 5, 45, 0}, {7, 6, 77, 0}, {7, 32, 141, 2}});
}

// A table segment (T.88 7.4.13) for the range lines `ranges` (each
// {preflen, rangelen}) from `low`, with lower, upper and OOB prefix lengths
// (`oob` 0: none); *code is the table it defines.
inline std::vector<uint8_t> table_segment(int low, const std::vector<std::pair<int, int>> &ranges,
                                          int lower, int upper, int oob, HCode *code) {
  const int ps = 3, rs = 3;
  std::vector<HLine> lines;
  int64_t cur = low;
  for (auto r : ranges) {
    lines.push_back({r.first, r.second, cur, 0});
    cur += int64_t(1) << r.second;
  }
  const int64_t high = cur;
  lines.push_back({lower, 32, low - 1, 1});
  lines.push_back({upper, 32, high, 2});
  if (oob) lines.push_back({oob, 0, 0, 3});
  *code = HCode(lines);
  std::vector<uint8_t> d = {uint8_t((oob ? 1 : 0) | (ps - 1) << 1 | (rs - 1) << 4)};
  put32(&d, uint32_t(low));
  put32(&d, uint32_t(high));
  BitWriter w;
  for (auto r : ranges) {
    w.put(uint32_t(r.first), ps);
    w.put(uint32_t(r.second), rs);
  }
  w.put(uint32_t(lower), ps);
  w.put(uint32_t(upper), ps);
  if (oob) w.put(uint32_t(oob), ps);
  d.insert(d.end(), w.out.begin(), w.out.end());
  return d;
}

// A Huffman-coded symbol dictionary of plain symbols (B.4 heights, B.2
// widths, B.1 sizes and export runs): symbols in classes of equal height by
// rising height, rising width within a class. `mmr` codes each class's
// collective bitmap with `mmr` (else it is stored uncompressed).
inline std::vector<uint8_t> huffman_dictionary(
    const std::vector<Bits> &fresh, const std::function<std::vector<uint8_t>(const Bits &)> &mmr) {
  std::vector<uint8_t> d = {0x00, 0x01};
  put32(&d, uint32_t(fresh.size()));
  put32(&d, uint32_t(fresh.size()));
  const HCode b1 = table_b1(), b2 = table_b2(), b4 = table_b4();
  BitWriter w;
  int height = 0;
  size_t i = 0;
  while (i < fresh.size()) {
    b4.put(&w, fresh[i].h - height);
    height = fresh[i].h;
    int width = 0, total = 0;
    const size_t first = i;
    while (i < fresh.size() && fresh[i].h == height) {
      b2.put(&w, fresh[i].w - width);
      width = fresh[i].w;
      total += width;
      ++i;
    }
    b2.oob(&w);
    Bits all(total, height);
    int x = 0;
    for (size_t k = first; k < i; ++k) {
      combine(&all, fresh[k], x, 0, 4);
      x += fresh[k].w;
    }
    std::vector<uint8_t> coded;
    if (mmr) {
      coded = mmr(all);
    } else {
      const int stride = (total + 7) / 8;
      coded.assign(size_t(stride) * size_t(height), 0);
      for (int y = 0; y < height; ++y)
        for (int k = 0; k < total; ++k)
          if (all.get(k, y)) coded[size_t(y * stride + k / 8)] |= uint8_t(0x80 >> (k % 8));
    }
    b1.put(&w, mmr ? int64_t(coded.size()) : 0);
    w.bytes(coded);
  }
  // Export runs: none not exported, then all exported.
  b1.put(&w, 0);
  b1.put(&w, int64_t(fresh.size()));
  d.insert(d.end(), w.out.begin(), w.out.end());
  return d;
}

// A Huffman-coded text region without refinement: B.6 first S, `ds` (B.8
// when null; else the first table segment it refers to) S deltas, B.11 T
// deltas (instances are coded strip by strip); every symbol's id code has
// the same length.
inline std::vector<uint8_t> huffman_text_region(const TextParams &p, int x, int y, int op,
                                                const std::vector<Bits> &symbols,
                                                std::vector<Instance> in, const HCode *ds,
                                                Bits *made) {
  std::vector<uint8_t> d;
  region_info(&d, p.w, p.h, x, y, op);
  const uint32_t flags = 1u | uint32_t(p.log_strips) << 2 | uint32_t(p.refcorner) << 4 |
                         (p.transposed ? 0x40u : 0u) | uint32_t(p.combop) << 7 |
                         (p.defpixel ? 0x200u : 0u) | (uint32_t(p.ds_offset) & 0x1F) << 10;
  d.push_back(uint8_t(flags >> 8));
  d.push_back(uint8_t(flags));
  const uint32_t sel = ds ? 3u << 2 : 0u;
  d.push_back(uint8_t(sel >> 8));
  d.push_back(uint8_t(sel));
  put32(&d, uint32_t(in.size()));
  const HCode b6 = table_b6(), b8 = table_b8(), b11 = table_b11();
  const HCode &dsc = ds ? *ds : b8;
  BitWriter w;
  // Run codes: the id length and "repeat the previous length", one bit each.
  const int len = std::max(1, code_length(symbols.size()));
  for (int r = 0; r < 35; ++r) w.put(r == len || r == 32 ? 1 : 0, 4);
  const int run_len = len < 32 ? 0 : 1;  // code of `len` (before 32 in line order)
  size_t done = 0;
  while (done < symbols.size()) {
    const size_t left = symbols.size() - done;
    if (done > 0 && left >= 3) {
      const size_t n = std::min<size_t>(left, 6);
      w.put(1 - run_len, 1);
      w.put(n - 3, 2);
      done += n;
    } else {
      w.put(run_len, 1);
      ++done;
    }
  }
  w.align();
  *made = Bits(p.w, p.h, p.defpixel);
  const int strips = 1 << p.log_strips;
  auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  // B.11 codes only rising strips: instances by strip, in their order within one.
  std::stable_sort(in.begin(), in.end(), [&](const Instance &a, const Instance &b) {
    return floor_div(a.t, strips) < floor_div(b.t, strips);
  });
  // Table B.11 codes no 0: the strips start one strip above the region.
  int strip_t = -strips, first_s = 0;
  b11.put(&w, 1);
  size_t i = 0;
  while (i < in.size()) {
    const int base = floor_div(in[i].t, strips) * strips;
    b11.put(&w, (base - strip_t) / strips);
    strip_t = base;
    int cur_s = 0;
    bool first = true;
    while (i < in.size() && floor_div(in[i].t, strips) * strips == base) {
      const Instance &n = in[i];
      if (first) {
        b6.put(&w, n.s - first_s);
        first_s = n.s;
        first = false;
      } else {
        dsc.put(&w, n.s - cur_s - p.ds_offset);
      }
      cur_s = n.s;
      if (strips > 1) w.put(uint32_t(n.t - strip_t), p.log_strips);
      w.put(n.id, len);
      const Bits &sym = symbols[n.id];
      int px, py;
      if (!p.transposed) {
        px = cur_s;
        py = (p.refcorner & 1) ? n.t : n.t - sym.h + 1;
        cur_s += sym.w - 1;
      } else {
        py = cur_s;
        px = p.refcorner < 2 ? n.t : n.t - sym.w + 1;
        cur_s += sym.h - 1;
      }
      combine(made, sym, px, py, p.combop);
      ++i;
    }
    dsc.oob(&w);
  }
  d.insert(d.end(), w.out.begin(), w.out.end());
  return d;
}

}  // namespace jbig2_test
