#!/bin/sh
# Regenerates the AFP documents of this folder and the PDF of each from the
# same XSL-FO source, with Debian's fop (the PDF gives the word boxes that
# the AFP pages are compared with).
#   text.fo     one page of text in three families, sizes 10 to 24 points
#   mixed.fo    two pages: rules, a box, a PNG image, text in three families
#   overlay.fo  a page that includes the page overlay O1LOGO01
#   logo.fo     the overlay O1LOGO01 itself (an AFP page, found by name)
# checker.png is the 48 x 24 bilevel image that mixed.fo places.
set -e
cd "$(dirname "$0")"
for doc in text mixed overlay; do
  fop -q -fo $doc.fo -afp $doc.afp
  fop -q -fo $doc.fo -pdf $doc.pdf
done
fop -q -fo logo.fo -afp O1LOGO01.afp
fop -q -fo logo.fo -pdf logo.pdf
