#!/usr/bin/env bash
# book.sh - speed of the opening book.
#
# Builds Release, then measures with bench_book on one core:
#   - PGN import in games per second on the largest collection of the shared
#     data folder (target >= 20000), against a plain byte-by-byte read of the
#     same file;
#   - loading a book of a million positions as start-up does, and saving it
#     after one change as the exit after learning does (targets well under
#     0.3 s each), against a plain read and a plain copy of the same file;
#   - loading the same book with its records shuffled (it is sorted while
#     it loads), against the sorted load (target <= 4x);
#     saving and freeing a book grown by insertions in memory is reported too;
#   - a book query (get_book_move) on that book in memory (target <= 50 us)
#     and on disk (target <= 1 ms), against the move generation and
#     make/unmake a query does without the book.
# Then it times "readpgn" through the vantle console itself, as a user runs it.
# Each figure is the best of BENCH_RUNS runs (default 3).
#
# Environment:
#   VANTLE_BUILD_DIR  build folder (default build-book/release)
#   BENCH_RUNS        runs per figure (default 3)
#   BENCH_PGN         the PGN collection (default: the largest .pgn in
#                     ../shared/data, else tests/data/miniatures-1001.pgn)
#
# Exits non-zero when a program fails; each target is reported met or missed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTLE_BUILD_DIR:-$root/build-book/release}
# The scripts run the programs from other folders: a relative folder is made absolute.
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${BENCH_RUNS:-3}

die() {
    echo "book.sh: $*" >&2
    exit 1
}

pgn=${BENCH_PGN:-}
if [ -z "$pgn" ]; then
    pgn=$(ls -S "$root"/../shared/data/*.pgn 2>/dev/null | head -n1 || true)
    [ -n "$pgn" ] || pgn=$root/tests/data/miniatures-1001.pgn
fi
[ -r "$pgn" ] || die "no PGN file at $pgn"

echo "Building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target vantle bench_book -j 8 >/dev/null
vantle=$build/vantle
bench=$build/bench/bench_book
[ -x "$vantle" ] || die "no binary at $vantle"
[ -x "$bench" ] || die "no binary at $bench"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantle-book.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')"
echo "PGN collection: $pgn ($(wc -c <"$pgn") bytes)"
echo "Best of $runs runs, one core"
echo

"$bench" "$pgn" "$runs" "$tmp" >"$tmp/out.txt" || { cat "$tmp/out.txt"; die "bench_book failed"; }

field() { # field <line name> <key>
    awk -v name="$1" -v key="$2" '$1 == name { for (i = 2; i < NF; i++) if ($i == key) print $(i + 1) }' "$tmp/out.txt"
}
verdict() { # verdict <value> <op> <target>
    awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == ">=") ? v >= t : v <= t; print ok ? "met" : "MISSED" }'
}

games=$(field pgn games)
gps=$(field pgn games_per_s)
printf 'PGN import      %6s games (%s decisive) in %8s s  %8s games/s   reference plain read %8s s   target >= 20000 games/s: %s\n' \
    "$games" "$(field pgn decisive)" "$(field pgn seconds)" "$gps" "$(field pgn ref_scan_s)" "$(verdict "$gps" ">=" 20000)"
for what in load load_unsorted save save_built; do
    s=$(field $what seconds)
    case $what in
    load) label="Book load      " ref="plain read" target="<= 0.15 s: $(verdict "$s" "<=" 0.15)" ;;
    load_unsorted)
        label="Load, unsorted "
        ref="sorted load"
        ratio=$(awk -v a="$s" -v b="$(field load seconds)" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
        target="(the same records shuffled: ${ratio}x the sorted load, target <= 4x: $(verdict "$ratio" "<=" 4))"
        ;;
    save) label="Book save      " ref="plain copy" target="<= 0.15 s: $(verdict "$s" "<=" 0.15)" ;;
    save_built) label="Save (built)   " ref="plain copy" target="(a book grown by insertions in this run)" ;;
    esac
    printf '%s %7s positions in %8s s   reference %s %8s s   %s\n' "$label" "$(field $what positions)" "$s" "$ref" \
        "$(field $what ref_seconds)" "$target"
done
for what in query_mem query_disk; do
    us=$(field $what us_per_query)
    case $what in
    query_mem) label="Query, memory  " target=50 ;;
    query_disk) label="Query, disk    " target=1000 ;;
    esac
    printf '%s %7s queries   %8s us each   reference moves only %6s us   target <= %s us: %s\n' "$label" \
        "$(field $what queries)" "$us" "$(field $what ref_us)" "$target" "$(verdict "$us" "<=" "$target")"
done

printf 'Book freeing    %7s positions in %8s s (loaded book), %s s (grown book): part of the exit with the save\n' \
    "$(field free positions)" "$(field free seconds)" "$(field free built_seconds)"

# The same import through the console, start-up and saving included.
mkdir -p "$tmp/work" "$tmp/home"
best=""
for _ in $(seq "$runs"); do
    rm -rf "$tmp/home/vantle"
    line=$(cd "$tmp/work" && printf 'readpgn %s\nquit\n' "$pgn" |
        env -i PATH="$PATH" XDG_DATA_HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home" "$vantle" 2>/dev/null |
        tr '\r' '\n' | grep '^PGN file read in') || die "vantle readpgn failed"
    s=${line#PGN file read in }
    s=${s%% *}
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
done
printf 'vantle readpgn  %6s games in %s s (the console'"'"'s own timing line, best of %s)\n' "$games" "$best" "$runs"
