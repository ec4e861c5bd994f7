// JPEG-LS scans: context modelling with the median edge predictor, limited
// length Golomb codes, run mode and run interruption samples; lossless and
// near-lossless, one component per scan, line- or sample-interleaved.
#include <cstring>

#include "codecs/tone/jpeg_lossless.h"
#include "core/memory.h"

namespace {

// Run length order by run index.
const uint8_t kRunBits[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,
                              4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Bits of a JPEG-LS scan: after a byte FF the next byte carries seven bits;
// FF followed by a byte of 0x80 or more is a marker, which ends the data
// (zero bits follow).
struct LsBits {
  JpegByteSource *src;
  uint64_t window;
  int bits;
  int marker;
  int pad;  // zero bits fed after the marker, counted in `bits`

  void fill() {
    if (pad > bits) pad = bits;
    while (bits <= 48) {
      if (marker) {
        bits += 8;
        pad += 8;
        continue;
      }
      int c = src->next();
      if (c < 0) {
        marker = 0xD9;
        continue;
      }
      if (c == 0xFF) {
        int n = src->next();
        if (n < 0 || n >= 0x80) {
          marker = n < 0 ? 0xD9 : n;
          continue;
        }
        window |= uint64_t(0xFF) << (56 - bits);
        bits += 8;
        window |= uint64_t(n) << (57 - bits);
        bits += 7;
        continue;
      }
      window |= uint64_t(c) << (56 - bits);
      bits += 8;
    }
  }
  // n (0..32) bits.
  inline uint32_t get(int n) {
    if (n == 0) return 0;
    if (bits < n) fill();
    uint32_t v = uint32_t(window >> (64 - n));
    window <<= n;
    bits -= n;
    return v;
  }
  inline int bit() { return int(get(1)); }
  // Zero bits before the next 1 bit (which is consumed); stops counting
  // beyond `cap`.
  int zeros(int cap) {
    int n = 0;
    for (;;) {
      if (bits < 32) fill();
      int z = window ? __builtin_clzll(window) : 64;
      if (z < 32) {
        window <<= z + 1;
        bits -= z + 1;
        return n + z;
      }
      window <<= 32;
      bits -= 32;
      n += 32;
      if (n > cap) return n;
    }
  }
  void reset() {
    window = 0;
    bits = 0;
    marker = 0;
    pad = 0;
  }
  // True once every bit before the marker has been taken and it is not a
  // restart marker after which more data follows (there is none without
  // `restarts`): the scan's data is over for good.
  bool ended(bool restarts) const {
    return marker && (!restarts || marker < 0xD0 || marker > 0xD7) && bits <= pad;
  }
};

int ceil_log2(int v) {
  int n = 0;
  while ((1 << n) < v) ++n;
  return n;
}

struct LsCoder {
  int near, maxval, range, qbpp, limit, reset;
  int t1, t2, t3;
  int step;  // 2 * NEAR + 1
  int64_t A[367];  // sums of error magnitudes: RESET of up to 65535 of them
  int N[367], B[365], C[365], Nn[2];
  LsBits in;

  void setup(const JpegLsPreset &p, int precision, int near_) {
    near = near_;
    step = 2 * near + 1;
    maxval = p.maxval ? p.maxval : (1 << precision) - 1;
    range = (maxval + 2 * near) / step + 1;
    qbpp = ceil_log2(range);
    int bpp = ceil_log2(maxval + 1);
    if (bpp < 2) bpp = 2;
    limit = 2 * (bpp + (bpp > 8 ? bpp : 8));
    reset = p.reset ? p.reset : 64;
    if (reset < 3) reset = 3;
    // Default thresholds for this MAXVAL and NEAR.
    auto clamp = [&](int v, int lo) { return v > maxval || v < lo ? lo : v; };
    if (maxval >= 128) {
      int f = ((maxval < 4095 ? maxval : 4095) + 128) >> 8;
      t1 = clamp(f * (3 - 2) + 2 + 3 * near, near + 1);
      t2 = clamp(f * (7 - 3) + 3 + 5 * near, t1);
      t3 = clamp(f * (21 - 4) + 4 + 7 * near, t2);
    } else {
      int f = 256 / (maxval + 1);
      t1 = clamp((3 / f > 2 ? 3 / f : 2) + 3 * near, near + 1);
      t2 = clamp((7 / f > 3 ? 7 / f : 3) + 5 * near, t1);
      t3 = clamp((21 / f > 4 ? 21 / f : 4) + 7 * near, t2);
    }
    if (p.t1) t1 = p.t1;
    if (p.t2) t2 = p.t2;
    if (p.t3) t3 = p.t3;
    start_contexts();
  }

  void start_contexts() {
    int a = (range + 32) / 64;
    if (a < 2) a = 2;
    for (int i = 0; i < 367; ++i) {
      A[i] = a;
      N[i] = 1;
    }
    std::memset(B, 0, sizeof B);
    std::memset(C, 0, sizeof C);
    Nn[0] = Nn[1] = 0;
  }

  inline int quantise(int d) const {
    if (d <= -t3) return -4;
    if (d <= -t2) return -3;
    if (d <= -t1) return -2;
    if (d < -near) return -1;
    if (d <= near) return 0;
    if (d < t1) return 1;
    if (d < t2) return 2;
    if (d < t3) return 3;
    return 4;
  }

  // A mapped error value of a limited length Golomb code.
  int golomb(int k, int glimit) {
    int cap = glimit - qbpp - 1;
    if (cap < 0) cap = 0;
    int z = in.zeros(cap);
    if (z < cap) {
      int64_t v = (int64_t(z) << k) | in.get(k > 32 ? 32 : k);
      return v > 2 * int64_t(range) ? 2 * range : int(v);  // beyond any valid error
    }
    return int(in.get(qbpp)) + 1;
  }

  // Brings a reconstructed value back into 0..MAXVAL.
  inline int fix(int rx) const {
    if (rx < -near) rx += range * step;
    else if (rx > maxval + near) rx -= range * step;
    return rx < 0 ? 0 : rx > maxval ? maxval : rx;
  }

  int regular(int q1, int q2, int q3, int ra, int rb, int rc) {
    int q = 81 * q1 + 9 * q2 + q3;
    int sign = 1;
    if (q < 0) {
      q = -q;
      sign = -1;
    }
    int px;
    int mx = ra > rb ? ra : rb, mn = ra > rb ? rb : ra;
    if (rc >= mx) px = mn;
    else if (rc <= mn) px = mx;
    else px = ra + rb - rc;
    px += sign * C[q];
    px = px < 0 ? 0 : px > maxval ? maxval : px;
    int k = 0;
    while ((int64_t(N[q]) << k) < A[q] && k < 30) ++k;
    int em = golomb(k, limit);
    int err;
    if (near == 0 && k == 0 && 2 * B[q] <= -N[q])
      err = (em & 1) ? (em - 1) >> 1 : -(em >> 1) - 1;
    else
      err = (em & 1) ? -((em + 1) >> 1) : em >> 1;
    B[q] += err * step;
    A[q] += err < 0 ? -err : err;
    if (N[q] == reset) {
      A[q] >>= 1;
      B[q] >>= 1;
      N[q] >>= 1;
    }
    ++N[q];
    if (B[q] <= -N[q]) {
      B[q] += N[q];
      if (C[q] > -128) --C[q];
      if (B[q] <= -N[q]) B[q] = -N[q] + 1;
    } else if (B[q] > 0) {
      B[q] -= N[q];
      if (C[q] < 127) ++C[q];
      if (B[q] > 0) B[q] = 0;
    }
    return fix(px + sign * err * step);
  }

  // The sample that ends a run before the end of the row.
  int interruption(int ra, int rb, int run_index, bool same) {
    int type = same ? 1 : 0;
    int q = 365 + type;
    int64_t temp = type ? A[q] + (N[q] >> 1) : A[q];
    int k = 0;
    while ((int64_t(N[q]) << k) < temp && k < 30) ++k;
    int em = golomb(k, limit - kRunBits[run_index] - 1);
    int t = em + type;
    int map = t & 1;
    int mag = (t + map) >> 1;
    bool x = k != 0 || 2 * Nn[type] >= N[q];
    int err = x == (map != 0) ? -mag : mag;
    if (err < 0) ++Nn[type];
    A[q] += (em + 1 - type) >> 1;
    if (N[q] == reset) {
      A[q] >>= 1;
      N[q] >>= 1;
      Nn[type] >>= 1;
    }
    ++N[q];
    int px = type ? ra : rb;
    int sign = !type && ra > rb ? -1 : 1;
    return fix(px + sign * err * step);
  }

  // Run length from the current position in a row of `left` samples;
  // updates the run index.
  int run_length(int left, int &run_index) {
    int n = 0;
    while (in.bit()) {
      int unit = 1 << kRunBits[run_index];
      int count = unit < left - n ? unit : left - n;
      n += count;
      if (count == unit && run_index < 31) ++run_index;
      if (n == left) return n;
    }
    n += int(in.get(kRunBits[run_index]));
    return n > left ? left : n;
  }

  inline int distance(int a, int b) const { return a > b ? a - b : b - a; }

  // One row of one component.
  void line(uint16_t *cur, uint16_t *prev, int w, int &run_index) {
    prev[w] = prev[w - 1];
    cur[-1] = prev[0];
    for (int x = 0; x < w;) {
      int ra = cur[x - 1], rb = prev[x], rc = prev[x - 1], rd = prev[x + 1];
      int q1 = quantise(rd - rb), q2 = quantise(rb - rc), q3 = quantise(rc - ra);
      if (q1 | q2 | q3) {
        cur[x++] = uint16_t(regular(q1, q2, q3, ra, rb, rc));
        continue;
      }
      int n = run_length(w - x, run_index);
      for (int i = 0; i < n; ++i) cur[x + i] = uint16_t(ra);
      x += n;
      if (x == w) break;
      rb = prev[x];
      cur[x] = uint16_t(interruption(ra, rb, run_index, distance(ra, rb) <= near));
      if (run_index > 0) --run_index;
      ++x;
    }
  }

  // One row of pixels whose components are interleaved sample by sample.
  void pixels(uint16_t **cur, uint16_t **prev, int n, int w, int &run_index) {
    for (int c = 0; c < n; ++c) {
      prev[c][w] = prev[c][w - 1];
      cur[c][-1] = prev[c][0];
    }
    for (int x = 0; x < w;) {
      int q[4][3];
      bool flat = true;
      for (int c = 0; c < n; ++c) {
        int ra = cur[c][x - 1], rb = prev[c][x], rc = prev[c][x - 1], rd = prev[c][x + 1];
        q[c][0] = quantise(rd - rb);
        q[c][1] = quantise(rb - rc);
        q[c][2] = quantise(rc - ra);
        flat = flat && !(q[c][0] | q[c][1] | q[c][2]);
      }
      if (!flat) {
        for (int c = 0; c < n; ++c)
          cur[c][x] = uint16_t(regular(q[c][0], q[c][1], q[c][2], cur[c][x - 1], prev[c][x],
                                       prev[c][x - 1]));
        ++x;
        continue;
      }
      int len = run_length(w - x, run_index);
      for (int c = 0; c < n; ++c) {
        uint16_t ra = cur[c][x - 1];
        for (int i = 0; i < len; ++i) cur[c][x + i] = ra;
      }
      x += len;
      if (x == w) break;
      // Every component of the interrupting pixel is coded against the
      // sample above.
      for (int c = 0; c < n; ++c)
        cur[c][x] = uint16_t(interruption(cur[c][x - 1], prev[c][x], run_index, false));
      if (run_index > 0) --run_index;
      ++x;
    }
  }
};

}  // namespace

int jpeg_ls_scan(JpegLlImage &im, const JpegLlScan &sc, JpegLlRowDone done, void *ctx) {
  JpegByteSource src{im.d->stream, im.scan_buffer, 0, 0, false};
  stream_seek(im.d->stream, sc.data, 0);
  if (!src.refill()) return IMG_ERR_READ;
  LsCoder *coder = static_cast<LsCoder *>(mem_alloc(sizeof(LsCoder)));
  if (!coder) return IMG_ERR_NO_MEMORY;
  LsCoder &ls = *coder;
  ls.setup(im.preset, im.precision, sc.ss);
  ls.in = LsBits{&src, 0, 0, 0, 0};
  for (int i = 0; i < sc.count; ++i) im.comp[sc.comp[i]].point_transform = 0;
  const int interval = im.d->restart_interval;
  const bool by_pixel = sc.se == 2 && sc.count > 1;
  int run_index[4] = {0, 0, 0, 0};
  int first_row = 0;
  int result = 0;
  for (int y = 0; y < im.height; ++y) {
    if (interval && y > 0 && y % interval == 0) {
      // Restart: the coder starts afresh and the row above counts as zero.
      ls.in.fill();
      if (ls.in.marker >= 0xD0 && ls.in.marker <= 0xD7) ls.in.reset();
      ls.start_contexts();
      run_index[0] = run_index[1] = run_index[2] = run_index[3] = 0;
      first_row = y;
    }
    uint16_t *cur[4], *prev[4];
    for (int i = 0; i < sc.count; ++i) {
      cur[i] = im.row(sc.comp[i], y);
      prev[i] = y > first_row ? im.row(sc.comp[i], y - 1) : im.zero;
    }
    if (by_pixel) {
      ls.pixels(cur, prev, sc.count, im.width, run_index[0]);
    } else {
      for (int i = 0; i < sc.count; ++i) ls.line(cur[i], prev[i], im.width, run_index[i]);
    }
    if (im.reached < y + 1) im.reached = y + 1;
    if (done) {
      result = done(ctx, y);
      if (result < 0) break;
    }
    // Data over for good: the rows below are left undecoded.
    if (ls.in.ended(interval != 0)) break;
  }
  mem_free(coder);
  return result < 0 ? result : 0;
}
