#!/usr/bin/env bash
# lvtool acquire --record stopped by SIGINT and by SIGTERM: the tick under way is dropped, the
# series recorded so far and the document named are written, and the exit status is 128 plus
# the signal's number.
set -u
lvtool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

run_case() {
    local sig=$1 want=$2
    local dir="$work/$sig"
    mkdir -p "$dir"
    KORVEX_SIM="29,4:pace=real" "$lvtool" acquire --frames 1000 --exposure 200000 \
        --record "$dir/rec" --save "$dir/doc.lvtdata" >"$dir/out" 2>"$dir/err" &
    local pid=$!
    # A few ticks of 200 ms each, then the signal while a frame is being read.
    sleep 1.5
    kill "-$sig" "$pid"
    wait "$pid"
    local rc=$?
    if [ "$rc" -ne "$want" ]; then
        echo "FAIL: $sig: exit status $rc, wanted $want"; cat "$dir/err"; fail=1
    fi
    if [ ! -s "$dir/rec/log00001.lvlog" ] || [ ! -s "$dir/doc.lvtdata" ]; then
        echo "FAIL: $sig: files missing"; ls -lR "$dir"; fail=1
    fi
    if ! "$lvtool" info "$dir/rec/log00001.lvlog" >"$dir/info" 2>&1; then
        echo "FAIL: $sig: the record file does not read back"; cat "$dir/info"; fail=1
    fi
    if ! grep -q "signal" "$dir/err"; then
        echo "FAIL: $sig: stderr does not say why it stopped"; cat "$dir/err"; fail=1
    fi
}

run_case INT 130
run_case TERM 143
[ "$fail" -eq 0 ] && echo "ok: lvtool acquire stops cleanly on SIGINT and SIGTERM"
exit "$fail"
