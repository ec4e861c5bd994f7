// Whether a range of this process's memory can be read, without touching it:
// the kernel copies it out for us and says EFAULT where it cannot.
#include "platform/platform.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// Without the kernel's copy, only what shares a page with a byte the caller
// vouches for (the one at `anchor`) counts as readable.
bool same_page(const void *p, size_t n, const void *anchor) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t first = reinterpret_cast<uintptr_t>(p);
  uintptr_t last = first + n - 1;
  uintptr_t home = reinterpret_cast<uintptr_t>(anchor) / page;
  return last >= first && first / page == home && last / page == home;
}

}  // namespace

bool plat_memory_readable(const void *p, size_t n) {
  if (n == 0) return true;
  if (p == nullptr) return false;
  unsigned char buffer[64];
  const unsigned char *at = static_cast<const unsigned char *>(p);
  while (n > 0) {
    size_t part = n < sizeof buffer ? n : sizeof buffer;
    iovec local = {buffer, part};
    iovec remote = {const_cast<unsigned char *>(at), part};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got < 0 && errno != EFAULT) return same_page(at, part, at + part);
    if (got != static_cast<ssize_t>(part)) return false;
    at += part;
    n -= part;
  }
  return true;
}
