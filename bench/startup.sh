#!/usr/bin/env bash
# startup.sh - wall time from launch to the first prompt and out again.
#
# Builds Release, then pipes "quit" into vantle BENCH_RUNS times (default 20)
# with no configuration file (so the default 36 MB hash), in an empty
# working folder with HOME and XDG_CONFIG_HOME/XDG_DATA_HOME pointing at
# empty temporary folders, and reports the best and the median wall time.
#
# Environment:
#   VANTLE_BUILD_DIR  build folder (default build-bench/release)
#   BENCH_RUNS        number of runs (default 20)
#
# Exits non-zero when the program fails; the target (50 ms for the best
# run) is reported as met or missed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
# The scripts run the programs from other folders: a relative folder is made absolute.
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${BENCH_RUNS:-20}
target_ms=50

die() {
    echo "startup.sh: $*" >&2
    exit 1
}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"

echo "Building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target vantle -j "$(nproc)" >/dev/null
vantle=$build/vantle
[ -x "$vantle" ] || die "no binary at $vantle"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantle-startup.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/work"

run_once() {
    (cd "$tmp/work" && printf 'quit\n' |
        HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data "$vantle" >"$tmp/out" 2>"$tmp/err")
}

# One untimed run to check the output and warm the file cache.
run_once || die "vantle failed: $(cat "$tmp/err")"
grep -q 'Hash table size: 36 MB' "$tmp/out" || die "unexpected start-up output: $(cat "$tmp/out")"
grep -q 'White(1): ' "$tmp/out" || die "no prompt in the output"

times=()
for _ in $(seq "$runs"); do
    t0=$(now_ns)
    run_once || die "vantle failed: $(cat "$tmp/err")"
    t1=$(now_ns)
    times+=($((t1 - t0)))
done

sorted=$(printf '%s\n' "${times[@]}" | sort -n)
best=$(echo "$sorted" | head -n1)
median=$(echo "$sorted" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
worst=$(echo "$sorted" | tail -n1)
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f", ns / 1e6 }'; }

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')"
echo "Start-up to the prompt and quit, default 36 MB hash, $runs runs:"
echo "  best   $(ms "$best") ms"
echo "  median $(ms "$median") ms"
echo "  worst  $(ms "$worst") ms"
verdict=$(awk -v ns="$best" -v t="$target_ms" 'BEGIN { print (ns / 1e6 <= t) ? "met" : "MISSED" }')
echo "  target <= $target_ms ms: $verdict"
