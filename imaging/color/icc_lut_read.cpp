// Readers of the lut tag types: lut8 ('mft1'), lut16 ('mft2'), lutAtoB
// ('mAB ') and lutBtoA ('mBA ').
#include "imaging/color/icc_bytes.h"
#include "imaging/color/icc_model.h"

namespace {

constexpr int kMaxChannels = 15;

// Grid points to the power of the inputs, times the outputs; false when the
// product exceeds `limit` (the bytes there are bound it long before it can
// overflow).
bool clut_values(const uint8_t *grid, int inputs, int outputs, uint64_t limit, uint64_t *out) {
  uint64_t n = uint64_t(outputs);
  for (int i = 0; i < inputs; ++i) {
    if (grid[i] < 2) return false;
    n *= grid[i];
    if (n > limit) return false;
  }
  *out = n;
  return true;
}

bool read_table(IccBytes &in, uint64_t n, int bytes, std::vector<uint16_t> *out) {
  if (!in.has(n * bytes)) return false;
  out->resize(size_t(n));
  for (uint16_t &v : *out) v = bytes == 1 ? uint16_t(in.u8() * 257) : in.u16();
  return in.ok();
}

bool read_lut8_16(IccBytes &in, IccLut *lut, bool wide) {
  lut->inputs = in.u8();
  lut->outputs = in.u8();
  const uint8_t grid = in.u8();
  in.u8();
  for (double &m : lut->matrix) m = in.s15f16();
  if (!in.ok() || lut->inputs < 1 || lut->inputs > kMaxChannels || lut->outputs < 1 ||
      lut->outputs > kMaxChannels)
    return false;
  for (int i = 0; i < lut->inputs; ++i) lut->grid[i] = grid;
  const int bytes = wide ? 2 : 1;
  if (wide) {
    lut->input_entries = in.u16();
    lut->output_entries = in.u16();
  } else {
    lut->input_entries = lut->output_entries = 256;
  }
  if (!in.ok() || lut->input_entries < 2 || lut->output_entries < 2) return false;
  uint64_t clut = 0;
  if (!read_table(in, uint64_t(lut->inputs) * lut->input_entries, bytes, &lut->input_tables) ||
      !clut_values(lut->grid, lut->inputs, lut->outputs, in.left() / bytes, &clut) ||
      !read_table(in, clut, bytes, &lut->clut))
    return false;
  return read_table(in, uint64_t(lut->outputs) * lut->output_entries, bytes, &lut->output_tables);
}

bool read_curves(IccBytes &in, uint32_t offset, int n, std::vector<IccCurve> *out) {
  if (!offset) return true;
  if (!in.seek(offset)) return false;
  out->resize(size_t(n));
  for (IccCurve &c : *out) {
    if (!icc_read_curve(in, &c)) return false;
    // Curves start on 4-byte boundaries; the last may end the tag unpadded.
    const size_t next = (in.pos() + 3) & ~size_t(3);
    in.seek(next < in.size() ? next : in.size());
  }
  return true;
}

bool read_lut_ab(IccBytes &in, IccLut *lut, bool a_to_b) {
  lut->inputs = in.u8();
  lut->outputs = in.u8();
  in.u16();
  for (uint32_t &o : lut->offsets) o = in.u32();
  if (!in.ok() || lut->inputs < 1 || lut->inputs > kMaxChannels || lut->outputs < 1 ||
      lut->outputs > kMaxChannels)
    return false;
  // A-curves sit on the device side, B-curves on the PCS side.
  const int device = a_to_b ? lut->inputs : lut->outputs;
  const int pcs = a_to_b ? lut->outputs : lut->inputs;
  const uint32_t *o = lut->offsets;
  if (!o[0]) return false;  // B-curves are required
  if ((o[1] || o[2]) && pcs != 3) return false;  // matrix and M-curves take three channels
  if (!read_curves(in, o[0], pcs, &lut->b_curves) || !read_curves(in, o[2], pcs, &lut->m_curves) ||
      !read_curves(in, o[4], device, &lut->a_curves))
    return false;
  if (o[1]) {
    if (!in.seek(o[1])) return false;
    for (float &m : lut->matrix12) m = float(in.s15f16());
    for (int i = 0; i < 9; ++i) lut->matrix[i] = lut->matrix12[i];
    if (!in.ok()) return false;
  }
  if (o[3]) {
    if (!in.seek(o[3])) return false;
    in.bytes(lut->grid, 16);
    lut->precision = in.u8();
    in.skip(3);
    uint64_t clut = 0;
    if (!in.ok() || (lut->precision != 1 && lut->precision != 2)) return false;
    for (int i = lut->inputs; i < 16; ++i) lut->grid[i] = 0;
    if (!clut_values(lut->grid, lut->inputs, lut->outputs, in.left() / lut->precision, &clut) ||
        !read_table(in, clut, lut->precision, &lut->clut))
      return false;
  }
  // Without a grid the first outputs of the input side pass straight on.
  return true;
}

}  // namespace

bool icc_read_lut(IccBytes &in, IccLut *lut) {
  const uint32_t type = in.u32();
  in.u32();
  if (!in.ok()) return false;
  switch (type) {
    case ICC_TYPE_LUT8: return read_lut8_16(in, lut, false);
    case ICC_TYPE_LUT16: return read_lut8_16(in, lut, true);
    case ICC_TYPE_LUT_AB: return read_lut_ab(in, lut, true);
    case ICC_TYPE_LUT_BA: return read_lut_ab(in, lut, false);
    default: return false;
  }
}
