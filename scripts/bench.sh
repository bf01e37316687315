#!/bin/sh
# Builds the benchmarks and runs them all; prints one ratio per line, each against the baseline
# measured in the same run (lower is better for times, higher for requests per second).
#   BUILD_DIR (default build), BENCH_SECONDS (server load per case, default 2),
#   BENCH_REPS (repetitions of each Google Benchmark case, default 5), LOAD_PLAYERS (phones of
#   the game-start run, default 300), LOAD_SECONDS (its game traffic, default 60; 0 skips it),
#   LOAD_KEEPALIVE_SECONDS (200 keep-alive clients, default 10; the issue's figure is 20),
#   LOAD_POLLING_SECONDS (300 phones polling every 5 s, default 30; 0 skips either),
#   FUZZ_SECONDS (the fuzz targets' rate, default 20 each; 0 skips it).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
SECONDS_PER_CASE=${BENCH_SECONDS:-2}
REPS=${BENCH_REPS:-5}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
fi
cmake --build "$BUILD_DIR" -j 8 --target qr_decode_bench codec_bench list_bench server_bench \
    world_check_bench reload_bench http_body_bench load_bench deals_bench log_values_bench \
    reads_bench startup_bench empty_view first_frame_app >/dev/null
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
B="$BUILD_DIR/bench"

# Median real time of each Google Benchmark case in ms, as "name ms" lines.
medians() {
    "$@" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null |
        awk -F, '$1 ~ /_median"?$/ {
            name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
            t = $3; u = $5; gsub(/"/, "", u)
            if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3
            print name, t }'
}

# ratio FILE OURS BASE LABEL: prints "LABEL: ours/base = r (a ms vs b ms)".
ratio() {
    awk -v o="$2" -v b="$3" -v label="$4" '
        $1 == o { a = $2 } $1 == b { c = $2 }
        END { if (a == "" || c == "") { print label ": missing"; exit }
              printf "%s = %.2f (%.3f ms vs %.3f ms)\n", label, a / c, a, c }' "$1"
}

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

medians "$B/qr_decode_bench" --benchmark_filter='BM_Qr/' >"$TMP/qr"
for f in bench_code bench_nocode noisy_code noisy_nocode; do
    ratio "$TMP/qr" "BM_Qr/$f/ours" "BM_Qr/$f/zbar" "qr $f: ours / ZBar (QR only)"
    ratio "$TMP/qr" "BM_Qr/$f/ours" "BM_Qr/$f/zxing_defaults" "qr $f: ours / zxing defaults"
done

medians "$B/codec_bench" >"$TMP/codec"
ratio "$TMP/codec" BM_Codec_Character1000 BM_Codec_BareNlohmannParse \
    "codec 1000-feature character: ours / bare nlohmann parse"

medians "$B/list_bench" >"$TMP/list"
ratio "$TMP/list" BM_List/ItemsUpdated500 BM_List/ListView500 \
    "list ItemsUpdated(500) to next frame: ours / ListView of the same rows"
awk '$1 == "BM_List/ItemsUpdated500" {
        printf "list ItemsUpdated(500) to next frame: ours / one 60 Hz frame = %.2f (%.3f ms vs 16.667 ms)\n", $2 / 16.667, $2 }' "$TMP/list"

"$B/startup_bench" "$B/first_frame_app" "$B/empty_view" 15 |
    awk '{ split($2, o, "="); split($3, b, "=")
           printf "start to first frame: fieldbook --demo / empty QQuickView = %.2f (%.1f ms vs %.1f ms)\n", o[2] / b[2], o[2], b[2] }'

"$B/server_bench" "$SECONDS_PER_CASE" |
    awk '{ for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
           printf "server %s: reads/s ours / bare handler = %.2f (%.0f vs %.0f)\n", v["c"], v["ours_rps"] / v["base_rps"], v["ours_rps"], v["base_rps"]
           printf "server %s: p99 ours / bare handler = %.2f (%.2f ms vs %.2f ms)\n", v["c"], v["ours_p99_ms"] / v["base_p99_ms"], v["ours_p99_ms"], v["base_p99_ms"] }'

"$B/world_check_bench" |
    awk '{ for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
           printf "world check of %s bad PINs: check / reading the JSON = %.2f (%.1f ms vs %.1f ms)\n", v["n"], v["check_ms"] / v["parse_ms"], v["check_ms"], v["parse_ms"] }'

# Reload of a character on the assembled app: with contacts against the same character without.
"$B/reload_bench" 15 |
    awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
           printf "reload %s features (%s contacts): with / without contacts = %.2f (%.2f ms vs %.2f ms); with / one 60 Hz frame = %.2f\n", v["features"], v["contacts"], v["with_ms"] / v["without_ms"], v["with_ms"], v["without_ms"], v["with_ms"] / 16.667 }'

