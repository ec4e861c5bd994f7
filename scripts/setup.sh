#!/usr/bin/env bash
# Installs the Debian packages that are missing, and says which:
#   setup.sh build   what building and running the library needs
#   setup.sh test    that, and what the whole suite needs: the 32-bit
#                    build's i386 libraries (through multiarch), the
#                    sanitizer and fuzzing toolchain, the reference tools the
#                    tests compare with, the benchmark peers (the default)
set -euo pipefail
mode=${1:-test}
case "$mode" in build|test) ;; *) echo "usage: setup.sh [build|test]" >&2; exit 2 ;; esac
# The library, its drawing plug-in (cairo) and its Java bridge (JNI headers).
packages=(cmake make g++ pkg-config zlib1g-dev libpng-dev libjbig-dev libcairo2-dev openjdk-17-jdk-headless)
packages+=(libfreetype-dev fonts-liberation2 fonts-dejavu-core)  # the device context's text: FreeType and the metric-compatible faces
if [ "$mode" = test ]; then
  packages+=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libturbojpeg0-dev
             binutils file netpbm pngcheck libjpeg-turbo-progs libsixel-examples
             gcc-multilib g++-multilib
             libgtest-dev:i386 zlib1g-dev:i386 libpng-dev:i386 libjbig-dev:i386)
  packages+=(libtiff-tools libtiff-dev imagemagick)  # TIFF and CCITT fixtures, the tools they are compared with, the benchmark peer
  packages+=(libvips-dev libvips-tools libleptonica-dev)  # rotation benchmark peers; vips resize for the resize tests
  packages+=(liblcms2-dev liblcms2-utils icc-profiles-free colord-data libgs-common)  # ICC tests, fixtures and benchmark
  packages+=(libjpeg-tools libcharls-dev)  # lossless and JPEG-LS fixtures (tests/data/jpeg/lossless)
  packages+=(python3-pil)  # MSP fixtures, and the indexed PSD files ImageMagick 6 does not read
  packages+=(jbigkit-bin)  # JBIG fixtures and the decoder they are compared with
  packages+=(jbig2dec libjbig2dec0-dev)  # the JBIG2 decoder the test encoder's files are checked with, and the benchmark peer
  packages+=(libcairo2-dev:i386)  # the 32-bit drawing plug-in's raster and PDF output
  packages+=(python3-ezdxf python3-matplotlib librsvg2-bin qpdf poppler-utils libxml2-utils)  # drawing fixtures and the checks of SVG and PDF output
  packages+=(qpdf poppler-utils mupdf-tools)  # PDF document checks (qpdf --check, pdfinfo, pdffonts, pdftotext, pdftoppm, mutool)
  packages+=(libpdfbox2-java libactivation-java libjaxb-api-java)  # PDF/A-1b validation of the PDF document writer
  packages+=(openjdk-17-jre-headless:i386)  # the 32-bit VM the 32-bit library's Java bridge is tested on
  packages+=(doxygen)  # the reference documentation of the public header (test reference_docs)
  packages+=(dcmtk python3-pydicom python3-numpy libgsf-bin)  # DICOM and FlashPix fixtures
  packages+=(libfreetype-dev:i386 python3-fonttools)  # the 32-bit build's FreeType; the font tables the text metrics are checked against
  packages+=(inkscape libemf-dev libwmf-dev libwmf-bin)  # metafiles made by Inkscape and libEMF for the WMF/EMF player; its benchmark peer
  packages+=(fop)  # AFP documents with IOCA images that the IOCA and MO:DCA reader is compared with
  packages+=(sane-utils libsane1 libsane-dev libsane1:i386 libsane-dev:i386)  # scanning over SANE's test backend; scanimage is the reference
  packages+=(img2pdf)  # raster PDF benchmark peer (bench/raster_pdf.sh, beside libtiff-tools' tiff2pdf)
  packages+=(ghostscript graphicsmagick)  # EPS pages painted by the PostScript interpreter; EPS files of an image editor for the EPS reader
  packages+=(libxml2-dev)  # the SVG writer's fuzz target parses every document it writes
fi
if [ "$mode" = test ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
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
else
  echo "setup ($mode): every package is installed"
fi
