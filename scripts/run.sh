#!/usr/bin/env bash
# Builds the project and runs it on its built-in virtual instruments.
# Until the desktop program lands this lists the virtual instruments with the command-line tool.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target lvtool
echo "Virtual instruments (KORVEX_SIM=${KORVEX_SIM:=demo}):"
KORVEX_SIM="$KORVEX_SIM" build/release/tools/lvtool/lvtool devices "$@"
