// The tables img_convert works from: the save formats by name, code and
// extension, and the words for the library's result codes.
#pragma once

struct SaveFormat {
  const char *name;       // for --format
  int code;               // the library's save code
  bool multipage;         // saving to an existing file adds a page
  const char *extensions; // space-separated, lower case, or ""
  const char *what;       // one line for --help
};

// Every save code the library has a writer for, in code order.
extern const SaveFormat kSaveFormats[];
extern const int kSaveFormatCount;

const SaveFormat *format_by_name(const char *name);
const SaveFormat *format_by_code(int code);
// The format the extension of a path's last name selects (any letter case),
// or null when the name has no extension or one no writer takes.
const SaveFormat *format_by_extension(const char *path);

// The reason a result code stands for, in words.
const char *result_message(int code);
