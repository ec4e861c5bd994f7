#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing:
# the native toolchain and libraries, and the i386 libraries the 32-bit
# build links (through multiarch).
set -euo pipefail
packages=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libturbojpeg0-dev
          zlib1g-dev libpng-dev libjbig-dev pkg-config binutils file netpbm pngcheck libjpeg-turbo-progs libsixel-examples
          gcc-multilib g++-multilib
          libgtest-dev:i386 zlib1g-dev:i386 libpng-dev:i386 libjbig-dev:i386)
packages+=(libtiff-tools libtiff-dev)  # CCITT tests (fax2tiff, tiffcp, tifftopnm) and the CCITT benchmark's peer
packages+=(imagemagick)  # TIFF reader fixtures and the tools it is compared with
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})) || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
  fi
fi
