#!/usr/bin/env bash
# Builds the library and runs the main job on the bundled sample: decode
# examples/data/sample.bmp and save it in another format.
#   demo.sh [OUT [CODE]]   (default build/demo/sample.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh build
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORV_TESTS=OFF >/dev/null
cmake --build build/plain -j "$(nproc)" --target img_convert
out=${1:-build/demo/sample.png}
mkdir -p "$(dirname "$out")"
build/plain/examples/img_convert examples/data/sample.bmp "$out" ${2:-}
