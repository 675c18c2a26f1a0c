#!/usr/bin/env python3
"""Make the Chess960 perft data of the tests from stockfish as the oracle.

    tools/make_perft960.py [--stockfish PATH] [--seed N] [--out-dir tests/data]

Writes two files (the tests read them; they never run stockfish):

  perft960.epd   Chess960 positions with exact leaf counts, "FEN ;D1 n ;D2 n ...",
                 to depth 4 at least, 5 where that stays small, 6 for a few:
                 start positions with the king or a rook already on its castling
                 destination or king and rook side by side, and positions from
                 random play (moves that clear the back ranks preferred) in which
                 castling rights remain, many with a castling legal at the root.
                 About half the lines are written in X-FEN (KQkq for the
                 outermost rook), the others in Shredder-FEN (rook files).
  start960.epd   The 960 start positions by their standard number, in X-FEN,
                 with the Shredder-FEN stockfish prints for them and the
                 oracle's counts to depth 2: "N ;XFEN ;SHREDDER ;D1 n ;D2 n".

Stockfish plays Chess960 with "setoption name UCI_Chess960 value true", counts
with "go perft N" ("Nodes searched: N") and prints the position with "d"
("Fen: ..."), castling written as the king taking its rook (e1h1).
"""
import argparse
import random
import subprocess
import sys


def start_position(n):
    """The back rank of Chess960 start position n (0..959), Scharnagl's numbering."""
    rank = [None] * 8
    n, b1 = divmod(n, 4)
    rank[2 * b1 + 1] = 'B'
    n, b2 = divmod(n, 4)
    rank[2 * b2] = 'B'
    n, q = divmod(n, 6)
    free = [i for i in range(8) if rank[i] is None]
    rank[free[q]] = 'Q'
    knights = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)][n]
    free = [i for i in range(8) if rank[i] is None]
    for k in knights:
        rank[free[k]] = 'N'
    free = [i for i in range(8) if rank[i] is None]
    for i, p in zip(free, 'RKR'):
        rank[i] = p
    return ''.join(rank)


def start_fen(n, shredder=False):
    r = start_position(n)
    if shredder:
        files = [chr(ord('A') + i) for i, p in enumerate(r) if p == 'R']
        cr = files[1] + files[0] + files[1].lower() + files[0].lower()
    else:
        cr = 'KQkq'
    return '%s/pppppppp/8/8/8/8/PPPPPPPP/%s w %s - 0 1' % (r.lower(), r, cr)


