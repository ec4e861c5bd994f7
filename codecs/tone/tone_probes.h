// Content probes of the continuous-tone formats (true = accept).
#pragma once

#include "core/probe.h"

bool gif_detect(const ProbeInput &in);
bool bmp_detect(const ProbeInput &in);
bool wmf_detect(const ProbeInput &in);
bool jpeg_detect(const ProbeInput &in);
bool png_detect(const ProbeInput &in);
bool iff_detect(const ProbeInput &in);
bool ico_detect(const ProbeInput &in);
bool pcd_detect(const ProbeInput &in);
bool psd_detect(const ProbeInput &in);
bool clp_detect(const ProbeInput &in);
bool gem_detect(const ProbeInput &in);
bool xpm_detect(const ProbeInput &in);
bool xbm_detect(const ProbeInput &in);
bool xwd_detect(const ProbeInput &in);
bool sunras_detect(const ProbeInput &in);
bool dicom_detect(const ProbeInput &in);
bool scitex_detect(const ProbeInput &in);
bool pict_detect(const ProbeInput &in);
bool tga_detect(const ProbeInput &in);
bool gx2_detect(const ProbeInput &in);
bool cut_detect(const ProbeInput &in);

// Format codes refined by content: 12 for a BMP with a non-zero
// compression field, else 1; 44 for a GIF whose first image is interlaced,
// else 4.
int bmp_get_filetype(const ProbeInput &in);
int gif_get_filetype(const ProbeInput &in);
