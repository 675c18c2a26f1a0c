#!/usr/bin/env bash
# perft.sh - perft speed of the engine against stockfish's "go perft".
#
# Builds Release, then counts perft 6 of the start position and perft 5 of
# "kiwipete" through the vantle console with one thread and with every CPU
# (the thread count comes from a vantle.conf in a temporary config folder),
# runs the raw leaf-counting benchmark bench_perft (one thread, no table),
# and times stockfish on the same positions in the same run. Each figure is
# the best of BENCH_RUNS runs (default 3); the machine is shared, so the
# best run is the one least disturbed by others.
#
# Environment:
#   VANTLE_BUILD_DIR  build folder (default build-bench/release)
#   BENCH_RUNS        runs per figure (default 3)
#   BENCH_THREADS     the "all CPUs" thread count (default: nproc)
#   STOCKFISH         the reference engine (default: stockfish on PATH or
#                     /usr/games/stockfish; installed with apt-get if missing)
#
# Needs bash 4.3 or later (coprocesses, name references).
# Exits non-zero when a count is wrong or a program fails; each target is
# reported as met or missed.
# The figure arrays are read through name references shellcheck cannot follow.
# shellcheck disable=SC2034
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTLE_BUILD_DIR:-$root/build-bench/release}
# The scripts run the programs from other folders: a relative folder is made absolute.
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${BENCH_RUNS:-3}
ncpu=${BENCH_THREADS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || nproc)}

START_FEN="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KIWI_FEN="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"
names=(startpos kiwipete)
fens=("$START_FEN" "$KIWI_FEN")
depths=(6 5)
expected=(119060324 193690690)

die() {
    echo "perft.sh: $*" >&2
    exit 1
}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"


# ---- build -----------------------------------------------------------------
echo "Building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target vantle bench_perft -j "$ncpu" >/dev/null
vantle=$build/vantle
bench=$build/bench/bench_perft
[ -x "$vantle" ] || die "no binary at $vantle"
[ -x "$bench" ] || die "no binary at $bench"

# ---- reference engine ------------------------------------------------------
find_stockfish

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vantle-perft.XXXXXX")
cleanup() {
    if [ -n "${VT_PID:-}" ]; then kill "$VT_PID" 2>/dev/null || true; fi
    if [ -n "${SF_PID:-}" ]; then kill "$SF_PID" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# ---- one timed count -------------------------------------------------------
# Each sets RESULT_NS (wall time of the count alone, start-up excluded) and
# RESULT_NODES.

# vantle_count threads fen depth
vantle_count() {
    local threads=$1 fen=$2 depth=$3 line t0 t1
    mkdir -p "$tmp/config/vantle" "$tmp/home" "$tmp/work"
    printf 'threads = %s\nbookmode = off\n' "$threads" >"$tmp/config/vantle/vantle.conf"
    coproc VT {
        cd "$tmp/work" && HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/home \
            exec "$vantle" 2>"$tmp/vantle.err"
    }
    # The prompt ends without a line end: wait for the line before it.
    while IFS= read -r line <&"${VT[0]}"; do
        case $line in "Type \"help\""*) break ;; esac
    done
    t0=$(now_ns)
    printf 'setboard %s\nperft %s\n' "$fen" "$depth" >&"${VT[1]}"
    RESULT_NODES=""
    while IFS= read -r line <&"${VT[0]}"; do
        case $line in
        *"Perft($depth): "*)
            RESULT_NODES=${line##*"Perft($depth): "}
            RESULT_NODES=${RESULT_NODES%% *}
            ;;
        "Processing speed"*) break ;;
        esac
    done
    t1=$(now_ns)
    [ -n "$RESULT_NODES" ] || die "vantle gave no count (threads $threads): $(cat "$tmp/vantle.err")"
    printf 'quit\n' >&"${VT[1]}"
    wait "$VT_PID" || die "vantle failed (threads $threads): $(cat "$tmp/vantle.err")"
    RESULT_NS=$((t1 - t0))
}

# stockfish_count fen depth
stockfish_count() {
    local fen=$1 depth=$2 line t0 t1
    coproc SF { exec "$stockfish" 2>/dev/null; }
    printf 'uci\nisready\n' >&"${SF[1]}"
    while IFS= read -r line <&"${SF[0]}"; do
        [ "$line" != readyok ] || break
    done
    t0=$(now_ns)
    printf 'position fen %s\ngo perft %s\n' "$fen" "$depth" >&"${SF[1]}"
    RESULT_NODES=""
    while IFS= read -r line <&"${SF[0]}"; do
        case $line in
        "Nodes searched: "*)
            RESULT_NODES=${line#Nodes searched: }
            break
            ;;
        esac
    done
    t1=$(now_ns)
    [ -n "$RESULT_NODES" ] || die "stockfish gave no count"
    printf 'quit\n' >&"${SF[1]}"
    wait "$SF_PID" || true
    RESULT_NS=$((t1 - t0))
}

