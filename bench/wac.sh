#!/usr/bin/env bash
# Runs the Win At Chess suite (tests/data/wac.epd, 300 positions) through the
# "testsuite" console command and prints the summary with the unsolved tests.
# Usage: bench/wac.sh SECONDS [BUILD_DIR] [EPD_FILE]
# Without BUILD_DIR a Release build is made in build-bench/release (or
# $VANTLE_BUILD_DIR). The engine runs in an empty temporary folder with HOME
# pointed at another one: no configuration file, no book, the default hash.
# A run takes up to SECONDS x 300 seconds; WAC_LOG keeps the whole output.
# WAC_CONFIG, when set, is written as the engine's configuration file (for
# example WAC_CONFIG='search = strong' for the strong search style).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
    echo "usage: $0 SECONDS [BUILD_DIR] [EPD_FILE]" >&2
    exit 2
fi
secs=$1
build=${2:-}
epd=$(realpath "${3:-$root/tests/data/wac.epd}")
if [ -z "$build" ]; then
    build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null || exit 1
    cmake --build "$build" -j 8 --target vantle >/dev/null || exit 1
fi
bin=$(cd "$build" && pwd)/vantle
[ -x "$bin" ] || { echo "wac: no program $build/vantle" >&2; exit 2; }
[ -s "$epd" ] || { echo "wac: missing or empty suite $epd" >&2; exit 1; }
ntests=$(grep -c . "$epd")

make_scratch
mkdir "$tmp/home" "$tmp/cwd"
if [ -n "${WAC_CONFIG:-}" ]; then
    mkdir -p "$tmp/home/.config/vantle"
    printf '%s\n' "$WAC_CONFIG" >"$tmp/home/.config/vantle/vantle.conf"
fi
mkfifo "$tmp/in"
(cd "$tmp/cwd" && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$tmp/home" "$bin") \
    <"$tmp/in" >"$tmp/out" 2>"$tmp/err" &
pid=$!
# The input stays open during the suite: its end would stop the search.
exec 3>"$tmp/in"
echo "testsuite $secs $epd" >&3
limit=$(((secs + 5) * ntests * 10 + 600))
waited=0
until grep -q 'tests were solved' "$tmp/out"; do
    kill -0 "$pid" 2>/dev/null || break
    if [ "$waited" -ge "$limit" ]; then
        echo "wac: no summary in time" >&2
        break
    fi
    sleep 0.1
    waited=$((waited + 1))
done
echo quit >&3 2>/dev/null
exec 3>&-
wait "$pid"
status=$?
pid=
[ -n "${WAC_LOG:-}" ] && cp "$tmp/out" "$WAC_LOG"
echo "WAC at $secs s per position ($bin${WAC_CONFIG:+, configuration: $WAC_CONFIG}):"
grep '^[0-9]*\.: Couldn'"'"'t solve test' "$tmp/out" | sed 's/^/  /'
grep '^[0-9]*\.: Invalid test position' "$tmp/out" | sed 's/^/  /'
sed -n '/^Time elapsed/,$p' "$tmp/out" | grep -v '^White(1): $'
if [ "$status" -ne 0 ] || ! grep -q 'tests were solved' "$tmp/out"; then
    echo "wac: the run failed (status $status)" >&2
    cat "$tmp/err" >&2
    exit 1
fi
