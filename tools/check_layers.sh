#!/usr/bin/env bash
# Checks the include structure of src/: every file belongs to a layer named
# in src/layers.txt, no file includes a file of a higher layer, and no two
# modules (a .h with its .cpp) include each other through any chain.
# Usage: tools/check_layers.sh [SRC_DIR]   (exit 1 and a list of faults)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
list="$src/layers.txt"
[ -f "$list" ] || { echo "check_layers: no $list" >&2; exit 2; }

# The edges "from to" between modules, read from the #include "..." lines.
edges=$(for f in "$src"/*.h "$src"/*.cpp; do
    [ -e "$f" ] || continue
    m=$(basename "$f"); m=${m%.*}
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" |
        while read -r inc; do
            t=$(basename "$inc"); t=${t%.*}
            [ "$t" = "$m" ] || echo "$m $t"
        done
done | sort -u)
modules=$(for f in "$src"/*.h "$src"/*.cpp; do [ -e "$f" ] || continue; b=$(basename "$f"); echo "${b%.*}"; done | sort -u)

awk -v modules="$modules" -v edges="$edges" '
    # layers.txt: "NAME: module module ..." lines, lowest layer first.
    /^[[:space:]]*(#|$)/ { next }
    {
        name = $1; sub(/:$/, "", name); nlayers++; layer_name[nlayers] = name
        for (i = 2; i <= NF; i++) {
            if ($i in level) { printf "check_layers: %s is listed twice\n", $i; bad = 1 }
            level[$i] = nlayers
        }
    }
    END {
        n = split(modules, mods, "\n")
        for (i = 1; i <= n; i++) {
            if (mods[i] == "") continue
            if (!(mods[i] in level)) { printf "check_layers: %s is in no layer\n", mods[i]; bad = 1 }
        }
        ne = split(edges, lines, "\n")
        for (i = 1; i <= ne; i++) {
            if (split(lines[i], e, " ") != 2) continue
            from = e[1]; to = e[2]
            if (!(to in level) || !(from in level)) continue
            adj[from] = adj[from] " " to
            if (level[to] > level[from]) {
                printf "check_layers: %s (%s) includes %s of the higher layer %s\n", \
                    from, layer_name[level[from]], to, layer_name[level[to]]
                bad = 1
            }
        }
        # A cycle: a depth-first search; an edge back to a module on the
        # current path closes one, printed from that module on.
        for (i = 1; i <= n; i++) {
            s = mods[i]
            if (s == "" || done[s]) continue
            if (visit(s)) bad = 1
        }
        exit bad
    }
    function visit(m,    k, nn, next_mods, t, found, j, cyc) {
        onpath[m] = ++depth
        stack[depth] = m
        found = 0
        nn = split(adj[m], next_mods, " ")
        for (k = 1; k <= nn; k++) {
            t = next_mods[k]
            if (t == "") continue
            if (onpath[t]) {
                cyc = ""
                for (j = onpath[t]; j <= depth; j++) cyc = cyc stack[j] " -> "
                printf "check_layers: include cycle: %s%s\n", cyc, t
                found = 1
            } else if (!done[t] && visit(t)) {
                found = 1
            }
        }
        onpath[m] = 0
        depth--
        done[m] = 1
        return found
    }
' "$list" && echo "check_layers: $(echo "$modules" | wc -w) modules, no upward include, no cycle"
