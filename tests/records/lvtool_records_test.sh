#!/usr/bin/env bash
# lvtool info, export-series and csv end to end: outputs, exit statuses and messages.
# Usage: lvtool_records_test.sh LVTOOL CORPUS_DIR
set -uo pipefail
lvtool=$1
corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_status() { # expected-status description command...
  local want=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$what: exit $got, expected $want ($(cat "$work/err"))"
}

cp "$corpus/document/wide-names" "$work/doc.lvtdata"
cp "$corpus/series/two-channels" "$work/run.lvlog"

expect_status 0 "info document" "$lvtool" info "$work/doc.lvtdata" --json
for key in '"type": "document"' '"deviceCount": 1' '"records"' '"exposure": 100000.0' \
  '"count": 2' '"ledSwitch": 32769' '"ledLevels"' '"ledNames"' '"365nm"'; do
  grep -qF "$key" "$work/out" || fail "document JSON lacks $key"
done

expect_status 0 "info series" "$lvtool" info "$work/run.lvlog" --json
for key in '"type": "series"' '"rows": 3' '"channels": 2' '"startTime": 1700000000' \
  '"channelInfo"' '"points": 3' '"firstWavelength": 340' '"kind": 4' '"serial": "14J00004"' \
  '"serial": "AB"'; do
  grep -qF "$key" "$work/out" || fail "series JSON lacks $key"
done

mkdir "$work/my.folder"
expect_status 0 "export-series" env TZ=UTC "$lvtool" export-series "$work/run.lvlog" \
  "$work/my.folder/out.csv" --normalised
[ -f "$work/my.folder/out_14J00004.csv" ] || fail "no CSV for channel 0"
[ -f "$work/my.folder/out_AB.csv" ] || fail "no CSV for channel 1"
[ -e "$work/my.folder/out.csv" ] && fail "the chosen file itself was written"
lines=$(grep -c $'\r$' "$work/my.folder/out_AB.csv")
[ "$lines" -eq 10 ] || fail "channel 1 CSV has $lines CR LF lines, expected 4 + 3 + 3"
expect_status 0 "export-series without rows" "$lvtool" export-series "$work/run.lvlog" \
  "$work/bare.csv" --no-raw
lines=$(grep -c $'\r$' "$work/bare_AB.csv")
[ "$lines" -eq 4 ] || fail "--no-raw CSV has $lines lines, expected 4"

expect_status 0 "csv vertical" "$lvtool" csv "$work/doc.lvtdata" "$work/v.csv" --vertical \
  --range-min 640
printf '640, 0.0, 2.0, 4.0, 6.0,\r\n641, 1.0, 3.0, 5.0, 7.0,\r\n' >"$work/want"
tail -n 2 "$work/v.csv" | cmp -s - "$work/want" || fail "vertical CSV rows differ"
expect_status 0 "csv horizontal" "$lvtool" csv "$work/doc.lvtdata" "$work/h.csv"
[ "$(grep -c $'\r$' "$work/h.csv")" -eq 5 ] || fail "horizontal CSV is not five lines"

expect_status 1 "record beyond the count" "$lvtool" csv "$work/doc.lvtdata" "$work/x.csv" --device 1
grep -q "holds 1 records" "$work/err" || fail "no message for a missing record"
expect_status 2 "device out of range" "$lvtool" csv "$work/doc.lvtdata" "$work/x.csv" --device 10
expect_status 2 "unknown extension" "$lvtool" info "$work/doc.txt"
expect_status 2 "missing argument" "$lvtool" export-series "$work/run.lvlog"
expect_status 1 "missing file" "$lvtool" info "$work/none.lvlog"
head -c 50 "$work/run.lvlog" >"$work/short.lvlog"
expect_status 1 "truncated file" "$lvtool" info "$work/short.lvlog"
grep -q "short.lvlog: channel 0 needs" "$work/err" || fail "truncation message: $(cat "$work/err")"
expect_status 1 "unwritable folder" "$lvtool" csv "$work/doc.lvtdata" "$work/none/x.csv"
grep -q "cannot save" "$work/err" || fail "no message for an unwritable CSV"

[ "$failures" -eq 0 ] && echo "all lvtool record checks passed"
exit $((failures > 0))
