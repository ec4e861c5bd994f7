// The thread message queue the scan exports wait on: sources post their
// events here from any thread, the caller's message loop takes them out.
// One queue per process (the scan state is process-wide too).
#pragma once

#include <cstdint>

struct PlatMessage {
  intptr_t window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
};

// Appends a message; safe from any thread.
void plat_post_message(intptr_t window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Takes the oldest message, waiting at most timeout_ms for one: 1 when a
// message came, 0 when the wait ran out.
int plat_get_message(PlatMessage *out, unsigned timeout_ms);
// Drops every queued message of `message` (a source that closes takes back
// the events it posted).
void plat_remove_messages(uint32_t message);
