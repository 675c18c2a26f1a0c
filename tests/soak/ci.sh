#!/usr/bin/env bash
# ci.sh - the short protocol soak for CI: builds the ASan+UBSan engine when it
# is missing, finds chess.js (the match tools' cache, or npm into
# tests/soak/node_modules), and runs 20 random Xboard sequences (under two
# minutes). The book kill test is a GoogleTest (BookKill.*) and runs with ctest.
# Usage: tests/soak/ci.sh [BUILD_DIR] [SEED]   (defaults: build-soak-asan, 1)
# Exit status: that of soak.js (0 passed), 2 no node, 3 the install of
# chess.js from npm failed (npm's error and the path of its log are printed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-soak-asan}
seed=${2:-1}
command -v node >/dev/null || { echo "ci.sh: node is needed (apt-get install nodejs npm)" >&2; exit 2; }
if [ ! -x "$build/vantle" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVANTLE_SANITIZE=address,undefined >/dev/null
    cmake --build "$build" -j "${VANTLE_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target vantle
fi
cache=${VANTLE_TOOLS_CACHE:-$HOME/.cache/vantle-tools}
if [ ! -d "$cache/node_modules/chess.js" ] && [ ! -d "$here/node_modules/chess.js" ]; then
    # Quiet when it works; npm's error and the path of its log when not.
    "$root/tests/uci_client/npm_install.sh" "$here" || { echo "ci.sh: chess.js could not be installed: the soak did not run" >&2; exit 3; }
fi
exec node "$here/soak.js" --bin "$build/vantle" --short --seed "$seed" -j 2
