// Chess960 games of Vantle against stockfish over UCI, both with
// UCI_Chess960 on, the rules kept by chessops (a library of its own, not
// Vantle's board code): node ucimatch.mjs GAMES JOBS OUT.pgn
// Environment: VANTLE (default ../../build/vantle), STOCKFISH (default
// /usr/games/stockfish), ELO (the opponent's UCI_Elo, default 1700), BASE_MS
// and INC_MS (the clock, default 10000 + 100). Two games per start position,
// colours swapped; positions spread over the 960. A move the library finds
// illegal, a time loss (past 200 ms of margin), a crash or a missing move
// loses the game and is counted.
import { spawn } from 'child_process';
import { writeFileSync } from 'fs';
import { Chess } from 'chessops/chess';
import { parseFen, makeFen } from 'chessops/fen';
import { parseUci } from 'chessops/util';
import { makeSan } from 'chessops/san';

const [games = 40, jobs = 4, out = 'ucigames.pgn'] = process.argv.slice(2);
const here = new URL('.', import.meta.url).pathname;
const VANTLE = process.env.VANTLE || here + '../../build/vantle';
const STOCKFISH = process.env.STOCKFISH || '/usr/games/stockfish';
const ELO = process.env.ELO || 1700;
const BASE = +(process.env.BASE_MS || 10000), INC = +(process.env.INC_MS || 100), MARGIN = 200;
const OPP = `stockfish@${ELO}`;

function startFen(n) {
  const r = Array(8).fill(null);
  let b1, b2, q;
  [n, b1] = [Math.floor(n / 4), n % 4]; r[2 * b1 + 1] = 'B';
  [n, b2] = [Math.floor(n / 4), n % 4]; r[2 * b2] = 'B';
  [n, q] = [Math.floor(n / 6), n % 6];
  let free = r.map((x, i) => x ? -1 : i).filter(i => i >= 0); r[free[q]] = 'Q';
  const kn = [[0, 1], [0, 2], [0, 3], [0, 4], [1, 2], [1, 3], [1, 4], [2, 3], [2, 4], [3, 4]][n];
  free = r.map((x, i) => x ? -1 : i).filter(i => i >= 0);
  r[free[kn[0]]] = 'N'; r[free[kn[1]]] = 'N';
  free = r.map((x, i) => x ? -1 : i).filter(i => i >= 0);
  r[free[0]] = 'R'; r[free[1]] = 'K'; r[free[2]] = 'R';
  const w = r.join('');
  return `${w.toLowerCase()}/pppppppp/8/8/8/8/PPPPPPPP/${w} w KQkq - 0 1`;
}

class Engine {
  constructor(name, cmd, args, options) {
    this.name = name; this.options = options; this.waiters = []; this.lines = []; this.dead = false;
    this.p = spawn(cmd, args, { stdio: ['pipe', 'pipe', 'ignore'] });
    let buf = '';
    this.p.stdout.on('data', d => {
      buf += d.toString();
      let i;
      while ((i = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, i).trim(); buf = buf.slice(i + 1);
        const w = this.waiters.find(w => line.startsWith(w.prefix));
        if (w) { this.waiters.splice(this.waiters.indexOf(w), 1); w.resolve(line); }
      }
    });
    this.p.on('exit', (code, sig) => { this.dead = true; this.exit = `${code}/${sig}`; this.waiters.forEach(w => w.resolve(null)); this.waiters = []; });
    this.p.stdin.on('error', () => {});
  }
  send(s) { if (!this.dead) this.p.stdin.write(s + '\n'); }
  wait(prefix, ms) {
    return new Promise(resolve => {
      const w = { prefix, resolve };
      this.waiters.push(w);
      setTimeout(() => { const i = this.waiters.indexOf(w); if (i >= 0) { this.waiters.splice(i, 1); resolve(null); } }, ms);
    });
  }
  async init() {
    this.send('uci');
    if (!await this.wait('uciok', 10000)) throw new Error(`${this.name}: no uciok`);
    for (const [k, v] of Object.entries(this.options)) this.send(`setoption name ${k} value ${v}`);
    this.send('isready');
    if (!await this.wait('readyok', 10000)) throw new Error(`${this.name}: no readyok`);
  }
}

const faults = { illegal: 0, time: 0, crash: 0, nomove: 0 };
const results = [];
const pgns = [];

function posKey(pos) { return makeFen(pos.toSetup()).split(' ').slice(0, 4).join(' '); }

