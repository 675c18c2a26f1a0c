#!/usr/bin/env bash
# run.sh - Vantle under node-uci (tests/uci_client/client.js): installs the
# package from npm into tests/uci_client/node_modules when it is missing.
# Usage: tests/uci_client/run.sh BUILD_DIR
# Exit status: 0 passed, 1 a check failed, 2 wrong usage or no node, 3 the
# install from npm failed (npm's error and the path of its log are printed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
bin=$(cd "$1" && pwd)/vantle
command -v node >/dev/null || { echo "run.sh: node is needed" >&2; exit 2; }
if [ ! -d "$here/node_modules/node-uci" ]; then
    "$here/npm_install.sh" "$here" || { echo "run.sh: node-uci could not be installed: the test did not run" >&2; exit 3; }
fi
exec node "$here/client.js" "$bin"
