// Loading of the OOXML/ODF document plug-in.
#pragma once

struct StreamRecord;

// The plug-in's format query: a format code for the package in the stream.
typedef int (*OoxmlDetectFormatFn)(StreamRecord *stream);

// Loads the plug-in and binds its format query on first use: 0 when both are
// there, IMG_ERR_PLUGIN otherwise. A failed load is tried again on the next
// call.
int plugin_load_ooxml();
// Closes the plug-in so that the next call loads it afresh (for tests).
void plugin_unload_ooxml();
