#!/usr/bin/env bash
# A short run of every fuzz target from its committed seed corpus. New inputs go to a scratch
# folder, so the committed corpus stays as it is. Usage: fuzz/smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: smoke.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for pair in document_load:document series_load:series string_decode:string; do
  target=${pair%%:*}
  corpus=${pair##*:}
  exe="$build/fuzz/fuzz_$target"
  [ -x "$exe" ] || { echo "missing fuzz target $exe" >&2; exit 1; }
  mkdir -p "$scratch/$corpus"
  echo "fuzz_$target: ${seconds}s"
  "$exe" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 \
    "$scratch/$corpus" "$here/corpus/$corpus" 2>"$scratch/$target.log" ||
    { tail -50 "$scratch/$target.log" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units' "$scratch/$target.log" || true
done
