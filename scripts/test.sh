#!/usr/bin/env bash
# Builds the library and runs the whole suite: a plain 64-bit build, a
# 32-bit x86 build, a build under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a replay of every fuzz target's seed corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh test
jobs=$(nproc)

cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORV_BENCH=ON -DKORV_TESTS=ON >/dev/null
cmake --build build/plain -j "$jobs"
ctest --test-dir build/plain --output-on-failure -j "$jobs"

cmake -S . -B build/x86 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux-gnu.cmake >/dev/null
cmake --build build/x86 -j "$jobs"
ctest --test-dir build/x86 --output-on-failure -j "$jobs"
file -L build/plain/libkorvex32.so build/x86/libkorvex32.so

export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DKORV_SANITIZE=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

bash scripts/fuzz.sh replay
