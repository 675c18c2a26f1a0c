#!/usr/bin/env bash
# npm_install.sh - "npm install" of the packages a test folder's package.json
# names (node-uci here, chess.js for tests/soak), quiet when it works. When it
# fails, npm's own error lines and the path of its debug log go to standard
# error and the status is 1: a silent install left a bare "failed" in the
# stage's log, with the reason (no network, a proxy, a full disk) only in a
# log file nobody was told of.
# Usage: tests/uci_client/npm_install.sh FOLDER
set -uo pipefail
[ $# -eq 1 ] && [ -f "$1/package.json" ] || { echo "usage: $0 FOLDER (with a package.json)" >&2; exit 2; }
dir=$(cd "$1" && pwd)
out=$(mktemp "${TMPDIR:-/tmp}/vantle-npm.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
if (cd "$dir" && npm install --no-audit --no-fund --loglevel=error) >"$out" 2>&1; then
    exit 0
fi
{
    echo "npm install in $dir failed; npm said:"
    sed 's/^/    /' "$out"
    # npm names its debug log in its last lines; an npm that did not (or
    # wrote none) leaves the newest log of its cache folder to point to.
    log=$(sed -n 's/.*A complete log of this run can be found in: *//p' "$out" | tail -n 1)
    if [ -z "$log" ]; then
        logs="$(npm config get cache 2>/dev/null)/_logs"
        log=$(ls -t "$logs"/*debug*.log 2>/dev/null | head -n 1)
    fi
    echo "npm's debug log: ${log:-(none written)}"
    echo "(the packages are fetched once from npm's registry, $(npm config get registry 2>/dev/null))"
} >&2
exit 1
