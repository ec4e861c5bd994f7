#!/usr/bin/env bash
# Installs a build tree into a scratch prefix, then builds and runs a small
# consumer through pkg-config and through find_package(korvex).
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(dirname "$(find "$prefix" -name 'libkorvex32.so' | head -1)")
soname=$(readelf -d "$lib/libkorvex32.so" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[ "$soname" = libkorvex32.so.1 ] || { echo "unexpected soname: $soname"; exit 1; }
inputs=("$source/examples/data/sample.bmp" "$source/tests/data/dxf/hline.dxf")

export PKG_CONFIG_PATH=$lib/pkgconfig
cc -o "$work/by_pkgconfig" "$source/tests/packaging/consumer/consumer.c" $(pkg-config --cflags --libs korvex) \
   -Wl,-rpath,"$lib"
"$work/by_pkgconfig" "${inputs[@]}"

cmake -S "$source/tests/packaging/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_RPATH="$lib" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer" "${inputs[@]}"
echo "installed, consumed through pkg-config and find_package"
