#!/bin/sh
# pgo-train.sh - the training run of the profile-guided build: the console
# "bench", a short perft and the strong style's bench (with the built-in
# network, when the program has one) on the instrumented program, with no
# configuration file and no book (empty temporary HOME and working folder).
# Usage: cmake/pgo-train.sh PROGRAM
# Each command's answer is awaited before the next one is sent: a new
# command cancels a running bench or perft, and so does the end of the input.
set -u
case $1 in /*) bin=$1 ;; *) bin=$(pwd)/$1 ;; esac
[ -x "$bin" ] || { echo "pgo-train: no program $bin" >&2; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantle-pgo.XXXXXX") || exit 1
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$tmp/home" "$tmp/cwd" "$tmp/config/vantle"
# One thread: the profile of the code every search runs.
printf 'threads = 1\nbookmode = off\n' >"$tmp/config/vantle/vantle.conf"
mkfifo "$tmp/in"
(cd "$tmp/cwd" && HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/home" exec "$bin") \
    <"$tmp/in" >"$tmp/out" 2>"$tmp/err" &
pid=$!
exec 3>"$tmp/in"

await_count() {  # pattern count: waits (up to 15 minutes) for count lines of the output
    n=0
    until [ "$(tr '\r' '\n' <"$tmp/out" | grep -c "$1")" -ge "$2" ]; do
        kill -0 "$pid" 2>/dev/null || return 1
        [ "$n" -lt 9000 ] || return 1
        sleep 0.1
        n=$((n + 1))
    done
}

await() { await_count "$1" 1; }  # pattern: waits for a line of the output

ok=1
echo bench >&3
await '^Hash table hit rate' || ok=0
if [ "$ok" = 1 ]; then
    printf 'perft 5\n' >&3
    await '^Processing speed' || ok=0
fi
if [ "$ok" = 1 ]; then
    printf 'setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -\nperft 4\n' >&3
    await_count '^Processing speed' 2 || ok=0
fi
if [ "$ok" = 1 ]; then
    # The strong style and its network's code are hot too; depth 10 keeps
    # the run short.
    printf 'option Search=strong\nbench 10\n' >&3
    await_count '^Hash table hit rate' 2 || ok=0
fi
echo quit >&3 2>/dev/null
exec 3>&-
wait "$pid"
status=$?
pid=
if [ "$ok" != 1 ] || [ "$status" -ne 0 ]; then
    echo "pgo-train: the training run failed (status $status):" >&2
    tail -n 5 "$tmp/out" "$tmp/err" >&2
    exit 1
fi
tr '\r' '\n' <"$tmp/out" | grep -e '^Total nodes per second' -e '^Main nodes searched' -e '^Quiescence nodes' -e 'Perft('
exit 0
