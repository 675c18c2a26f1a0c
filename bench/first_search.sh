#!/usr/bin/env bash
# first_search.sh - the time of the first search of a fresh process.
#
# Starts vantle BENCH_RUNS times (default 40) with no configuration file
# (the default 36 MB hash), sends "uci", "isready" and, once "readyok" has
# come, "go depth 6", and times each search from "go" to "bestmove". A
# table that is first touched by the search makes some of these runs stall
# while the system hands out its pages (huge pages where they are on).
#
# Environment:
#   VANTLE_BUILD_DIR  build folder (default build-bench/release; an existing
#                     build is used as it is, else Release is built there)
#   BENCH_RUNS        number of runs (default 40)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${BENCH_RUNS:-40}

die() {
    echo "first_search.sh: $*" >&2
    exit 1
}
command -v python3 >/dev/null || die "python3 is needed"
if [ ! -x "$build/vantle" ]; then
    echo "Building Release in $build"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target vantle -j "${VANTLE_JOBS:-4}" >/dev/null
fi
vantle=$build/vantle
[ -x "$vantle" ] || die "no binary at $vantle"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantle-first.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/work"

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')"
thp=/sys/kernel/mm/transparent_hugepage/enabled
[ -r "$thp" ] && echo "Transparent huge pages: $(cat "$thp")"
cd "$tmp/work"
HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data python3 - "$vantle" "$runs" <<'EOF'
import subprocess, sys, time

vantle, runs = sys.argv[1], int(sys.argv[2])

def run_once():
    p = subprocess.Popen([vantle], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    def wait_for(prefix):
        for line in p.stdout:
            if line.startswith(prefix):
                return
        raise SystemExit("first_search.sh: vantle ended before '%s'" % prefix)
    p.stdin.write("uci\nisready\n")
    p.stdin.flush()
    wait_for("readyok")
    t0 = time.perf_counter()
    p.stdin.write("go depth 6\n")
    p.stdin.flush()
    wait_for("bestmove")
    ms = (time.perf_counter() - t0) * 1000.0
    p.stdin.write("quit\n")
    p.stdin.flush()
    p.wait()
    return ms

times = [run_once() for _ in range(runs)]
s = sorted(times)
print("First search of a fresh process, go depth 6 from the start position, %d runs (ms):" % runs)
print("  each   " + " ".join("%.1f" % t for t in times))
print("  best %.1f  median %.1f  worst %.1f" % (s[0], s[len(s) // 2], s[-1]))
print("  over twice the median: %d of %d" % (sum(t > 2 * s[len(s) // 2] for t in times), runs))
EOF
