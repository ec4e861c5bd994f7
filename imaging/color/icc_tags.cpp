// Record readers for the tag types of an ICC profile other than the luts.
// Every count is checked against the bytes the tag holds before anything is
// allocated for it.
#include <memory>

#include "imaging/color/icc_bytes.h"
#include "imaging/color/icc_model.h"

namespace {

template <typename T>
bool read_u16s(IccBytes &in, uint64_t n, std::vector<T> *out) {
  if (!in.has(n * 2)) return false;
  out->resize(size_t(n));
  for (T &v : *out) v = T(in.u16());
  return true;
}

bool read_bytes(IccBytes &in, uint64_t n, std::vector<uint8_t> *out) {
  if (!in.has(n)) return false;
  out->resize(size_t(n));
  return in.bytes(out->data(), size_t(n));
}

void read_xyz(IccBytes &in, float *xyz) {
  for (int i = 0; i < 3; ++i) xyz[i] = float(in.s15f16());
}

bool read_text(IccBytes &in, IccText *t) { return read_bytes(in, in.left(), &t->bytes); }

bool read_mluc(IccBytes &in, IccMluc *t) {
  t->record_count = in.u32();
  t->record_size = in.u32();
  if (!in.ok() || t->record_count == 0) return in.ok();
  if (t->record_size < 12 || !in.has(uint64_t(t->record_count) * t->record_size)) return false;
  t->language = in.u16();
  t->country = in.u16();
  t->length = in.u32();
  t->offset = in.u32();
  return in.ok() && uint64_t(t->offset) + t->length <= in.size();
}

bool read_date(IccBytes &in, IccDateTime *t) {
  for (uint16_t &v : t->values) v = in.u16();
  return in.ok();
}

bool read_sf32(IccBytes &in, IccFloatArray *t) {
  t->values.resize(in.left() / 4);
  for (float &v : t->values) v = float(in.s15f16());
  return in.ok();
}

bool read_chromaticity(IccBytes &in, IccChromaticity *t) {
  t->channels = in.u16();
  t->colorant = in.u16();
  if (!in.has(uint64_t(t->channels) * 8)) return false;
  t->xy.resize(size_t(t->channels) * 2);
  for (float &v : t->xy) v = float(in.u32() / 65536.0);
  return in.ok();
}

bool read_colorant_order(IccBytes &in, IccColorantOrder *t) {
  t->count = in.u32();
  return in.ok() && read_bytes(in, t->count, &t->order);
}

bool read_colorant_table(IccBytes &in, IccColorantTable *t) {
  t->count = in.u32();
  if (!in.has(uint64_t(t->count) * 38)) return false;
  t->entries.resize(t->count);
  for (IccColorant &c : t->entries) {
    in.bytes(c.name, 32);
    for (uint16_t &v : c.pcs) v = in.u16();
  }
  return in.ok();
}

bool read_counted(IccBytes &in, std::vector<uint8_t> *out) {
  const uint32_t n = in.u32();
  return in.ok() && read_bytes(in, n, out);
}

bool read_crd_info(IccBytes &in, IccCrdInfo *t) {
  bool ok = read_counted(in, &t->product);
  for (auto &name : t->crd_names) ok = ok && read_counted(in, &name);
  return ok;
}

bool read_device_settings(IccBytes &in, IccDeviceSettings *t) {
  const uint32_t platforms = in.u32();
  // Each level's count is bounded by the smallest entry it could hold.
  if (!in.has(uint64_t(platforms) * 12)) return false;
  t->platforms.resize(platforms);
  for (IccDevicePlatform &p : t->platforms) {
    p.platform = in.u32();
    in.u32();  // size of the platform's entry
    const uint32_t combos = in.u32();
    if (!in.has(uint64_t(combos) * 8)) return false;
    p.combinations.resize(combos);
    for (IccDeviceCombination &c : p.combinations) {
      in.u32();  // size of the combination
      const uint32_t settings = in.u32();
      if (!in.has(uint64_t(settings) * 12)) return false;
      c.settings.resize(settings);
      for (IccDeviceSetting &s : c.settings) {
        s.signature = in.u32();
        s.value_size = in.u32();
        s.count = in.u32();
        if (!in.ok() || !read_bytes(in, uint64_t(s.value_size) * s.count, &s.data)) return false;
      }
    }
  }
  return in.ok();
}

bool read_measurement(IccBytes &in, IccMeasurement *t) {
  t->observer = in.u32();
  read_xyz(in, t->backing);
  t->geometry = in.u32();
  t->flare = float(in.u32() / 65536.0);
  t->illuminant = in.u32();
  return in.ok();
}

bool read_named_colors(IccBytes &in, IccNamedColors *t) {
  t->vendor_flag = in.u32();
  t->count = in.u32();
  t->device_coords = in.u32();
  in.bytes(t->prefix, 32);
  in.bytes(t->suffix, 32);
  const uint64_t entry = 38 + uint64_t(t->device_coords) * 2;
  if (!in.has(uint64_t(t->count) * entry)) return false;
  t->colors.resize(t->count);
  for (IccNamedColor &c : t->colors) {
    in.bytes(c.root, 32);
    for (uint16_t &v : c.pcs) v = in.u16();
    read_u16s(in, t->device_coords, &c.device);
  }
  return in.ok();
}

// Steps over a description embedded in a profile sequence ('desc' or 'mluc').
bool skip_embedded_text(IccBytes &in) {
  const size_t start = in.pos();
  const uint32_t type = in.u32();
  in.u32();
  if (type == icc_sig('d', 'e', 's', 'c')) {
    in.skip(in.u32());      // ASCII text
    in.u32();               // Unicode language
    in.skip(uint64_t(in.u32()) * 2);
    return in.skip(2 + 1 + 67);  // ScriptCode code, count and text
  }
  if (type == icc_sig('m', 'l', 'u', 'c')) {
    const uint32_t n = in.u32(), record = in.u32();
    if (!in.ok() || (n && record < 12) || !in.has(uint64_t(n) * record)) return false;
    uint64_t end = 16 + uint64_t(n) * record;
    for (uint32_t i = 0; i < n; ++i) {
      in.seek(start + 16 + uint64_t(i) * record + 4);
      const uint64_t length = in.u32(), offset = in.u32();
      if (offset + length > end) end = offset + length;
    }
    return in.ok() && in.seek(start + end);
  }
  return false;
}

bool read_profile_sequence(IccBytes &in, IccProfileSequence *t) {
  t->count = in.u32();
  if (!in.has(uint64_t(t->count) * 20)) return false;
  t->profiles.resize(t->count);
  for (IccSequenceEntry &e : t->profiles) {
    e.manufacturer = in.u32();
    e.model = in.u32();
    e.attributes = in.u64();
    e.technology = in.u32();
    if (!skip_embedded_text(in) || !skip_embedded_text(in)) return false;
  }
  return in.ok();
}

bool read_data(IccBytes &in, IccData *t) {
  t->flag = in.u32();
  return in.ok() && read_bytes(in, in.left(), &t->bytes);
}

bool read_response(IccBytes &in, IccResponseCurves *t) {
  t->channels = in.u16();
  t->measure_count = in.u16();
  const uint16_t channels = t->channels;
  if (!in.has(uint64_t(t->measure_count) * 4)) return false;
  std::vector<uint32_t> offsets(t->measure_count);
  for (uint32_t &o : offsets) o = in.u32();
  t->measures.resize(t->measure_count);
  for (size_t m = 0; m < offsets.size(); ++m) {
    IccResponseMeasure &r = t->measures[m];
    if (!in.seek(offsets[m])) return false;
    r.signature = in.u32();
    if (!in.has(uint64_t(channels) * 16)) return false;
    r.counts.resize(channels);
    uint64_t pairs = 0;
    for (uint32_t &c : r.counts) pairs += c = in.u32();
    r.pcs.resize(size_t(channels) * 3);
    for (float &v : r.pcs) v = float(in.s15f16());
    if (!in.has(pairs * 8)) return false;
    r.device.resize(size_t(pairs));
    r.measured.resize(size_t(pairs));
    for (uint64_t i = 0; i < pairs; ++i) {
      r.device[i] = in.u16();
      in.u16();
      r.measured[i] = float(in.s15f16());
    }
  }
  return in.ok();
}

bool read_screening(IccBytes &in, IccScreening *t) {
  t->flags = in.u32();
  t->channels = in.u32();
  if (!in.has(uint64_t(t->channels) * 12)) return false;
  t->values.resize(size_t(t->channels) * 3);
  for (size_t i = 0; i < t->values.size(); i += 3) {
    t->values[i] = float(in.s15f16());
    t->values[i + 1] = float(in.s15f16());
    t->values[i + 2] = float(in.u32());
  }
  return in.ok();
}

bool read_signature(IccBytes &in, IccSignature *t) {
  t->signature = in.u32();
  return in.ok();
}

bool read_ucrbg(IccBytes &in, IccUcrBg *t) {
  const uint32_t ucr = in.u32();
  if (!in.ok() || !read_u16s(in, ucr, &t->ucr)) return false;
  const uint32_t bg = in.u32();
  if (!in.ok() || !read_u16s(in, bg, &t->bg)) return false;
  return read_bytes(in, in.left(), &t->description);
}

bool read_viewing(IccBytes &in, IccViewing *t) {
  read_xyz(in, t->illuminant);
  read_xyz(in, t->surround);
  t->illuminant_type = in.u32();
  return in.ok();
}

bool read_xyz_tag(IccBytes &in, IccXYZ *t) {
  for (double &v : t->xyz) v = in.s15f16();
  return in.ok();
}

bool read_curve_tag(IccBytes &in, IccCurve *t) {
  in.seek(0);
  return icc_read_curve(in, t);
}

bool read_lut_tag(IccBytes &in, IccLut *t) {
  in.seek(0);
  return icc_read_lut(in, t);
}

template <typename Record>
IccTagRecord *make(IccBytes &in, bool (*reader)(IccBytes &, Record *), bool *ok) {
  std::unique_ptr<Record> r(new Record);
  *ok = reader(in, r.get());
  return *ok ? r.release() : nullptr;
}

}  // namespace

