/* What every stand-in plug-in shares: it keeps the callback set it was
 * handed, records the name and arguments of the last export called, and
 * answers the test's queries about both. Each stand-in library has its own
 * copy of this state.
 *
 * A stand-in built with STAND_IN_PARTIAL leaves out exports (each source says
 * which), to show how the core treats an incomplete library. */
#ifndef KORV_STAND_IN_H
#define KORV_STAND_IN_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef void (*any_fn)(void);
typedef int (*header_sink)(const void *header, void *user);
typedef int (*line_sink)(const uint8_t *row, void *user, int row_index, int length);

static any_fn g_callbacks[20];
static int g_callback_count = -1;
static int g_callbacks_calls;
static char g_last[64];
static intptr_t g_args[8];
static double g_doubles[2];

static __attribute__((unused)) void keep_callbacks(const any_fn *set, int n) {
  for (int i = 0; i < n && i < 20; ++i) g_callbacks[i] = set[i];
  g_callback_count = n;
  ++g_callbacks_calls;
}

/* set_callbacks answers KORV_TEST_CALLBACKS_ANSWER (0 when unset). */
static __attribute__((unused)) int callbacks_answer(void) {
  const char *answer = getenv("KORV_TEST_CALLBACKS_ANSWER");
  return answer != NULL && *answer != '\0' ? atoi(answer) : 0;
}

static void record(const char *name, int n, const intptr_t *args) {
  strncpy(g_last, name, sizeof g_last - 1);
  memset(g_args, 0, sizeof g_args);
  for (int i = 0; i < n && i < 8; ++i) g_args[i] = args[i];
}

#define RECORD(name, ...)                                          \
  do {                                                             \
    intptr_t args_[] = {__VA_ARGS__};                              \
    record(name, (int)(sizeof args_ / sizeof args_[0]), args_);    \
  } while (0)

/* A decode entry: records its five arguments and delivers a 3 x 2 24-bit
 * image through the core's sinks, each byte of row r equal to r + 1. */
static __attribute__((unused)) int deliver_image(const char *name, uint32_t first, line_sink line, void *user,
                         header_sink header, void *stream) {
  RECORD(name, (intptr_t)first, (intptr_t)line, (intptr_t)user, (intptr_t)header,
         (intptr_t)stream);
  int32_t block[266];
  memset(block, 0, sizeof block);
  block[0] = 40;                 /* size */
  block[1] = 3;                  /* width */
  block[2] = 2;                  /* height */
  block[3] = 1 | (24 << 16);     /* planes, bits */
  int rc = header(block, user);
  if (rc < 0) return rc;
  for (int r = 0; r < 2; ++r) {
    uint8_t row[12];
    memset(row, r + 1, sizeof row);
    rc = line(row, user, r, 12);
    if (rc < 0) return rc;
  }
  return 0;
}

#define CB_PARAMS_2 any_fn a0, any_fn a1
#define CB_PARAMS_4 CB_PARAMS_2, any_fn a2, any_fn a3
#define CB_PARAMS_8 CB_PARAMS_4, any_fn a4, any_fn a5, any_fn a6, any_fn a7
#define CB_PARAMS_13 CB_PARAMS_8, any_fn a8, any_fn a9, any_fn a10, any_fn a11, any_fn a12
#define CB_PARAMS_14 CB_PARAMS_13, any_fn a13
#define CB_PARAMS_18 CB_PARAMS_14, any_fn a14, any_fn a15, any_fn a16, any_fn a17
#define CB_PARAMS_20 CB_PARAMS_18, any_fn a18, any_fn a19
#define CB_ARGS_2 a0, a1
#define CB_ARGS_4 CB_ARGS_2, a2, a3
#define CB_ARGS_8 CB_ARGS_4, a4, a5, a6, a7
#define CB_ARGS_13 CB_ARGS_8, a8, a9, a10, a11, a12
#define CB_ARGS_14 CB_ARGS_13, a13
#define CB_ARGS_18 CB_ARGS_14, a14, a15, a16, a17
#define CB_ARGS_20 CB_ARGS_18, a18, a19

/* set_callbacks taking exactly n entries. */
#define STAND_IN_SET_CALLBACKS(n)            \
  int set_callbacks(CB_PARAMS_##n) {         \
    any_fn all_[] = {CB_ARGS_##n};           \
    keep_callbacks(all_, n);                 \
    return callbacks_answer();               \
  }

/* Test queries. */
int stand_in_callbacks_calls(void) { return g_callbacks_calls; }
int stand_in_callback_count(void) { return g_callback_count; }
any_fn stand_in_callback(int index) { return index >= 0 && index < 20 ? g_callbacks[index] : NULL; }
const char *stand_in_last(void) { return g_last; }
intptr_t stand_in_arg(int index) { return index >= 0 && index < 8 ? g_args[index] : -1; }
double stand_in_double(int index) { return index >= 0 && index < 2 ? g_doubles[index] : -1.0; }
void stand_in_reset(void) {
  g_last[0] = '\0';
  memset(g_args, 0, sizeof g_args);
  g_doubles[0] = g_doubles[1] = 0.0;
}

#endif
