#!/bin/sh
# fuzz/coverage.sh [TARGET...] - replay the grown corpora of the fuzz
# targets (build-fuzz/work/TARGET/corpus and fuzz/corpus/TARGET) in a
# coverage build (build-fuzz-cov) and print the line coverage of each
# source file of src/ per target (files it reaches) and for all targets
# together.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${VANTLE_FUZZ_BUILD:-$ROOT/build-fuzz}/work
COV=$ROOT/build-fuzz-cov
TARGETS=${*:-"console xboard fen move config pgn epd book"}

CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$COV" -DVANTLE_FUZZ_COVERAGE=ON >/dev/null || exit 2
cmake --build "$COV" -j 8 >"$COV/build.log" 2>&1 || { tail -30 "$COV/build.log"; exit 2; }
rm -rf "$COV/profiles" && mkdir -p "$COV/profiles"
for t in $TARGETS; do
    dirs="$ROOT/fuzz/corpus/$t"
    [ -d "$WORK/$t/corpus" ] && dirs="$WORK/$t/corpus $dirs"
    LLVM_PROFILE_FILE="$COV/profiles/$t-%p.profraw" VANTLE_FUZZ_SKIP_KNOWN=1 \
        "$COV/fuzz_$t" -runs=0 -close_fd_mask=3 $dirs >/dev/null 2>&1
    llvm-profdata merge -o "$COV/profiles/$t.profdata" "$COV/profiles/$t"-*.profraw
    echo "== fuzz_$t"
    llvm-cov report "$COV/fuzz_$t" -instr-profile="$COV/profiles/$t.profdata" "$ROOT/src" |
        awk 'NR > 2 && $1 != "" && !/^-/ && $10 != "0.00%" { printf "  %-28s lines %s\n", $1, $10 }'
done
llvm-profdata merge -o "$COV/profiles/all.profdata" "$COV/profiles"/*.profraw
echo "== all targets"
objs=""
for t in $TARGETS; do objs="${objs:+$objs -object }$COV/fuzz_$t"; done
llvm-cov report $objs -instr-profile="$COV/profiles/all.profdata" "$ROOT/src" |
    awk 'NR > 2 && $1 != "" && !/^-/ { printf "  %-28s lines %s\n", $1, $10 }'
