/* Test-fixture helper over libcharls: encodes a PNM as JPEG-LS, or decodes
 * a JPEG-LS file to PNM.
 *   jls_tool e in.pnm out.jls interleave near [maxval t1 t2 t3 reset]
 *   jls_tool d in.jls out.pnm
 * Samples above 8 bits travel as 16-bit values; interleave 0 is planar. */
#include <charls/charls.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char *slurp(const char *name, size_t *n) {
  FILE *f = fopen(name, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  *n = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char *b = malloc(*n);
  if (fread(b, 1, *n, f) != *n) return NULL;
  fclose(f);
  return b;
}

static int bits_of(int maxval) {
  int b = 1;
  while ((1 << b) - 1 < maxval) ++b;
  return b;
}

static int encode(int argc, char **argv) {
  FILE *f = fopen(argv[2], "rb");
  char magic[3] = {0};
  int w, h, maxval;
  if (!f || fscanf(f, "%2s %d %d %d", magic, &w, &h, &maxval) != 4) return 1;
  fgetc(f);
  int ch = strcmp(magic, "P6") == 0 ? 3 : 1, wide = maxval > 255;
  size_t count = (size_t)w * h * ch;
  unsigned char *raw = malloc(count * (wide ? 2 : 1));
  if (fread(raw, wide ? 2 : 1, count, f) != count) return 1;
  fclose(f);
  int ilv = atoi(argv[4]);
  /* PNM is pixel-interleaved and big-endian. */
  unsigned char *src = malloc(count * (wide ? 2 : 1));
  for (size_t i = 0; i < count; ++i) {
    size_t pix = i / ch, c = i % ch;
    size_t at = ilv == 0 ? c * (size_t)w * h + pix : i;
    if (wide) {
      unsigned v = (raw[2 * i] << 8) | raw[2 * i + 1];
      memcpy(src + 2 * at, &(unsigned short){(unsigned short)v}, 2);
    } else {
      src[at] = raw[i];
    }
  }
  charls_jpegls_encoder *e = charls_jpegls_encoder_create();
  charls_frame_info fi = {(uint32_t)w, (uint32_t)h, bits_of(maxval), ch};
  if (charls_jpegls_encoder_set_frame_info(e, &fi)) return 2;
  if (ch > 1 && charls_jpegls_encoder_set_interleave_mode(e, (charls_interleave_mode)ilv)) return 2;
  if (charls_jpegls_encoder_set_near_lossless(e, atoi(argv[5]))) return 2;
  if (argc >= 11) {
    charls_jpegls_pc_parameters pc = {atoi(argv[6]), atoi(argv[7]), atoi(argv[8]), atoi(argv[9]),
                                      atoi(argv[10])};
    if (charls_jpegls_encoder_set_preset_coding_parameters(e, &pc)) return 2;
  }
  size_t cap = 0, written = 0;
  if (charls_jpegls_encoder_get_estimated_destination_size(e, &cap)) return 4;
  unsigned char *dst = malloc(cap);
  if (charls_jpegls_encoder_set_destination_buffer(e, dst, cap)) return 2;
  if (charls_jpegls_encoder_encode_from_buffer(e, src, count * (wide ? 2 : 1), 0)) return 3;
  if (charls_jpegls_encoder_get_bytes_written(e, &written)) return 4;
  f = fopen(argv[3], "wb");
  fwrite(dst, 1, written, f);
  fclose(f);
  return 0;
}

static int decode(char **argv) {
  size_t n;
  unsigned char *in = slurp(argv[2], &n);
  if (!in) return 1;
  charls_jpegls_decoder *d = charls_jpegls_decoder_create();
  if (charls_jpegls_decoder_set_source_buffer(d, in, n) || charls_jpegls_decoder_read_header(d))
    return 2;
  charls_frame_info fi;
  charls_interleave_mode ilv;
  if (charls_jpegls_decoder_get_frame_info(d, &fi)) return 4;
  if (charls_jpegls_decoder_get_interleave_mode(d, &ilv)) return 4;
  size_t size = 0;
  if (charls_jpegls_decoder_get_destination_size(d, 0, &size)) return 4;
  unsigned char *out = malloc(size);
  if (charls_jpegls_decoder_decode_to_buffer(d, out, size, 0)) return 3;
  int ch = fi.component_count, wide = fi.bits_per_sample > 8;
  size_t count = (size_t)fi.width * fi.height * ch;
  FILE *f = fopen(argv[3], "wb");
  fprintf(f, "P%c\n%u %u\n%d\n", ch == 3 ? '6' : '5', fi.width, fi.height,
          (1 << fi.bits_per_sample) - 1);
  for (size_t i = 0; i < count; ++i) {
    size_t pix = i / ch, c = i % ch;
    size_t at = ilv == 0 ? c * (size_t)fi.width * fi.height + pix : i;
    if (wide) {
      unsigned short v;
      memcpy(&v, out + 2 * at, 2);
      fputc(v >> 8, f);
      fputc(v & 255, f);
    } else {
      fputc(out[at], f);
    }
  }
  fclose(f);
  return 0;
}

int main(int argc, char **argv) {
  if (argc >= 6 && argv[1][0] == 'e') return encode(argc, argv);
  if (argc == 4 && argv[1][0] == 'd') return decode(argv);
  fprintf(stderr, "usage: jls_tool e in.pnm out.jls interleave near [maxval t1 t2 t3 reset]\n"
                  "       jls_tool d in.jls out.pnm\n");
  return 1;
}
