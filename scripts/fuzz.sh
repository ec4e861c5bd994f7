#!/usr/bin/env bash
# fuzz.sh replay      replays every target's committed seed corpus
# fuzz.sh run [SECS]  fuzzes every target for SECS seconds (default 60),
#                     with new inputs kept in build/fuzz/found/<target>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=${1:-replay}
secs=${2:-60}
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORV_FUZZ=ON -DKORV_TESTS=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "$(nproc)"
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
# An input that runs for seconds or grows past a gigabyte fails as a crash
# does; libFuzzer applies both limits to every named input of a replay too.
limits=(-timeout=2 -rss_limit_mb=1024)
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
status=0
for bin in build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  corpus=fuzz/corpus/${name#fuzz_}
  if [ "$mode" = run ]; then
    mkdir -p "build/fuzz/found/$name"
    "$bin" -max_total_time="$secs" "${limits[@]}" -artifact_prefix="$artifacts/$name-" \
      "build/fuzz/found/$name" "$corpus" || status=1
  else
    files=("$corpus"/*)
    echo "replaying $name: ${#files[@]} inputs"
    log=build/fuzz/replay-$name.log
    "$bin" -runs=0 "${limits[@]}" -artifact_prefix="$artifacts/$name-" "${files[@]}" >"$log" 2>&1 ||
      { echo "FAILED: $name"; tail -30 "$log"; status=1; }
  fi
done
exit $status
