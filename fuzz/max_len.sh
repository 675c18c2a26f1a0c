# max_len TARGET - the longest input libFuzzer makes for a target: whole
# sessions and files are larger than a FEN or a move. Sourced by run.sh
# and soak.sh.
max_len() {
    case $1 in
    console | xboard) echo 2048 ;;
    pgn | book | nnue) echo 4096 ;;
    config) echo 1024 ;;
    epd) echo 300 ;;
    fen) echo 200 ;;
    *) echo 64 ;;
    esac
}

# dict_arg TARGET - the libFuzzer dictionary option of a target, if any.
dict_arg() {
    d=$ROOT/fuzz/dict
    case $1 in
    console | xboard) echo "-dict=$d/session.dict" ;;
    pgn) echo "-dict=$d/pgn.dict" ;;
    config) echo "-dict=$d/config.dict" ;;
    esac
}
