// Reading an ICC profile: the header, the tag table and the dispatch of each
// tag to its record reader; the model's lifetime and typed tag access.
#include <new>

#include "imaging/color/icc_bytes.h"
#include "imaging/color/icc_model.h"
#include "korvex.h"

namespace {

const uint32_t kSlotSignatures[ICC_TAG_SLOTS] = {
    icc_sig('A', '2', 'B', '0'), icc_sig('A', '2', 'B', '1'), icc_sig('A', '2', 'B', '2'),
    icc_sig('b', 'X', 'Y', 'Z'), icc_sig('b', 'T', 'R', 'C'), icc_sig('B', '2', 'A', '0'),
    icc_sig('B', '2', 'A', '1'), icc_sig('B', '2', 'A', '2'), icc_sig('c', 'a', 'l', 't'),
    icc_sig('t', 'a', 'r', 'g'), icc_sig('c', 'h', 'a', 'd'), icc_sig('c', 'h', 'r', 'm'),
    icc_sig('c', 'l', 'r', 'o'), icc_sig('c', 'l', 'r', 't'), icc_sig('c', 'p', 'r', 't'),
    icc_sig('c', 'r', 'd', 'i'), icc_sig('d', 'm', 'n', 'd'), icc_sig('d', 'm', 'd', 'd'),
    icc_sig('d', 'e', 'v', 's'), icc_sig('g', 'a', 'm', 't'), icc_sig('k', 'T', 'R', 'C'),
    icc_sig('g', 'X', 'Y', 'Z'), icc_sig('g', 'T', 'R', 'C'), icc_sig('l', 'u', 'm', 'i'),
    icc_sig('m', 'e', 'a', 's'), icc_sig('b', 'k', 'p', 't'), icc_sig('w', 't', 'p', 't'),
    icc_sig('n', 'c', 'l', '2'), icc_sig('r', 'e', 's', 'p'), icc_sig('p', 'r', 'e', '0'),
    icc_sig('p', 'r', 'e', '1'), icc_sig('p', 'r', 'e', '2'), icc_sig('d', 'e', 's', 'c'),
    icc_sig('p', 's', 'e', 'q'), icc_sig('p', 's', 'd', '0'), icc_sig('p', 's', 'd', '1'),
    icc_sig('p', 's', 'd', '2'), icc_sig('p', 's', 'd', '3'), icc_sig('p', 's', '2', 's'),
    icc_sig('p', 's', '2', 'i'), icc_sig('r', 'X', 'Y', 'Z'), icc_sig('r', 'T', 'R', 'C'),
    icc_sig('s', 'c', 'r', 'd'), icc_sig('s', 'c', 'r', 'n'), icc_sig('t', 'e', 'c', 'h'),
    icc_sig('b', 'f', 'd', ' '), icc_sig('v', 'u', 'e', 'd'), icc_sig('v', 'i', 'e', 'w'),
};

// The tags the colour transform reads: a malformed one refuses the profile.
bool transform_reads(int slot) {
  switch (slot) {
    case ICC_A2B0: case ICC_B2A0: case ICC_RXYZ: case ICC_GXYZ: case ICC_BXYZ:
    case ICC_RTRC: case ICC_GTRC: case ICC_BTRC: case ICC_WTPT:
      return true;
    default:
      return false;
  }
}

void read_header(IccBytes &in, IccHeader *h) {
  h->size = in.u32();
  h->cmm = in.u32();
  h->version = in.u32();
  h->device_class = in.u32();
  h->color_space = in.u32();
  h->pcs = in.u32();
  for (uint16_t &v : h->date_time) v = in.u16();
  h->signature = in.u32();
  h->platform = in.u32();
  h->flags = in.u32();
  h->manufacturer = in.u32();
  h->model = in.u32();
  h->attributes_low = in.u32();
  in.bytes(h->attributes_high, 4);
  in.bytes(h->intent, 4);
  for (float &v : h->illuminant) v = float(in.s15f16());
  h->creator = in.u32();
  in.bytes(h->tail, sizeof h->tail);
}

}  // namespace

uint32_t icc_slot_signature(int slot) {
  return slot >= 0 && slot < ICC_TAG_SLOTS ? kSlotSignatures[slot] : 0;
}

int icc_slot_of(uint32_t signature) {
  for (int i = 0; i < ICC_TAG_SLOTS; ++i)
    if (kSlotSignatures[i] == signature) return i;
  return -1;
}

IccProfileModel::~IccProfileModel() { icc_model_clear(this); }

extern "C" int icc_profile_size(const void *profile) {
  if (!profile) return -1;
  const uint8_t *p = static_cast<const uint8_t *>(profile);
  return int(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

int icc_parse_profile(const uint8_t *profile, size_t length, IccProfileModel *model) {
  icc_model_clear(model);
  if (!profile || length < ICC_HEADER_BYTES + 4) return IMG_ERR_BAD_DATA;
  IccBytes in(profile, length);
  read_header(in, &model->header);
  // The profile ends at its size field; a size field past the bytes there
  // are is a truncated profile.
  const uint32_t extent = model->header.size;
  if (extent < ICC_HEADER_BYTES + 4 || extent > length || extent > ICC_MAX_PROFILE) {
    icc_model_clear(model);
    return IMG_ERR_BAD_DATA;
  }
  IccBytes table(profile, extent);
  table.seek(ICC_HEADER_BYTES);
  const uint32_t count = table.u32();
  if (!table.has(uint64_t(count) * 12)) {
    icc_model_clear(model);
    return IMG_ERR_BAD_DATA;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t signature = table.u32(), offset = table.u32(), size = table.u32();
    if (uint64_t(offset) + size > extent) {
      icc_model_clear(model);
      return IMG_ERR_BAD_DATA;
    }
    const int slot = icc_slot_of(signature);
    if (slot < 0) continue;
    try {
      if (!icc_read_tag(model, slot, profile + offset, size) && transform_reads(slot)) {
        icc_model_clear(model);
        return IMG_ERR_BAD_DATA;
      }
    } catch (const std::bad_alloc &) {
      break;  // out of memory: keep what was read
    }
  }
  return 0;
}

void icc_model_clear(IccProfileModel *model) {
  for (IccTagRecord *&t : model->tags) {
    delete t;
    t = nullptr;
  }
  icc_drop_tables(model);
  model->header = IccHeader{};
  for (double &m : model->matrix) m = 0;
}

const IccCurve *icc_curve_tag(const IccProfileModel *model, int slot) {
  const IccTagRecord *t = model->tags[slot];
  return t && (t->type == ICC_TYPE_CURVE || t->type == ICC_TYPE_PARA)
             ? static_cast<const IccCurve *>(t) : nullptr;
}

const IccLut *icc_lut_tag(const IccProfileModel *model, int slot) {
  const IccTagRecord *t = model->tags[slot];
  return t && (t->type == ICC_TYPE_LUT8 || t->type == ICC_TYPE_LUT16 ||
               t->type == ICC_TYPE_LUT_AB || t->type == ICC_TYPE_LUT_BA)
             ? static_cast<const IccLut *>(t) : nullptr;
}

const IccXYZ *icc_xyz_tag(const IccProfileModel *model, int slot) {
  const IccTagRecord *t = model->tags[slot];
  return t && t->type == ICC_TYPE_XYZ ? static_cast<const IccXYZ *>(t) : nullptr;
}
