#!/usr/bin/env bash
# Builds the release and opens the desktop program on the virtual instruments (KORVEX_SIM=demo
# unless KORVEX_SIM is set). Without a display it runs the program on a virtual X server: it
# detects the instruments, starts acquiring, saves a screenshot, says where, and exits.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target lumivane_tool
tool=build/release/app/shell/lumivane_tool
export KORVEX_SIM="${KORVEX_SIM:-demo}"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$tool" "$@"
fi

shot="${LUMIVANE_SCREENSHOT:-$PWD/build/release/lumivane_tool-screenshot.png}"
echo "No display: running lumivane_tool on a virtual X server (KORVEX_SIM=$KORVEX_SIM)."
xvfb-run -a -s "-screen 0 1024x768x24" "$tool" \
  --demo-script "detect,start,frame,wait:1500,screenshot:$shot,stop,wait:300,quit" "$@"
echo "Screenshot: $shot"
