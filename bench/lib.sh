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
