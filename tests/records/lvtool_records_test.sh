#!/usr/bin/env bash
# lvtool info, export-series, csv and the files acquire writes, end to end: outputs, exit
# statuses, messages and what the commands leave on disk.
# Usage: lvtool_records_test.sh LVTOOL CORPUS_DIR
set -uo pipefail
lvtool=$(realpath "$1")
corpus=$2
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_status() { # expected-status description command...
  local want=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$what: exit $got, expected $want ($(cat "$work/err"))"
}

# One row of the table below:
#   check NAME STATUS STDOUT-REGEX STDERR-REGEX EXISTS ABSENT COMMAND...
# The regexes are extended (grep -E), '' for anything. EXISTS and ABSENT are space-separated
# paths inside the work folder, '' for none; an EXISTS entry may say what it must be:
# f:PATH a regular file, p:PATH a FIFO, l:PATH a symbolic link. Commands run in the work folder.
check() {
  local name=$1 want=$2 outre=$3 errre=$4 exists=$5 absent=$6
  shift 6
  (cd "$work" && timeout 20 "$@") >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: exit $got, expected $want ($(head -c 300 "$work/err"))"
  [ -z "$outre" ] || grep -qaE -- "$outre" "$work/out" || fail "$name: stdout lacks /$outre/"
  [ -z "$errre" ] || grep -qaE -- "$errre" "$work/err" ||
    fail "$name: stderr lacks /$errre/: $(head -c 300 "$work/err")"
  local entry
  for entry in $exists; do
    case $entry in
    f:*) [ -f "$work/${entry#f:}" ] && [ ! -L "$work/${entry#f:}" ] || fail "$name: ${entry#f:} is not a regular file" ;;
    p:*) [ -p "$work/${entry#p:}" ] || fail "$name: ${entry#p:} is not a FIFO" ;;
    l:*) [ -L "$work/${entry#l:}" ] || fail "$name: ${entry#l:} is not a symbolic link" ;;
    *) [ -e "$work/$entry" ] || fail "$name: $entry does not exist" ;;
    esac
  done
  for entry in $absent; do
    [ ! -e "$work/$entry" ] && [ ! -L "$work/$entry" ] || fail "$name: $entry exists"
  done
}

cp "$corpus/document/wide-names" "$work/doc.lvtdata"
cp "$corpus/series/two-channels" "$work/run.lvlog"
# Each format under the other's name: read, but not of the format.
cp "$corpus/series/two-channels" "$work/series.lvtdata"
cp "$corpus/document/wide-names" "$work/doc.lvlog"
mkdir "$work/my.folder" "$work/real" "$work/stale"
ln -s real/linked.csv "$work/link.csv"
ln -s /proc/self/fd/1 "$work/mystdout"
ln -s doc.lvtdata "$work/self.lvtdata"
mkfifo "$work/fifo.csv" "$work/fifo.lvlog"
printf 'private' >"$work/private.csv" && chmod 600 "$work/private.csv"
# A temporary left by a save that was killed: its process is gone.
dead=$(sh -c 'echo $$')
: >"$work/stale/.x.csv.lvtmp.$dead.0"
long=$(printf 'n%.0s' $(seq 1 251)).csv
iso='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})'