bool icc_read_curve(IccBytes &in, IccCurve *c) {
  c->type = in.u32();
  c->reserved = in.u32();
  if (c->type == ICC_TYPE_CURVE) {
    c->count = in.u32();
    if (!in.ok()) return false;
    if (c->count == 1) {
      c->gamma = float(in.u8f8());
      return in.ok();
    }
    return read_u16s(in, c->count, &c->entries);
  }
  if (c->type == ICC_TYPE_PARA) {
    static const int kParams[5] = {1, 3, 4, 5, 7};
    c->function = in.u16();
    in.u16();
    if (!in.ok() || c->function > 4) return false;
    for (int i = 0; i < kParams[c->function]; ++i) c->params[i] = float(in.s15f16());
    c->gamma = c->params[0];
    return in.ok();
  }
  return false;
}

bool icc_read_tag(IccProfileModel *model, int slot, const uint8_t *bytes, uint32_t size) {
  IccBytes in(bytes, size);
  const uint32_t type = in.u32();
  const uint32_t reserved = in.u32();
  if (!in.ok()) return false;
  bool ok = true;
  IccTagRecord *r = nullptr;
  switch (type) {
    case ICC_TYPE_LUT8: case ICC_TYPE_LUT16: case ICC_TYPE_LUT_AB: case ICC_TYPE_LUT_BA:
      r = make<IccLut>(in, read_lut_tag, &ok); break;
    case ICC_TYPE_CURVE: case ICC_TYPE_PARA:
      r = make<IccCurve>(in, read_curve_tag, &ok); break;
    case ICC_TYPE_XYZ: r = make<IccXYZ>(in, read_xyz_tag, &ok); break;
    case icc_sig('t', 'e', 'x', 't'): case icc_sig('d', 'e', 's', 'c'):
      r = make<IccText>(in, read_text, &ok); break;
    case icc_sig('m', 'l', 'u', 'c'): r = make<IccMluc>(in, read_mluc, &ok); break;
    case icc_sig('d', 't', 'i', 'm'): r = make<IccDateTime>(in, read_date, &ok); break;
    case icc_sig('s', 'f', '3', '2'): r = make<IccFloatArray>(in, read_sf32, &ok); break;
    case icc_sig('c', 'h', 'r', 'm'): r = make<IccChromaticity>(in, read_chromaticity, &ok); break;
    case icc_sig('c', 'l', 'r', 'o'): r = make<IccColorantOrder>(in, read_colorant_order, &ok); break;
    case icc_sig('c', 'l', 'r', 't'): r = make<IccColorantTable>(in, read_colorant_table, &ok); break;
    case icc_sig('c', 'r', 'd', 'i'): r = make<IccCrdInfo>(in, read_crd_info, &ok); break;
    case icc_sig('d', 'e', 'v', 's'): r = make<IccDeviceSettings>(in, read_device_settings, &ok); break;
    case icc_sig('m', 'e', 'a', 's'): r = make<IccMeasurement>(in, read_measurement, &ok); break;
    case icc_sig('n', 'c', 'l', '2'): r = make<IccNamedColors>(in, read_named_colors, &ok); break;
    case icc_sig('p', 's', 'e', 'q'): r = make<IccProfileSequence>(in, read_profile_sequence, &ok); break;
    case icc_sig('d', 'a', 't', 'a'): r = make<IccData>(in, read_data, &ok); break;
    case icc_sig('r', 'c', 's', '2'): r = make<IccResponseCurves>(in, read_response, &ok); break;
    case icc_sig('s', 'c', 'r', 'n'): r = make<IccScreening>(in, read_screening, &ok); break;
    case icc_sig('s', 'i', 'g', ' '): r = make<IccSignature>(in, read_signature, &ok); break;
    case icc_sig('b', 'f', 'd', ' '): r = make<IccUcrBg>(in, read_ucrbg, &ok); break;
    case icc_sig('v', 'i', 'e', 'w'): r = make<IccViewing>(in, read_viewing, &ok); break;
    default: return true;  // a type without a reader keeps nothing
  }
  if (!r) return ok;
  r->type = type;
  r->reserved = reserved;
  delete model->tags[slot];  // a later tag of the same signature wins
  model->tags[slot] = r;
  return true;
}
