#!/bin/sh
# Figures of the headless program on one virtual head:
#  1. resident memory (VmRSS, VmHWM) of `lvtool acquire` ticking every 100 ms with recording on,
#     sampled after 4 s, beside the 654 MB a fully preallocated series would take;
#  2. wall time and peak memory of `lvtool acquire --frames 32001 --record DIR` (a full series
#     written at the 32000th tick, then one row written at stop).
# Usage: acquire_figures.sh path/to/lvtool
set -eu
LVTOOL=${1:?usage: $0 path/to/lvtool}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

KORVEX_SIM=4:noise=0 "$LVTOOL" acquire --frames 60 --interval 100 --record "$WORK/idle" >/dev/null &
PID=$!
sleep 4
echo "idle recording, one head, after 4 s:"
grep -E 'VmRSS|VmHWM' "/proc/$PID/status"
wait $PID
echo "  (baseline: a series preallocated at full capacity holds 654,080,000 bytes of spectra)"

echo "lvtool acquire --frames 32001 --record DIR, one head:"
/usr/bin/time -f "  wall %e s, user %U s, sys %S s, peak RSS %M KiB" \
    env KORVEX_SIM=4:noise=0 "$LVTOOL" acquire --frames 32001 --record "$WORK/full" >/dev/null
ls -l "$WORK/full"
