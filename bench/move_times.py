#!/usr/bin/env python3
"""Median time per move of each player in PGN files, from the move comments
that XBoard and vantle-match write ({score/depth seconds}; XBoard leaves
out a time under 0.05 s: it counts as 0). Moves without such a comment
(book moves, opening lines) are left out.

Usage: bench/move_times.py GAMES.pgn...
"""
import re
import statistics
import sys

COMMENT = re.compile(r"\{([^}]*)\}")
# XBoard leaves the time out when it rounds to 0 (it keeps tenths).
TIME = re.compile(r"^\s*[-+]?(?:[0-9.]+|M[0-9]+|#-?[0-9]+)/[0-9]+(?:\s+([0-9.]+)s?)?\s*$")
TAG = re.compile(r'^\[(\w+) "(.*)"\]')
MOVE_NUMBER = re.compile(r"(\d+)\.(\.\.)?")


def games(text):
    tags, body = {}, []
    for line in text.splitlines():
        m = TAG.match(line)
        if m:
            if body:
                yield tags, " ".join(body)
                tags, body = {}, []
            tags[m.group(1)] = m.group(2)
        elif line.strip():
            body.append(line)
    if tags or body:
        yield tags, " ".join(body)


def main():
    times = {}
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for tags, body in games(text):
            # White moves first unless the FEN says otherwise.
            fen = tags.get("FEN", "")
            side = 1 if len(fen.split()) > 1 and fen.split()[1] == "b" else 0
            players = [tags.get("White", "?"), tags.get("Black", "?")]
            # Strip everything but moves and comments, then walk them.
            pos = 0
            tokens = re.findall(r"\{[^}]*\}|[^\s{}]+", body)
            for tok in tokens:
                if tok.startswith("{"):
                    m = TIME.match(tok[1:-1])
                    if m:
                        times.setdefault(players[1 - side], []).append(float(m.group(1) or 0))
                    continue
                if MOVE_NUMBER.fullmatch(tok) or tok in ("1-0", "0-1", "1/2-1/2", "*"):
                    continue
                if re.fullmatch(r"\d+\.", tok) or re.fullmatch(r"\d+\.\.\.", tok):
                    continue
                side = 1 - side  # a move: the comment after it is its player's
                pos += 1
    for name in sorted(times):
        t = times[name]
        print(f"{name}: {len(t)} moves, median {statistics.median(t):.3f} s, mean {statistics.mean(t):.3f} s")


if __name__ == "__main__":
    main()
