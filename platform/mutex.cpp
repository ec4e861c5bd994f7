// Named process-wide mutexes for the slot table. Each name maps to one
// mutex for the life of the process. Ownership is recursive, as with the
// kernel mutexes the library was written for: the owning thread may wait
// again and must release once per successful wait. The owner is tracked so
// a release by another thread is refused instead of unlocking.
#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// The state is guarded by a plain mutex and waiters sleep on a condition
// variable with a monotonic deadline, so clock changes do not stretch waits.
struct PlatMutex {
  std::mutex state_lock;
  std::condition_variable released;
  std::thread::id owner;
  unsigned long depth = 0;  // successful waits not yet released by the owner
};

namespace {

std::mutex &table_lock() {
  static std::mutex *m = new std::mutex;
  return *m;
}

// Never destroyed: handed-out pointers stay valid through process exit.
std::map<std::string, PlatMutex *> &table() {
  static auto *t = new std::map<std::string, PlatMutex *>;
  return *t;
}

}  // namespace

PlatMutex *plat_mutex_open(const char *name) {
  if (!name) name = "";
  try {
    std::lock_guard<std::mutex> guard(table_lock());
    auto &t = table();
    auto it = t.find(name);
    if (it != t.end()) return it->second;
    PlatMutex *m = new PlatMutex;
    t.emplace(name, m);
    return m;
  } catch (...) {
    plat_set_last_error(ENOMEM);
    return nullptr;
  }
}

int plat_mutex_wait(PlatMutex *mutex, unsigned timeout_ms) {
  if (!mutex) {
    plat_set_last_error(EINVAL);
    return -1;
  }
  const std::thread::id self = std::this_thread::get_id();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(mutex->state_lock);
  if (mutex->depth > 0 && mutex->owner == self) {
    ++mutex->depth;
    return 0;
  }
  if (!mutex->released.wait_until(lock, deadline, [mutex] { return mutex->depth == 0; })) {
    plat_set_last_error(ETIMEDOUT);
    return -1;
  }
  mutex->owner = self;
  mutex->depth = 1;
  return 0;
}

int plat_mutex_release(PlatMutex *mutex) {
  if (!mutex) {
    plat_set_last_error(EINVAL);
    return 0;
  }
  {
    std::lock_guard<std::mutex> guard(mutex->state_lock);
    if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id()) {
      plat_set_last_error(EPERM);
      return 0;
    }
    if (--mutex->depth > 0) return 1;
    mutex->owner = std::thread::id();
  }
  mutex->released.notify_one();
  return 1;
}
