// Probes of the formats handed to plug-ins, and the small probes of
// detection itself (true = accept).
#pragma once

#include "core/probe.h"

bool pdf_detect(const ProbeInput &in);
bool jp2_detect(const ProbeInput &in);
bool ooxml_zip_detect(const ProbeInput &in);
bool mso_xml_detect(const ProbeInput &in);
bool odf_detect(const ProbeInput &in);
bool html_detect(const ProbeInput &in);
bool dwg_detect(const ProbeInput &in);
bool dgn_detect(const ProbeInput &in);
bool dxf_detect(const ProbeInput &in);
bool ole2_detect(const ProbeInput &in);
bool rtf_detect(const ProbeInput &in);
bool wpg_detect(const ProbeInput &in);

// The OOXML plug-in's format code for a package (93 docx, 95 xlsx, 100 pptx,
// 96 odt, 97 ods, 101 odp ...), or the loader's negative code when the
// plug-in cannot be had.
int ooxml_detect_format(StreamRecord *stream);
// Names the document inside a compound file ("xls", "doc", "msg", "cff",
// "fpx", "dgn", "ppt"), or leaves the name empty. 0, or -1 out of memory.
int ole2_sniff_type(StreamRecord *stream, char *name, size_t size);
