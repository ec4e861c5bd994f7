/* A stand-in plug-in for the loader tests: two exports with known answers. */
int korvtest_answer(void) { return 42; }
int korvtest_add(int a, int b) { return a + b; }
