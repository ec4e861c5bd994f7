// File-type detection: the probes of every format in their fixed order, each
// behind its gate byte; the first that accepts names the type.
#include "core/detect.h"

#include <cstring>

#include "codecs/bilevel/bilevel_probes.h"
#include "codecs/tone/tone_probes.h"
#include "core/plugin_probes.h"
#include "core/probe.h"
#include "core/stream.h"
#include "documents/document_probes.h"
#include "korvex.h"

namespace {

// Bytes of the probe buffer filled with spaces before the read.
constexpr size_t kBlankPrefix = 256;

enum class RowKind { Plain, Compound, OfficeOpenXml, OpenDocument };

struct ProbeRow {
  const char *name;
  int gate;
  bool (*probe)(const ProbeInput &);
  RowKind kind;
};

bool office_open_xml_detect(const ProbeInput &in) {
  return ooxml_zip_detect(in) || mso_xml_detect(in);
}

bool text_detect(const ProbeInput &in) { return txt_detect(in) || txt_detect_bom(in); }

constexpr ProbeRow kProbeOrder[] = {
    {"tif", 0, tiff_detect, RowKind::Plain},
    {"gif", 4, gif_detect, RowKind::Plain},
    {"bmp", 1, bmp_detect, RowKind::Plain},
    {"eps", 14, eps_detect, RowKind::Plain},
    {"wmf", 6, wmf_detect, RowKind::Plain},
    {"pdf", 59, pdf_detect, RowKind::Plain},
    {"dcx", 11, dcx_detect, RowKind::Plain},
    {"jpg", 13, jpeg_detect, RowKind::Plain},
    {"wpg", 5, wpg_detect, RowKind::Plain},
    {"cal", 18, cals_detect, RowKind::Plain},
    {"png", 43, png_detect, RowKind::Plain},
    {"ncr", 65, ncr_detect, RowKind::Plain},
    {"kfx", 23, kfx_detect, RowKind::Plain},
    {"iff", 26, iff_detect, RowKind::Plain},
    {"", 83, ole2_detect, RowKind::Compound},
    {"lsd", 19, lsd_detect, RowKind::Plain},
    {"pcx", 2, pcx_detect, RowKind::Plain},
    {"mca", 24, modca_detect, RowKind::Plain},
    {"ica", 24, ica_detect, RowKind::Plain},
    {"jp2", 70, jp2_detect, RowKind::Plain},
    {"jbg", 71, jbig_detect, RowKind::Plain},
    {"jb2", 77, jbig2_detect, RowKind::Plain},
    {"ico", 25, ico_detect, RowKind::Plain},
    {"pcd", 39, pcd_detect, RowKind::Plain},
    {"psd", 41, psd_detect, RowKind::Plain},
    {"rtf", 87, rtf_detect, RowKind::Plain},
    {"ooxml", 94, office_open_xml_detect, RowKind::OfficeOpenXml},
    {"odf", 98, odf_detect, RowKind::OpenDocument},
    {"clp", 27, clp_detect, RowKind::Plain},
    {"img", 28, gem_detect, RowKind::Plain},
    {"btr", 29, btr_detect, RowKind::Plain},
    {"xpm", 35, xpm_detect, RowKind::Plain},
    {"xbm", 20, xbm_detect, RowKind::Plain},
    {"xwd", 36, xwd_detect, RowKind::Plain},
    {"ras", 37, sunras_detect, RowKind::Plain},
    {"jed", 56, jedmics_detect, RowKind::Plain},
    {"fxs", 58, fxs_detect, RowKind::Plain},
    {"pcl", 57, pcl_detect, RowKind::Plain},
    {"dwg", 90, dwg_detect, RowKind::Plain},
    {"dgn", 105, dgn_detect, RowKind::Plain},
    {"dxf", 91, dxf_detect, RowKind::Plain},
    {"htm", 82, html_detect, RowKind::Plain},
    {"mag", 61, mag_detect, RowKind::Plain},
    {"dcm", 55, dicom_detect, RowKind::Plain},
    {"sct", 60, scitex_detect, RowKind::Plain},
    {"cod", 72, cod_detect, RowKind::Plain},
    {"txt", 38, text_detect, RowKind::Plain},
    {"imt", 42, imt_detect, RowKind::Plain},
    {"pct", 15, pict_detect, RowKind::Plain},
    {"cif", 81, cif_detect, RowKind::Plain},
    {"msp", 30, msp_detect, RowKind::Plain},
    {"tga", 3, tga_detect, RowKind::Plain},
    {"gx2", 22, gx2_detect, RowKind::Plain},
    {"mac", 21, macpaint_detect, RowKind::Plain},
    {"cut", 31, cut_detect, RowKind::Plain},
    {"wbm", 68, wbmp_detect, RowKind::Plain},
};

void put_name(char *name, size_t size, const char *type) {
  if (name == nullptr || size == 0) return;
  size_t n = std::strlen(type);
  if (n >= size) n = size - 1;
  std::memcpy(name, type, n);
  name[n] = '\0';
}

// Type name of a package from the document plug-in's answer.
const char *office_open_xml_name(int code) {
  switch (code) {
    case 93: return "docx";
    case 95: return "xlsx";
    case 100: return "pptx";
    default: return "ooxml";
  }
}

const char *open_document_name(int code) {
  switch (code) {
    case 96: return "odt";
    case 97: return "ods";
    case 101: return "odp";
    default: return "odf";
  }
}

int package_code(StreamRecord *stream) {
  if (stream == nullptr) return IMG_ERR_PLUGIN;
  stream_seek(stream, 0, 0);
  return ooxml_detect_format(stream);
}

// Fills the probe buffer: spaces over its first 256 bytes, zeros after,
// then as many bytes as the stream gives (up to the buffer's size).
size_t fill_probe_buffer(StreamRecord *stream, uint8_t *probe) {
  std::memset(probe, ' ', kBlankPrefix);
  std::memset(probe + kBlankPrefix, 0, PROBE_BUFFER_SIZE - kBlankPrefix);
  size_t got = 0;
  while (got < PROBE_BUFFER_SIZE) {
    int r = stream_read(stream, probe + got, static_cast<int>(PROBE_BUFFER_SIZE - got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Runs the probes in order; writes the accepted row's type name. 0, or the
// compound-file sniffer's IMG_ERR_NO_MEMORY.
int run_probes(const ProbeInput &in, char *name, size_t size) {
  for (const ProbeRow &row : kProbeOrder) {
    if (!auto_detect_enabled(row.gate) || !row.probe(in)) continue;
    switch (row.kind) {
      case RowKind::Compound:
        // The sniffer names the document or leaves the name empty; either
        // way detection ends here.
        return ole2_sniff_type(in.stream, name, size) < 0 ? IMG_ERR_NO_MEMORY : 0;
      case RowKind::OfficeOpenXml:
        put_name(name, size, office_open_xml_name(package_code(in.stream)));
        return 0;
      case RowKind::OpenDocument:
        put_name(name, size, open_document_name(package_code(in.stream)));
        return 0;
      case RowKind::Plain:
        put_name(name, size, row.name);
        return 0;
    }
  }
  return 0;
}

}  // namespace

int detect_file_type_probe(StreamRecord *stream, char *name, size_t size, uint8_t *probe,
                           size_t *length) {
  put_name(name, size, "");
  if (length != nullptr) *length = 0;
  if (stream == nullptr || probe == nullptr) return IMG_ERR_READ;
  size_t got = fill_probe_buffer(stream, probe);
  if (length != nullptr) *length = got;
  if (got == 0) {
    stream_seek(stream, 0, 0);
    return IMG_ERR_READ;
  }
  ProbeInput in{probe, got, stream};
  int rc = run_probes(in, name, size);
  stream_seek(stream, 0, 0);
  return rc;
}

int detect_file_type(StreamRecord *stream, char *name, size_t size) {
  uint8_t probe[PROBE_BUFFER_SIZE];
  return detect_file_type_probe(stream, name, size, probe, nullptr);
}