async function playGame(idx, engines, whiteIsVantle, fen) {
  const [v, s] = engines;
  const white = whiteIsVantle ? v : s, black = whiteIsVantle ? s : v;
  for (const e of engines) { e.send('ucinewgame'); e.send('isready'); await e.wait('readyok', 10000); }
  const pos = Chess.fromSetup(parseFen(fen).unwrap()).unwrap();
  const ucis = [], sans = [];
  const seen = new Map();
  seen.set(posKey(pos), 1);
  const clock = [BASE, BASE];
  let result = '*', reason = '';
  for (let ply = 0; ; ply++) {
    if (pos.isCheckmate()) { result = pos.turn === 'white' ? '0-1' : '1-0'; reason = 'checkmate'; break; }
    if (pos.isStalemate()) { result = '1/2-1/2'; reason = 'stalemate'; break; }
    if (pos.isInsufficientMaterial()) { result = '1/2-1/2'; reason = 'insufficient material'; break; }
    if (pos.halfmoves >= 100) { result = '1/2-1/2'; reason = 'fifty moves'; break; }
    if (seen.get(posKey(pos)) >= 3) { result = '1/2-1/2'; reason = 'threefold repetition'; break; }
    if (ply >= 400) { result = '1/2-1/2'; reason = 'adjudicated at 200 moves'; break; }
    const side = pos.turn === 'white' ? 0 : 1;
    const e = side === 0 ? white : black;
    e.send(`position fen ${fen}${ucis.length ? ' moves ' + ucis.join(' ') : ''}`);
    const t0 = Date.now();
    e.send(`go wtime ${clock[0]} btime ${clock[1]} winc ${INC} binc ${INC}`);
    const line = await e.wait('bestmove', clock[side] + 30000);
    const used = Date.now() - t0;
    const lose = side === 0 ? '0-1' : '1-0';
    if (!line) {
      if (e.dead) { faults.crash += e === v; reason = `${e.name} crashed (${e.exit})`; }
      else { faults.nomove += e === v; reason = `${e.name} gave no move`; }
      result = lose; break;
    }
    clock[side] -= used;
    if (clock[side] < -MARGIN) { faults.time += e === v; result = lose; reason = `${e.name} lost on time`; break; }
    clock[side] += INC;
    const text = line.split(/\s+/)[1];
    const move = parseUci(text || '');
    if (!move || !pos.isLegal(move)) {
      faults.illegal += e === v; result = lose; reason = `${e.name} illegal move ${text} in ${makeFen(pos.toSetup())}`; break;
    }
    sans.push(makeSan(pos, move));
    ucis.push(text);
    pos.play(move);
    const k = posKey(pos);
    seen.set(k, (seen.get(k) || 0) + 1);
  }
  const wname = white.name, bname = black.name;
  let movetext = '';
  sans.forEach((s, i) => { movetext += (i % 2 === 0 ? `${i / 2 + 1}. ` : '') + s + ' '; });
  pgns[idx] = `[Event "Chess960 UCI"]\n[Round "${idx + 1}"]\n[White "${wname}"]\n[Black "${bname}"]\n[Result "${result}"]\n` +
    `[Variant "Chess960"]\n[FEN "${fen}"]\n[SetUp "1"]\n[Termination "${reason}"]\n\n${movetext}${result}\n`;
  const vScore = result === '1/2-1/2' ? 0.5 : ((result === '1-0') === whiteIsVantle ? 1 : 0);
  results[idx] = { vScore, reason };
  console.log(`game ${idx + 1}: ${wname} - ${bname} ${result} (${reason}) ${sans.length} plies, ${sans.filter(s => s.startsWith('O-O')).length} castlings`);
}

let next = 0;
async function worker(w) {
  let engines = null;
  const make = async () => {
    const v = new Engine('vantle', VANTLE, [], { Hash: 16, UCI_Chess960: 'true' });
    const s = new Engine(OPP, STOCKFISH, [], { Hash: 16, Threads: 1, UCI_Chess960: 'true', UCI_LimitStrength: 'true', UCI_Elo: ELO });
    await v.init(); await s.init();
    return [v, s];
  };
  engines = await make();
  while (next < games) {
    const idx = next++;
    const n = (idx >> 1) * 97 % 960 + 1;  // two games per start position, colours swapped
    await playGame(idx, engines, idx % 2 === 0, startFen(n));
    if (engines.some(e => e.dead)) { engines.forEach(e => e.p.kill()); engines = await make(); }
  }
  engines.forEach(e => { e.send('quit'); });
}

await Promise.all(Array.from({ length: +jobs }, (_, w) => worker(w)));
writeFileSync(out, pgns.join('\n'));
const score = results.reduce((a, r) => a + r.vScore, 0);
const w = results.filter(r => r.vScore === 1).length, d = results.filter(r => r.vScore === 0.5).length;
console.log(`vantle vs ${OPP}: ${results.length} games, +${w} =${d} -${results.length - w - d}, score ${score}/${results.length}; vantle faults: ${JSON.stringify(faults)}`);
process.exit(0);
