#!/usr/bin/env bash
# run.sh - Vantle's annotated PGN read back by chess.js (tests/pgn_reader/
# check.js): annotates real games with the built program, then checks every
# game, move, variation and eval comment. Installs chess.js from npm into
# tests/pgn_reader/node_modules when it is missing.
# Usage: tests/pgn_reader/run.sh BUILD_DIR
# Exit status: 0 passed, 1 a check failed, 2 wrong usage or no node, 3 the
# install from npm failed (npm's error and the path of its log are printed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
bin=$(cd "$1" && pwd)/vantle
data=$here/../data
command -v node >/dev/null || { echo "run.sh: node is needed" >&2; exit 2; }
if [ ! -d "$here/node_modules/chess.js" ]; then
    "$here/../uci_client/npm_install.sh" "$here" || { echo "run.sh: chess.js could not be installed: the test did not run" >&2; exit 3; }
    [ -d "$here/node_modules/chess.js" ] || { echo "run.sh: chess.js is missing after npm install" >&2; exit 3; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Games with comments, variations and NAGs (the miniatures), long tournament
# games (tal.pgn, its first 12 games), and its game 2054, Tal-Polugaevsky
# 1980, whose main line has an illegal move (annotated up to it).
awk '/^\[Event /{n++} n<=30' "$data/miniatures-1001.pgn" >"$work/mini.pgn"
awk '/^\[Event /{n++} n<=12 || n==2054' "$data/tal.pgn" >"$work/tal.pgn"
for set in mini tal; do
    "$bin" annotate "$work/$set.pgn" --nodes 4000 --threads 2 2>"$work/$set.err" || {
        cat "$work/$set.err" >&2
        echo "run.sh: annotate failed on $set.pgn" >&2
        exit 1
    }
    node "$here/check.js" "$work/$set.pgn" "$work/$set-annotated.pgn"
done
