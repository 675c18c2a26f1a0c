#!/usr/bin/env bash
# Calibration of the strength levels under XBoard (bench/STRENGTH.md): at
# each Elo given, Vantle with limit_strength on and that elo plays
# stockfish with UCI_LimitStrength at the same UCI_Elo, through
# ../shared/tools/gauntlet.sh at 10 s + 0.1 s. One summary line per Elo.
# Usage: bench/strength.sh [-n GAMES] [-j JOBS] [-t TC] [-b BUILD_DIR] ELO...
# Full strength against a level: "full-vs-2200" plays the unlimited engine
# (strong style) against Vantle at 2200 (self-play), "2200-vs-1800" two
# levels.
# Outputs stay in strength-runs/ELO/ (games.pgn, games.tsv, summary.txt).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
games=60 jobs=3 tc=10+0.1 build=
while getopts "n:j:t:b:" opt; do
    case $opt in
    n) games=$OPTARG ;;
    j) jobs=$OPTARG ;;
    t) tc=$OPTARG ;;
    b) build=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-n GAMES] [-j JOBS] [-t TC] [-b BUILD_DIR] ELO..." >&2; exit 2; }
# The measurement tools lie beside the repository (or beside the folder of
# its worktrees); GAUNTLET names another place.
gauntlet=${GAUNTLET:-$root/../shared/tools/gauntlet.sh}
[ -x "$gauntlet" ] || [ -n "${GAUNTLET:-}" ] || gauntlet=$root/../../shared/tools/gauntlet.sh
[ -x "$gauntlet" ] || { echo "strength: no gauntlet.sh at $gauntlet (set GAUNTLET)" >&2; exit 2; }
if [ -z "$build" ]; then
    build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null || exit 1
    cmake --build "$build" -j 4 --target vantle >/dev/null || exit 1
fi
bin=$(cd "$build" && pwd)/vantle
out=${STRENGTH_OUT:-strength-runs}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# A configuration folder for a level ("full": no limit, the strong style,
# which every limited level plays).
config() {
    local dir=$out/config-$1
    mkdir -p "$dir/vantle"
    if [ "$1" = full ]; then
        echo "search = strong" >"$dir/vantle/vantle.conf"
    else
        printf 'limit_strength = on\nelo = %s\n' "$1" >"$dir/vantle/vantle.conf"
    fi
    echo "$dir"
}

for arg in "$@"; do
    if [[ $arg =~ ^([0-9]+|full)-vs-([0-9]+)$ ]]; then
        a=${BASH_REMATCH[1]} b=${BASH_REMATCH[2]}
        "$gauntlet" -e "env XDG_CONFIG_HOME=$(config "$a") $bin" -N "vantle-$a" \
            -o "xboard:env XDG_CONFIG_HOME=$(config "$b") $bin" -n "$games" -t "$tc" -j "$jobs" -O "$out/$arg" |
            tail -n 1
    else
        "$gauntlet" -e "env XDG_CONFIG_HOME=$(config "$arg") $bin" -N "vantle-$arg" -o "stockfish@$arg" \
            -n "$games" -t "$tc" -j "$jobs" -O "$out/$arg" | tail -n 1
    fi
done
