#!/usr/bin/env bash
# polyglot.sh - speed of Polyglot book probes.
#
# Builds Release, then measures with bench_polyglot on one core:
#   - opening the large book of Debian's gnuchess-book package (the whole
#     file is read once to check its order and index it);
#   - a probe (the book moves of a position: key, index search, one read,
#     move decoding) at every position of the first 30 plies of the games of
#     tests/data/tal.pgn, in that book (target <= 50 us per position),
#     against the move generation alone at the same positions;
#   - the same in a book of 200 MB made up for the run (random keys, the
#     games' positions among them), with its opening time and the memory the
#     open book holds (its index).
# Each figure is the best of BENCH_RUNS runs (default 3). The figures are
# from a warm file cache: the book was just read when it was opened.
#
# Environment:
#   VANTLE_BUILD_DIR  build folder (default build-bench/release)
#   BENCH_RUNS        runs per figure (default 3)
#   BENCH_BOOK        the real book (default /usr/share/games/gnuchess/book.bin,
#                     installed with apt-get when missing)
#   BENCH_BIG         0 leaves out the 200 MB book (it needs 200 MB in TMPDIR)
#
# Exits non-zero when a program fails; the target is reported met or missed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
# The scripts run the programs from other folders: a relative folder is made absolute.
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${BENCH_RUNS:-3}
book=${BENCH_BOOK:-/usr/share/games/gnuchess/book.bin}
pgn=$root/tests/data/tal.pgn

die() {
    echo "polyglot.sh: $*" >&2
    exit 1
}

if [ ! -r "$book" ] && [ -z "${BENCH_BOOK:-}" ]; then
    echo "Installing gnuchess-book"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y gnuchess-book >/dev/null || die "cannot install gnuchess-book"
fi
[ -r "$book" ] || die "no book at $book"

echo "Building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target bench_polyglot -j 8 >/dev/null
bench=$build/bench/bench_polyglot
[ -x "$bench" ] || die "no binary at $bench"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantle-polyglot.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
folder=$tmp
[ "${BENCH_BIG:-1}" != 0 ] || folder=-

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')"
echo "Book: $book ($(wc -c <"$book") bytes); games: $pgn"
echo "Best of $runs runs, one core"
echo

taskset_cmd=()
command -v taskset >/dev/null && taskset_cmd=(taskset -c 0)
"${taskset_cmd[@]}" "$bench" "$book" "$pgn" "$runs" "$folder" >"$tmp/out.txt" ||
    { cat "$tmp/out.txt"; die "bench_polyglot failed"; }

field() { # field <line name> <key>
    awk -v name="$1" -v key="$2" '$1 == name { for (i = 2; i < NF; i++) if ($i == key) print $(i + 1) }' "$tmp/out.txt"
}
verdict() { # verdict <value> <target>
    awk -v v="$1" -v t="$2" 'BEGIN { print v <= t ? "met" : "MISSED" }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }

us=$(field probe us_per_probe)
ref=$(field probe ref_us)
printf 'Open            %8s entries in %s s, index %s bytes in memory\n' "$(field book entries)" \
    "$(field book open_s)" "$(field book index_bytes)"
printf 'Probe           %8s positions (%s with book moves)  %6s us each   reference move generation %s us (x%s)   target <= 50 us: %s\n' \
    "$(field probe positions)" "$(field probe hits)" "$us" "$ref" "$(ratio "$us" "$ref")" "$(verdict "$us" 50)"
if [ "$folder" != - ]; then
    big=$(field big us_per_probe)
    printf '200 MB book     %8s entries (%s bytes) opened in %s s, index %s bytes in memory; probe %s us each (%s with legal book moves)   target <= 50 us: %s\n' \
        "$(field big entries)" "$(field big bytes)" "$(field big open_s)" "$(field big index_bytes)" "$big" \
        "$(field big hits)" "$(verdict "$big" 50)"
fi
