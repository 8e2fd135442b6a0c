#!/usr/bin/env bash
# Builds the release and the sanitizer (ASan+UBSan) configurations and runs every test in both,
# then cross-builds the Windows configuration and runs its tests under Wine (after release,
# whose lvtool and desktop program the Windows ones are compared with), then gives each fuzz
# target a short smoke run. The Windows desktop program needs a Qt for MinGW: scripts/qt-mingw.sh
# unpacks the prepared one, or builds it once into a cache. LUMIVANE_SKIP_WINDOWS=1 leaves the
# Windows part out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
passed=0
failed=0
presets=(release asan)
[ "${LUMIVANE_SKIP_WINDOWS:-0}" = 1 ] || presets+=(windows)
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  started=$SECONDS
  [ "$preset" != windows ] || bash scripts/qt-mingw.sh build/windows
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  log=$(mktemp)
  status=0
  ctest --preset "$preset" | tee "$log" || status=$?
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -n "$summary" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  echo "=== $preset: $((SECONDS - started)) s ==="
  if [ "$status" -ne 0 ]; then
    echo "tests: $passed passed, $failed failed"
    exit "$status"
  fi
done

if [ -f fuzz/CMakeLists.txt ]; then
  echo "=== fuzz smoke ==="
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  bash fuzz/smoke.sh build/fuzz
fi

echo "tests: $passed passed, $failed failed"
