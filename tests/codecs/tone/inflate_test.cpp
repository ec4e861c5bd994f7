// The inflate against zlib's deflate output, piece by piece and in one call,
// and hand-made bit streams for the faults.
#include "codecs/tone/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "korvex.h"

namespace {

std::vector<uint8_t> deflate_with(const std::vector<uint8_t> &data, int level, int strategy,
                                  bool zlib_wrap) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, zlib_wrap ? 15 : -15, 8, strategy);
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 16);
  z.next_in = const_cast<Bytef *>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text-like data with repeats near and far, and runs.
std::vector<uint8_t> sample(size_t n, uint32_t seed) {
  std::vector<uint8_t> v;
  v.reserve(n);
  while (v.size() < n) {
    seed = seed * 1103515245u + 12345u;
    uint32_t r = seed >> 8;
    if (r % 4 == 0 && v.size() > 40) {
      size_t dist = 1 + (r >> 4) % std::min<size_t>(v.size(), 40000);
      size_t len = 3 + (r >> 20) % 200;
      for (size_t i = 0; i < len && v.size() < n; ++i) v.push_back(v[v.size() - dist]);
    } else {
      v.push_back(uint8_t(r % 4 == 1 ? 'a' + r % 26 : r));
    }
  }
  return v;
}

struct Pieces {
  const std::vector<uint8_t> *data;
  size_t at, size;
};

int piece_source(void *context, const uint8_t **data, size_t *length) {
  auto *p = static_cast<Pieces *>(context);
  if (p->at >= p->data->size()) return 0;
  *data = p->data->data() + p->at;
  *length = std::min(p->size, p->data->size() - p->at);
  p->at += *length;
  return 1;
}

// Reads the whole stream through the window in requests of `want` bytes.
int64_t inflate_pieces(const std::vector<uint8_t> &z, size_t piece, size_t want, uint64_t limit,
                       std::vector<uint8_t> *out) {
  Pieces p{&z, 0, piece};
  InflateState *s = inflate_open(piece_source, &p, INFLATE_ZLIB, want, limit);
  if (!s) return IMG_ERR_NO_MEMORY;
  int64_t rc = 0;
  for (;;) {
    int64_t n = inflate_fill(s, want);
    if (n < 0) {
      rc = n;
      break;
    }
    if (n == 0) break;
    out->insert(out->end(), inflate_unread(s), inflate_unread(s) + n);
    inflate_consume(s, size_t(n));
  }
  inflate_close(s);
  return rc;
}

TEST(Inflate, MatchesZlibForEveryBlockKind) {
  const size_t sizes[] = {0, 1, 1000, 300000};
  const struct {
    int level, strategy;
  } modes[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY},
               {9, Z_FILTERED},         {6, Z_HUFFMAN_ONLY},     {6, Z_RLE},
               {6, Z_FIXED}};
  for (size_t n : sizes)
    for (auto m : modes) {
      std::vector<uint8_t> data = sample(n, uint32_t(n + m.level));
      std::vector<uint8_t> z = deflate_with(data, m.level, m.strategy, true);
      std::vector<uint8_t> out(n + 10);
      bool complete = false;
      ASSERT_EQ(inflate_buffer(z.data(), z.size(), out.data(), out.size(), INFLATE_ZLIB, &complete),
                int64_t(n))
          << n << " " << m.level << "/" << m.strategy;
      EXPECT_TRUE(complete);
      out.resize(n);
      EXPECT_EQ(out, data);
      for (size_t piece : {size_t(1), size_t(17), size_t(65536)}) {
        std::vector<uint8_t> got;
        ASSERT_EQ(inflate_pieces(z, piece, 1 + n % 7000, UINT64_MAX, &got), 0)
            << n << " " << m.level << "/" << m.strategy << " piece " << piece;
        EXPECT_EQ(got, data) << n << " piece " << piece;
      }
    }
}

// LSB-first bit writer for hand-made deflate data.
struct Bits {
  std::vector<uint8_t> bytes;
  unsigned used = 0;
  void put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      if (used % 8 == 0) bytes.push_back(0);
      bytes.back() |= uint8_t(((v >> i) & 1) << (used % 8));
      ++used;
    }
  }
  // A Huffman code: its bits go out first bit highest.
  void code(uint32_t c, int n) {
    for (int i = n - 1; i >= 0; --i) put((c >> i) & 1, 1);
  }
  // A symbol of the fixed literal/length code.
  void fixed(int sym) {
    if (sym < 144) code(0x30 + sym, 8);
    else if (sym < 256) code(0x190 + sym - 144, 9);
    else if (sym < 280) code(sym - 256, 7);
    else code(0xC0 + sym - 280, 8);
  }
};

