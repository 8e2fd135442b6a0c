#!/usr/bin/env bash
# Builds the release and the sanitizer (ASan+UBSan) configurations and runs every test in both,
# then gives each fuzz target a short smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
for preset in release asan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset"
done

if [ -f fuzz/CMakeLists.txt ]; then
  echo "=== fuzz smoke ==="
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  bash fuzz/smoke.sh build/fuzz
fi
