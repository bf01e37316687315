#!/bin/sh
# Inputs a second of the server's fuzz target against the world reader's, each fuzzing for
# SECONDS (default 20) from its seed corpus in a fresh directory, in the same run. Builds the
# fuzz targets (clang) in FUZZ_BUILD_DIR (default build-fuzz) first.
#   bench/fuzz_rate.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-20}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S fuzz -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target fuzz_server fuzz_world >/dev/null
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
rate() {
    mkdir "$TMP/$1"
    "$BUILD_DIR/fuzz_$1" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$TMP/$1" "fuzz/corpus/$1" 2>&1 |
        awk '/stat::average_exec_per_sec/ { print $2 }'
}
server=$(rate server)
world=$(rate world)
awk -v s="$server" -v w="$world" 'BEGIN {
    printf "fuzz_server inputs/s = %d; against fuzz_world in the same run = %.4f (%d vs %d)\n", s, s / w, s, w }'
