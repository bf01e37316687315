#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60) on its seed
# corpus. New inputs collect under build-fuzz/corpus/, crashes under build-fuzz/artifacts/.
# Exits non-zero when a target finds a crash.
#   scripts/fuzz.sh 600            every target for ten minutes
#   scripts/fuzz.sh 30 fuzz_codec  one target
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
SECONDS_EACH=${1:-60}
[ $# -gt 0 ] && shift
TARGETS=${*:-"fuzz_codec fuzz_header fuzz_timestamp fuzz_qr_payload fuzz_skill_key fuzz_world fuzz_server"}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}

cmake -S fuzz -B "$BUILD_DIR" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

mkdir -p "$BUILD_DIR/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for t in $TARGETS; do
    name=${t#fuzz_}
    work="$BUILD_DIR/corpus/$name"
    mkdir -p "$work"
    echo "fuzz: $t for ${SECONDS_EACH}s"
    if ! "$BUILD_DIR/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/$t-" \
        "$work" "fuzz/corpus/$name" >"$BUILD_DIR/$t.log" 2>&1; then
        echo "fuzz: $t FAILED; see $BUILD_DIR/$t.log and $BUILD_DIR/artifacts/"
        grep -E "ERROR|SUMMARY|^[a-z].*:" "$BUILD_DIR/$t.log" | tail -20 || true
        status=1
    else
        grep -E "stat::number_of_executed_units|cov:" "$BUILD_DIR/$t.log" | tail -2 || true
    fi
done
exit $status
