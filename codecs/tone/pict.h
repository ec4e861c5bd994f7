// PICT: the profile query of IMG_get_profile (pictures carry none).
#pragma once

struct StreamRecord;

void *pict_get_icc_profile(StreamRecord *stream, int page, int *length);
