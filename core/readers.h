// The readers, page counters and fallback queries that the decode road calls
// by type name. Every format file that defines one of these includes this
// header, so that its definition matches the declaration the road uses.
// The road binds them weakly: a type whose reader is not part of the build
// answers IMG_ERR_UNKNOWN.
#pragma once

#include <cstdint>

#include "core/decode_frame.h"

#define KORV_READER(name) \
  int name(uint32_t first, LineSink line, void *user, HeaderSink header, StreamRecord *stream)

// Internal to the library: hidden, so that a program defining the same names
// never takes their place.
#pragma GCC visibility push(hidden)
extern "C" {

KORV_READER(tiff_read);
KORV_READER(bmp_read);
KORV_READER(wbmp_read);
KORV_READER(jpeg_read);
KORV_READER(jbig_read);
KORV_READER(jbig2_read);
KORV_READER(jp2_read);
KORV_READER(pict_read);
KORV_READER(png_read);
KORV_READER(gif_read);
KORV_READER(pcx_read);
KORV_READER(tga_read);
KORV_READER(wpg_read);
KORV_READER(wmf_read);
KORV_READER(eps_read);
KORV_READER(dcx_read);
KORV_READER(cals_read);
KORV_READER(lsd_read);
KORV_READER(pcd_read);
KORV_READER(kfx_read);
KORV_READER(ioca_read);
KORV_READER(afp_read);
KORV_READER(ico_read);
KORV_READER(iff_read);
KORV_READER(gx2_read);
KORV_READER(clp_read);
KORV_READER(gem_read);
KORV_READER(btr_read);
KORV_READER(msp_read);
KORV_READER(cut_read);
KORV_READER(xbm_read);
KORV_READER(xpm_read);
KORV_READER(xwd_read);
KORV_READER(sunras_read);
KORV_READER(txt_read);
KORV_READER(macpaint_read);
KORV_READER(psd_read);
KORV_READER(imt_read);
KORV_READER(ncr_read);
KORV_READER(fpx_read);
KORV_READER(dicom_read);
KORV_READER(jedmics_read);
KORV_READER(fxs_read);
KORV_READER(scitex_read);
KORV_READER(pdf_read);
KORV_READER(mag_read);
KORV_READER(cod_read);
KORV_READER(cim_read);
KORV_READER(cif_read);
KORV_READER(pcl_read);
KORV_READER(html_read);
KORV_READER(dwg_read);
KORV_READER(dxf_read);
KORV_READER(plugin_decode_msg);
KORV_READER(rtf_read);
KORV_READER(plugin_decode_xls);
KORV_READER(plugin_decode_ppt);
KORV_READER(plugin_decode_word);
KORV_READER(plugin_open_ooxml);
// The renderer of IMT text pages (page kind 2), handed the whole call.
KORV_READER(imnet_text_read);
// The PCL plug-in's decoder behind pcl_read.
KORV_READER(plugin_decode_pcl);

// Page counts: (stream) -> pages or a negative code.
int tiff_page_count(StreamRecord *stream);
int dcx_page_count(StreamRecord *stream);
int ioca_page_count(StreamRecord *stream);
int txt_page_count(StreamRecord *stream);
int pcd_get_pages(StreamRecord *stream);
int ico_page_count(StreamRecord *stream);
int mag_page_count(StreamRecord *stream);
int cod_page_count(StreamRecord *stream);
int cim_page_count(StreamRecord *stream);
int cif_page_count(StreamRecord *stream);
int plugin_pdf_get_pages(StreamRecord *stream);
int plugin_pcl_get_pages(StreamRecord *stream);
int plugin_xls_get_pages(StreamRecord *stream);
int plugin_ppt_get_pages(StreamRecord *stream);
int plugin_word_get_pages(StreamRecord *stream);
int plugin_msg_get_pages(StreamRecord *stream);
int plugin_rtf_get_pages(StreamRecord *stream);
int plugin_html_page_count(StreamRecord *stream);
int plugin_get_ooxml_pages(StreamRecord *stream);
int plugin_dwgPageCount(StreamRecord *stream);

// Geometry of a page that only the ABIC plug-in decodes. The TIFF query
// answers 1 (geometry filled), 23456 (the page holds IOCA data) or an error;
// the IOCA query 0 or an error, with kind 1 (bilevel), 4 or 8 (grey bits).
int tiff_probe_private_compression(StreamRecord *stream, int *width, int *height, int *x_dpi,
                                   int *y_dpi, int *bits, int page);
int ioca_page_info(StreamRecord *stream, int *width, int *height, int *x_dpi, int *y_dpi,
                   int *kind, int page);

// Animation delay of the first image of a GIF file.
int gif_get_anim_delay(StreamRecord *stream);

}  // extern "C"
#pragma GCC visibility pop