# name                         status stdout            stderr                          exists                          absent       command
check "version"                0 '^lvtool [0-9]+\.[0-9]+' ''                            ''                              ''           "$lvtool" --version
check "unknown command"        2 ''                     "unknown command 'bogus'.*export-series" '' ''                                       "$lvtool" bogus
check "csv to standard output" 0 '340,341,'         ''                              ''                              '-'          "$lvtool" csv doc.lvtdata -
check "csv over its input"     2 ''                     'is the input file'             f:doc.lvtdata                   ''           "$lvtool" csv doc.lvtdata doc.lvtdata
check "csv over input by link" 2 ''                     'is the input file'             ''                              ''           "$lvtool" csv doc.lvtdata "$work/self.lvtdata"
check "csv through a link"     0 ''                     ''                              'l:link.csv f:real/linked.csv' ''           "$lvtool" csv doc.lvtdata link.csv
check "csv to a /proc link"    0 '340,341,'         ''                              l:mystdout                      ''           "$lvtool" csv doc.lvtdata mystdout
check "csv over a private file" 0 ''                    ''                              f:private.csv                   ''           "$lvtool" csv doc.lvtdata private.csv
check "csv beside a stale temp" 0 ''                    ''                              f:stale/x.csv                   "stale/.x.csv.lvtmp.$dead.0" "$lvtool" csv doc.lvtdata stale/x.csv
check "csv with a long name"   0 ''                     ''                              "f:$long"                       ''           "$lvtool" csv doc.lvtdata "$long"
check "csv range help"         0 'cannot be read'       ''                              ''                              ''           "$lvtool" csv --help
check "info on a FIFO"         1 ''                     'not a regular file'            p:fifo.lvlog                    ''           "$lvtool" info fifo.lvlog
check "info ISO start time"    0 "started: .*, $iso"    ''                              ''                              ''           "$lvtool" info run.lvlog
check "series --no-raw alone"  2 ''                     'no-raw without --normalised'   ''                              'bare_AB.csv' "$lvtool" export-series run.lvlog bare.csv --no-raw
check "series normalised only" 0 ''                     ''                              'f:norm_AB.csv f:norm_14J00004.csv' ''       "$lvtool" export-series run.lvlog norm.csv --no-raw --normalised
check "series to stdout"       2 ''                     'one file per channel'          ''                              '-_AB.csv'   "$lvtool" export-series run.lvlog -
check "series beside folders"  0 ''                     ''                              'my.folder/out_14J00004.csv my.folder/out_AB.csv' my.folder/out.csv env TZ=UTC "$lvtool" export-series run.lvlog my.folder/out.csv --normalised
check "record beyond count"    1 ''                     'holds 1 records'               ''                              x.csv        "$lvtool" csv doc.lvtdata x.csv --device 1
check "device out of range"    2 ''                     ''                              ''                              x.csv        "$lvtool" csv doc.lvtdata x.csv --device 10
check "unknown extension"      2 ''                     'cannot tell what'              ''                              ''           "$lvtool" info doc.txt
check "missing argument"       2 ''                     ''                              ''                              ''           "$lvtool" export-series run.lvlog
check "missing file"           1 ''                     'none.lvlog: cannot open'       ''                              ''           "$lvtool" info none.lvlog
check "info on a non-document" 1 ''                     '^lvtool: series.lvtdata is not a lvtdata document \(' '' ''                           "$lvtool" info series.lvtdata
check "csv of a non-document"  1 ''                     'series.lvtdata is not a lvtdata document' '' x.csv                           "$lvtool" csv series.lvtdata x.csv
check "info on a non-series"   1 ''                     'doc.lvlog is not a lvlog record file' ''      ''                           "$lvtool" info doc.lvlog
check "unwritable folder"      1 ''                     'cannot save'                   ''                              none         "$lvtool" csv doc.lvtdata none/x.csv

# The rows above that need a closer look at what they wrote.
[ "$(stat -c %a "$work/private.csv")" = 600 ] || fail "a private file lost its mode"
[ "$(grep -c $'\r$' "$work/real/linked.csv")" -eq 5 ] || fail "the linked CSV is not five lines"
lines=$(grep -c $'\r$' "$work/my.folder/out_AB.csv")
[ "$lines" -eq 10 ] || fail "channel 1 CSV has $lines CR LF lines, expected 4 + 3 + 3"
lines=$(grep -c $'\r$' "$work/norm_AB.csv")
[ "$lines" -eq 7 ] || fail "normalised-only CSV has $lines lines, expected 4 + 3"
expect_status 0 "document still readable" "$lvtool" info "$work/doc.lvtdata"

# A FIFO given as the output is written as it is, for whoever reads it.
timeout 20 cat "$work/fifo.csv" >"$work/from-fifo" &
reader=$!
check "csv into a FIFO"        0 ''                     ''                              p:fifo.csv                      ''           "$lvtool" csv doc.lvtdata fifo.csv
wait "$reader"
grep -qa '340,341,' "$work/from-fifo" || fail "nothing came through the FIFO"

expect_status 0 "info document" "$lvtool" info "$work/doc.lvtdata" --json
for key in '"type": "document"' '"deviceCount": 1' '"records"' '"exposure": 100000.0' \
  '"count": 2' '"ledSwitch": 32769' '"ledLevels"' '"ledNames"' '"365nm"'; do
  grep -qF "$key" "$work/out" || fail "document JSON lacks $key"
