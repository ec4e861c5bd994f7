/* A stand-in ABIC plug-in: seeks to 0, reads one byte into the buffer and
 * answers width + rows + kind, so a test sees which function came in which
 * slot. */
#include <stdint.h>

typedef int64_t (*StandInSeekFn)(void *stream, int64_t offset, int origin);
typedef int (*StandInReadFn)(void *stream, void *buffer, int count);

int IMG_decomp_abic(void *stream, int width, int rows, int kind, uint8_t *buffer,
                    StandInSeekFn seek, StandInReadFn read) {
  if (seek) seek(stream, 0, 0);
  if (read) read(stream, buffer, 1);
  return width + rows + kind;
}
