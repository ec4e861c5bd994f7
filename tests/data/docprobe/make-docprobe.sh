#!/bin/sh
# Remakes the small package and drawing fixtures of the document, plug-in
# and drawing probe tests. Needs zip and Debian's python3-ezdxf.
set -e
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An Office Open XML package whose first part is [Content_Types].xml.
mkdir -p "$work/docx/word" "$work/docx/_rels"
printf '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>' \
  > "$work/docx/[Content_Types].xml"
printf '<Relationships/>' > "$work/docx/_rels/.rels"
printf '<w:document/>' > "$work/docx/word/document.xml"
rm -f package_first.docx
(cd "$work/docx" && zip -X -q "$OLDPWD/package_first.docx" "[Content_Types].xml" _rels/.rels word/document.xml)

# The same package with a stored 2000-byte part first, so that
# [Content_Types].xml lies past the first 1024 bytes.
head -c 2000 /dev/zero | tr '\0' 'x' > "$work/docx/word/media.bin"
rm -f package_late.docx
(cd "$work/docx" && zip -X -q -0 "$OLDPWD/package_late.docx" word/media.bin "[Content_Types].xml" _rels/.rels)

# An OpenDocument text: "mimetype" stored first.
mkdir -p "$work/odt"
printf 'application/vnd.oasis.opendocument.text' > "$work/odt/mimetype"
printf '<office:document-content/>' > "$work/odt/content.xml"
rm -f text.odt
(cd "$work/odt" && zip -X -q -0 "$OLDPWD/text.odt" mimetype && zip -X -q "$OLDPWD/text.odt" content.xml)

# A plain ZIP archive.
printf 'hello\n' > "$work/hello.txt"
rm -f plain.zip
(cd "$work" && zip -X -q "$OLDPWD/plain.zip" hello.txt)

# Drawings: an ASCII DXF and a binary DXF (R2000), first 256 bytes only.
/usr/bin/python3 - "$work" <<'PY'
import sys, ezdxf
doc = ezdxf.new("R2000")
doc.modelspace().add_line((0, 0), (10, 10))
doc.saveas(sys.argv[1] + "/line.dxf")
doc.saveas(sys.argv[1] + "/line_binary.dxf", fmt="bin")
PY
head -c 256 "$work/line.dxf" > line_head.dxf
head -c 256 "$work/line_binary.dxf" > line_binary_head.dxf