# best_of what args...: the best RESULT_NS of $runs runs, nodes checked.
best_of() {
    local best=""
    for _ in $(seq "$runs"); do
        "$@"
        if [ -z "$best" ] || [ "$RESULT_NS" -lt "$best" ]; then best=$RESULT_NS; fi
    done
    RESULT_NS=$best
}

check_nodes() {
    [ "$RESULT_NODES" = "$2" ] || die "$1: counted '${RESULT_NODES}' nodes, expected $2"
}

# Formatting helpers (awk for the floating point).
secs() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
mnps() { awk -v ns="$1" -v n="$2" 'BEGIN { printf "%.1f", n / (ns / 1e9) / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')"
echo "Reference: $("$stockfish" quit 2>/dev/null | head -n1)"
echo "Best of $runs runs; vantle 'all CPUs' = $ncpu threads"
echo

# ---- measure ---------------------------------------------------------------
# The figures per position; report reads them through a name reference.
declare -a sf_ns v1_ns vn_ns raw_ns
for i in "${!names[@]}"; do
    name=${names[$i]} fen=${fens[$i]} depth=${depths[$i]} want=${expected[$i]}
    best_of stockfish_count "$fen" "$depth"
    check_nodes "stockfish $name" "$want"
    sf_ns[i]=$RESULT_NS
    best_of vantle_count 1 "$fen" "$depth"
    check_nodes "vantle $name threads 1" "$want"
    v1_ns[i]=$RESULT_NS
    best_of vantle_count "$ncpu" "$fen" "$depth"
    check_nodes "vantle $name threads $ncpu" "$want"
    vn_ns[i]=$RESULT_NS
done

"$bench" "$runs" >"$tmp/raw.txt" || { cat "$tmp/raw.txt"; die "bench_perft failed"; }
for i in "${!names[@]}"; do
    line=$(grep "^${names[$i]} " "$tmp/raw.txt") || die "bench_perft gave no line for ${names[$i]}"
    # <name> depth <d> nodes <n> seconds <s> mnps <m>
    read -r _ _ _ _ nodes _ seconds _ <<<"$line"
    [ "$nodes" = "${expected[$i]}" ] || die "bench_perft ${names[$i]}: $nodes nodes, expected ${expected[$i]}"
    raw_ns[i]=$(awk -v s="$seconds" 'BEGIN { printf "%.0f", s * 1e9 }')
done

# ---- report ----------------------------------------------------------------
report() {
    local label=$1 target=$2
    shift 2
    local -n times=$1
    local total=0 sf_total=0 nodes_total=0
    printf '%s\n' "$label"
    for i in "${!names[@]}"; do
        printf '  %-9s perft %d  %8s s  %7s Mnps   vantle/stockfish %s\n' "${names[$i]}" "${depths[$i]}" \
            "$(secs "${times[$i]}")" "$(mnps "${times[$i]}" "${expected[$i]}")" "$(ratio "${times[$i]}" "${sf_ns[$i]}")"
        total=$((total + times[i]))
        sf_total=$((sf_total + sf_ns[i]))
        nodes_total=$((nodes_total + expected[i]))
    done
    local r
    r=$(ratio "$total" "$sf_total")
    printf '  %-9s          %8s s  %7s Mnps   vantle/stockfish %s (target <= %s: %s)\n' total \
        "$(secs "$total")" "$(mnps "$total" "$nodes_total")" "$r" "$target" \
        "$(awk -v r="$r" -v t="$target" 'BEGIN { print (r <= t) ? "met" : "MISSED" }')"
}

sf_report() {
    local total=0 nodes_total=0
    echo "stockfish go perft (one thread, leaf counting, no table)"
    for i in "${!names[@]}"; do
        printf '  %-9s perft %d  %8s s  %7s Mnps\n' "${names[$i]}" "${depths[$i]}" \
            "$(secs "${sf_ns[$i]}")" "$(mnps "${sf_ns[$i]}" "${expected[$i]}")"
        total=$((total + sf_ns[i]))
        nodes_total=$((nodes_total + expected[i]))
    done
    printf '  %-9s          %8s s  %7s Mnps\n' total "$(secs "$total")" "$(mnps "$total" "$nodes_total")"
}

sf_report
report "vantle perft, threads 1 (perft table)" 0.25 v1_ns
report "vantle perft, threads $ncpu (perft table)" 0.1 vn_ns
report "bench_perft, one thread, no table (raw generator + make/unmake)" 1.25 raw_ns
echo
echo "All node counts correct."
