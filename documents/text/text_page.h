// What the readers of one text page share: the settings of the call, the
// page geometry, the font and the line rules.
#pragma once

#include <cstdint>

#include "documents/text/text_attributes.h"
#include "documents/text/text_layout.h"

struct TextPageSetup {
  AsciiAttributes attributes;
  TextGeometry geometry;
  TextFontRequest font;
  TextLineRules rules;
};

// The settings in force, checked. 0 or IMG_ERR_BAD_DATA.
int text_page_setup(TextPageSetup *setup);
