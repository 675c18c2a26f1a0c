#!/usr/bin/env bash
# Builds and runs every test: the Release build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, a ThreadSanitizer build
# for the threaded perft and the parallel search, and a 32-bit build (when g++-multilib is there).
# Each of the Release, sanitizer and 32-bit builds must also give the bench
# node counts recorded in bench/signature (the search's fingerprint).
# The release stage also drives the engine in UCI mode with node-uci (a
# client library from npm) and reads games the engine annotated back with
# chess.js (tests/pgn_reader). The sanitizer stage also runs the short protocol soak (random Xboard
# sessions checked with chess.js), and the fuzz stage runs every libFuzzer
# target for a short while (clang needed).
#
# A test that skips itself fails the run, except on the 32-bit stage, where
# the tests of the bitbase libraries (64-bit only) are expected to skip: a
# skip elsewhere means something the tests need is missing or broken, and a
# green run would hide it. The run ends with a summary of the stages, their
# test counts and the reasons for every skip; a failure stops the run, and
# the summary then names the stage that failed and lists every stage asked
# for after it as "not run (stopped after STAGE)". Each stage's configure and
# build output stays in build-ci/STAGE.log (configure output holds the
# reasons for libraries left out of the build).
# Usage: tests/run_all.sh [release|asan|tsan|m32|fuzz]...   (default: all)
# Environment: VANTLE_JOBS=N caps the builds' and ctest's parallel jobs
# (default: every processor the run may use).
set -euo pipefail
cd "$(dirname "$0")/.."
# Parallel jobs of the builds and of ctest: VANTLE_JOBS, else every processor
# this process may run on (nproc counts those of its affinity: under
# "taskset -c 0-1" two). Exported, so the profile-guided build's inner build,
# the soak's build and the fuzz build keep to it too.
jobs=${VANTLE_JOBS:-$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}
case $jobs in
'' | *[!0-9]* | 0)
    echo "run_all: VANTLE_JOBS must be a positive number, not '$jobs'" >&2
    exit 2
    ;;
esac
export VANTLE_JOBS=$jobs
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(release asan tsan m32 fuzz)
# A misspelt stage stops the run before anything is built.
for stage in "${stages[@]}"; do
    case $stage in
    release | asan | tsan | m32 | fuzz) ;;
    *)
        echo "run_all: unknown stage: $stage (the stages: release asan tsan m32 fuzz)" >&2
        exit 2
        ;;
    esac
done
mkdir -p build-ci

# Tests allowed to skip, by stage (an extended regular expression on the
# test name; empty: none).
expected_skips() {
    case $1 in
    # The bitbase stand-in libraries (egbb/) are not built for 32 bits.
    m32) echo '^(Egbb|GaviotaEgbb|NullEgbb)\.|^XboardTranscript\.EgtpathLoadsTheLibrary$' ;;
    *) echo '' ;;
    esac
}

