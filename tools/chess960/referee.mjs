// Referee of Chess960 PGN files (XBoard's and ucimatch.mjs's): every move
// must be legal by chessops, and stockfish (UCI_Chess960, castling as king
// takes rook) replaying the same moves must reach the same final position.
// Prints the games, moves and castlings seen and the faults found.
// usage: node referee.mjs GAMES.pgn... (STOCKFISH overrides the program)
import { readFileSync } from 'fs';
import { execFileSync } from 'child_process';
import { parsePgn, startingPosition } from 'chessops/pgn';
import { parseSan } from 'chessops/san';
import { makeFen } from 'chessops/fen';
import { makeUci } from 'chessops/util';

let games = 0, moves = 0, castles = 0, bad = 0, sfMismatch = 0;
for (const file of process.argv.slice(2)) {
  for (const game of parsePgn(readFileSync(file, 'utf8'))) {
    games++;
    const fen = game.headers.get('FEN');
    const posR = startingPosition(game.headers);
    if (posR.isErr) { console.log(`game ${games}: bad start ${fen}`); bad++; continue; }
    const pos = posR.unwrap();
    const ucis = [];
    let i = 0, ok = true;
    for (const node of game.moves.mainline()) {
      i++;
      const move = parseSan(pos, node.san);
      if (!move) { console.log(`game ${games} ply ${i}: illegal ${node.san} in ${makeFen(pos.toSetup())}`); bad++; ok = false; break; }
      if (node.san.startsWith('O-O')) castles++;
      // chessops keeps a castling as the king's move onto its rook, as UCI writes it in Chess960
      ucis.push(makeUci(move));
      pos.play(move);
      moves++;
    }
    if (!ok) continue;
    const cmds = `uci\nsetoption name UCI_Chess960 value true\nposition fen ${fen || 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1'} moves ${ucis.join(' ')}\nd\nquit\n`;
    const out = execFileSync(process.env.STOCKFISH || '/usr/games/stockfish', [], { input: cmds }).toString();
    const m = out.match(/Fen: (\S+ \S+ \S+ \S+)/);
    // chessops writes Shredder or X-FEN; compare placement, side to move
    const mine = makeFen(pos.toSetup()).split(' ');
    const sf = m ? m[1].split(' ') : [];
    if (!m || sf[0] !== mine[0] || sf[1] !== mine[1]) {
      console.log(`game ${games}: stockfish disagrees: ${m && m[1]} vs ${mine.join(' ')}`);
      sfMismatch++;
    }
    const result = game.headers.get('Result');
    if (pos.isCheckmate() && !(result === '1-0' || result === '0-1')) console.log(`game ${games}: mate but ${result}`);
  }
}
console.log(`${games} games, ${moves} moves, ${castles} castlings, ${bad} illegal, ${sfMismatch} stockfish mismatches`);
