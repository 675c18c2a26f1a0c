#!/usr/bin/env python3
"""How each player spent its clock in PGN files written by vantle-match (or
XBoard): from the TimeControl tag ("BASE+INC" or "MOVES/BASE", seconds) and
the think time in each move's comment ({score/depth seconds}), per player:

  - the median think time of a move,
  - the median time spent by its 30th move (games in which it played 30
    moves; the clock held BASE + 30 * INC by then, plus the new controls
    reached),
  - the median and the least time left on its clock at the end of a game,
  - the moves on which its clock fell below zero (a loss on time).

A move without a time in its comment (a book move, a line from the opening
file) counts as no time spent. Usage: bench/clock_use.py [-moves N] GAMES.pgn...
(-moves: the move whose time spent is reported, default 30).
"""
import re
import statistics
import sys

TAG = re.compile(r'^\[(\w+) "(.*)"\]')
TIME = re.compile(r"^\s*[-+]?(?:[0-9.]+|M-?[0-9]+|#-?[0-9]+)/[0-9]+\s+([0-9.]+)s?\s*$")
TOKEN = re.compile(r"\{[^}]*\}|[^\s{}]+")
MOVE_NUMBER = re.compile(r"^\d+\.(\.\.)?$|^\d+\.\.\.$")
RESULT = {"1-0", "0-1", "1/2-1/2", "*"}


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


def parse_tc(tc):
    """(moves per control or 0, base seconds, increment seconds) or None."""
    m = re.match(r"^(?:(\d+)/)?([0-9.]+)(?:\+([0-9.]+))?$", tc.strip())
    if not m:
        return None
    return int(m.group(1) or 0), float(m.group(2)), float(m.group(3) or 0)


def move_times(body):
    """The think time of each move in order (None when the move has no time)."""
    times = []
    for tok in TOKEN.findall(body):
        if tok.startswith("{"):
            m = TIME.match(tok[1:-1])
            if times and times[-1] is None and m:
                times[-1] = float(m.group(1))
        elif MOVE_NUMBER.match(tok) or tok in RESULT or tok.startswith("$"):
            continue
        else:
            # "12.e4" style (number glued to the move) is split off.
            times.append(None)
    return times


def main():
    args = sys.argv[1:]
    at_move = 30
    if len(args) >= 2 and args[0] == "-moves":
        at_move = int(args[1])
        args = args[2:]
    if not args:
        sys.exit(__doc__)
    stats = {}
    for path in args:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for tags, body in games(text):
            tc = parse_tc(tags.get("TimeControl", ""))
            if not tc:
                continue
            per_tc, base, inc = tc
            fen = tags.get("FEN", "").split()
            first = 1 if len(fen) > 1 and fen[1] == "b" else 0
            names = [tags.get("White", "?"), tags.get("Black", "?")]
            per_side = [[], []]
            for i, t in enumerate(move_times(body)):
                per_side[(first + i) % 2].append(t or 0.0)
            for side in (0, 1):
                s = stats.setdefault(names[side], {"moves": [], "by": [], "left": [], "losses": 0, "games": 0})
                s["games"] += 1
                clock, spent, flagged = base, 0.0, False
                for n, t in enumerate(per_side[side], 1):
                    clock -= t
                    spent += t
                    s["moves"].append(t)
                    if clock < 0 and not flagged:
                        flagged = True
                        s["losses"] += 1
                    clock += inc
                    if per_tc and n % per_tc == 0:
                        clock += base
                    if n == at_move:
                        s["by"].append(spent)
                if per_side[side]:
                    s["left"].append(clock)
            tc_text = tags.get("TimeControl", "?")
    print(f"{'player':<16} {'games':>5} {'median move':>12} {'spent by ' + str(at_move):>12} "
          f"{'left at end':>12} {'least left':>11} {'flagged':>8}")
    for name, s in sorted(stats.items()):
        med = statistics.median(s["moves"]) if s["moves"] else 0
        by = f"{statistics.median(s['by']):.2f} s" if s["by"] else "-"
        left = f"{statistics.median(s['left']):.2f} s" if s["left"] else "-"
        least = f"{min(s['left']):.2f} s" if s["left"] else "-"
        print(f"{name:<16} {s['games']:>5} {med * 1000:>9.0f} ms {by:>12} {left:>12} {least:>11} {s['losses']:>8}"
              f"   ({len(s['by'])} games reached move {at_move}; control {tc_text})")


if __name__ == "__main__":
    main()
