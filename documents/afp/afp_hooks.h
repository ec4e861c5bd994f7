// The handlers of fonts, graphics, images, overlays and page text as the
// walker and the text interpreter call them: bound weakly, so that a build
// without one of them passes over what it would handle.
#pragma once

#include "documents/afp/afp_state.h"

#define AFP_WEAK __attribute__((weak))

AfpFontList *afp_map_coded_font(AfpReaderState *st, int length, uint32_t field,
                                AfpFontList *existing) AFP_WEAK;
AfpFontList *afp_map_data_resource(AfpReaderState *st, int length) AFP_WEAK;
void afp_read_font_resource(AfpReaderState *st, int length) AFP_WEAK;

int afp_begin_graphics(AfpReaderState *st, const AfpScope *scope, int length, int page_height) AFP_WEAK;
int afp_render_barcode(AfpReaderState *st, const AfpScope *scope, int length) AFP_WEAK;
int afp_render_image_object(AfpReaderState *st, const AfpScope *scope, int length) AFP_WEAK;
int afp_render_im_image(AfpReaderState *st, const AfpScope *scope, int length) AFP_WEAK;
int afp_include_overlay(AfpReaderState *st, const AfpScope *scope, uint32_t field, int length) AFP_WEAK;
int afp_include_page_segment(AfpReaderState *st, const AfpScope *scope, int length) AFP_WEAK;
int afp_render_medium_overlays(AfpReaderState *st, const AfpScope *scope, const uint8_t *medium_map,
                               int pages_since_medium_map) AFP_WEAK;

double afp_emit_text(AfpReaderState *st, const uint8_t *text, double x, double y, int n, int fixed_pitch,
                     int increment, double variable_space, uint32_t colour, uint32_t orientation) AFP_WEAK;
void afp_emit_line(AfpReaderState *st, double x0, double y0, double x1, double y1, uint32_t colour,
                   uint32_t orientation, int thickness) AFP_WEAK;
void afp_emit_font_metrics(AfpReaderState *st, const char *face, int height, int bold, int italic) AFP_WEAK;
