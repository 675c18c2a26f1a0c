#!/usr/bin/env bash
# speed.sh - the program as the README builds it against an older commit's,
# side by side in one run.
#
# Builds the older sources (BASE_REV, default ebdad52, the sources before the
# profile-guided build; exported with git archive into build-bench/base-REV)
# and the working tree, both with the README's command (Release, every
# default), then BENCH_RUNS times (default 5) runs the console bench of each
# (checked against bench/signature, so a different node count fails the
# script) and bench_perft of each. The two programs run at the same time,
# each pinned to its own processor and swapped every run, so that a shared
# machine's load falls on both alike (sequential runs of one program here
# spread by 10 to 20 %); without taskset or a second processor they run one
# after the other, alternating which goes first. Prints every run, the
# medians and the ratios new/old. Instructions per node come
# from `perf stat` where the processor's counters are readable, else from
# callgrind on `bench_search 7` (SPEED_CALLGRIND=0 skips it; it takes about
# 20 seconds per program).
#
# Environment:
#   BASE_REV          the older commit (default ebdad52)
#   VANTLE_BUILD_DIR  build folder of the working tree (default build-bench/speed)
#   BENCH_RUNS        runs per program (default 5)
#   SPEED_CALLGRIND   0 skips the instruction count when perf cannot count
#   SPEED_PAIRED      0 runs the programs one after the other
#   SPEED_CPUS        the two processors of the paired runs (default "0 1")
#
# Exits non-zero when a node count differs or a program fails.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
base_rev=${BASE_REV:-ebdad52}
new_build=${VANTLE_BUILD_DIR:-$root/build-bench/speed}
case $new_build in /*) ;; *) new_build=$PWD/$new_build ;; esac
runs=${BENCH_RUNS:-5}
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

die() {
    echo "speed.sh: $*" >&2
    exit 1
}

# One measurement of a build folder (the script calls itself for it, so that
# taskset can pin it): "nodes-per-second perft-seconds".
if [ "${1:-}" = --measure ]; then
    line=$("$root/bench/check_signature.sh" "$2" 1 | grep '^run 1:') ||
        die "the bench of $2 failed or its node counts differ from bench/signature"
    out=$("$2/bench/bench_perft" 1) || die "bench_perft of $2 failed"
    echo "$(echo "$line" | sed -n 's/.*(\([0-9]*\) nodes per second).*/\1/p') $(echo "$out" | awk '/^total / { print $5 }')"
    exit 0
fi

# ---- build both --------------------------------------------------------------
base_sha=$(git -C "$root" rev-parse --short "$base_rev^{commit}") || die "no commit $base_rev"
base_src=$root/build-bench/base-$base_sha/src
base_build=$root/build-bench/base-$base_sha/build
if [ ! -f "$base_src/CMakeLists.txt" ]; then
    rm -rf "$base_src"
    mkdir -p "$base_src"
    git -C "$root" archive "$base_sha" | tar -x -C "$base_src" || die "cannot export $base_sha"
fi
build() {  # source folder, build folder
    echo "Building $1 in $2"
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null ||
        die "cannot configure $1"
    cmake --build "$2" --target vantle bench_perft bench_search -j "$jobs" >/dev/null || die "cannot build $1"
}
build "$base_src" "$base_build"
build "$root" "$new_build"
names=("old ($base_sha)" "new (working tree)")
builds=("$base_build" "$new_build")

