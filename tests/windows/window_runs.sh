#!/usr/bin/env bash
# The desktop program of the Windows build under Wine on a virtual display:
#   window_runs.sh WINE_RUN WINE_PREFIX WINDOW_TESTS_EXE DIST WORK LINUX_BUILD
# Makes the Linux side first (a document of the Linux lvtool, opened and saved again by the
# Linux program), then runs the Windows test program, which starts DIST/lumivane_tool.exe.
set -euo pipefail
wine_run=$1 prefix=$2 tests=$3 dist=$4 work=$5 linux=$6
lvtool=$linux/tools/lvtool/lvtool
tool=$linux/app/shell/lumivane_tool
if [ ! -x "$lvtool" ] || [ ! -x "$tool" ]; then
  echo "SKIPPED: no Linux lvtool and lumivane_tool in $linux (build the release preset first)"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work/linux/config" "$work/linux/runtime"
chmod 700 "$work/linux/runtime"
KORVEX_SIM=29:seed=7:noise=0,4:seed=11:noise=0 SOURCE_DATE_EPOCH=1700000000 TZ=UTC \
  "$lvtool" acquire --frames 6 --register-dark --save "$work/linux/in.lvtdata" >/dev/null
HOME=$work/linux XDG_CONFIG_HOME=$work/linux/config XDG_RUNTIME_DIR=$work/linux/runtime \
  QT_QPA_PLATFORM=offscreen KORVEX_SIM=demo \
  "$tool" "$work/linux/in.lvtdata" --demo-script "opened,save:$work/linux/out.lvtdata,quit" \
  2>"$work/linux/log" || { cat "$work/linux/log"; exit 1; }

# The test program takes Qt and the run time from the installed folder too; the program it starts
# gets Windows' own folders as its whole path.
export LUMIVANE_WINDOW_DIST="Z:$dist" LUMIVANE_WINDOW_WORK="Z:$work" WINEPATH="Z:$dist"
# Every Wine process of the prefix shares one desktop; one left by a run without a display (the
# tests before) would take these windows too. This test runs alone, so ending them is safe, and
# the next runs must not meet a desktop whose display is gone either.
export WINEPREFIX=$prefix
wineserver -k 2>/dev/null || true
status=0
xvfb-run -a -s "-screen 0 1024x768x24" "$wine_run" "$tests" || status=$?
wineserver -k 2>/dev/null || true
exit $status
