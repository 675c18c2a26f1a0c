#!/usr/bin/env bash
# One game under the real XBoard client (headless, under Xvfb) against
# fairymax, the engine playing White from a short opening, with XBoard's
# configuration as installed (/etc/xboard/xboard.conf, whose egtFormats
# make XBoard send "egtpath scorpio /EGT/bitbases", a folder seldom there):
# fails when XBoard could not start the engine, on a time loss, an illegal
# move, a false claim, a crash, an exit that XBoard had to force, or a game
# that did not finish.
# Needs only the programs xboard, Xvfb and fairymax (Debian packages xboard,
# xvfb, fairymax; fairymax lives in /usr/games). When one of them is missing
# the test is skipped (status 0) with a message naming it.
# Usage: tests/xboard_smoke.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)/vantle
[ -x "$bin" ] || { echo "xboard smoke test: no program $bin"; exit 1; }
export PATH="$PATH:/usr/games"
for need in xboard Xvfb fairymax; do
    if ! command -v "$need" >/dev/null; then
        echo "xboard smoke test skipped: $need is not installed (needs xboard, Xvfb and fairymax)"
        exit 0
    fi
done

out=$(mktemp -d)
xvfb=
cleanup() {
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
    rm -rf "$out"
}
trap cleanup EXIT
fail() {
    echo "xboard smoke test failed: $*"
    for f in game.pgn xboard.log; do
        [ -s "$out/$f" ] && { echo "--- $f"; tail -n 30 "$out/$f"; }
    done
    exit 1
}

# XBoard's GTK build needs a display even with -noGUI.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || fail "Xvfb did not start: $(cat "$out/xvfb.log")"
export DISPLAY=:$(head -n 1 "$out/display")

# The engine runs from a wrapper that records its exit status: XBoard does
# not notice a crash (it flags the silent side on time), and it kills an
# engine that has not left about a second after "quit", which leaves no
# status behind. A private HOME keeps the user's book and settings out.
mkdir -p "$out/home" "$out/engine" "$out/opp" "$out/xbhome"
cat >"$out/engine.sh" <<EOF
#!/bin/sh
HOME="$out/home" XDG_CONFIG_HOME= XDG_DATA_HOME= "$bin"
echo \$? >"$out/engine.status"
EOF
chmod +x "$out/engine.sh"
# fairymax leaves after its first move when a game starts from the initial
# position under this XBoard: start from a short opening instead.
printf '[Event "smoke"]\n\n1. e4 e5 2. Nf3 Nc6 *\n' >"$out/opening.pgn"

# XBoard runs with an empty HOME of its own: no ~/.xboardrc of the user's,
# only the system's configuration (its bitbase formats included).
timeout -k 10 600 env HOME="$out/xbhome" xboard -noGUI -saveSettingsOnExit false -xexit -xpopup -xponder \
    -autoCallFlag true -testClaims true -checkMates true -materialDraws true \
    -soundProgram "" -matchPause 500 \
    -fcp "$out/engine.sh" -fd "$out/engine" -fn Vantle -scp fairymax -sd "$out/opp" -sn fairymax \
    -mg 1 -mps 40 -tc 0:10 -inc -1 -lgf "$out/opening.pgn" -lgi 1 \
    -sgf "$out/game.pgn" -debugMode true -nameOfDebugFile "$out/debug.log" >"$out/xboard.log" 2>&1
rc=$?
[ $rc -ne 124 ] && [ $rc -ne 137 ] || fail "XBoard did not finish the game in 10 minutes"
for _ in $(seq 50); do [ -s "$out/engine.status" ] && break; sleep 0.1; done

# XBoard gives up on an engine whose first words look like a failed start
# ("No such file", "not found", ...), and plays on without it.
for f in xboard.log debug.log; do
    if grep -q "Failed to start" "$out/$f" 2>/dev/null; then
        fail "XBoard could not start the engine: $(grep -m 1 "Failed to start" "$out/$f")"
    fi
done
conf=/etc/xboard/xboard.conf
if grep -q '^-egtFormats ".*scorpio:' "$conf" 2>/dev/null && ! grep -q "egtpath scorpio" "$out/debug.log"; then
    fail "XBoard sent no egtpath although $conf names scorpio bitbases"
fi
egt=$(grep -m 1 -o "egtpath scorpio [^ ]*" "$out/debug.log" 2>/dev/null)
echo "xboard smoke test: ${egt:-no egtpath} sent by XBoard's configuration"
[ -s "$out/game.pgn" ] || fail "no game was saved"
result=$(sed -n 's/^\[Result "\(.*\)"\]$/\1/p' "$out/game.pgn" | tail -n 1)
ending=$(tr '\n' ' ' <"$out/game.pgn" | grep -o '{[^}]*}' | tail -n 1)
moves=$(grep -v '^\[' "$out/game.pgn" | tr '\n' ' ' | sed 's/{[^}]*}//g' | grep -oE '(^| )[0-9]+\.' | tail -n 1 | tr -d ' .')
echo "xboard smoke game: $result $ending in ${moves:-0} moves (Vantle White, fairymax Black)"
case $result in
1-0 | 0-1 | 1/2-1/2) ;;
*) fail "the game did not finish (result \"$result\")" ;;
esac
# Every fault of the engine, White here, loses the game for White.
if [ "$result" = 0-1 ]; then
    case $ending in
    *"on time"*) fail "the engine lost on time: $ending" ;;
    *[Ii]nvalid* | *[Ii]llegal*) fail "the engine forfeited with an illegal move: $ending" ;;
    *False*) fail "the engine made a false claim: $ending" ;;
    *"xboard exit"* | *Error*) fail "the engine left the game: $ending" ;;
    esac
fi
status=$(cat "$out/engine.status" 2>/dev/null)
[ -n "$status" ] || fail "the engine did not exit after quit (XBoard ended it)"
[ "$status" = 0 ] || fail "the engine ended with status $status"
echo "xboard smoke test passed"
