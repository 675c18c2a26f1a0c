#!/usr/bin/env bash
# nnue_speed.sh - what the network costs and what SIMD gains: the strong
# style's console bench (24 positions, depth 12) in one run, three ways, in
# turn BENCH_RUNS times (default 5):
#   off     the strong style with Use NNUE off (the hand-written evaluation)
#   nnue    the strong style with the network, on the best SIMD path
#   scalar  the same with VANTLE_NNUE_SIMD=scalar (plain C++)
# and prints each run's nodes per second, the medians and the ratios; then
# bench_nnue's evaluations per second of each SIMD path on its own.
# The node counts differ between off and nnue (another evaluation, another
# tree): compare nodes per second, not times.
#
# Usage: bench/nnue_speed.sh [BUILD_DIR]
#   BUILD_DIR   a build with vantle and bench/bench_nnue (default build-bench/nnue:
#               configured Release, as the README builds it, and built here)
#   NNUE_NET    the network (default: the built-in one; without one, a
#               random network with small seeded weights, bench_nnue random)
#   BENCH_RUNS  runs of each kind (default 5; the strong bench lasts about
#               a second, and single runs spread widely on a shared host)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
die() {
    echo "nnue_speed.sh: $*" >&2
    exit 1
}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
build=${1:-$root/build-bench/nnue}
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${BENCH_RUNS:-5}
if [ $# -lt 1 ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || die "configure failed"
    cmake --build "$build" -j "${VANTLE_JOBS:-4}" --target vantle bench_nnue >/dev/null || die "build failed"
fi
bin=$build/vantle
[ -x "$bin" ] || die "no program $bin"

make_scratch

net=${NNUE_NET:-}
mkdir -p "$tmp/probe"
if [ -z "$net" ] && ! (cd "$tmp/probe" && printf 'printeval\nquit\n' | HOME="$tmp/probe" "$bin" 2>/dev/null) |
    grep -q '^network: -\?[0-9]'; then
    [ -x "$build/bench/bench_nnue" ] || die "no built-in network and no $build/bench/bench_nnue to write a random one"
    net=$tmp/random.nnue
    "$build/bench/bench_nnue" random 1 "$net" || die "cannot write a random network"
    echo "network: a random one (bench_nnue random 1), the program has none built in"
fi

# One console bench; prints its nodes per second and total nodes.
bench_nps() {  # kind
    local dir=$tmp/$1
    rm -rf "$dir"
    mkdir -p "$dir/home/.config/vantle" "$dir/cwd"
    {
        echo "search = strong"
        echo "bookmode = off"
        [ "$1" = off ] && echo "nnue = off"
        [ -n "$net" ] && echo "evalfile = $net"
    } >"$dir/home/.config/vantle/vantle.conf"
    local simd=
    [ "$1" = scalar ] && simd=scalar
    mkfifo "$dir/in"
    (cd "$dir/cwd" && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$dir/home" ${simd:+VANTLE_NNUE_SIMD=$simd} \
        "$bin") <"$dir/in" >"$dir/out" 2>"$dir/err" &
    pid=$!
    exec 3>"$dir/in"
    echo bench >&3
    until grep -q '^Hash table hit rate' "$dir/out"; do
        kill -0 "$pid" 2>/dev/null || die "vantle ($1) ended early: $(cat "$dir/err")"
        sleep 0.05
    done
    echo quit >&3
    exec 3>&-
    wait "$pid" || true
    pid=
    local nps main qs
    nps=$(tr '\r' '\n' <"$dir/out" | awk '/^Total nodes per second: / { print $5 }')
    main=$(tr '\r' '\n' <"$dir/out" | awk '/^Main nodes searched: / { print $4 }')
    qs=$(tr '\r' '\n' <"$dir/out" | awk '/^Quiescence nodes searched: / { print $4 }')
    echo "$nps $((main + qs))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

: >"$tmp/off.txt"
: >"$tmp/nnue.txt"
: >"$tmp/scalar.txt"
for ((i = 1; i <= runs; i++)); do
    for kind in off nnue scalar; do
        read -r nps nodes < <(bench_nps "$kind")
        echo "$nps" >>"$tmp/$kind.txt"
        printf 'run %d %-6s %9s nodes per second (%s nodes)\n' "$i" "$kind" "$nps" "$nodes"
    done
done
off=$(median <"$tmp/off.txt")
nnue=$(median <"$tmp/nnue.txt")
scalar=$(median <"$tmp/scalar.txt")
echo "medians: off $off, nnue $nnue, nnue scalar $scalar nodes per second"
awk -v o="$off" -v n="$nnue" -v s="$scalar" 'BEGIN {
    printf "the network runs at %.2f of the hand-written evaluation'"'"'s speed; SIMD %.2fx scalar in the search\n", n / o, n / s
}'
if [ -x "$build/bench/bench_nnue" ]; then
    echo "the kernels alone (bench_nnue speed):"
    "$build/bench/bench_nnue" speed ${net:+"$net"}
fi
