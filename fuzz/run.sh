#!/bin/sh
# fuzz/run.sh SECONDS [TARGET...] - build the fuzz targets with clang and
# libFuzzer and run each one (all by default) for SECONDS, one after the
# other. New inputs go to build-fuzz/work/TARGET/corpus, crashes to
# build-fuzz/work/TARGET/artifacts; fuzz/corpus/TARGET only seeds the run.
# Prints one line per target and exits non-zero when any target found a
# crash, a leak, a hang (-timeout), a sanitizer report or a failed check.
#
# Environment: VANTLE_FUZZ_BUILD (build folder, default build-fuzz),
# VANTLE_FUZZ_JOBS (libFuzzer -fork workers per target, default 1),
# VANTLE_JOBS (parallel jobs of the build, default 8).
set -u
SECONDS_PER_TARGET=${1:-60}
[ $# -gt 0 ] && shift
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VANTLE_FUZZ_BUILD:-$ROOT/build-fuzz}
JOBS=${VANTLE_FUZZ_JOBS:-1}
TARGETS=${*:-"console xboard fen move config pgn epd book nnue"}

mkdir -p "$BUILD" || exit 2
CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$BUILD" >"$BUILD/configure.log" 2>&1 ||
    { cat "$BUILD/configure.log"; exit 2; }
cmake --build "$BUILD" -j "${VANTLE_JOBS:-8}" >"$BUILD/build.log" 2>&1 || { tail -40 "$BUILD/build.log"; exit 2; }

. "$ROOT/fuzz/max_len.sh"

status=0
for t in $TARGETS; do
    work="$BUILD/work/$t"
    mkdir -p "$work/corpus" "$work/artifacts"
    fork=""
    [ "$JOBS" -gt 1 ] && fork="-fork=$JOBS -ignore_crashes=0"
    "$BUILD/fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -timeout=20 -rss_limit_mb=2048 \
        -max_len="$(max_len "$t")" $(dict_arg "$t") -close_fd_mask=3 -print_final_stats=1 $fork \
        -artifact_prefix="$work/artifacts/" "$work/corpus" "$ROOT/fuzz/corpus/$t" >"$work/log" 2>&1
    rc=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$work/log" | tail -1)
    cov=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$last" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
    corp=$(echo "$last" | sed -n 's/.*corp: \([0-9]*\).*/\1/p')
    if [ $rc -eq 0 ]; then
        result=ok
    else
        result="FAILED (exit $rc): $(grep -m1 -E 'ERROR|fuzz check failed|runtime error' "$work/log")"
        status=1
    fi
    printf 'fuzz_%-8s %5ss  execs %-9s cov %-5s ft %-6s corpus %-5s %s\n' "$t" "$SECONDS_PER_TARGET" \
        "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
done
exit $status
