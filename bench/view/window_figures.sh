#!/bin/sh
# The desktop program's costs beside the command line's, on a virtual display of its own:
#  1. CPU per second while acquiring at the 100 ms tick, the window against
#     `lvtool acquire --interval 100` on the same virtual instruments (an LED source and nine
#     heads), without and with recording;
#     beside them what a Qt window of the same size costs with a 100 ms timer alone and when it
#     also repaints a 16-pixel patch at each tick through the toolkit (bench/view/repaint_floor):
#     the floor under a window that shows every tick through its backing store, which the
#     graph on X11 leaves for its own window; then what recording adds to the window, from
#     the window with and without recording run at the same time;
#  2. start-up to the first mapped window against a minimal Qt main window with a menu.
# Usage: window_figures.sh BUILD_DIR [CPU_RUNS [START_RUNS]]   (BUILD_DIR: build/release)
set -eu
BUILD=$(cd "${1:?usage: $0 BUILD_DIR [CPU_RUNS [START_RUNS]]}" && pwd)
CPU_RUNS=${2:-5}
START_RUNS=${3:-21}
if [ -z "${WINDOW_FIGURES_INNER:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" env WINDOW_FIGURES_INNER=1 \
        sh "$0" "$BUILD" "$CPU_RUNS" "$START_RUNS"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# A profile, record folder and single-instance socket of their own, so nothing of the user's is
# read or touched and every run starts alike.
mkdir -p "$WORK/config" "$WORK/data" "$WORK/runtime" "$WORK/lvrec"
chmod 700 "$WORK/runtime"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/runtime"
export KORVEX_SIM=29,4,4,4,4,4,4,4,4,4

TOOL="$BUILD/app/shell/lumivane_tool"
LVTOOL="$BUILD/tools/lvtool/lvtool"
COSTS="$BUILD/bench/view/window_costs"
RECORD_BOX=ctl1051
# Each run is ended by a signal, after which a recording run writes its record file. Every window
# gets a profile, record folder and single-instance channel of its own, so that none starts among
# another's files or, run beside another, hands itself over to it.
FRESH='d=$(mktemp -d "$0/run.XXXXXX") && mkdir -m 700 "$d/config" "$d/data" "$d/runtime" &&
XDG_CONFIG_HOME="$d/config" XDG_DATA_HOME="$d/data" XDG_RUNTIME_DIR="$d/runtime" exec "$@"'

"$COSTS" cpu --runs "$CPU_RUNS" --ratio window/lvtool --ratio window+rec/lvtool+rec \
    --ratio window+rec/window --ratio lvtool+rec/lvtool --ratio repaint-floor/lvtool \
    -- lvtool "$LVTOOL" acquire --frames 1000000 --interval 100 \
    -- window /bin/sh -c "$FRESH" "$WORK" "$TOOL" --demo-script detect,start \
    -- lvtool+rec /bin/sh -c 'exec "$@" --record "$(mktemp -d "$0/lvrec.XXXXXX")"' "$WORK" \
       "$LVTOOL" acquire --frames 1000000 --interval 100 \
    -- window+rec /bin/sh -c "$FRESH" "$WORK" "$TOOL" --demo-script "detect,click:$RECORD_BOX,start" \
    -- timer-only "$BUILD/bench/view/repaint_floor" 0 \
    -- repaint-floor "$BUILD/bench/view/repaint_floor" 16
echo
# What recording adds, from the two windows run at the same time over the same seconds: a spell
# of the host's own work, which a virtual machine bills to whatever guest thread runs, then
# weighs on both instead of on one run (2 runs of 20 seconds for each interleaved run above).
"$COSTS" cpu --runs "$((CPU_RUNS * 2))" --warmup 5 --seconds 20 --together \
    --ratio window+rec/window \
    -- window /bin/sh -c "$FRESH" "$WORK" "$TOOL" --demo-script detect,start \
    -- window+rec /bin/sh -c "$FRESH" "$WORK" "$TOOL" --demo-script "detect,click:$RECORD_BOX,start"
echo
[ -n "${SKIP_START:-}" ] || "$COSTS" first-map --runs "$START_RUNS" --ratio lumivane_tool/minimal \
    -- minimal "$BUILD/bench/view/minimal_window" \
    -- lumivane_tool "$TOOL"
