#!/usr/bin/env bash
# screenshot.sh - renders an annotation's HTML page or SVG graph in headless
# Chromium and saves a PNG screenshot, to look at the pictures as a browser
# shows them (offline: the page needs no script and no network).
# Usage: tools/annotate/screenshot.sh PAGE.html|GRAPH.svg OUT.png [WIDTHxHEIGHT]
# Chromium is looked for as $CHROMIUM, then chromium, chromium-browser and
# google-chrome on PATH (Debian: apt-get install chromium).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 PAGE.html|GRAPH.svg OUT.png [WIDTHxHEIGHT]" >&2; exit 2; }
page=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
size=${3:-900x1200}
[ -f "$page" ] || { echo "screenshot: no file $page" >&2; exit 2; }
browser=${CHROMIUM:-}
if [ -z "$browser" ]; then
    for b in chromium chromium-browser google-chrome; do
        if command -v "$b" >/dev/null 2>&1; then browser=$b; break; fi
    done
fi
[ -n "$browser" ] || { echo "screenshot: no Chromium found (set CHROMIUM, or apt-get install chromium)" >&2; exit 2; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars "--user-data-dir=$profile"
       "--window-size=${size/x/,}" "--screenshot=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")")
# The sandbox refuses to start as root.
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
"$browser" "${flags[@]}" "file://$page" 2> "$profile/stderr.log" || {
    echo "screenshot: $browser failed:" >&2
    cat "$profile/stderr.log" >&2
    exit 1
}
[ -s "$out" ] || { echo "screenshot: no picture was written" >&2; cat "$profile/stderr.log" >&2; exit 1; }
echo "screenshot: $out"
