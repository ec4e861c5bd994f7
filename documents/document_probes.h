// Content probes of the document formats (true = accept).
#pragma once

#include "core/probe.h"

bool eps_detect(const ProbeInput &in);
bool txt_detect(const ProbeInput &in);
bool txt_detect_bom(const ProbeInput &in);
// 1 when the last detection that reached txt_detect_bom saw a byte-order
// mark, else 0 (read by the text readers).
int txt_bom_flag();
bool pcl_detect(const ProbeInput &in);
