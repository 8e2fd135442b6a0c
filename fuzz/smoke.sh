#!/usr/bin/env bash
# A short run of every fuzz target from its committed seed corpus. New inputs go to a scratch
# folder, so the committed corpus stays as it is. The length limit of each target reaches past
# its largest seed (a 511-point document, 16482 bytes; a record file with 511-point rows; a
# session over a head with on-board tables, 22 KB of replies), so the whole-row read paths and
# whole table transfers are fuzzed too. Usage: fuzz/smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: smoke.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for triple in document_load:document:20000 series_load:series:20000 string_decode:string:4096 \
  ms_os_descriptors:descriptors:4200 session:session:65536; do
  target=${triple%%:*}
  rest=${triple#*:}
  corpus=${rest%%:*}
  max_len=${rest##*:}
  exe="$build/fuzz/fuzz_$target"
  [ -x "$exe" ] || { echo "missing fuzz target $exe" >&2; exit 1; }
  mkdir -p "$scratch/$corpus"
  echo "fuzz_$target: ${seconds}s"
  "$exe" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=4096 -print_final_stats=1 \
    "$scratch/$corpus" "$here/corpus/$corpus" 2>"$scratch/$target.log" ||
    { tail -50 "$scratch/$target.log" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units' "$scratch/$target.log" || true
done
