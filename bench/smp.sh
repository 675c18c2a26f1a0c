#!/usr/bin/env bash
# smp.sh [STYLE] - the parallel search's speed: time to depth and nodes per
# second with 1, 2, 4 and 8 search threads (or SMP_THREADS), all in the same
# run, for the search style STYLE (classic, the default, or strong).
#
# Builds Release, then SMP_RUNS times (default 3) runs bench_search (its ten
# middlegame positions, each from an empty table, to depth SMP_DEPTH,
# default 11 for classic and 18 for strong) with every thread count in
# turn, so that all counts meet the same load on a shared machine. For each
# count it prints the median time to depth and nodes per second, the
# speedup (time with 1 thread / time with N) and the nodes-per-second
# ratio, against the targets 1.7 (2 threads), 2.8 (4), 4.0 (8) and 6.0 (16). The 1-thread node count is checked against the one
# of the first run (it must not vary). A machine with fewer cores than
# threads shows it in the figures: they are measurements, not pass or fail.
#
# Environment:
#   VANTLE_BUILD_DIR  build folder (default build-bench/release)
#   SMP_RUNS          runs per thread count (default 3)
#   SMP_DEPTH         search depth (default 11, strong 18)
#   SMP_THREADS       thread counts (default "1 2 4 8"; 1 must come first;
#                     for example "1 2 4 8 16")
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
# The scripts run the programs from other folders: a relative folder is made absolute.
case $build in /*) ;; *) build=$PWD/$build ;; esac
die() {
    echo "smp.sh: $*" >&2
    exit 1
}

style=${1:-classic}
case $style in
classic) default_depth=11 ;;
strong) default_depth=18 ;;
*) die "unknown style $style (classic or strong)" ;;
esac
runs=${SMP_RUNS:-3}
depth=${SMP_DEPTH:-$default_depth}
threads=${SMP_THREADS:-1 2 4 8}
median() {  # numbers...
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "Building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target bench_search -j "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)" >/dev/null
bin=$build/bench/bench_search
[ -x "$bin" ] || die "no program at $bin"
echo "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo '?') processors online; load average: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || uptime)"
echo "bench_search at depth $depth, $style style, $runs runs per thread count"

declare -A times nps
ref_nodes=
for i in $(seq "$runs"); do
    for t in $threads; do
        out=$("$bin" "$depth" "$t" "$style") || die "bench_search $depth $t $style failed"
        ms=$(echo "$out" | awk '/^Time:/ { print $2 }')
        n=$(echo "$out" | awk '/^Nodes per second:/ { print $4 }')
        nodes=$(echo "$out" | awk '/^Nodes:/ { print $2 }')
        [ -n "$ms" ] && [ -n "$n" ] || die "bench_search printed no figures"
        if [ "$t" = 1 ]; then
            [ -z "$ref_nodes" ] && ref_nodes=$nodes
            [ "$nodes" = "$ref_nodes" ] || die "one thread searched $nodes nodes, before $ref_nodes"
        fi
        echo "run $i, $t thread(s): $ms ms, $n nodes/s"
        times[$t]="${times[$t]:-} $ms"
        nps[$t]="${nps[$t]:-} $n"
    done
done

# shellcheck disable=SC2086
t1=$(median ${times[1]})
# shellcheck disable=SC2086
n1=$(median ${nps[1]})
printf '%-8s %10s %12s %8s %10s %8s\n' threads "ms (med)" "nodes/s" speedup "nps ratio" target
for t in $threads; do
    # shellcheck disable=SC2086
    tm=$(median ${times[$t]})
    # shellcheck disable=SC2086
    nm=$(median ${nps[$t]})
    case $t in 2) goal=1.7 ;; 4) goal=2.8 ;; 8) goal=4.0 ;; 16) goal=6.0 ;; *) goal=- ;; esac
    awk -v t="$t" -v tm="$tm" -v nm="$nm" -v t1="$t1" -v n1="$n1" -v g="$goal" 'BEGIN {
        s = tm > 0 ? t1 / tm : 0
        mark = g == "-" ? "-" : (s >= g ? g " met" : g " missed")
        printf "%-8s %10d %12d %8.2f %10.2f %8s\n", t, tm, nm, s, nm / n1, mark }'
done