# One request with a body through the app's client against a GET of the same client.
"$B/http_body_bench" 50 |
    awk '{ for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
           printf "http request with a body: p50 / GET p50 = %.2f (%.3f ms vs %.3f ms, worst %.3f ms)\n", v["body_p50_ms"] / v["get_p50_ms"], v["body_p50_ms"], v["get_p50_ms"], v["body_max_ms"] }'

# A game start: every phone logs in from one address and from many, then plays; then keep-alive
# clients in a tight loop and phones polling as the app's client does, all from one address.
"$B/load_bench" "${LOAD_PLAYERS:-300}" "${LOAD_SECONDS:-60}" \
    --keepalive-seconds "${LOAD_KEEPALIVE_SECONDS:-10}" \
    --polling-seconds "${LOAD_POLLING_SECONDS:-30}" 2>/dev/null |
    awk '{ delete v; for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] } }
         $2 == "logins" {
           printf "game start from %s address(es), %s at a time: %s logins/s, p50 %s ms, p99 %s ms, refused %s, cut %s\n", v["from"], v["c"], v["logins_per_s"], v["p50_ms"], v["p99_ms"], v["refused"], v["cut"]
           printf "  login CPU / one PBKDF2 alone = %.2f; / PBKDF2 %s at once = %.2f; / the server'"'"'s PIN hash %s at once = %.2f (%.1f ms vs %.1f, %.1f, %.1f ms)\n", v["cpu_per_login_ms"] / v["pbkdf2_ms"], v["c"], v["cpu_per_login_ms"] / v["pbkdf2_at_once_ms"], v["c"], v["cpu_per_login_ms"] / v["pin_hash_at_once_ms"], v["cpu_per_login_ms"], v["pbkdf2_ms"], v["pbkdf2_at_once_ms"], v["pin_hash_at_once_ms"] }
         $2 == "traffic" { print "game traffic: " substr($0, 14) }
         $2 == "keepalive" {
           printf "%s keep-alive clients for %s s: answered %s, failed %s, cut %s; answered / the 30,980 in 20 s before the connection guard = %.2f (%.0f/s vs 1549/s); p50 %s ms, p99 %s ms\n", v["clients"], v["seconds"], v["answered"], v["failed"], v["cut"], v["req_per_s"] / 1549, v["req_per_s"], v["p50_ms"], v["p99_ms"] }
         $2 == "polling" {
           printf "%s phones polling every %s s for %s s: answered %s, failed %s, cut %s, %s polls over %s connections; p50 %s ms, p99 %s ms, worst %s ms\n", v["phones"], v["every_s"], v["seconds"], v["answered"], v["failed"], v["cut"], v["polls"], v["connects"], v["p50_ms"], v["p99_ms"], v["max_ms"] }'

# A player's deal list while the game holds 3000 deals of others, against a game of its 10 alone.
"$B/deals_bench" 300 |
    awk '{ for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[$3 == "others=0" ? "base" : "many"] = kv[2] } }
         END { printf "deal list among 3000 other deals / alone = %.2f (%.1f us vs %.1f us)\n", v["many"] / v["base"], v["many"], v["base"] }'

# Applies and the transitions list on a character of 2000 features against one of 20, and own
# sheets read in turn while another player applies 20 transitions a second against no writer.
"$B/reads_bench" "$SECONDS_PER_CASE" |
    awk '{ for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] } }
         $2 == "apply" { printf "apply on 2000 features / on 20 = %.2f (%.1f us vs %.1f us CPU)\n", v["f2000_us"] / v["f20_us"], v["f2000_us"], v["f20_us"] }
         $2 == "transitions" { printf "transitions list on 2000 features / on 20 = %.2f (%.1f us vs %.1f us CPU)\n", v["f2000_us"] / v["f20_us"], v["f2000_us"], v["f20_us"] }
         $2 == "sheets" { printf "own sheet reads with a writer / without = %.2f (%.1f us vs %.1f us CPU, %s writes)\n", v["writer_us"] / v["alone_us"], v["writer_us"], v["alone_us"], v["writes"] }'

# The log's before and after values of a change: comparing two readings of a character's
# features, against one reading of them from the store.
"$B/log_values_bench" 200 |
    awk '{ for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
           printf "log values of a %s-feature character: compare / one reading = %.2f (%.1f us vs %.1f us)\n", v["features"], v["compare_us"] / v["read_us"], v["compare_us"], v["read_us"] }'

# The server's fuzz target against the world reader's, FUZZ_SECONDS each (default 20; 0 skips).
if [ "${FUZZ_SECONDS:-20}" != 0 ]; then
    ./bench/fuzz_rate.sh "${FUZZ_SECONDS:-20}"
fi