int64_t raw_inflate(const std::vector<uint8_t> &in, std::vector<uint8_t> *out) {
  out->assign(1000, 0xEE);
  int64_t n = inflate_buffer(in.data(), in.size(), out->data(), out->size(), INFLATE_RAW, nullptr);
  if (n >= 0) out->resize(size_t(n));
  return n;
}

TEST(Inflate, FixedSymbolsFromThePrefixTables) {
  for (int sym : {0, 1, 143, 144, 255, 256, 279, 280, 287}) {
    Bits b;
    b.fixed(sym);
    b.put(0, 16);
    InflateState s;
    inflate_bits_begin(&s, b.bytes.data(), b.bytes.size());
    EXPECT_EQ(inflate_fixed_symbol(&s), sym);
  }
  Bits b;
  b.put(0x1F, 5);  // five bits cannot hold any code
  InflateState s;
  inflate_bits_begin(&s, b.bytes.data(), b.bytes.size());
  EXPECT_EQ(inflate_fixed_symbol(&s), -1);
}

TEST(Inflate, MatchesBeforeTheStartWriteZeros) {
  Bits b;
  b.put(1, 1);
  b.put(1, 2);  // fixed block
  b.fixed('A');
  b.fixed(258);  // length 4
  b.code(2, 5);  // distance 3: two bytes before the start
  b.fixed(256);
  std::vector<uint8_t> out;
  ASSERT_EQ(raw_inflate(b.bytes, &out), 5);
  EXPECT_EQ(out, (std::vector<uint8_t>{'A', 0, 0, 'A', 0}));
}

// Writes a dynamic block header whose code-length code gives every symbol of
// 0-18 length 5 (a complete code of 19 symbols would not fit: use 4 bits for
// 16 of them), then the given code-length symbols with their extra bits.
Bits dynamic_header(int hlit, int hdist, const std::vector<std::pair<int, int>> &lengths) {
  Bits b;
  b.put(1, 1);
  b.put(2, 2);
  b.put(uint32_t(hlit), 5);
  b.put(uint32_t(hdist), 5);
  b.put(15, 4);  // 19 code-length code lengths
  // Lengths: symbols 0-15 get 5 bits... keep it simple: all 19 get length 5
  // (an incomplete code is allowed for the code-length alphabet here).
  for (int i = 0; i < 19; ++i) b.put(5, 3);
  for (auto &l : lengths) {
    b.code(uint32_t(l.first), 5);
    if (l.first == 16) b.put(uint32_t(l.second), 2);
    if (l.first == 17) b.put(uint32_t(l.second), 3);
    if (l.first == 18) b.put(uint32_t(l.second), 7);
  }
  return b;
}

TEST(Inflate, FaultsGiveNegativeCodes) {
  std::vector<uint8_t> out;
  // Distance codes 30 and 31 of a fixed block.
  for (uint32_t code : {30u, 31u}) {
    Bits b;
    b.put(1, 1);
    b.put(1, 2);
    b.fixed('x');
    b.fixed(257);
    b.code(code, 5);
    b.put(0, 16);
    EXPECT_EQ(raw_inflate(b.bytes, &out), IMG_ERR_BAD_DATA) << code;
  }
  // Length symbols 286 and 287.
  for (int sym : {286, 287}) {
    Bits b;
    b.put(1, 1);
    b.put(1, 2);
    b.fixed(sym);
    b.put(0, 16);
    EXPECT_EQ(raw_inflate(b.bytes, &out), IMG_ERR_BAD_DATA) << sym;
  }
  // A stored block longer than the data left.
  {
    Bits b;
    b.put(1, 1);
    b.put(0, 2);
    std::vector<uint8_t> in = b.bytes;
    in.insert(in.end(), {100, 0, 155, 255, 'a', 'b', 'c'});
    EXPECT_EQ(raw_inflate(in, &out), IMG_ERR_READ);
  }
  // Input that ends inside a fixed block.
  {
    Bits b;
    b.put(0, 1);
    b.put(1, 2);
    for (int i = 0; i < 30; ++i) b.fixed('q');
    EXPECT_EQ(raw_inflate(b.bytes, &out), IMG_ERR_READ);
  }
  // Dynamic headers: HDIST + 1 of 31 and 32, HLIT + 257 of 287, a repeat
  // code past HLIT + HDIST, a repeat of the previous length with none before,
  // block type 3.
  EXPECT_EQ(raw_inflate(dynamic_header(0, 30, {}).bytes, &out), IMG_ERR_BAD_DATA);
  EXPECT_EQ(raw_inflate(dynamic_header(0, 31, {}).bytes, &out), IMG_ERR_BAD_DATA);
  EXPECT_EQ(raw_inflate(dynamic_header(30, 0, {}).bytes, &out), IMG_ERR_BAD_DATA);
  // 257 + 1 lengths: 18 (zeros, 138) twice = 276 > 258.
  EXPECT_EQ(raw_inflate(dynamic_header(0, 0, {{18, 127}, {18, 127}}).bytes, &out),
            IMG_ERR_BAD_DATA);
  EXPECT_EQ(raw_inflate(dynamic_header(0, 0, {{8, 0}, {17, 7}, {16, 3}, {18, 127}, {18, 127},
                                              {16, 3}, {16, 3}})
                            .bytes,
                        &out),
            IMG_ERR_BAD_DATA);
  EXPECT_EQ(raw_inflate(dynamic_header(0, 0, {{16, 0}}).bytes, &out), IMG_ERR_BAD_DATA);
  Bits type3;
  type3.put(1, 1);
  type3.put(3, 2);
  type3.put(0, 16);
  EXPECT_EQ(raw_inflate(type3.bytes, &out), IMG_ERR_BAD_DATA);
}

