#!/usr/bin/env bash
# Builds and runs every test: the Release build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, a ThreadSanitizer build
# for the threaded perft, and a 32-bit build (when g++-multilib is there).
# Each of the Release, sanitizer and 32-bit builds must also give the bench
# node counts recorded in bench/signature (the search's fingerprint).
# The sanitizer stage also runs the short protocol soak (random Xboard
# sessions checked with chess.js), and the fuzz stage runs every libFuzzer
# target for a short while (clang needed).
# Usage: tests/run_all.sh [release|asan|tsan|m32|fuzz]...   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(release asan tsan m32 fuzz)

build() {  # folder, cmake options...
    local dir=$1
    shift
    cmake -S . -B "$dir" -DBUILD_TESTING=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

run_ctest() {  # folder, ctest options...
    local dir=$1
    shift
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error "$@"
}

for stage in "${stages[@]}"; do
    echo "=== $stage ==="
    case $stage in
    release)
        build build-ci/release -DCMAKE_BUILD_TYPE=Release
        run_ctest build-ci/release
        # The Release build is the optimised program: its training must not
        # have fallen back where the compiler offers a profile-guided build.
        if [ -f build-ci/release/pgo/profile/status ]; then
            echo "profile-guided build: $(cat build-ci/release/pgo/profile/status)"
            grep -q '^trained' build-ci/release/pgo/profile/status || exit 1
        fi
        bench/check_signature.sh build-ci/release 2
        tests/xboard_smoke.sh build-ci/release
        ;;
    asan)
        build build-ci/asan -DCMAKE_BUILD_TYPE=Debug -DVANTLE_SANITIZE=address,undefined
        VANTLE_PERFT_LIMIT=300000 ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
            run_ctest build-ci/asan
        ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
            bench/check_signature.sh build-ci/asan
        if command -v node >/dev/null && command -v npm >/dev/null; then
            tests/soak/ci.sh build-ci/asan
        else
            echo "no node/npm: protocol soak skipped"
        fi
        ;;
    tsan)
        build build-ci/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_SANITIZE=thread
        VANTLE_PERFT_LIMIT=300000 TSAN_OPTIONS=halt_on_error=1:allocator_may_return_null=1 run_ctest build-ci/tsan -R 'Perft\.' -E 'Perft\.Suite'
        ;;
    m32)
        if ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
            echo "no 32-bit toolchain (g++-multilib): 32-bit build skipped"
            continue
        fi
        # Debian ships GoogleTest's sources: build a 32-bit copy of it.
        cmake -S /usr/src/googletest -B build-ci/gtest32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 \
            -DCMAKE_INSTALL_PREFIX="$PWD/build-ci/gtest32/install" >/dev/null
        cmake --build build-ci/gtest32 -j "$jobs" --target install >/dev/null
        build build-ci/m32 -DCMAKE_BUILD_TYPE=Release -DVANTLE_M32=ON -DCMAKE_CXX_FLAGS=-m32 \
            -DGTEST_ROOT="$PWD/build-ci/gtest32/install" -DGTest_DIR="$PWD/build-ci/gtest32/install/lib/cmake/GTest"
        file build-ci/m32/vantle | grep -q 'ELF 32-bit' || { echo "not a 32-bit program"; exit 1; }
        run_ctest build-ci/m32
        bench/check_signature.sh build-ci/m32
        ;;
    fuzz)
        if ! command -v clang++ >/dev/null; then
            echo "no clang: fuzzing skipped"
            continue
        fi
        VANTLE_FUZZ_BUILD="$PWD/build-ci/fuzz" fuzz/run.sh "${VANTLE_FUZZ_SECONDS:-30}"
        ;;
    *)
        echo "unknown stage: $stage" >&2
        exit 2
        ;;
    esac
done
