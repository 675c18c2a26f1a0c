#!/usr/bin/env python3
"""Checks the principal variations vantle reports, with chess.js (through
../shared/tools/sanref.js) as an independent judge of the rules.

Three runs, each in both search styles and at each thread count:
  lines    the first POSITIONS positions of the WAC suite, "go movetime MS":
           every line of every "info ... pv" must be legal, and a line with
           "score mate N" must reach the mate (2N-1 plies for the side that
           mates, 2N for the side mated, the last position checkmate);
  mates    every position of bench/wac_mates.epd, "go mate N" with its
           "dm N" (stockfish's mate, 1 to 7 moves): the final line must be
           legal and end in the mate;
  last     the first POSITIONS WAC positions, "go nodes NODES" with MultiPV
           1 and 4: the last info line before "bestmove" must be the best
           line (multipv 1) and start with the move played.
Prints a count per run and configuration, with the first few faults.

Usage: bench/pv_check.py ENGINE [--movetime MS] [--nodes N] [--positions N]
           [--threads 1,4] [--styles classic,strong] [--runs lines,mates,last]
           [--jobs N] [--sanref PATH] [--keep-table] [--verbose]
The engine runs in a fresh folder with HOME pointed at another one (no
book, no learning, the default hash); the runs of one configuration share
JOBS engines (default: 8 processors' worth, divided by the thread count),
each with "ucinewgame" before every search unless --keep-table.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED = os.path.join(os.path.dirname(ROOT), "shared")
if not os.path.isdir(SHARED):
    SHARED = os.path.join(os.path.dirname(os.path.dirname(ROOT)), "shared")

INFO_PV = re.compile(r"^info .*? pv (.*)$")
SCORE = re.compile(r" score (cp|mate) (-?\d+)")
MULTIPV = re.compile(r" multipv (\d+)")


def read_epd(path, limit=None):
    """(fen, id, dm) of each EPD line; dm is 0 when the line has none."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 4:
                continue
            fen = " ".join(fields[:4]) + " 0 1"
            ident = re.search(r'id "([^"]*)"', line)
            dm = re.search(r"\bdm (\d+)", line)
            out.append((fen, ident.group(1) if ident else "?", int(dm.group(1)) if dm else 0))
            if limit and len(out) >= limit:
                break
    return out


