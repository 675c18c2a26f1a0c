#!/usr/bin/env bash
# One game under the real XBoard client (headless, Xvfb) against fairymax:
# fails on any time loss, illegal move, false claim, crash or unclean exit.
# Skipped (status 0) when XBoard, Xvfb, fairymax or the match tools are not
# installed (bash ../shared/tools/setup.sh installs them).
# Usage: tests/xboard_smoke.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)/vantle
tools=$(cd "$here/../../shared/tools" 2>/dev/null && pwd)
export PATH="$PATH:/usr/games"
for need in xboard Xvfb fairymax python3; do
    if ! command -v "$need" >/dev/null; then
        echo "xboard smoke test skipped: $need is not installed"
        exit 0
    fi
done
if [ -z "$tools" ] || [ ! -x "$tools/gauntlet.sh" ]; then
    echo "xboard smoke test skipped: no match tools beside the project"
    exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$tools/gauntlet.sh" -e "$bin" -o fairymax -n 1 -t 40/10 -j 1 -O "$out/run" >"$out/log" 2>&1
summary=$(grep -h "engine: time losses" "$out/run/summary.txt" 2>/dev/null | tail -n 1)
echo "$summary"
if [ -z "$summary" ]; then
    echo "xboard smoke test: no summary"; cat "$out/log"; exit 1
fi
engine=${summary#*engine:}
engine=${engine%%| opponent*}
for fault in "time losses" "illegal-move forfeits" "false claims" "crashes" "unclean exits"; do
    if ! grep -q "$fault 0" <<<"$engine"; then
        echo "xboard smoke test failed: $fault"
        exit 1
    fi
done
if ! grep -q "unfinished 0" <<<"$summary"; then
    echo "xboard smoke test failed: the game did not finish"
    exit 1
fi
