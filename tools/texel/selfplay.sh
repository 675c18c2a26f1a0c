#!/usr/bin/env bash
# Self-play data for the strong style's weights: GAMES games of the strong
# style against itself at NODES nodes a move (vantle-match, the balanced
# openings each with both colours), then their quiet positions with the
# games' results (vantle-texel extract) into OUT.
# Usage: tools/texel/selfplay.sh BUILD_DIR GAMES NODES OUT [JOBS] [SEED]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -lt 4 ] || [ $# -gt 6 ]; then
    echo "usage: $0 BUILD_DIR GAMES NODES OUT [JOBS] [SEED]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
games=$2 nodes=$3 out=$4 jobs=${5:-2} seed=${6:-1}
openings=${TEXEL_OPENINGS:-$root/../shared/data/openings-balanced.epd}
[ -x "$build/vantle" ] && [ -x "$build/vantle-match" ] && [ -x "$build/vantle-texel" ] || {
    echo "selfplay: $build lacks vantle, vantle-match or vantle-texel" >&2
    exit 2
}
[ -s "$openings" ] || { echo "selfplay: no openings file $openings (TEXEL_OPENINGS)" >&2; exit 2; }
pgn="$out.pgn"
rm -f "$pgn"
"$build/vantle-match" -engine cmd="$build/vantle" name=a -engine cmd="$build/vantle" name=b \
    -each option.Search=strong option.OwnBook=false "option.Book Learning=false" option.Hash=8 \
    -openings file="$openings" order=random seed="$seed" -nodes "$nodes" -games "$games" -j "$jobs" \
    -quiet -pgnout "$pgn" | tail -n 12
"$build/vantle-texel" extract "$pgn" >"$out"
