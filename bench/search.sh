#!/usr/bin/env bash
# search.sh - speed of the search: the console "bench" in nodes per second,
# with stockfish's own "bench" timed in the same run as the reference.
#
# Builds Release, then BENCH_RUNS times (default 5) runs stockfish's bench
# (16 MB hash, one thread, depth 13, its built-in positions) and vantle's
# bench (24 positions to depth 8, one thread, default 36 MB hash) one after
# the other, so that both meet the same load on a shared machine. vantle's
# node counts are checked against bench/signature on every run
# (bench/check_signature.sh). Prints every run, then the best and the median
# of each engine, the ratio vantle/stockfish of the best runs, and whether
# the target (3,000,000 nodes per second, best run) is met.
#
# Environment:
#   VANTLE_BUILD_DIR  build folder (default build-bench/release)
#   BENCH_RUNS        runs per engine (default 5)
#   STOCKFISH         the reference engine (default: stockfish on PATH or
#                     /usr/games/stockfish; installed with apt-get if missing)
#
# Exits non-zero when a node count differs or a program fails.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
# The scripts run the programs from other folders: a relative folder is made absolute.
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${BENCH_RUNS:-5}
target=3000000

die() {
    echo "search.sh: $*" >&2
    exit 1
}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"

echo "Building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target vantle -j "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)" >/dev/null
[ -x "$build/vantle" ] || die "no binary at $build/vantle"

find_stockfish

median() {  # numbers...
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
best() {  # numbers...
    printf '%s\n' "$@" | sort -n | tail -n 1
}

sf=()
vt=()
for i in $(seq "$runs"); do
    # Stockfish prints its summary on standard error.
    s=$("$stockfish" bench 16 1 13 default depth 2>&1 >/dev/null | awk -F: '/Nodes\/second/ { gsub(/ /, "", $2); print $2 }')
    [ -n "$s" ] || die "stockfish printed no speed"
    line=$("$root/bench/check_signature.sh" "$build" 1 | grep '^run 1:') || die "vantle's bench failed or its node counts differ"
    v=$(echo "$line" | sed -n 's/.*(\([0-9]*\) nodes per second).*/\1/p')
    [ -n "$v" ] || die "vantle printed no speed"
    echo "run $i: stockfish $s nodes/s, vantle $v nodes/s"
    sf+=("$s")
    vt+=("$v")
done

sf_best=$(best "${sf[@]}")
vt_best=$(best "${vt[@]}")
echo "stockfish bench (depth 13): best $sf_best, median $(median "${sf[@]}") nodes per second"
echo "vantle bench (depth 8):     best $vt_best, median $(median "${vt[@]}") nodes per second"
awk -v v="$vt_best" -v s="$sf_best" 'BEGIN { printf "ratio vantle/stockfish (best runs): %.2f\n", v / s }'
if [ "$vt_best" -ge "$target" ]; then
    echo "target >= $target nodes per second: met"
else
    echo "target >= $target nodes per second: missed"
fi
