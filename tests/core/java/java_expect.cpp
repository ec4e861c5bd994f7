// Writes the fixtures of the Java bridge test and what the C interface
// decodes from them: korv_java_expect SAMPLE OUT_DIR ARG... saves SAMPLE as
// OUT_DIR/sample.EXT for each extension ARG (bmp, png, tif) and copies each
// ARG that is a path into OUT_DIR; for every such FILE it writes FILE.rows
// holding "width height bits\n" and the packed rows from the top.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "korvex.h"

namespace {

int expect(const std::string &path) {
  const int slot = IMG_decompress_bitmap(path.c_str());
  if (slot < 0) return 1;
  int width = 0, height = 0, bits = 0;
  IMG_bitmap_info(slot, &width, &height, &bits);
  FILE *out = std::fopen((path + ".rows").c_str(), "wb");
  if (!out) return 1;
  std::fprintf(out, "%d %d %d\n", width, height, bits);
  std::vector<unsigned char> row(size_t(((int64_t(width) * bits + 31) / 32) * 4));
  for (int y = 0; y < height; ++y) {
    const int n = IMGLOW_get_raster(slot, row.data(), y, int(row.size()));
    std::fwrite(row.data(), 1, size_t(n > 0 ? n : 0), out);
  }
  std::fclose(out);
  IMG_delete_bitmap(slot);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  const std::string dir = argv[2];
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const int slot = IMG_decompress_bitmap(argv[1]);
  if (slot < 0) return 1;
  int rc = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.find('/') != std::string::npos) {
      // A file of its own, copied in beside the samples.
      const std::string path = dir + "/" + arg.substr(arg.rfind('/') + 1);
      std::error_code error;
      std::filesystem::copy_file(arg, path, std::filesystem::copy_options::overwrite_existing, error);
      rc |= error ? 1 : expect(path);
      continue;
    }
    const std::string path = dir + "/sample." + arg;
    std::remove(path.c_str());
    if (IMG_save_bitmap(slot, path.c_str(), -1) < 0) rc = 1;
    else rc |= expect(path);
  }
  IMG_delete_bitmap(slot);
  return rc;
}
