# lib.sh - helpers the bench scripts source. Each script defines die()
# (message and exit) before sourcing this file.

# Wall clock in nanoseconds.
now_ns() {
    if [ -n "${EPOCHREALTIME:-}" ]; then
        local t=${EPOCHREALTIME/[.,]/}
        echo "${t}000"
    else
        date +%s%N
    fi
}

# Sets $stockfish, the reference engine: $STOCKFISH, else stockfish on PATH
# or in /usr/games, else Debian's package installed with apt-get.
find_stockfish() {
    stockfish=${STOCKFISH:-}
    if [ -z "$stockfish" ]; then
        stockfish=$(command -v stockfish || true)
        [ -n "$stockfish" ] || [ ! -x /usr/games/stockfish ] || stockfish=/usr/games/stockfish
    fi
    if [ -z "$stockfish" ]; then
        echo "Installing stockfish"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo apt-get install -y stockfish >/dev/null || die "cannot install stockfish"
        stockfish=$(command -v stockfish || echo /usr/games/stockfish)
    fi
    [ -x "$stockfish" ] || die "no stockfish at $stockfish"
}

# Sets $tmp, a scratch folder removed when the script exits, and $pid (empty
# now), where a script keeps the engine it runs in the background: the exit
# stops that engine first, so that an interrupted run leaves none behind.
make_scratch() {
    tmp=$(mktemp -d)
    pid=
    trap remove_scratch EXIT
}
remove_scratch() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$tmp"
}