done

expect_status 0 "info series" "$lvtool" info "$work/run.lvlog" --json
for key in '"type": "series"' '"rows": 3' '"channels": 2' '"startTime": 1700000000' \
  '"channelInfo"' '"points": 3' '"firstWavelength": 340' '"kind": 4' '"serial": "14J00004"' \
  '"serial": "AB"' '"serialHex": "4142"' '"startTimeIso": "2023-11-14T22:13:20Z"'; do
  grep -qF "$key" "$work/out" || fail "series JSON lacks $key"
done
TZ=UTC "$lvtool" info "$work/run.lvlog" --json >"$work/out"
grep -qF '"startTimeIso": "2023-11-14T22:13:20Z"' "$work/out" || fail "UTC start time not in ISO 8601"

expect_status 0 "csv vertical" "$lvtool" csv "$work/doc.lvtdata" "$work/v.csv" --vertical \
  --range-min 640
printf '640, 0.0, 2.0, 4.0, 6.0,\r\n641, 1.0, 3.0, 5.0, 7.0,\r\n' >"$work/want"
tail -n 2 "$work/v.csv" | cmp -s - "$work/want" || fail "vertical CSV rows differ"
head -c 50 "$work/run.lvlog" >"$work/short.lvlog"
expect_status 1 "truncated file" "$lvtool" info "$work/short.lvlog"
grep -q "short.lvlog is not a lvlog record file (channel 0 needs" "$work/err" || fail "truncation message: $(cat "$work/err")"

# Every file acquire writes for the virtual instruments' odd cases is read back by every reader:
# an erased head (serial bytes 0xFF), an empty serial, an LED source (all zeros), kind 33.
for sim in 4,1:erased '1:serial=' 29,4 33 13,2:serial=AB,33; do
  dir="$work/sim-${sim//[^0-9a-z]/_}"
  mkdir "$dir"
  expect_status 0 "acquire [$sim]" env KORVEX_SIM="$sim" "$lvtool" acquire --frames 2 \
    --record "$dir/rec" --save "$dir/doc.lvtdata" --csv "$dir/c.csv"
  for file in "$dir/rec/log00001.lvlog" "$dir/doc.lvtdata"; do
    expect_status 0 "info [$sim] $(basename "$file")" "$lvtool" info "$file"
    expect_status 0 "info --json [$sim] $(basename "$file")" "$lvtool" info "$file" --json
  done
  expect_status 0 "export-series [$sim]" "$lvtool" export-series "$dir/rec/log00001.lvlog" \
    "$dir/series.csv" --normalised
  expect_status 0 "csv [$sim]" "$lvtool" csv "$dir/doc.lvtdata" "$dir/doc.csv"
  grep -q 'first that holds a spectrum' "$work/err" || fail "csv [$sim] does not say which record"
done
"$lvtool" info "$work/sim-4_1_erased/rec/log00001.lvlog" --json >"$work/out"
grep -qF '"serialHex": "FFFFFFFFFFFFFFFFFF"' "$work/out" || fail "erased serial bytes not shown"
grep -qF '"serial": null' "$work/out" || fail "erased serial is not null in JSON"
# The LED source's channel holds no spectrum: the export names the one file it writes, for
# the head, and says what it left out.
expect_status 0 "export-series without the LED source" "$lvtool" export-series \
  "$work/sim-29_4/rec/log00001.lvlog" "$work/sim-29_4/again.csv"
written=$(cd "$work/sim-29_4" && ls again*)
[ "$written" = "$(basename "$(cat "$work/out")")" ] && [ "$(wc -l <"$work/out")" -eq 1 ] ||
  fail "export-series wrote '$written', said '$(cat "$work/out")'"
grep -q 'channel 0 (kind 29) is no spectrometer head' "$work/err" ||
  fail "export-series does not say the LED channel was left out: $(cat "$work/err")"
# The demo set's record 0 is the LED source, all zeros; the default is the head's record.
expect_status 0 "csv default record" "$lvtool" csv "$work/sim-29_4/doc.lvtdata" "$work/d.csv"
grep -q 'writing record 1' "$work/err" || fail "csv default is not record 1: $(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "all lvtool record checks passed"
exit $((failures > 0))
