// The exported global-memory functions: blocks the caller receives from the
// library and hands back to it.
#include "korvex.h"
#include "platform/platform.h"

static bool is_ours(const void *block) {
  size_t size = 0;
  return block != nullptr && plat_global_size(block, &size);
}

void *IMGLOW_global_alloc(size_t size) { return plat_global_alloc(size); }

void IMGLOW_global_free(void *block) { plat_global_free(block); }

void *IMGLOW_global_realloc(void *block, size_t size) {
  if (block == nullptr) return plat_global_alloc(size);
  return plat_global_realloc(block, size);
}

size_t IMGLOW_global_size(const void *block) {
  size_t size = 0;
  if (block == nullptr || !plat_global_size(block, &size)) return 0;
  return size;
}

// Blocks stay locked for their whole life: the handle is the address.
void *IMGLOW_global_lock(void *block) { return is_ours(block) ? block : nullptr; }

int IMGLOW_global_unlock(void *block) { return is_ours(block) ? 1 : 0; }