class Oracle:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send('uci')
        self.wait('uciok')
        self.send('setoption name UCI_Chess960 value true')
        self.send('setoption name Threads value 1')
        self.send('isready')
        self.wait('readyok')

    def send(self, line):
        self.p.stdin.write(line + '\n')
        self.p.stdin.flush()

    def wait(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit('stockfish ended')
            line = line.rstrip('\n')
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def position(self, fen, moves=()):
        self.send('position fen ' + fen + (' moves ' + ' '.join(moves) if moves else ''))

    def divide(self, fen, moves=(), depth=1):
        self.position(fen, moves)
        self.send('go perft %d' % depth)
        lines = self.wait('Nodes searched')
        out = {}
        for line in lines:
            if ': ' in line and not line.startswith('Nodes'):
                m, n = line.split(': ')
                out[m] = int(n)
        return out, int(lines[-1].split(': ')[1])

    def perft(self, fen, depth):
        return self.divide(fen, (), depth)[1]

    def fen(self, fen, moves=()):
        self.position(fen, moves)
        self.send('d')
        for line in self.wait('Checkers'):
            if line.startswith('Fen: '):
                return line[5:]
        sys.exit('no Fen line')


def castle_moves(fen, moves):
    """The moves of a divide list that are castlings: the king takes its own rook."""
    rows = fen.split()[0].split('/')
    board = {}
    for r, row in enumerate(rows):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
            else:
                board[chr(ord('a') + f) + str(8 - r)] = ch
                f += 1
    out = []
    for m in moves:
        a, b = board.get(m[:2]), board.get(m[2:4])
        if a and b and a in 'Kk' and b in 'Rr' and a.isupper() == b.isupper():
            out.append(m)
    return out


def has_rights(fen):
    return fen.split()[2] != '-'


def to_xfen(fen):
    """Shredder castling letters as X-FEN writes them: K or Q for the outermost rook."""
    parts = fen.split()
    rows = parts[0].split('/')

    def back_rank(row):
        s = ''
        for ch in row:
            s += '.' * int(ch) if ch.isdigit() else ch
        return s

    out = ''
    for ch in parts[2]:
        if ch == '-':
            out = '-'
            break
        white = ch.isupper()
        rank = back_rank(rows[7] if white else rows[0])
        king = rank.index('K' if white else 'k')
        rook = 'R' if white else 'r'
        f = ord(ch.lower()) - ord('a')
        outer = range(f + 1, 8) if f > king else range(0, f)
        letter = ('K' if f > king else 'Q') if not any(rank[i] == rook for i in outer) else ch.upper()
        out += letter if white else letter.lower()
    parts[2] = out
    return ' '.join(parts)


def random_game(oracle, rng, start, plies):
    """A position after random moves from start, preferring moves that clear
    the back ranks and sparing kings and rooks; None when castling rights are
    gone or the game ended."""
    moves = []
    fen = start
    for _ in range(plies):
        div, _ = oracle.divide(start, moves, 1)
        if not div:
            return None
        rows = fen.split()[0].split('/')
        side = fen.split()[1]

        def piece_at(sq):
            row = rows[8 - int(sq[1])]
            f = 0
            for ch in row:
                if ch.isdigit():
                    f += int(ch)
                    continue
                if f == ord(sq[0]) - ord('a'):
                    return ch
                f += 1
            return None

        weighted = []
        for m in div:
            p = piece_at(m[:2]) or '?'
            back = m[1] in ('1' if side == 'w' else '8')
            w = 1
            if p in 'NBQnbq' and back:
                w = 8
            elif p in 'Pp':
                w = 3
            elif p in 'KRkr':
                w = 0.3
            weighted.append((m, w))
        total = sum(w for _, w in weighted)
        x = rng.uniform(0, total)
        for m, w in weighted:
            x -= w
            if x <= 0:
                break
        moves.append(m)
        fen = oracle.fen(start, moves)
        if not has_rights(fen):
            return None
    return fen


def counts(oracle, fen, max_depth, budget):
    out = []
    for d in range(1, max_depth + 1):
        n = oracle.perft(fen, d)
        out.append((d, n))
        if d >= 4 and n > budget:
            break
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--stockfish', default='/usr/games/stockfish')
    ap.add_argument('--seed', type=int, default=960)
    ap.add_argument('--out-dir', default='tests/data')
    args = ap.parse_args()
    rng = random.Random(args.seed)
    oracle = Oracle(args.stockfish)

    # The start positions, all 960.
    with open(args.out_dir + '/start960.epd', 'w') as f:
        for n in range(960):
            xfen = start_fen(n)
            shredder = oracle.fen(xfen)
            f.write('%d ;%s ;%s ;D1 %d ;D2 %d\n' % (n, xfen, shredder, oracle.perft(xfen, 1), oracle.perft(xfen, 2)))

    lines = []
    kinds = {}

    def add(fen, kind, depth, budget):
        if any(l[0] == fen for l in lines):
            return
        lines.append((fen, counts(oracle, fen, depth, budget)))
        kinds[kind] = kinds.get(kind, 0) + 1

    # Start positions: the standard one, king or rook on its destination,
    # king and rook side by side (a castling legal at once: the king takes
    # the rook next to it), and a spread of others.
    specials = []
    for n in range(960):
        r = start_position(n)
        k = r.index('K')
        rooks = [i for i, p in enumerate(r) if p == 'R']
        if k in (2, 6) or rooks[0] == 3 or rooks[1] == 5 or abs(rooks[0] - k) == 1 or abs(rooks[1] - k) == 1:
            specials.append(n)
    chosen = [518] + rng.sample(specials, 20) + rng.sample(range(960), 9)
    for i, n in enumerate(chosen):
        fen = start_fen(n, shredder=i % 2 == 1)
        add(fen, 'start', 6 if i < 4 else 5, 15_000_000)

    # Random play from start positions, the special ones preferred, keeping
    # positions with castling rights; those with a castling at the root are
    # wanted most.
    with_castle = 0
    tries = 0
    while len(lines) < 130 and tries < 3000:
        tries += 1
        n = rng.choice(specials) if rng.random() < 0.6 else rng.randrange(960)
        start = start_fen(n, shredder=True)
        fen = random_game(oracle, rng, start, rng.randrange(6, 24))
        if not fen:
            continue
        div, _ = oracle.divide(fen, (), 1)
        castles = castle_moves(fen, div)
        if not castles and with_castle < 60 and rng.random() < 0.8:
            continue
        with_castle += bool(castles)
        if rng.random() < 0.5:
            fen = to_xfen(fen)
        add(fen, 'castle at root' if castles else 'rights', 5, 8_000_000)

    with open(args.out_dir + '/perft960.epd', 'w') as f:
        for fen, cs in lines:
            f.write(fen + ''.join(' ;D%d %d' % c for c in cs) + '\n')
    print('perft960.epd: %d positions %s; start960.epd: 960' % (len(lines), kinds))
    oracle.send('quit')


if __name__ == '__main__':
    main()
