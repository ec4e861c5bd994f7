// The layout of a text page from the settings in force.
#include "documents/text/text_page.h"

int text_page_setup(TextPageSetup *setup) {
  setup->attributes = ascii_attributes_snapshot();
  if (ascii_attributes_check(setup->attributes) < 0) return IMG_ERR_BAD_DATA;
  setup->geometry = text_geometry(setup->attributes);
  setup->font = text_font_request(setup->attributes, setup->geometry);
  setup->rules = TextLineRules{setup->geometry.usable_width, setup->attributes.tab_size, false};
  return 0;
}
