#!/usr/bin/env bash
# Checks the desktop entry and the MIME type the install puts in place: both valid for the
# tools a desktop uses, and naming the same type, so that opening a .lvtdata file starts us.
set -euo pipefail
res="$1"
desktop="$res/lumivane_tool.desktop"
mime="$res/lumivane_tool-mime.xml"

desktop-file-validate "$desktop"
xmllint --noout "$mime"

schema=""
for candidate in /usr/share/mime/shared-mime-info.xsd /usr/share/mime/packages/shared-mime-info.xsd \
                 /usr/share/xml/shared-mime-info/shared-mime-info.xsd \
                 /usr/share/shared-mime-info/shared-mime-info.xsd; do
  if [ -f "$candidate" ]; then schema="$candidate"; break; fi
done
if [ -n "$schema" ]; then
  xmllint --noout --schema "$schema" "$mime"
else
  echo "note: no shared-mime-info schema installed; checked well-formedness and the database build only"
fi

type=$(xmllint --xpath 'string(//*[local-name()="mime-type"]/@type)' "$mime")
grep -qx "MimeType=$type;" "$desktop" || { echo "desktop entry does not name $type"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$mime" "$work/mime/packages/lumivane_tool.xml"
# update-mime-database rejects or warns about malformed type definitions; a warning fails here.
out=$(XDG_DATA_HOME="$work" update-mime-database "$work/mime" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then echo "$out"; exit 1; fi
grep -q "^[0-9]*:$type:\*\.lvtdata$" "$work/mime/globs2" || { echo "no *.lvtdata glob for $type"; exit 1; }
echo "desktop entry and MIME type are valid ($type)"
