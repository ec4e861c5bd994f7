/* A program built against an installed korvex: it decodes a raster file and
 * a drawing (through the plug-in installed beside the core) and prints their
 * sizes. */
#include <korvex.h>
#include <stdio.h>

static int show(const char *path) {
  int slot = IMG_decompress_bitmap(path);
  if (slot < 0) {
    fprintf(stderr, "%s: error %d\n", path, slot);
    return 1;
  }
  int width = 0, height = 0, bits = 0;
  IMG_bitmap_info(slot, &width, &height, &bits);
  printf("%s %dx%dx%d\n", path, width, height, bits);
  IMG_delete_bitmap(slot);
  return 0;
}

int main(int argc, char **argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) status |= show(argv[i]);
  return status;
}
