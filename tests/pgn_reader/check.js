#!/usr/bin/env node
// check.js - reads Vantle's annotated PGN back with chess.js, a reader that
// shares no code with the engine, and checks it against the input:
//   node check.js INPUT.pgn ANNOTATED.pgn
// Every game must load (chess.js's loadPgn: tags, comments, legal main
// line), have the input game's main line (or its start, up to a comment
// saying where the annotation stopped), every variation must be legal from
// the position before the move it replaces (chess.js skips variations, so
// they are replayed here move by move), every eval comment must be
// well formed ([%eval 0.35], [%eval -1.20], [%eval #3], [%eval #-2]) and
// every annotated move must carry one (or "Checkmate."). One line "ok ..."
// per check; any failure ends with status 1.
'use strict';
const fs = require('fs');
const { Chess } = require('chess.js');

function fail(msg) {
  console.log(`not ok ${msg}`);
  process.exitCode = 1;
}

// The games of a file as texts: a game starts at a tag line that follows movetext.
function splitGames(text) {
  const games = [];
  let cur = [];
  let inMoves = false;
  for (const line of text.split('\n')) {
    if (line.startsWith('[') && inMoves) {
      games.push(cur.join('\n'));
      cur = [];
      inMoves = false;
    }
    if (line.trim() && !line.startsWith('[')) inMoves = true;
    cur.push(line);
  }
  if (cur.join('').trim()) games.push(cur.join('\n'));
  return games;
}

// The movetext tokens: comments, parentheses, and words.
function tokens(movetext) {
  const out = [];
  const re = /\{[^}]*\}|;[^\n]*|\(|\)|[^\s(){};]+/g;
  let m;
  while ((m = re.exec(movetext))) out.push(m[0]);
  return out;
}

// The input's main line as chess.js reads it (not strictly: "b8Q", a wrong
// check sign), up to its first move that is not legal.
function inputMainLine(text) {
  const body = text.split('\n').filter((l) => !l.startsWith('[') && !l.startsWith('%')).join('\n');
  const board = new Chess();
  let depth = 0;
  for (const t of tokens(body)) {
    if (t === '(') depth++;
    else if (t === ')') depth--;
    else if (depth === 0 && !t.startsWith('{') && !t.startsWith(';')) {
      if (RESULTS.has(t)) break;
      const san = t.replace(/^\d+\.+/, '').replace(/[!?]+$/, '');
      if (!san || /^\$\d+$/.test(san)) continue;
      try {
        board.move(san);
      } catch (e) {
        break;
      }
    }
  }
  return board.history();
}

const EVAL = /^\[%eval (-?\d+\.\d\d|#-?[1-9]\d*)\]/;
const RESULTS = new Set(['1-0', '0-1', '1/2-1/2', '*']);

function checkGame(inText, outText, n) {
  const inMoves = inputMainLine(inText);
  const game = new Chess();
  try {
    game.loadPgn(outText);
  } catch (e) {
    return fail(`game ${n}: chess.js refuses it: ${e.message}`);
  }
  const outMoves = game.history();
  const stopped = /\{Vantle stopped here: [^}]*\}/.test(outText);
  const same = stopped ? inMoves.slice(0, outMoves.length).join(' ') === outMoves.join(' ')
                       : inMoves.join(' ') === outMoves.join(' ');
  if (!same) return fail(`game ${n}: main line differs from the input's`);
  const fen = (game.getHeaders ? game.getHeaders() : game.header()).FEN;

  // Replay main line and variations.
  const body = outText.split('\n').filter((l) => !l.startsWith('[')).join('\n');
  const start = fen || new Chess().fen();
  let level = { board: new Chess(start), before: null, lastWasMove: false, depth: 0 };
  const stack = [];
  let moves = 0, variations = 0, evals = 0, mainMoves = 0, mainWithEval = 0;
  let pendingMain = false;  // a main-line move waiting for its comment
  for (const t of tokens(body)) {
    if (t.startsWith('{')) {
      const c = t.slice(1, -1);
      if (c.includes('[%')) {
        if (!EVAL.test(c)) return fail(`game ${n}: malformed eval comment ${t}`);
        evals++;
      }
      if (pendingMain && (EVAL.test(c) || c.startsWith('Checkmate.'))) mainWithEval++;
      pendingMain = false;
      continue;
    }
    if (t === '(') {
      if (!level.before) return fail(`game ${n}: a variation before any move`);
      stack.push(level);
      level = { board: new Chess(level.before), before: null, depth: level.depth + 1 };
      variations++;
      pendingMain = false;
      continue;
    }
    if (t === ')') {
      if (!stack.length) return fail(`game ${n}: unbalanced ")"`);
      level = stack.pop();
      continue;
    }
    if (RESULTS.has(t) && level.depth === 0) break;
    if (/^\d+\.+$/.test(t) || /^\$\d+$/.test(t)) continue;
    const san = t.replace(/[!?]+$/, '');
    const before = level.board.fen();
    try {
      level.board.move(san, { strict: true });
    } catch (e) {
      return fail(`game ${n}: illegal move ${t} in ${level.depth ? 'a variation' : 'the main line'} at ${before}`);
    }
    level.before = before;
    moves++;
    if (level.depth === 0) {
      mainMoves++;
      pendingMain = true;
    }
  }
  if (stack.length) return fail(`game ${n}: unclosed variation`);
  const fromTag = /Annotated from half-move (\d+)/.exec(outText);
  const expected = fromTag ? Math.max(0, mainMoves - (Number(fromTag[1]) - 1)) : mainMoves;
  if (mainWithEval !== expected)
    return fail(`game ${n}: ${mainWithEval} of ${mainMoves} moves carry an evaluation, ${expected} expected`);
  return { moves, variations, evals, mainMoves };
}

const [inPath, outPath] = process.argv.slice(2);
if (!inPath || !outPath) {
  console.error('usage: check.js INPUT.pgn ANNOTATED.pgn');
  process.exit(2);
}
const ins = splitGames(fs.readFileSync(inPath, 'utf8'));
const outs = splitGames(fs.readFileSync(outPath, 'utf8'));
if (ins.length !== outs.length) fail(`${outs.length} games written for ${ins.length} read`);
let total = { games: 0, moves: 0, variations: 0, evals: 0 };
for (let i = 0; i < Math.min(ins.length, outs.length); i++) {
  const r = checkGame(ins[i], outs[i], i + 1);
  if (!r) continue;
  total.games++;
  total.moves += r.moves;
  total.variations += r.variations;
  total.evals += r.evals;
}
if (total.variations === 0) fail('no variation was written: nothing checked there');
console.log(`ok ${total.games} games read back by chess.js: ${total.moves} legal moves, ${total.variations} legal variations, ${total.evals} well-formed eval comments`);