median() {  # numbers...
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# ---- alternating runs --------------------------------------------------------
nps_0=() nps_1=() perft_0=() perft_1=()
# Paired runs: both programs at the same time, each pinned to its own
# processor (swapped every run), so that both meet the same load from the
# rest of a shared machine; without taskset or a second processor, one
# after the other.
paired=0
if [ "${SPEED_PAIRED:-1}" != 0 ] && [ "$jobs" -ge 2 ] && command -v taskset >/dev/null; then
    read -r cpu_a cpu_b <<<"${SPEED_CPUS:-0 1}"
    paired=1
    echo "Paired runs on processors $cpu_a and $cpu_b"
else
    echo "Sequential runs"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
measure() {  # k [cpu]: one bench and one bench_perft of program k into scratch files
    local pin=()
    [ -z "${2:-}" ] || pin=(taskset -c "$2")
    ${pin[@]+"${pin[@]}"} "$0" --measure "${builds[$1]}" >"$scratch/$1" || return 1
}
for i in $(seq "$runs"); do
    if [ "$paired" = 1 ]; then
        if [ $((i % 2)) -eq 1 ]; then c0=$cpu_a c1=$cpu_b; else c0=$cpu_b c1=$cpu_a; fi
        measure 0 "$c0" & p0=$!
        measure 1 "$c1" & p1=$!
        wait "$p0" || die "a run of ${names[0]} failed"
        wait "$p1" || die "a run of ${names[1]} failed"
    else
        # Odd runs start with the old program, even runs with the new one.
        order="0 1"
        [ $((i % 2)) -eq 1 ] || order="1 0"
        for k in $order; do
            measure "$k" || die "a run of ${names[$k]} failed"
        done
    fi
    for k in 0 1; do
        read -r n p <"$scratch/$k"
        eval "nps_$k+=(\"\$n\"); perft_$k+=(\"\$p\")"
    done
    echo "run $i: bench ${nps_0[$((i - 1))]} / ${nps_1[$((i - 1))]} nodes/s," \
        "bench_perft ${perft_0[$((i - 1))]} / ${perft_1[$((i - 1))]} s (old / new)"
done

m_nps0=$(median "${nps_0[@]}")
m_nps1=$(median "${nps_1[@]}")
m_p0=$(median "${perft_0[@]}")
m_p1=$(median "${perft_1[@]}")
echo
echo "Medians of $runs runs:"
printf '  bench nodes per second   old %10s  new %10s  new/old %.3f (target >= 1.35: %s)\n' \
    "$m_nps0" "$m_nps1" "$(awk -v a="$m_nps1" -v b="$m_nps0" 'BEGIN { print a / b }')" \
    "$(awk -v a="$m_nps1" -v b="$m_nps0" 'BEGIN { print (a / b >= 1.35) ? "met" : "missed" }')"
printf '  bench_perft seconds      old %10s  new %10s  new/old %.3f\n' \
    "$m_p0" "$m_p1" "$(awk -v a="$m_p1" -v b="$m_p0" 'BEGIN { print a / b }')"

# ---- instructions per node ---------------------------------------------------
instructions() {  # build folder: prints "instructions nodes" of bench_search 7
    local out ins nodes
    if [ "$counter" = perf ]; then
        out=$(perf stat -x, -e instructions "$1/bench/bench_search" 7 2>&1) || return 1
        ins=$(echo "$out" | awk -F, '$3 ~ /^instructions/ { print $1 }')
    else
        out=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1/bench/bench_search" 7 2>&1) || return 1
        ins=$(echo "$out" | awk '/Collected :/ { print $4 }')
    fi
    nodes=$(echo "$out" | awk '/^Nodes: / { print $2 }')
    [ -n "$ins" ] && [ -n "$nodes" ] || return 1
    echo "$ins $nodes"
}
counter=""
if perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'; then
    counter=perf
elif [ "${SPEED_CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
    counter=callgrind
fi
echo
if [ -z "$counter" ]; then
    echo "Instructions per node: no counter (perf cannot count here, no valgrind or SPEED_CALLGRIND=0)"
    exit 0
fi
echo "Instructions per node of bench_search 7 ($counter):"
read -r i0 n0 <<<"$(instructions "$base_build")" || die "cannot count the old program's instructions"
read -r i1 n1 <<<"$(instructions "$new_build")" || die "cannot count the new program's instructions"
[ "$n0" = "$n1" ] || die "bench_search 7 searched $n0 nodes in the old program and $n1 in the new one"
awk -v i0="$i0" -v i1="$i1" -v n="$n0" 'BEGIN {
    printf "  old %.0f  new %.0f  new/old %.3f (%d nodes)\n", i0 / n, i1 / n, i1 / i0, n }'
