// Overlay and page segment files found by resource name. Names come from
// the print stream, so they are outside input: a name is used only when it
// holds the characters AFP resource names are made of (A-Z, 0-9, @, #, $),
// and files are looked for only inside the overlay folder (or the current
// folder), never through a symbolic link.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int AFP_RESOURCE_NAME = 8;

// The 8-byte name of an include field: translated from EBCDIC when its
// first byte is above 0x79, trailing blanks and NULs cut, lower-case
// letters made upper-case. False (out empty) when the name is empty or
// holds any other character.
bool afp_resource_name(const uint8_t *raw, char out[AFP_RESOURCE_NAME + 1]);

// The 8-byte name of a field as text, for comparing names within the
// print file: translated as above, trailing blanks and NULs cut, any
// other character kept.
void afp_resource_text(const uint8_t *raw, char out[AFP_RESOURCE_NAME + 1]);
// Whether two such names are the same, letter case aside.
bool afp_same_resource(const char *a, const char *b);

// The file of a resource, written into `path`: in the overlay folder (the
// current folder when none is set), a file whose name is the resource name
// or the name and an extension first, then the first file, in name order,
// whose name begins with the resource name (letter case aside). With
// `subfolders`, each folder's files are tried before its subfolders, which
// are searched in name order, a few levels deep. False when none fits or
// the path would not fit `size`.
bool afp_find_resource_file(const char *name, bool subfolders, char *path, size_t size);
