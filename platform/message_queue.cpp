#include "platform/message_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct Queue {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<PlatMessage> messages;
};

Queue &queue() {
  static Queue *q = new Queue;  // never destroyed: workers may post at exit
  return *q;
}

}  // namespace

void plat_post_message(intptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Queue &q = queue();
  {
    std::lock_guard<std::mutex> hold(q.lock);
    q.messages.push_back(PlatMessage{window, message, wparam, lparam});
  }
  q.arrived.notify_all();
}

int plat_get_message(PlatMessage *out, unsigned timeout_ms) {
  Queue &q = queue();
  std::unique_lock<std::mutex> hold(q.lock);
  if (!q.arrived.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                          [&] { return !q.messages.empty(); }))
    return 0;
  *out = q.messages.front();
  q.messages.pop_front();
  return 1;
}

void plat_remove_messages(uint32_t message) {
  Queue &q = queue();
  std::lock_guard<std::mutex> hold(q.lock);
  for (auto it = q.messages.begin(); it != q.messages.end();)
    it = it->message == message ? q.messages.erase(it) : it + 1;
}
