#!/bin/sh
# fuzz/soak.sh SECONDS [TARGET...] - the long run: every target (all by
# default) at the same time, one process each, for SECONDS of wall time.
# A target that finds something keeps its artifact and starts again on its
# grown corpus until the time is up. Build first with fuzz/run.sh. Results
# in build-fuzz/work/TARGET/ (soak-N.log per start, artifacts/). Findings
# already in FINDINGS.md are stepped around (VANTLE_FUZZ_SKIP_KNOWN=1; set
# it to 0 to look for them too).
set -u
TOTAL=${1:-3600}
[ $# -gt 0 ] && shift
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VANTLE_FUZZ_BUILD:-$ROOT/build-fuzz}
export VANTLE_FUZZ_SKIP_KNOWN=${VANTLE_FUZZ_SKIP_KNOWN:-1}
TARGETS=${*:-"console xboard fen move config pgn epd book"}
. "$ROOT/fuzz/max_len.sh"

soak_one() {
    t=$1
    work="$BUILD/work/$t"
    mkdir -p "$work/corpus" "$work/artifacts"
    end=$(($(date +%s) + TOTAL))
    n=0
    while :; do
        left=$((end - $(date +%s)))
        [ $left -le 5 ] && break
        n=$((n + 1))
        begun=$(date +%s)
        "$BUILD/fuzz_$t" -max_total_time=$left -timeout=20 -rss_limit_mb=2048 -max_len="$(max_len "$t")" $(dict_arg "$t") \
            -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
            "$work/corpus" "$ROOT/fuzz/corpus/$t" >"$work/soak-$n.log" 2>&1
        rc=$?
        echo "$(date +%T) fuzz_$t start $n exit $rc" >>"$work/soak.status"
        # A target that cannot even start would spin here.
        if [ $rc -ne 0 ] && [ $(($(date +%s) - begun)) -lt 10 ]; then
            echo "$(date +%T) fuzz_$t stopped: exit $rc within seconds" >>"$work/soak.status"
            break
        fi
    done
}

for t in $TARGETS; do
    soak_one "$t" &
done
wait
