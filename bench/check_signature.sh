#!/usr/bin/env bash
# Runs the bench of BUILD_DIR/vantle and compares its node counts with the
# ones recorded in bench/signature: the bench is the search's fingerprint,
# the same in every build (Release, Debug, sanitizers, 32-bit) and every run.
# Each run benches both search styles: the classic one with no configuration
# file, then the strong one with a configuration file saying "search = strong"
# (its own record, the strong_ lines), and the strong one again with
# "bench 8", the depth the strong style's bench had before (the strong_d8_
# lines), both with "nnue = off" too (the hand-written evaluation); and when
# the program has a built-in network, the strong style with it ("search =
# strong" alone, the strong_nnue_ lines, which a new network changes).
# Usage: bench/check_signature.sh BUILD_DIR [RUNS]
# The engine runs in an empty temporary folder with HOME pointed at another
# one, so that no configuration file and no book is read (default hash size).
# CHECK_TIMEOUT (seconds, default 900) bounds each run.
# Exit status: 0 when every run matches, 1 on a different count or a failed
# run, 2 on wrong usage.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [RUNS]" >&2
    exit 2
fi
bin=$(cd "$1" 2>/dev/null && pwd)/vantle
runs=${2:-1}
timeout_s=${CHECK_TIMEOUT:-900}
[ -x "$bin" ] || { echo "check_signature: no program $1/vantle" >&2; exit 2; }

expected() {  # key
    awk -v k="$1" '$1 == k { print $2 }' "$here/signature"
}
# Every record: its prefix in bench/signature (empty for the classic one).
records=("" strong_ strong_d8_)
for record in "${records[@]}"; do
    for key in main quiescence total; do
        if [ -z "$(expected "$record$key")" ]; then
            echo "check_signature: $here/signature lacks the ${record}main, ${record}quiescence or ${record}total line" >&2
            exit 2
        fi
    done
done

tmp=$(mktemp -d)
# The strong style with the network: only for a program that has one.
mkdir -p "$tmp/probe"
has_net=0
if (cd "$tmp/probe" && printf 'printeval\nquit\n' | env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$tmp/probe" "$bin" 2>/dev/null) |
    grep -q '^network: -\?[0-9]'; then
    has_net=1
    records+=(strong_nnue_)
fi
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

# One bench: the input stays open while it runs (the end of the input
# would stop the search), and "quit" follows once the summary is out.
run_bench() {  # run number, record prefix (empty, strong_, strong_d8_ or strong_nnue_)
    local record=$2
    local name=${record%_}
    local dir=$tmp/run$1$name
    mkdir -p "$dir/home" "$dir/cwd"
    local want_main want_qs want_total command=bench
    want_main=$(expected "${record}main")
    want_qs=$(expected "${record}quiescence")
    want_total=$(expected "${record}total")
    if [ -n "$record" ]; then
        mkdir -p "$dir/home/.config/vantle"
        echo "search = strong" >"$dir/home/.config/vantle/vantle.conf"
        [ "$record" = strong_nnue_ ] || echo "nnue = off" >>"$dir/home/.config/vantle/vantle.conf"
    fi
    [ "$record" = strong_d8_ ] && command="bench 8"
    mkfifo "$dir/in"
    (cd "$dir/cwd" && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$dir/home" "$bin") \
        <"$dir/in" >"$dir/out" 2>"$dir/err" &
    pid=$!
    exec 3>"$dir/in"
    echo "$command" >&3
    local waited=0
    until grep -q '^Hash table hit rate' "$dir/out"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        if [ "$waited" -ge $((timeout_s * 10)) ]; then
            echo "check_signature: run $1: no bench summary after $timeout_s seconds" >&2
            kill "$pid" 2>/dev/null
            break
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    echo quit >&3 2>/dev/null
    exec 3>&-
    wait "$pid"
    local status=$?
    pid=
    if [ "$status" -ne 0 ]; then
        echo "check_signature: run $1: vantle ended with status $status" >&2
        cat "$dir/err" >&2
        return 1
    fi
    if grep -q -e 'runtime error' -e 'Sanitizer' -e 'Assertion' "$dir/err"; then
        echo "check_signature: run $1: reports on standard error:" >&2
        cat "$dir/err" >&2
        return 1
    fi
    local main qs
    main=$(tr '\r' '\n' <"$dir/out" | awk '/^Main nodes searched: / { print $4 }')
    qs=$(tr '\r' '\n' <"$dir/out" | awk '/^Quiescence nodes searched: / { print $4 }')
    if [ -z "$main" ] || [ -z "$qs" ]; then
        echo "check_signature: run $1: no node counts in the output:" >&2
        tr '\r' '\n' <"$dir/out" | tail -n 12 >&2
        return 1
    fi
    local total=$((main + qs))
    local speed
    speed=$(tr '\r' '\n' <"$dir/out" | awk '/^Total nodes per second: / { print $5 }')
    echo "run $1${name:+ ($name)}: main $main quiescence $qs total $total ($speed nodes per second)"
    if [ "$record" = strong_nnue_ ] && [ -z "$want_total" ]; then
        echo "check_signature: the program has a built-in network, but bench/signature has no strong_nnue_ lines;" >&2
        echo "  record them: strong_nnue_main $main, strong_nnue_quiescence $qs, strong_nnue_total $total" >&2
        return 1
    fi
    if [ "$main" != "$want_main" ] || [ "$qs" != "$want_qs" ] || [ "$total" != "$want_total" ]; then
        echo "check_signature: run $1${name:+ ($name)} of $bin differs from bench/signature:" >&2
        echo "  expected ${record}main $want_main ${record}quiescence $want_qs ${record}total $want_total" >&2
        echo "  got      main $main quiescence $qs total $total" >&2
        if [ "$record" = strong_nnue_ ]; then
            echo "A new network or a change of the strong style updates the strong_nnue_ lines of bench/signature." >&2
        elif [ -n "$record" ]; then
            echo "A change of the strong style's behaviour updates the strong_ and strong_d8_ lines of bench/signature." >&2
        else
            echo "A change of search behaviour updates bench/signature and says \"Bench: $total\" in its commit message." >&2
        fi
        return 1
    fi
}

failed=0
for ((i = 1; i <= runs; i++)); do
    for record in "${records[@]}"; do
        run_bench "$i" "$record" || failed=1
    done
done
if [ "$failed" -ne 0 ]; then
    exit 1
fi
if [ "$has_net" = 1 ]; then
    net="with the built-in network $(expected strong_nnue_total) nodes"
else
    net="no built-in network: strong_nnue_ not checked"
fi
echo "bench signature matches: $(expected total) nodes, strong style $(expected strong_total) nodes (at depth 8: $(expected strong_d8_total); $net) ($bin)"