class Engine:
    """One vantle process over UCI, in a folder of its own."""

    def __init__(self, path, options, newgame=True):
        self.newgame = newgame
        self.tmp = tempfile.mkdtemp(prefix="pv_check.")
        home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(home, ".config", "vantle"))
        with open(os.path.join(home, ".config", "vantle", "vantle.conf"), "w") as f:
            f.write("bookmode = off\nlearn = off\n")
        env = {k: v for k, v in os.environ.items() if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME")}
        env["HOME"] = home
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True, bufsize=1, cwd=self.tmp, env=env)
        self.send("uci")
        self.wait("uciok")
        for name, value in options.items():
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.wait("readyok")

    def send(self, text):
        self.p.stdin.write(text + "\n")
        self.p.stdin.flush()

    def wait(self, word):
        lines = []
        for line in self.p.stdout:
            line = line.rstrip("\n")
            lines.append(line)
            if line.split()[:1] == [word]:
                return lines
        raise RuntimeError(f"engine ended before {word}")

    def search(self, fen, go):
        if self.newgame:
            self.send("ucinewgame")
        self.send(f"position fen {fen}")
        self.send(go)
        return self.wait("bestmove")

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=10)
        except Exception:
            self.p.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Judge:
    """sanref.js: one position (with moves) in, its state out."""

    def __init__(self, sanref):
        self.p = subprocess.Popen(["node", sanref, "--status"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        self.cache = {}

    def status(self, fen, moves):
        """'checkmate', 'check', 'none', ... or 'illegal N' (N: the first
        illegal move's place, from 1)."""
        key = (fen, tuple(moves))
        if key not in self.cache:
            self.p.stdin.write(f"{fen} moves {' '.join(moves)}\n" if moves else f"{fen}\n")
            self.p.stdin.flush()
            out = self.p.stdout.readline().strip()
            if out.startswith("error"):
                # The first place where a prefix of the line stops being legal.
                place = len(moves)
                for i in range(1, len(moves)):
                    if self.status(fen, moves[:i]).startswith("illegal"):
                        place = i
                        break
                self.cache[key] = f"illegal {place}"
            else:
                self.cache[key] = out.split(" | ")[0]
        return self.cache[key]

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def parse_info(line):
    m = INFO_PV.match(line)
    if not m:
        return None
    s = SCORE.search(line)
    mp = MULTIPV.search(line)
    return {
        "moves": m.group(1).split(),
        "kind": s.group(1) if s else None,
        "value": int(s.group(2)) if s else 0,
        "multipv": int(mp.group(1)) if mp else 1,
        "text": line,
    }


def mate_plies(value):
    """Plies to the mate of "score mate value"."""
    return 2 * value - 1 if value > 0 else -2 * value


def check_line(judge, fen, info):
    """None when the line is sound, else what is wrong with it."""
    st = judge.status(fen, info["moves"])
    if st.startswith("illegal"):
        return f"illegal move at ply {st.split()[1]}"
    if info["kind"] == "mate":
        plies = mate_plies(info["value"])
        if len(info["moves"]) < plies:
            return f"short: {len(info['moves'])} of {plies} plies"
        if len(info["moves"]) > plies or st != "checkmate":
            return f"no mate after {plies} plies"
    return None


def run_searches(engine, options, jobs, tasks, newgame=True):
    """tasks: (fen, id, go). Returns (fen, id, go, output lines) in order."""
    def work(chunk):
        e = Engine(engine, options, newgame)
        try:
            return [(fen, ident, go, e.search(fen, go)) for fen, ident, go in chunk]
        finally:
            e.close()
    chunks = [tasks[i::jobs] for i in range(jobs)]
    with concurrent.futures.ThreadPoolExecutor(jobs) as ex:
        results = list(ex.map(work, chunks))
    out = [None] * len(tasks)
    for i, res in enumerate(results):
        for j, r in enumerate(res):
            out[i + j * jobs] = r
    return out


def show(faults, verbose):
    for f in faults[: None if verbose else 3]:
        print("    " + f)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("engine")
    ap.add_argument("--movetime", type=int, default=300)
    ap.add_argument("--nodes", type=int, default=5000)
    ap.add_argument("--positions", type=int, default=100)
    ap.add_argument("--threads", default="1,4")
    ap.add_argument("--styles", default="classic,strong")
    ap.add_argument("--runs", default="lines,mates,last")
    ap.add_argument("--jobs", type=int, default=0)
    ap.add_argument("--sanref", default=os.path.join(SHARED, "tools", "sanref.js"))
    ap.add_argument("--keep-table", action="store_true",
                    help="no ucinewgame between the searches of an engine: the table carries over")
    ap.add_argument("--verbose", action="store_true")
    a = ap.parse_args()
    if not os.path.isfile(a.sanref):
        sys.exit(f"pv_check: no sanref.js at {a.sanref} (--sanref)")
    wac = os.path.join(SHARED, "data", "wac.epd")
    if not os.path.isfile(wac):
        wac = os.path.join(ROOT, "tests", "data", "wac.epd")
    positions = read_epd(wac, a.positions)
    mates = read_epd(os.path.join(ROOT, "bench", "wac_mates.epd"))
    judge = Judge(a.sanref)
    runs = a.runs.split(",")
    for style in a.styles.split(","):
        for threads in [int(t) for t in a.threads.split(",")]:
            jobs = a.jobs or max(1, 8 // threads)
            options = {"Search": style, "Threads": threads}
            label = f"{style:7s} {threads} thread{'s' if threads > 1 else ' '}"
            if "lines" in runs:
                tasks = [(fen, ident, f"go movetime {a.movetime}") for fen, ident, _ in positions]
                nlines = nmates = 0
                illegal, short, other = [], [], []
                for fen, ident, go, out in run_searches(a.engine, options, jobs, tasks, not a.keep_table):
                    infos = [i for i in map(parse_info, out) if i]
                    best = out[-1].split()[1]
                    if infos and (infos[-1]["multipv"] != 1 or infos[-1]["moves"][0] != best):
                        other.append(f"{ident}: bestmove {best} after {infos[-1]['text']}")
                    for line in out:
                        info = parse_info(line)
                        if not info:
                            continue
                        nlines += 1
                        nmates += info["kind"] == "mate"
                        fault = check_line(judge, fen, info)
                        if fault:
                            (illegal if fault.startswith("illegal") else short).append(f"{ident}: {fault}: {line}")
                print(f"lines  {label}: {len(illegal)} of {nlines} lines illegal; {len(short)} of {nmates} "
                      f"mate lines short of the mate; {len(other)} of {len(tasks)} searches end on a line that is "
                      f"not the move played (go movetime {a.movetime})")
                show(illegal + short + other, a.verbose)
            if "mates" in runs:
                tasks = [(fen, ident, f"go mate {dm}") for fen, ident, dm in mates]
                faults, illegal, nfound, nlines = [], [], 0, 0
                for fen, ident, go, out in run_searches(a.engine, options, jobs, tasks, not a.keep_table):
                    infos = [i for i in map(parse_info, out) if i and i["multipv"] == 1]
                    for info in infos:
                        nlines += 1
                        st = judge.status(fen, info["moves"])
                        if st.startswith("illegal"):
                            illegal.append(f"{ident} ({go}): illegal move at ply {st.split()[1]}: {info['text']}")
                    final = infos[-1] if infos else None
                    if not final or final["kind"] != "mate" or final["value"] <= 0:
                        faults.append(f"{ident} ({go}): no mate found: {final['text'] if final else '-'}")
                        continue
                    nfound += 1
                    fault = check_line(judge, fen, final)
                    if fault:
                        faults.append(f"{ident} ({go}): {fault}: {final['text']}")
                nbad = sum(1 for f in faults if "no mate found" not in f)
                print(f"mates  {label}: {len(illegal)} of {nlines} lines illegal; {nbad} of {nfound} final mate "
                      f"lines short or wrong; {len(mates) - nfound} of {len(mates)} mates not found (go mate N)")
                show(illegal + faults, a.verbose)
            if "last" in runs:
                for multipv in (1, 4):
                    opts = dict(options, MultiPV=multipv)
                    tasks = [(fen, ident, f"go nodes {a.nodes}") for fen, ident, _ in positions]
                    faults = []
                    for fen, ident, go, out in run_searches(a.engine, opts, jobs, tasks, not a.keep_table):
                        infos = [i for i in map(parse_info, out) if i]
                        best = out[-1].split()[1]
                        last = infos[-1] if infos else None
                        if not last or last["multipv"] != 1 or last["moves"][0] != best:
                            faults.append(f"{ident}: bestmove {best} after {last['text'] if last else '-'}")
                    print(f"last   {label} MultiPV {multipv}: {len(faults)} of {len(tasks)} searches end on a line "
                          f"that is not the move played (go nodes {a.nodes})")
                    show(faults, a.verbose)
    judge.close()


if __name__ == "__main__":
    main()
