// A one-line progress bar on standard error, fed by the library's status
// callback (one call per row, with the operation's total).
#pragma once

// Switches the bar on; `forced` draws it from the first row, otherwise only
// once an operation has run for a moment (so quick jobs stay silent).
void progress_enable(bool forced);
// Starts an operation shown under `label` (copied).
void progress_begin(const char *label);
// Ends the current operation's line, when one was drawn; `done` fills the
// bar first.
void progress_end(bool done);