// A stream of 50 MB of zeros decodes no further than the limit asks.
TEST(Inflate, OutputStopsAtTheLimit) {
  std::vector<uint8_t> zeros(50 << 20, 0);
  std::vector<uint8_t> z = deflate_with(zeros, 9, Z_DEFAULT_STRATEGY, true);
  std::vector<uint8_t> got;
  ASSERT_EQ(inflate_pieces(z, 4096, 1000, 10000, &got), 0);
  EXPECT_LE(got.size(), 10000u + 258u);
  EXPECT_GE(got.size(), 10000u);
  std::vector<uint8_t> small(100);
  bool complete = true;
  EXPECT_EQ(inflate_buffer(z.data(), z.size(), small.data(), small.size(), INFLATE_ZLIB, &complete),
            100);
  EXPECT_FALSE(complete);
}

}  // namespace

// One decoder restarted over a run of streams, as the TIFF reader does per
// strip: repeated code lengths reuse the tables, changed ones (and a change
// between the short- and long-stream literal tables) rebuild them, and a
// damaged stream leaves nothing behind for the next.
TEST(Inflate, RestartedStreamsKeepNoStaleState) {
  const std::vector<uint8_t> a = sample(20000, 7), b = sample(150000, 8), c = sample(3000, 9);
  struct Stream {
    const std::vector<uint8_t> *data;
    int level;
    uint64_t limit;
    bool damaged;
  };
  const Stream runs[] = {{&a, 6, a.size(), false},  {&a, 6, a.size(), false},
                         {&b, 9, UINT64_MAX, false}, {&a, 6, UINT64_MAX, false},
                         {&c, 0, c.size(), false},   {&b, 1, b.size(), true},
                         {&a, 6, a.size(), false},   {&c, 6, c.size(), false}};
  const size_t want = 4096;
  InflateState *s = nullptr;
  std::vector<uint8_t> z[8];
  Pieces p[8];
  for (int i = 0; i < 8; ++i) {
    const Stream &r = runs[i];
    z[i] = deflate_with(*r.data, r.level, Z_DEFAULT_STRATEGY, true);
    if (r.damaged) z[i].resize(z[i].size() / 2);
    p[i] = Pieces{&z[i], 0, 777};
    if (!s)
      s = inflate_open(piece_source, &p[i], INFLATE_ZLIB, want, r.limit);
    else
      inflate_restart(s, piece_source, &p[i], INFLATE_ZLIB, r.limit);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> got;
    int64_t n;
    while ((n = inflate_fill(s, want)) > 0) {
      got.insert(got.end(), inflate_unread(s), inflate_unread(s) + n);
      inflate_consume(s, size_t(n));
    }
    if (r.damaged) {
      EXPECT_LT(n, 0) << "stream " << i;
      ASSERT_LE(got.size(), r.data->size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), r.data->begin())) << "stream " << i;
    } else {
      EXPECT_EQ(n, 0) << "stream " << i;
      EXPECT_EQ(got, *r.data) << "stream " << i;
    }
  }
  inflate_close(s);
}
