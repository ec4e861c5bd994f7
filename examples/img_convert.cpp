// Decodes an image file into a slot and saves it again, in the format its
// output name's extension selects (or a format code given as the third
// argument). Uses only the library's public C interface.
//
//   img_convert IN OUT [CODE]
#include <cstdio>
#include <cstdlib>

#include "korvex.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN OUT [CODE]\n", argv[0]);
    return 2;
  }
  const int code = argc > 3 ? std::atoi(argv[3]) : -1;  // -1: by extension

  const int type = IMGLOW_get_filetype(argv[1]);
  const int slot = IMG_decompress_bitmap(argv[1]);
  if (slot < 0) {
    std::fprintf(stderr, "%s: cannot decode (type %d, error %d)\n", argv[1], type, slot);
    return 1;
  }
  int width = 0, height = 0, bits = 0;
  IMG_bitmap_info(slot, &width, &height, &bits);
  std::printf("%s: type %d, %d x %d, %d bits\n", argv[1], type, width, height, bits);

  const int rc = IMG_save_bitmap(slot, argv[2], code);
  IMG_delete_bitmap(slot);
  if (rc < 0) {
    std::fprintf(stderr, "%s: cannot save (error %d)\n", argv[2], rc);
    return 1;
  }
  std::printf("%s: written, type %d\n", argv[2], IMGLOW_get_filetype(argv[2]));
  return 0;
}
