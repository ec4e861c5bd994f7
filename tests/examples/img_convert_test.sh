#!/usr/bin/env bash
# Behaviour of the img_convert tool as scripts meet it: exit status, messages,
# output format choice, pages, replacing and appending, progress output.
#   img_convert_test.sh TOOL SOURCE_DIR
set -u
tool=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
sample=$src/examples/data/sample.bmp
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run ARGS...: the tool's status in $status, its outputs in out.txt, err.txt.
run() {
  "$tool" "$@" >out.txt 2>err.txt
  status=$?
}

# Three pages of different sizes, made by independent tools.
convert -size 10x11 xc:red p1.tif && convert -size 20x21 xc:green p2.tif &&
  convert -size 30x31 xc:blue p3.tif && tiffcp p1.tif p2.tif p3.tif three.tif || exit 1

printf '\001\002\003 not an image\n' >notimage.bin  # (plain text is a text page)

pages_of() { tiffinfo "$1" 2>/dev/null | grep -c 'Image Width'; }

# ---- Exit status and messages: expected status, stderr pattern, arguments.
while IFS='|' read -r want pattern args; do
  [ -z "$want" ] && continue
  # shellcheck disable=SC2086
  run $args
  [ "$status" = "$want" ] || fail "'$args': status $status, want $want"
  if [ -n "$pattern" ]; then
    grep -qE -- "$pattern" err.txt || fail "'$args': stderr lacks /$pattern/: $(cat err.txt)"
  fi
done <<ROWS
2|unknown option '--frobnicate'|--frobnicate $sample a.png
2|bad page number 'x2'|--page x2 $sample a.png
2|bad page number '0'|--page 0 $sample a.png
2|bad page number '-1'|--page -1 $sample a.png
2|bad page number ''|--page= $sample a.png
2|needs a value|$sample a.png --page
2|unknown format 'tuff'|--format tuff $sample a.png
2|a.xyz: the extension names no known output format|$sample a.xyz
2|noext: the extension names no known output format|$sample noext
2|unknown save code '43x'|$sample a.png 43x
2|unknown save code '17'|$sample a.png 17
2|unknown save code '-2'|$sample a.png -2
2|unknown save code '99999999999'|$sample a.png 99999999999
2|not both|--format png $sample a.png 43
2|missing IN or OUT|$sample
2|unexpected argument|$sample a.png 43 extra
2|exclude each other|--page 2 --all-pages three.tif a.tif
2|--append needs a multi-page format|--append $sample a.png
2|has 3 pages and format 'png' holds one|--all-pages three.tif a.png
1|missing.bmp: cannot open \(No such file or directory\)|missing.bmp a.png
1|three.tif: no such page: page 4 of 3|--page 4 three.tif a.png
1|notimage.bin: not a known image format|notimage.bin a.png
ROWS
[ -e a.png ] && fail "a failed conversion left a.png behind"
ls -A | grep -q '^\.img_convert-' && fail "a failed conversion left its staging directory"

# ---- Help and version.
run --help
[ "$status" = 0 ] && grep -q '^Usage: img_convert' out.txt && grep -qE '^  tiff-g4 +10 \*' out.txt &&
  [ ! -s err.txt ] || fail "--help: status $status"
run --version
[ "$status" = 0 ] && grep -qE '^img_convert [0-9]+\.[0-9]+\.[0-9]+$' out.txt || fail "--version: $(cat out.txt)"

# ---- Output format: `file` pattern, the output, the arguments.
while IFS='|' read -r pattern out args; do
  [ -z "$pattern" ] && continue
  # shellcheck disable=SC2086
  run $args
  [ "$status" = 0 ] || fail "'$args': status $status: $(cat err.txt)"
  file -b "$out" | grep -qE "$pattern" || fail "'$args': $out is $(file -b "$out")"
done <<ROWS
^PNG image data, 96 x 64|UPPER.PNG|$sample UPPER.PNG
^PNG image data|Mixed.Png|$sample Mixed.Png
^JPEG image data|b.JPG|$sample b.JPG
^TIFF image data|c.Tif|$sample c.Tif
^PNG image data|d.bmp|--format png $sample d.bmp
^PNG image data|e.tif|--format=PNG $sample e.tif
^TIFF image data.*compression=LZW|f.tif|--format tiff-lzw $sample f.tif
^PC bitmap|g.out|$sample g.out 1
^PNG image data|h.png|$sample h.png -1
^PNG image data, 20 x 21|page2.png|--page 2 three.tif page2.png
^PNG image data, 30 x 31|page3.png|-p 3 three.tif page3.png
ROWS

# ---- Every page, replacing and appending.
run --all-pages three.tif all.tif
[ "$status" = 0 ] && [ "$(pages_of all.tif)" = 3 ] || fail "--all-pages: $(pages_of all.tif) pages"
tiffinfo all.tif 2>/dev/null | grep -q 'Image Width: 20 Image Length: 21' || fail "--all-pages: page 2 size"
run --all-pages three.tif all.tif
[ "$(pages_of all.tif)" = 3 ] || fail "--all-pages again: $(pages_of all.tif) pages, want 3 (replaced)"
run --all-pages --append three.tif all.tif
[ "$status" = 0 ] && [ "$(pages_of all.tif)" = 6 ] || fail "--all-pages --append: $(pages_of all.tif) pages"
run $sample one.tif && run $sample one.tif
[ "$(pages_of one.tif)" = 1 ] || fail "saving twice: $(pages_of one.tif) pages, want 1"
run --append $sample one.tif
[ "$(pages_of one.tif)" = 2 ] || fail "--append: $(pages_of one.tif) pages, want 2"
run --append $sample new.tif
[ "$status" = 0 ] && [ "$(pages_of new.tif)" = 1 ] || fail "--append to a new file"
run $sample UPPER.PNG
file -b UPPER.PNG | grep -q '^PNG image data, 96 x 64' || fail "replacing a PNG: $(file -b UPPER.PNG)"
before=$(md5sum <one.tif)
run missing.bmp one.tif
[ "$status" = 1 ] && [ "$(md5sum <one.tif)" = "$before" ] || fail "failed conversion changed one.tif"
run --append missing.bmp one.tif
[ "$(md5sum <one.tif)" = "$before" ] || fail "failed --append changed one.tif"
chmod 640 one.tif && run $sample one.tif
[ "$(stat -c %a one.tif)" = 640 ] || fail "replacing lost the mode: $(stat -c %a one.tif)"
mkdir -p sub && ln -sf ../one.tif sub/link.tif && run $sample sub/link.tif
[ -L sub/link.tif ] && [ "$(pages_of one.tif)" = 1 ] || fail "a linked output was not written through"

# ---- Informational output and the progress bar.
run --progress $sample prog.png
[ "$status" = 0 ] && grep -q 'write.*\] 100%' err.txt && grep -q 'read.*\] 100%' err.txt ||
  fail "--progress: $(cat err.txt)"
grep -q 'prog.png: written' out.txt || fail "no report on stdout"
run --progress --quiet $sample quiet.png
[ "$status" = 0 ] && [ ! -s err.txt ] && [ ! -s out.txt ] || fail "--quiet printed something"
run $sample plain.png
[ ! -s err.txt ] || fail "progress shown on a non-terminal stderr: $(cat err.txt)"

[ "$failures" = 0 ] && echo "all img_convert cases passed"
exit $((failures > 0))