summary=()
status_word=FAILED
current=-1  # index in stages of the stage running
print_summary() {
    # A run that stopped (a failure ends it at once) names the stage it
    # stopped in and every stage asked for that did not run.
    if [ "$status_word" != passed ] && [ "$current" -ge 0 ]; then
        local failed=${stages[$current]} i
        note "$failed: FAILED: the run stopped here (configure and build output: build-ci/$failed.log)"
        for ((i = current + 1; i < ${#stages[@]}; i++)); do
            note "${stages[$i]}: not run (stopped after $failed)"
        done
    fi
    echo
    echo "=== summary ==="
    local line
    for line in "${summary[@]}"; do
        echo "$line"
    done
    echo "run_all: $status_word"
}
trap print_summary EXIT
note() { summary+=("$*"); }

stage_log=
build() {  # folder, cmake options...
    local dir=$1
    shift
    echo "--- configure $dir" >>"$stage_log"
    if ! cmake -S . -B "$dir" -DBUILD_TESTING=ON "$@" >>"$stage_log" 2>&1; then
        tail -n 30 "$stage_log"
        note "$stage: configure failed (see $stage_log)"
        return 1
    fi
    # Configure's own notes on what it left out (missing packages).
    local line
    while IFS= read -r line; do
        [ -n "$line" ] || continue
        echo "$line"
        note "$line"
    done < <(grep -iE 'skipping|not found' "$stage_log" | sed 's/^-- /    configure: /' | sort -u)
    echo "--- build $dir" >>"$stage_log"
    if ! cmake --build "$dir" -j "$jobs" 2>&1 | tee -a "$stage_log"; then
        note "$stage: build failed (see $stage_log)"
        return 1
    fi
}

# Runs ctest and checks its report: failures and unexpected skips fail the
# stage; the counts and every skip's reason go to the summary.
run_ctest() {  # folder, ctest options...
    local dir=$1
    shift
    local report="$PWD/build-ci/$stage-ctest.xml"
    rm -f "$report"
    local rc=0
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error --output-junit "$report" "$@" || rc=$?
    if [ ! -s "$report" ]; then
        note "$stage: ctest gave no report (status $rc)"
        return 1
    fi
    # One line per skipped test: name, then the reason gtest printed after
    # "Skipped".
    local skips
    skips=$(awk '
        /<testcase / {
            name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
            skipped = ($0 ~ /status="notrun"/); why = ""; want = 0
        }
        skipped && want && why == "" { why = $0 }
        skipped && /: Skipped$/ { want = 1 }
        /<\/testcase>/ && skipped { print name "\t" (why == "" ? "(no reason given)" : why); skipped = 0 }
    ' "$report")
    local total failed nskipped
    total=$(grep -c '<testcase ' "$report" || true)
    failed=$(grep -c '<testcase [^>]*status="fail"' "$report" || true)
    nskipped=$(grep -c '<testcase [^>]*status="notrun"' "$report" || true)
    local allowed unexpected=0 name why
    allowed=$(expected_skips "$stage")
    note "$stage: $total tests, $((total - failed - nskipped)) passed, $failed failed, $nskipped skipped"
    while IFS=$'\t' read -r name why; do
        [ -n "$name" ] || continue
        if [ -n "$allowed" ] && [[ $name =~ $allowed ]]; then
            note "    skipped (expected on $stage) $name: $why"
        else
            note "    SKIPPED, NOT EXPECTED ON $stage: $name: $why"
            unexpected=$((unexpected + 1))
        fi
    done <<<"$skips"
    if [ "$rc" -ne 0 ]; then
        note "$stage: ctest failed"
        return 1
    fi
    if [ "$unexpected" -gt 0 ]; then
        echo "run_all: $unexpected test(s) skipped on the $stage stage, where no test may skip" >&2
        note "$stage: $unexpected unexpected skip(s)"
        return 1
    fi
}

signature() {  # folder [runs]
    if bench/check_signature.sh "$@"; then
        note "$stage: bench signature matches"
    else
        note "$stage: bench signature differs"
        return 1
    fi
}

for stage in "${stages[@]}"; do
    current=$((current + 1))
    echo "=== $stage ==="
    stage_log="$PWD/build-ci/$stage.log"
    : >"$stage_log"
    case $stage in
    release)
        build build-ci/release -DCMAKE_BUILD_TYPE=Release
        run_ctest build-ci/release
        # The Release build is the optimised program: its training must not
        # have fallen back where the compiler offers a profile-guided build.
        if [ -f build-ci/release/pgo/profile/status ]; then
            echo "profile-guided build: $(cat build-ci/release/pgo/profile/status)"
            if ! grep -q '^trained' build-ci/release/pgo/profile/status; then
                note "release: profile-guided build fell back: $(cat build-ci/release/pgo/profile/status)"
                exit 1
            fi
            note "release: profile-guided build trained"
        fi
        signature build-ci/release 2
        tests/xboard_smoke.sh build-ci/release | tee build-ci/release-smoke.log || {
            note "release: xboard smoke test failed"
            exit 1
        }
        note "release: $(tail -n 1 build-ci/release-smoke.log)"
        if command -v node >/dev/null && command -v npm >/dev/null; then
            # Standard error too: npm's reason when node-uci cannot be
            # installed belongs in the log.
            uci_status=0
            tests/uci_client/run.sh build-ci/release 2>&1 | tee build-ci/release-uci-client.log || uci_status=$?
            if [ "$uci_status" -eq 3 ]; then
                note "release: UCI client (node-uci) test not run: npm could not install node-uci (npm's error in build-ci/release-uci-client.log)"
                exit 1
            elif [ "$uci_status" -ne 0 ]; then
                note "release: UCI client (node-uci) test failed (see build-ci/release-uci-client.log)"
                exit 1
            fi
            note "release: UCI client (node-uci): $(grep -c '^ok ' build-ci/release-uci-client.log) checks passed"
            reader_status=0
            tests/pgn_reader/run.sh build-ci/release 2>&1 | tee build-ci/release-pgn-reader.log || reader_status=$?
            if [ "$reader_status" -eq 3 ]; then
                note "release: annotated PGN read-back not run: npm could not install chess.js (npm's error in build-ci/release-pgn-reader.log)"
                exit 1
            elif [ "$reader_status" -ne 0 ]; then
                note "release: annotated PGN read back by chess.js failed (see build-ci/release-pgn-reader.log)"
                exit 1
            fi
            note "release: annotated PGN read back by chess.js: $(grep -c '^ok ' build-ci/release-pgn-reader.log) files passed"
        else
            note "release: no node/npm: UCI client test skipped"
            note "release: no node/npm: annotated PGN read-back test skipped"
        fi
        ;;
    asan)
        build build-ci/asan -DCMAKE_BUILD_TYPE=Debug -DVANTLE_SANITIZE=address,undefined
        VANTLE_PERFT_LIMIT=300000 ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
            run_ctest build-ci/asan
        ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
            signature build-ci/asan
        if command -v node >/dev/null && command -v npm >/dev/null; then
            soak_status=0
            tests/soak/ci.sh build-ci/asan || soak_status=$?
            if [ "$soak_status" -eq 3 ]; then
                note "asan: protocol soak not run: npm could not install chess.js (npm's error above)"
                exit 1
            elif [ "$soak_status" -ne 0 ]; then
                note "asan: protocol soak failed"
                exit 1
            fi
            note "asan: protocol soak passed"
        else
            echo "no node/npm: protocol soak skipped"
            note "asan: protocol soak not run: node or npm is not installed"
        fi
        ;;
    tsan)
        build build-ci/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_SANITIZE=thread
        # The threaded perft (Chess960 too), and the parallel search: short searches with two
        # and four threads, commands stopping them, and a short game.
        VANTLE_PERFT_LIMIT=300000 TSAN_OPTIONS=halt_on_error=1:allocator_may_return_null=1 \
            run_ctest build-ci/tsan -R 'Perft\.|Chess960\.Perft|Smp|Uci\.Threads' -E 'Perft\.Suite'
        ;;
    m32)
        if ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
            echo "no 32-bit toolchain (g++-multilib): 32-bit build skipped"
            note "m32: not run: no 32-bit toolchain (g++-multilib)"
            continue
        fi
        # Debian ships GoogleTest's sources: build a 32-bit copy of it.
        echo "--- configure and install a 32-bit GoogleTest" >>"$stage_log"
        cmake -S /usr/src/googletest -B build-ci/gtest32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 \
            -DCMAKE_INSTALL_PREFIX="$PWD/build-ci/gtest32/install" >>"$stage_log" 2>&1
        cmake --build build-ci/gtest32 -j "$jobs" --target install >>"$stage_log" 2>&1
        build build-ci/m32 -DCMAKE_BUILD_TYPE=Release -DVANTLE_M32=ON -DCMAKE_CXX_FLAGS=-m32 \
            -DGTEST_ROOT="$PWD/build-ci/gtest32/install" -DGTest_DIR="$PWD/build-ci/gtest32/install/lib/cmake/GTest"
        file build-ci/m32/vantle | grep -q 'ELF 32-bit' || {
            note "m32: not a 32-bit program"
            exit 1
        }
        run_ctest build-ci/m32
        signature build-ci/m32
        ;;
    fuzz)
        if ! command -v clang++ >/dev/null; then
            echo "no clang: fuzzing skipped"
            note "fuzz: not run: clang is not installed"
            continue
        fi
        VANTLE_FUZZ_BUILD="$PWD/build-ci/fuzz" fuzz/run.sh "${VANTLE_FUZZ_SECONDS:-30}" || {
            note "fuzz: fuzz/run.sh failed (a build error or a finding, see above)"
            exit 1
        }
        note "fuzz: every target ran ${VANTLE_FUZZ_SECONDS:-30} s without a finding"
        ;;
    esac
done
status_word=passed
