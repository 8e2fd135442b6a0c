#!/bin/sh
# Reading a full one-channel record file (32000 rows of 511 values, 65 MB) in fresh processes,
# each beside its baseline, runs interleaved by side_by_side, with the page cache warm and then
# with the file dropped from it before every run:
#  1. lvtool info (headers only) against cat of the file; /bin/true shows what starting any
#     program costs on this machine;
#  2. log_touch (the reader, every value of every row once) against cat;
#  3. lvtool export-series against a plain C program printing the same layout with fprintf
#     ("%4.1f,"), outputs compared byte for byte.
# Usage: read_figures.sh path/to/lvtool path/to/log_touch path/to/side_by_side
set -eu
LVTOOL=${1:?usage: $0 lvtool log_touch side_by_side}
TOUCH=${2:?usage: $0 lvtool log_touch side_by_side}
SIDE=${3:?usage: $0 lvtool log_touch side_by_side}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

KORVEX_SIM=4:serial=14J00004 "$LVTOOL" acquire --frames 32000 --record "$WORK/rec" >/dev/null
FILE="$WORK/rec/log00001.lvlog"
ls -l "$FILE"

cat > "$WORK/fprintf_export.c" <<'C'
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
/* One-channel record file to the export-series layout, the plain way: read it whole, fprintf. */
int main(int argc, char **argv) {
    FILE *in = fopen(argv[1], "rb");
    fseek(in, 0, SEEK_END);
    long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    unsigned char *b = malloc(size);
    fread(b, 1, size, in);
    int32_t rows, n, first; int64_t start; unsigned char len;
    memcpy(&rows, b, 4); memcpy(&start, b + 8, 8);
    unsigned char *p = b + 20 + 8;
    memcpy(&n, p, 4); memcpy(&first, p + 4, 4); len = p[12];
    char serial[256]; memcpy(serial, p + 13, len); serial[len] = 0;
    p += 13 + len;
    char name[4096]; snprintf(name, sizeof name, "%s_%s.csv", argv[2], serial);
    FILE *f = fopen(name, "wb");
    time_t t = (time_t)start; struct tm tm; localtime_r(&t, &tm);
    fprintf(f, "\x8a\x4a\x8e\x6e\x8e\x9e\x8d\x8f,%4d/%02d/%02d %02d:%02d:%02d\r\n", tm.tm_year + 1900,
            tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    fprintf(f, "\x94\x67\x92\xb7\x2f\x8c\x6f\x89\xdf\x8e\x9e\x8a\xd4,");
    for (int k = 0; k < n; ++k) fprintf(f, "%3d,", first + k);
    fprintf(f, "\r\n");
    const char *labels[2] = {"\x83\x7a\x83\x8f\x83\x43\x83\x67,", "\x83\x5f\x81\x5b\x83\x4e,"};
    for (int l = 0; l < 2; ++l) {
        fprintf(f, "%s", labels[l]);
        for (int k = 0; k < n; ++k) { float v; memcpy(&v, p, 4); p += 4; fprintf(f, "%4.1f,", v); }
        fprintf(f, "\r\n");
    }
    for (int r = 0; r < rows; ++r) {
        int32_t e; memcpy(&e, p, 4); p += 4;
        fprintf(f, "%d,", e);
        for (int k = 0; k < n; ++k) { float v; memcpy(&v, p, 4); p += 4; fprintf(f, "%4.1f,", v); }
        fprintf(f, "\r\n");
    }
    fclose(f);
    return 0;
}
C
cc -O2 -o "$WORK/fprintf_export" "$WORK/fprintf_export.c"

for cache in warm cold; do
    cold=""
    [ "$cache" = cold ] && cold="--cold $FILE"
    echo
    # shellcheck disable=SC2086
    "$SIDE" --runs 31 $cold -- /bin/cat "$FILE" -- "$LVTOOL" info "$FILE" \
        -- "$TOUCH" "$FILE" -- /bin/true
    echo
    # shellcheck disable=SC2086
    "$SIDE" --runs 5 $cold -- "$WORK/fprintf_export" "$FILE" "$WORK/c" \
        -- "$LVTOOL" export-series "$FILE" "$WORK/l.csv"
done
cmp "$WORK/c_14J00004.csv" "$WORK/l_14J00004.csv" && echo "exports byte-identical"
