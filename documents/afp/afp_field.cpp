// The data of one structured field of an AFP file, found by identifier on
// a page: the tag query of AFP files.
#include <cstring>

#include "documents/afp/afp_state.h"

int afp_get_field(StreamRecord *stream, int field, int * /*value*/, uint8_t *buffer, int size,
                  int page) {
  if (stream == nullptr || buffer == nullptr || size <= 0 || page < 0) return 0;
  const bool translate = (field & 1) != 0;
  const uint32_t wanted = uint32_t(field) & ~uint32_t(1);
  AfpReaderState st{};
  if (afp_state_open(&st, stream, 0) != 0) return 0;
  int copied = 0, pages = 0;
  if (afp_seek(&st, st.base) == 0) {
    for (;;) {
      int length = 0;
      uint32_t value = 0;
      if (afp_read_introducer(&st, &length, &value) == 0 || length < AFP_FIELD_HEADER) break;
      const int n = afp_field_data(&st, length);
      if (afp_is_field(value, AFP_BPG) && ++pages > page) break;
      if (value == wanted && pages == page) {
        copied = afp_read_bytes(&st, buffer, n < size ? n : size);
        if (translate)
          for (int i = 0; i < copied; ++i) buffer[i] = st.table[buffer[i]];
        break;
      }
      if (afp_skip(&st, n) != 0) break;
    }
  }
  afp_state_close(&st, nullptr);
  return copied;
}
