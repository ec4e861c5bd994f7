// Content probes of the TIFF and bilevel formats (true = accept).
#pragma once

#include "core/probe.h"

bool tiff_detect(const ProbeInput &in);
bool cals_detect(const ProbeInput &in);
bool ncr_detect(const ProbeInput &in);
bool kfx_detect(const ProbeInput &in);
bool lsd_detect(const ProbeInput &in);
bool pcx_detect(const ProbeInput &in);
bool dcx_detect(const ProbeInput &in);
bool modca_detect(const ProbeInput &in);
bool ica_detect(const ProbeInput &in);
bool jbig_detect(const ProbeInput &in);
bool jbig2_detect(const ProbeInput &in);
bool btr_detect(const ProbeInput &in);
bool jedmics_detect(const ProbeInput &in);
bool fxs_detect(const ProbeInput &in);
bool mag_detect(const ProbeInput &in);
bool cod_detect(const ProbeInput &in);
bool imt_detect(const ProbeInput &in);
bool cif_detect(const ProbeInput &in);
bool msp_detect(const ProbeInput &in);
bool macpaint_detect(const ProbeInput &in);
bool wbmp_detect(const ProbeInput &in);

// Format code of a TIFF by its first page's compression (0, 7, 8, 9, 10,
// 16, 17, 40, 46, 47, 66, 70), or -7. Reads through the stream from its start.
int tiff_file_type(StreamRecord *stream);
