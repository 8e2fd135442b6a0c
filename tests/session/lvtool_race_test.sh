#!/usr/bin/env bash
# Two lvtool acquire --record runs into one folder at once, several times over: every series
# lands in a file of its own, none overwritten.
set -u
lvtool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rounds=8
for r in $(seq "$rounds"); do
    KORVEX_SIM="4:noise=0" "$lvtool" acquire --frames 3 --record "$work/rec" >/dev/null 2>&1 &
    a=$!
    KORVEX_SIM="4:noise=0" "$lvtool" acquire --frames 3 --record "$work/rec" >/dev/null 2>&1 &
    b=$!
    wait "$a" || { echo "FAIL: round $r: first run failed"; exit 1; }
    wait "$b" || { echo "FAIL: round $r: second run failed"; exit 1; }
done
count=$(find "$work/rec" -name 'log*.lvlog' | wc -l)
if [ "$count" -ne $((2 * rounds)) ]; then
    echo "FAIL: $count record files for $((2 * rounds)) runs"; ls "$work/rec"; exit 1
fi
for f in "$work"/rec/log*.lvlog; do
    "$lvtool" info "$f" >/dev/null || { echo "FAIL: $f does not read back"; exit 1; }
done
echo "ok: $count runs, $count record files"
