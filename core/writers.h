// The format writers that the save dispatch calls by format code. Every
// format file that defines one of these includes this header, so that its
// definition matches the declaration the dispatch uses. The dispatch binds
// them weakly: a code whose writer is not part of the build answers
// IMG_ERR_UNKNOWN.
#pragma once

#include "core/save_frame.h"

#define KORV_WRITER(name) \
  int name(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource source, SaveFrame *frame)
#define KORV_WRITER_VARIANT(name)                                                          \
  int name(StreamRecord *stream, const BitmapHeaderBlock *header, RowSource source, SaveFrame *frame, \
           int variant)

// Internal symbols: never exported from the shared library.
#pragma GCC visibility push(hidden)
extern "C" {

KORV_WRITER(tiff_write);
KORV_WRITER(bmp_write);
KORV_WRITER(pcx_write);
KORV_WRITER(tga_write);
KORV_WRITER(gif_write);
KORV_WRITER(wpg_write);
KORV_WRITER(wmf_write);
KORV_WRITER_VARIANT(tiff_write_g3);
KORV_WRITER(tiff_write_lzw);
KORV_WRITER(tiff_write_g4);
KORV_WRITER(dcx_write);
KORV_WRITER(bmp_write_rle);
KORV_WRITER(jpeg_write);
KORV_WRITER(eps_write_tiff_preview);
KORV_WRITER(pict_write);
KORV_WRITER(tiff_write_packbits);
KORV_WRITER(cals_write);
KORV_WRITER(xbm_write);
KORV_WRITER(ioca_write);
KORV_WRITER(ico_write);
KORV_WRITER(iff_write);
KORV_WRITER(clp_write);
KORV_WRITER(btr_write);
KORV_WRITER(tga_write_16);
KORV_WRITER(raw_g3_write_lsb);
KORV_WRITER(raw_g4_write_lsb);
KORV_WRITER(xpm_write);
KORV_WRITER(xwd_write);
KORV_WRITER(sunras_write);
KORV_WRITER_VARIANT(tiff_write_jpeg);
KORV_WRITER(psd_write);
KORV_WRITER(imt_write);
KORV_WRITER(png_write);
KORV_WRITER(gif_write_interlaced);
KORV_WRITER(dib_write);
KORV_WRITER_VARIANT(modca_write);
KORV_WRITER(tiff_write_g4_msb);
KORV_WRITER(raw_g4_write_msb);
KORV_WRITER(raw_g3_write_msb);
KORV_WRITER(jedmics_write);
KORV_WRITER(pcl_write);
KORV_WRITER_VARIANT(pdf_write_raster);
KORV_WRITER(scitex_write);
KORV_WRITER(dcs_write);
KORV_WRITER(eps_write_dct);
KORV_WRITER(eps_write_g4);
KORV_WRITER(tiff_write_jbig);
KORV_WRITER(tiff_write_g4_msb_strips);
KORV_WRITER(wbmp_write);
KORV_WRITER(eps_write_lzw);
KORV_WRITER(plugin_encode_jp2);
KORV_WRITER(pcl_write_mono);
KORV_WRITER(plugin_encode_jb2);

}  // extern "C"
#pragma GCC visibility pop
