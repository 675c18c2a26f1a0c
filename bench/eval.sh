#!/bin/sh
# eval.sh - evaluation speed against move generation.
#
# Builds Release and runs bench_eval: evaluations per second over a fixed
# set of 4000 positions (tests/data and random games from them, fixed
# seed), with the pawn hash cold (each position's slot emptied before the
# call) and warm, next to one gen_moves on the same positions, the
# reference measured in the same run. Target: a warm evaluation costs at
# most twice a gen_moves.
#
# Environment:
#   VANTLE_BUILD_DIR  build folder (default build-bench/release)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
# The scripts run the programs from other folders: a relative folder is made absolute.
case $build in /*) ;; *) build=$PWD/$build ;; esac
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target bench_eval -j8 >/dev/null
"$build/bench/bench_eval"
