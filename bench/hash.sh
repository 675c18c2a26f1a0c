#!/usr/bin/env bash
# hash.sh - the time to make and to clear a large transposition table.
#
# Builds Release, then for each thread count (the Threads option, over which
# the clearing is shared) and each size in GB starts vantle in UCI mode with
# an empty configuration and times, to the "readyok" that follows each:
#   make        setoption name Hash value MB (allocation and the first
#               clearing, which hands out the pages)
#   clear       setoption name Clear Hash (the pages already there)
#   ucinewgame  the same clearing, with the pawn hash
# and prints each in ms and ms per GB. A size the memory cannot hold is
# refused by the engine (its "info string" is shown) and reported as such.
# Timed against a target of well under a second a GB (500 ms).
#
# Environment:
#   VANTLE_BUILD_DIR  build folder (default build-bench/release)
#   HASH_SIZES        sizes in GB (default "1 4 16")
#   HASH_THREADS      thread counts (default "1 4")
#   BENCH_JOBS        build jobs (default 4)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
case $build in /*) ;; *) build=$PWD/$build ;; esac
sizes=${HASH_SIZES:-1 4 16}
threads=${HASH_THREADS:-1 4}
jobs=${BENCH_JOBS:-4}
target_ms_per_gb=500

die() {
    echo "hash.sh: $*" >&2
    exit 1
}
. "$root/bench/lib.sh"

echo "Building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target vantle -j "$jobs" >/dev/null
vantle=$build/vantle
[ -x "$vantle" ] || die "no binary at $vantle"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantle-hash.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/work"

echo "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo '?') processors online; load average:" \
    "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || uptime)"
grep -E '^(MemTotal|MemAvailable):' /proc/meminfo 2>/dev/null | tr -s ' ' || true

# Sends a command and "isready" and waits for "readyok"; sets $elapsed_ms
# and $said (the info strings read meanwhile).
timed() {  # command
    said=
    local t0 t1 line
    t0=$(now_ns)
    printf '%s\nisready\n' "$1" >&"${ENGINE[1]}"
    while IFS= read -r -t 600 line <&"${ENGINE[0]}"; do
        case $line in
        readyok) break ;;
        "info string"*) said="$said ${line#info string }" ;;
        esac
    done || die "no readyok after: $1"
    t1=$(now_ns)
    elapsed_ms=$(((t1 - t0) / 1000000))
}
per_gb() { awk -v ms="$1" -v gb="$2" 'BEGIN { printf "%.0f", ms / gb }'; }

printf '%-8s %6s %10s %10s %10s %10s %12s %s\n' threads GB "make ms" "ms/GB" "clear ms" "ms/GB" "ucinewgame" note
worst=0
for t in $threads; do
    for gb in $sizes; do
        mb=$((gb * 1024))
        cd "$tmp/work"
        coproc ENGINE { HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data "$vantle" 2>&1; }
        printf 'uci\n' >&"${ENGINE[1]}"
        while IFS= read -r -t 30 line <&"${ENGINE[0]}"; do
            [ "$line" = uciok ] && break
        done || die "no uciok"
        timed "setoption name Threads value $t"
        timed "setoption name Hash value $mb"
        make_ms=$elapsed_ms
        note=$said
        if [ -n "$note" ]; then
            printf '%-8s %6s %10s %10s %10s %10s %12s %s\n' "$t" "$gb" - - - - - "refused:$note"
        else
            timed "setoption name Clear Hash"
            clear_ms=$elapsed_ms
            timed "ucinewgame"
            new_ms=$elapsed_ms
            printf '%-8s %6s %10s %10s %10s %10s %12s %s\n' "$t" "$gb" "$make_ms" "$(per_gb "$make_ms" "$gb")" \
                "$clear_ms" "$(per_gb "$clear_ms" "$gb")" "$new_ms" -
            for v in "$(per_gb "$make_ms" "$gb")" "$(per_gb "$clear_ms" "$gb")"; do
                [ "$v" -gt "$worst" ] && worst=$v
            done
        fi
        printf 'quit\n' >&"${ENGINE[1]}"
        wait "$ENGINE_PID" 2>/dev/null || true
    done
done
verdict=met
[ "$worst" -le "$target_ms_per_gb" ] || verdict=MISSED
echo "slowest: $worst ms per GB; target <= $target_ms_per_gb ms per GB: $verdict"
