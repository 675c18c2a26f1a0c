#!/usr/bin/env bash
# gauntlet.sh - long play under the real XBoard client: fast games of Vantle
# against Debian's engines, with the Release build and the ASan+UBSan build,
# then a check of every session's protocol log for time overshoots.
#
# Usage: tests/soak/gauntlet.sh [--quick] [-j JOBS] [-O OUTDIR] [--release BIN] [--asan BIN]
#                               [--tools DIR]
#   --quick      a handful of games (smoke run) instead of the full plan
#   -j JOBS      XBoard sessions in parallel (default 4)
#   -O OUTDIR    output folder (default ./soak-gauntlet-DATE-TIME)
#   --release    the optimised binary (default build-soak/vantle)
#   --asan       the sanitizer binary (default build-soak-asan/vantle)
#   --tools DIR  the match tools (default /work/shared/tools or $VANTLE_MATCH_TOOLS)
#   --only LIST  only these matches of the plan (names, comma-separated)
#
# The binaries are copied into OUTDIR/bin first, so a rebuild during the run
# changes nothing. Every worker gets a HOME with a vantle.conf (learning on)
# and a book imported from tests/data/miniatures-1001.pgn, so the games use
# the book, learn from lost games and rewrite the book at exit.
# At the end OUTDIR/report.txt holds one summary line per match and the
# timing figures of overshoot.js.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
tools=${VANTLE_MATCH_TOOLS:-/work/shared/tools}
quick=0 jobs=4 only= out= release=$root/build-soak/vantle asan=$root/build-soak-asan/vantle
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    -j) jobs=$2; shift ;;
    -O) out=$2; shift ;;
    --release) release=$2; shift ;;
    --asan) asan=$2; shift ;;
    --tools) tools=$2; shift ;;
    --only) only=,$2,; shift ;;
    -h|--help) sed -n '2,/^set -uo/p' "$0" | sed '$d;s/^# \{0,1\}//'; exit 0 ;;
    *) echo "gauntlet.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$tools/gauntlet.sh" ] || { echo "gauntlet.sh: no match tools in $tools" >&2; exit 2; }
[ -n "$out" ] || out=./soak-gauntlet-$(date +%Y%m%d-%H%M%S)
mkdir -p "$out/bin" "$out/home/.config/vantle" "$out/home/.local/share/vantle"
out=$(cd "$out" && pwd)

for b in "$release" "$asan"; do
  [ -x "$b" ] || { echo "gauntlet.sh: no binary $b" >&2; exit 2; }
done
cp "$release" "$out/bin/vantle"
cp "$asan" "$out/bin/vantle-asan"
git -C "$root" log -1 --format='%h %s' > "$out/bin/commit" 2>/dev/null

# The workers' home: configuration and a starting book built by the engine itself.
printf '# soak games\nlearn = on\nbookmode = mem\n' > "$out/home/.config/vantle/vantle.conf"
tmp=$(mktemp -d)
mkdir -p "$tmp/.config/vantle"
cp "$out/home/.config/vantle/vantle.conf" "$tmp/.config/vantle/"
printf 'readpgn %s\nquit\n' "$root/tests/data/miniatures-1001.pgn" |
  (cd "$tmp" && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$tmp" "$out/bin/vantle" > "$out/book-import.log" 2>&1)
if [ -s "$tmp/.local/share/vantle/book.bin" ]; then
  cp "$tmp/.local/share/vantle/book.bin" "$out/home/.local/share/vantle/book.bin"
else
  echo "gauntlet.sh: the book import wrote no book (see $out/book-import.log)" >&2
fi
rm -rf "$tmp"

# Plan: name binary opponent games tc extra-xboard-args session-timeout.
# hoichess, sjeng and phalanx do not keep to "st" (they lose such games on
# time), so the fixed-time games are played against fairymax.
if [ "$quick" = 1 ]; then
  plan=(
    "r-fairymax-40x10   vantle      fairymax    2 40/10 - -"
    "a-hoichess-40x10   vantle-asan hoichess    2 40/10 - -"
    "r-fairymax-st1     vantle      fairymax    2 60    -st_0:01 600"
  )
else
  plan=(
    "r-fairymax-40x10   vantle      fairymax    40 40/10 - -"
    "r-phalanx-40x10    vantle      phalanx     40 40/10 - -"
    "r-sjeng-40x10      vantle      sjeng       30 40/10 - -"
    "r-hoichess-40x10   vantle      hoichess    30 40/10 - -"
    "r-sf3-40x10        vantle      stockfish:3 20 40/10 - -"
    "r-fairymax-st1     vantle      fairymax    16 60    -st_0:01 900"
    "a-fairymax-40x10   vantle-asan fairymax    16 40/10 - -"
    "a-sf0-40x10        vantle-asan stockfish:0 12 40/10 - -"
    "a-phalanx-40x10    vantle-asan phalanx     16 40/10 - -"
    "a-fairymax-st1     vantle-asan fairymax    8  60    -st_0:01 900"
    "a-hoichess-40x10   vantle-asan hoichess    12 40/10 - -"
    "a-sjeng-40x10      vantle-asan sjeng       12 40/10 - -"
  )
fi

: > "$out/report.txt"
for row in "${plan[@]}"; do
  read -r name bin opp n tc xargs stimeout <<< "$row"
  [ -z "$only" ] || [[ $only == *,$name,* ]] || continue
  args=(-e "$out/bin/$bin" -N vantle -o "$opp" -n "$n" -t "$tc" -j "$jobs"
        --home-template "$out/home" -O "$out/$name")
  [ "$xargs" = - ] || args+=(--xboard-args "${xargs//_/ }")
  [ "$stimeout" = - ] || args+=(--session-timeout "$stimeout")
  echo "== $name: ${args[*]}" >&2
  bash "$tools/gauntlet.sh" "${args[@]}" > "$out/$name.log" 2>&1
  line=$(tail -1 "$out/$name/summary.txt" 2>/dev/null || echo "no summary (see $out/$name.log)")
  echo "$name [$bin]: $line" | tee -a "$out/report.txt"
done

node "$here/overshoot.js" "$out"/*/sessions | tee -a "$out/report.txt"
