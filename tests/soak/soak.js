#!/usr/bin/env node
// soak.js - protocol soak of the engine in Xboard mode.
//
// Drives the engine (normally the ASan+UBSan build) through random but
// well-formed command sequences, one engine process per sequence, and checks
// that it never crashes or hangs, answers every ping with the matching pong
// in order, prints no sanitizer report, exits with status 0, and that every
// move it prints is legal in the position it was played from. The position
// is tracked here with chess.js, an independent rules library; thinking
// lines, hints and the answers to the user's moves are checked against it
// too.
//
// Usage: node soak.js [--bin PATH] [--seed N] [--short | --long | -n COUNT]
//                     [-j JOBS] [--only I] [--keep DIR] [--verbose]
//   --bin    the engine (default: build-soak-asan/vantle beside the tests)
//   --seed   base seed (default 1); sequence I uses seed + I, so one failing
//            sequence is replayed alone with --seed S --only I
//   --short  20 sequences (for CI), --long 400, -n any count (default 20)
//   -j       sequences run in parallel (default 2)
//   --keep   folder for the transcripts of failing sequences (default: a
//            temporary folder, printed)
// Exit status: 0 when every sequence passed, 1 otherwise.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// ---------------------------------------------------------------- chess.js
function loadChess() {
    const cands = [];
    if (process.env.CHESSJS) cands.push(process.env.CHESSJS);
    cands.push(path.join(__dirname, 'node_modules', 'chess.js'));
    const cache = process.env.VANTLE_TOOLS_CACHE || path.join(os.homedir(), '.cache', 'vantle-tools');
    cands.push(path.join(cache, 'node_modules', 'chess.js'));
    cands.push('/work/shared/tools/node/node_modules/chess.js');
    for (const c of cands) if (fs.existsSync(c)) return require(c).Chess;
    try { return require('chess.js').Chess; } catch (e) { /* below */ }
    console.error('soak.js: chess.js not found (run the match tools\' setup.sh, or npm install in tests/soak)');
    process.exit(2);
}
const Chess = loadChess();

// ---------------------------------------------------------------- options
const argv = process.argv.slice(2);
const opt = { bin: path.resolve(__dirname, '../../build-soak-asan/vantle'), seed: 1, count: 20,
    jobs: 2, only: null, keep: null, verbose: false };
for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--bin') opt.bin = path.resolve(argv[++i]);
    else if (a === '--seed') opt.seed = +argv[++i];
    else if (a === '--short') opt.count = 20;
    else if (a === '--long') opt.count = 400;
    else if (a === '-n') opt.count = +argv[++i];
    else if (a === '-j') opt.jobs = Math.max(1, +argv[++i]);
    else if (a === '--only') opt.only = +argv[++i];
    else if (a === '--keep') opt.keep = path.resolve(argv[++i]);
    else if (a === '--verbose') opt.verbose = true;
    else { console.error(`soak.js: unknown argument ${a}`); process.exit(2); }
}
if (!fs.existsSync(opt.bin)) { console.error(`soak.js: no engine at ${opt.bin}`); process.exit(2); }
// The folder for transcripts, made when the first one is written.
let keepDir = opt.keep;
function transcriptDir() {
    if (!keepDir) keepDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantle-soak-'));
    fs.mkdirSync(keepDir, { recursive: true });
    return keepDir;
}

// ---------------------------------------------------------------- random
function rng(seed) {           // mulberry32
    let a = seed >>> 0;
    const f = () => {
        a = (a + 0x6D2B79F5) >>> 0;
        let t = a;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    f.int = (lo, hi) => lo + Math.floor(f() * (hi - lo + 1));
    f.pick = (arr) => arr[Math.floor(f() * arr.length)];
    f.chance = (p) => f() < p;
    f.weighted = (table) => {            // [[weight, value], ...]
        let sum = 0;
        for (const [w] of table) sum += w;
        let x = f() * sum;
        for (const [w, v] of table) { if ((x -= w) < 0) return v; }
        return table[table.length - 1][1];
    };
    return f;
}

// ---------------------------------------------------------------- positions
const START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1';

// Castling rights whose king or rook has left its square are dropped, so
// that both sides of the comparison read the same position.
function cleanFen(fen) {
    const f = fen.trim().split(/\s+/);
    if (f.length < 4) return null;
    const rows = f[0].split('/');
    if (rows.length !== 8) return null;
    const at = (sq) => {             // 'e1' -> piece letter or ''
        const row = rows[8 - +sq[1]];
        let file = 0;
        for (const ch of row) {
            if (/\d/.test(ch)) { file += +ch; continue; }
            if ('abcdefgh'[file] === sq[0]) return ch;
            file++;
        }
        return '';
    };
    let c = '';
    for (const ch of f[2] === '-' ? '' : f[2]) {
        const ok = { K: at('e1') === 'K' && at('h1') === 'R', Q: at('e1') === 'K' && at('a1') === 'R',
            k: at('e8') === 'k' && at('h8') === 'r', q: at('e8') === 'k' && at('a8') === 'r' }[ch];
        if (ok) c += ch;
    }
    const half = f.length > 4 && /^\d+$/.test(f[4]) ? f[4] : '0';
    const full = f.length > 5 && /^\d+$/.test(f[5]) ? f[5] : '1';
    const out = `${f[0]} ${f[1]} ${c || '-'} ${f[3]} ${half} ${full}`;
    try { new Chess(out); } catch (e) { return null; }
    return out;
}

function loadPositions() {
    const dir = path.resolve(__dirname, '../data');
    const pool = new Set();
    for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.epd'))) {
        for (const line of fs.readFileSync(path.join(dir, name), 'utf8').split('\n')) {
            const w = line.trim().split(/\s+/);
            if (w.length < 4) continue;
            const fen = cleanFen(w.slice(0, 4).join(' ') + ' 0 1');
            if (!fen) continue;
            const g = new Chess(fen);
            if (g.moves().length) pool.add(fen);
        }
    }
    return [...pool];
}
const POSITIONS = loadPositions();

const BAD_FENS = [
    'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1',
    'rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
    'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1',
    'xyz',
    '8/8/8/8/8/8/8/8 w - - 0 1',
];

// ---------------------------------------------------------------- the game model
// The engine's game as this driver believes it to be: start position, the
// moves played since, the engine's colour and the mode flags.
class Model {
    constructor() { this.reset(START, 'b'); this.analyze = false; this.post = false; }
    reset(fen, cpu) { this.fen = fen; this.moves = []; this.cpu = cpu; this.over = false; this.refused = false; }
    clone() {
        const m = new Model();
        Object.assign(m, this, { moves: this.moves.slice() });
        return m;
    }
    game() {
        const g = new Chess(this.fen);
        for (const mv of this.moves) g.move(mv);
        return g;
    }
    turn() { return this.game().turn(); }
    // Is the engine expected to be searching for a move to play?
    thinking() { return !this.analyze && !this.over && this.cpu === this.turn(); }
}

// A coordinate word as a chess.js move, or null when it is not legal.
function legalMove(game, word) {
    const m = /^([a-h][1-8])([a-h][1-8])([qrbn]?)$/.exec(word);
    if (!m) return null;
    for (const mv of game.moves({ verbose: true })) {
        if (mv.from === m[1] && mv.to === m[2] && (mv.promotion || '') === m[3])
            return { from: mv.from, to: mv.to, promotion: mv.promotion };
    }
    return null;
}

function coord(mv) { return mv.from + mv.to + (mv.promotion || ''); }

// The end of the game the engine must announce after a move, by its rules:
// mate, stalemate, bare kings or a single minor piece a side, fifty moves.
// (Repetitions are not predicted here: the engine may announce them.)
// A dead position for want of material: bare kings, one minor piece, or
// bishops that all stand on squares of one colour (knight against knight is
// not dead, and an interface refuses that claim).
function bareMaterial(game) {
    const minors = [];
    let other = false;
    game.board().forEach((row, r) => row.forEach((sq, f) => {
        if (!sq || sq.type === 'k') return;
        if ('nb'.includes(sq.type)) minors.push({ type: sq.type, light: (r + f) % 2 === 0 });
        else other = true;
    }));
    if (other) return false;
    if (minors.length <= 1) return true;
    return minors.every((m) => m.type === 'b') && minors.every((m) => m.light === minors[0].light);
}
function expectedEnd(game) {
    if (game.isCheckmate()) return 'mate';
    if (game.isStalemate()) return 'stalemate';
    if (bareMaterial(game)) return 'insufficient material';
    if (+game.fen().split(' ')[4] >= 100) return 'fifty moves';
    return null;
}

// A principal variation in SAN: are all its moves legal one after the other?
function pvLegal(fen, moves, sans) {
    const g = new Chess(fen);
    for (const mv of moves) g.move(mv);
    for (const san of sans) {
        try { g.move(san); } catch (e) { return `${san} after ${g.fen()}`; }
    }
    return null;
}

// ---------------------------------------------------------------- one sequence
class Failure extends Error {}
class Desync extends Error {}

async function runSequence(index) {
    const seed = opt.seed + index;
    const R = rng(seed * 7919 + 17);
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vantle-soak-home-'));
    fs.mkdirSync(path.join(home, '.config', 'vantle'), { recursive: true });
    const withBook = R.chance(0.3);
    fs.writeFileSync(path.join(home, '.config', 'vantle', 'vantle.conf'),
        `# soak\nhash = ${R.pick([1, 4, 16])}\nlearn = on\nbookmode = ${withBook ? 'mem' : R.pick(['mem', 'off', 'disk'])}\n`);
    if (withBook && BOOK) {
        fs.mkdirSync(path.join(home, '.local', 'share', 'vantle'), { recursive: true });
        fs.copyFileSync(BOOK, path.join(home, '.local', 'share', 'vantle', 'book.bin'));
    }
    const env = { PATH: process.env.PATH, HOME: home,
        ASAN_OPTIONS: process.env.ASAN_OPTIONS || 'detect_leaks=1:abort_on_error=0',
        UBSAN_OPTIONS: process.env.UBSAN_OPTIONS || 'print_stacktrace=1:halt_on_error=1' };
    const t0 = Date.now();
    const log = [];
    const note = (s) => log.push(`${String(Date.now() - t0).padStart(6)} ${s}`);
    const child = spawn(opt.bin, [], { cwd: home, env, stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '', buf = '', exited = null;
    const queue = [];
    let wake = null;
    child.stdout.on('data', (d) => {
        buf += d.toString('latin1');
        let k;
        while ((k = buf.indexOf('\n')) >= 0) {
            const line = buf.slice(0, k).replace(/\r$/, '');
            buf = buf.slice(k + 1);
            queue.push(line);
            note(`< ${line}`);
        }
        if (wake) wake();
    });
    child.stderr.on('data', (d) => { stderr += d.toString('latin1'); note(`! ${d.toString('latin1').trimEnd()}`); });
    const exitP = new Promise((res) => child.on('exit', (code, sig) => { exited = { code, sig }; note(`exit ${code} ${sig}`); if (wake) wake(); res(); }));
    child.stdin.on('error', () => {});

    // The engine's clock as the driver set it: the moment it runs out, or null.
    let clockEnd = null;
    const send = (line) => {
        note(`> ${line}`);
        const w = line.split(' ');
        if (w[0] === 'time') clockEnd = +w[1] > 0 ? Date.now() + 10 * +w[1] : null;
        if (w[0] === 'st') clockEnd = null;
        if (exited === null) child.stdin.write(line + '\n');
    };
    const slow = /asan|sanit/i.test(opt.bin) ? 3 : 1;

    async function nextLine(ms) {
        const end = Date.now() + ms;
        for (;;) {
            if (queue.length) return queue.shift();
            if (exited !== null) return null;
            const left = end - Date.now();
            if (left <= 0) return undefined;
            await new Promise((res) => { const t = setTimeout(res, left); wake = () => { clearTimeout(t); res(); }; });
            wake = null;
        }
    }

    let model = new Model();
    let pingNo = 0;
    let searchRoot = null;         // the model when the running search began
    let analyzeRoots = [];         // recent analysed positions (lines may lag behind)
    let lagRoots = [];             // roots of a search just stopped, whose last lines may still come
    const stats = { pings: 0, moves: 0, userMoves: 0, illegal: 0, pvs: 0, cancels: 0, analyses: 0, maxPong: 0, maxThink: 0, overruns: 0, maxOverrun: 0 };
    const fail = (msg) => { throw new Failure(msg); };
    let pendingEnd = null;         // chess.js verdict after the last move: 'mate' / 'stalemate'

    let thinkStart = 0, thinkClock = null;   // when the search began, and the clock it was given
    function startThinkingIfDue() {
        if (model.thinking()) { if (!searchRoot) { searchRoot = model.clone(); thinkStart = Date.now(); thinkClock = clockEnd; } }
        else searchRoot = null;
    }

    // One line of engine output, handled in the engine's order.
    function handle(raw) {
        const line = raw.replace(/^(White|Black)\(\d+\): /, '');
        let m;
        if ((m = /^move (\S+)$/.exec(line))) {
            if (model.analyze) fail(`move printed in analyze mode: ${line}`);
            if (!searchRoot) fail(`move printed while the engine was not on move: ${line} (position ${model.game().fen()}, cpu ${model.cpu})`);
            const g = model.game();
            const mv = legalMove(g, m[1]);
            if (!mv) fail(`illegal engine move ${m[1]} in ${g.fen()}`);
            model.moves.push(mv);
            stats.moves++;
            stats.maxThink = Math.max(stats.maxThink, Date.now() - thinkStart);
            // Against the clock the search was given ("time" during a search
            // changes the next search's budget only); a clock already near its
            // end when the search began is left out, as the driver may have
            // sent "time" long before "go".
            if (thinkClock !== null && thinkClock - thinkStart >= 1000 && Date.now() > thinkClock) {
                stats.overruns++;
                stats.maxOverrun = Math.max(stats.maxOverrun, Date.now() - thinkClock);
                note(`! clock overrun by ${Date.now() - thinkClock} ms`);
            }
            searchRoot = null;
            const after = model.game();
            pendingEnd = expectedEnd(after);
            return 'move';
        }
        if ((m = /^(1-0|0-1|1\/2-1\/2) \{(.*)\}$/.exec(line))) {
            const g = model.game();
            const why = m[2];
            if (/mates/.test(why) && !g.isCheckmate()) fail(`engine announced "${line}" but ${g.fen()} is no mate`);
            if (/Stalemate/.test(why) && !g.isStalemate()) fail(`engine announced "${line}" but ${g.fen()} is no stalemate`);
            if (/Insufficient/.test(why) && !bareMaterial(g)) fail(`engine announced "${line}" in ${g.fen()}`);
            if (/50 move/.test(why) && +g.fen().split(' ')[4] < 100) fail(`engine announced "${line}" in ${g.fen()}`);
            if (!/resigns|mates|Stalemate|Insufficient|50 move|repetition/.test(why)) fail(`unknown result line "${line}"`);
            if (/resigns/.test(why)) {
                if (!searchRoot) fail(`resignation while the engine was not on move: ${line}`);
                searchRoot = null;
            }
            model.over = true;
            pendingEnd = null;
            searchRoot = null;     // the game is over: no search follows
            return 'result';
        }
        if ((m = /^0 0 0 0 \((.*)\)$/.exec(line))) {
            // the book's candidates: "SAN percent%, ..."
            const g = model.game();
            for (const item of m[1].split(', ')) {
                const w = /^(\S+) \d+%$/.exec(item);
                if (!w) fail(`malformed book line: ${line}`);
                try { new Chess(g.fen()).move(w[1]); } catch (e) { fail(`book move ${w[1]} is not legal in ${g.fen()}`); }
            }
            return 'book';
        }
        if ((m = /^(\d+) (-?\d+) (\d+) (\d+)((?: \S+)*)$/.exec(line))) {
            // a thinking line: the variation must be legal from the search's root
            const sans = m[5].trim() ? m[5].trim().split(' ') : [];
            const roots = (model.analyze ? analyzeRoots : searchRoot ? [searchRoot] : []).concat(lagRoots);
            if (!roots.length) fail(`thinking line with no search running: ${line}`);
            const errs = roots.map((r) => pvLegal(r.fen, r.moves, sans));
            if (errs.every((e) => e !== null)) fail(`illegal move in the variation "${line}": ${errs[0]}`);
            stats.pvs++;
            return 'pv';
        }
        if (/^stat01: /.test(line)) {
            const s = /^stat01: (\d+) (\d+) (\d+) (\d+) (\d+) ?(\S*)$/.exec(line);
            if (!s) fail(`malformed stat01 line: ${line}`);
            if (+s[4] > +s[5]) fail(`stat01 with more moves left than in total: ${line}`);
            return 'stat';
        }
        if ((m = /^Hint: (\S+)$/.exec(line))) {
            const g = model.game();
            try { g.move(m[1]); } catch (e) { fail(`hint ${m[1]} is not legal in ${g.fen()}`); }
            return 'hint';
        }
        return 'other';
    }

    // Ping and read to the pong; returns the lines in between (prompt-free).
    async function sync(ms = 20000 * slow) {
        const n = ++pingNo;
        const sent = Date.now();
        send(`ping ${n}`);
        const seen = [];
        for (;;) {
            const raw = await nextLine(ms);
            if (raw === undefined) fail(`no pong ${n} within ${ms} ms (hang)`);
            if (raw === null) fail(`the engine exited while pong ${n} was awaited`);
            const line = raw.replace(/^(White|Black)\(\d+\): /, '');
            const p = /^pong (\S+)$/.exec(line);
            if (p) {
                if (p[1] !== String(n)) fail(`pong ${p[1]} where pong ${n} was due`);
                stats.pings++;
                stats.maxPong = Math.max(stats.maxPong, Date.now() - sent);
                break;
            }
            handle(raw);
            seen.push(line);
        }
        if (pendingEnd && !model.over) fail(`no result announced after the ${pendingEnd} in ${model.game().fen()}`);
        return seen;
    }

    // Wait for the running search to end (a move or a resignation).
    async function awaitMove(ms = 30000 * slow) {
        const end = Date.now() + ms;
        while (searchRoot) {
            const raw = await nextLine(end - Date.now());
            if (raw === undefined) fail(`no move within ${ms} ms (position ${model.game().fen()})`);
            if (raw === null) fail('the engine exited while a move was awaited');
            handle(raw);
        }
        await sync();
    }

    const tcShort = () => R.weighted([
        [4, ['st 1']],
        [2, ['st 2', `sd ${R.int(1, 5)}`]],
        [3, ['level 40 0:05 0', `time ${R.int(50, 300)}`, `otim ${R.int(50, 300)}`]],
        [3, [`level 0 0:${R.int(1, 3)} 0`, `time ${R.int(1, 200)}`]],
        [2, ['level 0 1 1', `time ${R.int(100, 300)}`]],
        [1, ['level 40 5 0', 'time 0']],
        [1, ['level 1 0:02 0', `time ${R.int(10, 150)}`]],
    ]);

    // Commands that change nothing in the game, for any moment.
    const harmless = () => R.weighted([
        [5, `time ${R.int(0, 300)}`], [4, `otim ${R.int(0, 30000)}`], [2, 'post'], [2, 'nopost'],
        [2, 'hint'], [1, 'bk'], [1, 'computer'], [1, `name Soak Tester ${R.int(1, 99)}`],
        [1, 'accepted ping'], [1, 'rejected usermove'], [1, 'hard'], [1, 'easy'], [1, 'random'],
        [1, '.'], [1, 'nosuchcommand 1 2'], [1, 'protover 2'], [1, 'ping'],
    ]);
    function applyHarmless(cmd) {
        if (cmd === 'post') model.post = true;
        if (cmd === 'nopost') model.post = false;
    }

    // A command that changes the game, applied to the model as the engine will.
    // Returns the command line, the model after it and what answer to expect.
    function gameCommand(base, kind) {
        const mdl = base.clone();
        const g = mdl.game();
        const legal = g.moves({ verbose: true });
        let cmd, expect = null;
        switch (kind) {
        case 'move': {
            const mv = R.pick(legal);
            if (!mv) return gameCommand(base, 'new');
            cmd = coord(mv);
            if (mdl.over) expect = /^Error \(the game is over/;
            else mdl.moves.push({ from: mv.from, to: mv.to, promotion: mv.promotion });
            break;
        }
        case 'badmove': {
            let w;
            for (let tries = 0; tries < 50; tries++) {
                w = 'abcdefgh'[R.int(0, 7)] + R.int(1, 8) + 'abcdefgh'[R.int(0, 7)] + R.int(1, 8) +
                    (R.chance(0.15) ? R.pick(['q', 'n', 'k', 'x']) : '');
                if (!legalMove(g, w)) break;
            }
            cmd = w;
            expect = /^(Illegal move|Error)/;
            break;
        }
        case 'go': cmd = 'go'; mdl.cpu = g.turn(); break;
        case 'playother': cmd = 'playother'; mdl.cpu = g.turn() === 'w' ? 'b' : 'w'; break;
        case 'force': cmd = 'force'; mdl.cpu = null; break;
        case 'new': cmd = 'new'; mdl.reset(START, 'b'); break;
        case 'setboard': {
            let fen = R.pick(POSITIONS);
            if (R.chance(0.5)) {        // a few random moves on from it
                const h = new Chess(fen);
                for (let k = R.int(1, 12); k > 0 && !h.isGameOver(); k--) h.move(R.pick(h.moves()));
                if (h.moves().length) fen = cleanFen(h.fen()) || fen;
            }
            if (R.chance(0.2)) {
                const f = fen.split(' ');
                f[4] = String(R.int(0, 60));
                f[5] = String(R.int(1, 80));
                fen = f.join(' ');
            }
            cmd = `setboard ${fen}`;
            mdl.reset(fen, null);
            break;
        }
        case 'badfen':
            // The interface's position is unknown to the engine now: it
            // plays neither side and refuses to move until a new position.
            cmd = `setboard ${R.pick(BAD_FENS)}`;
            expect = /^Invalid FEN string/;
            mdl.refused = true;
            mdl.cpu = null;
            break;
        case 'nofen': cmd = 'setboard'; expect = /^A valid FEN string is needed/; break;
        case 'undo':
            cmd = 'undo';
            if (mdl.moves.length >= 1) { mdl.moves.pop(); mdl.over = false; }
            break;
        case 'remove':
            cmd = 'remove';
            if (mdl.moves.length >= 2 && !mdl.analyze) { mdl.moves.pop(); mdl.moves.pop(); mdl.over = false; }
            break;
        case 'result': {
            const r = R.pick(['1-0 {White mates}', '0-1 {Black resigns}', '1/2-1/2 {Draw}', '*', '']);
            cmd = r ? `result ${r}` : 'result';
            if (r) mdl.over = true;
            expect = r === '*' ? /^Invalid result string/ : r === '' ? /^A result string is needed/ : null;
            break;
        }
        case 'memory': {
            const mb = R.pick([8, 12, 16, 7, 16385, 0, -5, 32]);
            cmd = `memory ${mb}`;
            if (mb < 8 || mb > 16384) expect = /^Error \(hash size must be between 8 and 16384 MB\): memory /;
            break;
        }
        case 'sd': cmd = `sd ${R.pick([0, -3, 64, 64, 20])}`; break;
        default: throw new Error(kind);
        }
        return { cmd, mdl, expect };
    }

    async function runGameCommand(kind) {
        const { cmd, mdl, expect } = gameCommand(model, kind);
        if (kind === 'move') stats.userMoves++;
        if (kind === 'badmove') stats.illegal++;
        send(cmd);
        model = mdl;
        pendingEnd = null;
        if (kind === 'move' && !model.over) {
            const after = model.game();
            pendingEnd = expectedEnd(after);
        }
        startThinkingIfDue();
        const seen = await sync();
        const answered = seen.some((l) => /^(Illegal move|Error|Invalid|A valid|A result|Hash size)/.test(l));
        if (expect && !seen.some((l) => expect.test(l))) fail(`"${cmd}" was not answered with ${expect}: got ${JSON.stringify(seen)}`);
        if (!expect && answered && !(kind === 'move' && seen.some((l) => /^Error \(the game is over/.test(l)) && model.over))
            fail(`"${cmd}" was refused: ${JSON.stringify(seen)}`);
    }

    // A search that cannot end by itself soon, cut by a command at a random moment.
    async function cancelTest() {
        send('sd 64');
        send('st 30');
        try {
            if (R.chance(0.6)) await runGameCommand('go');
            else {
                await runGameCommand('playother');
                if (!model.game().moves().length || model.over) return null;
                await runGameCommand('move');
            }
            if (!searchRoot) return null;          // a book move, or the game ended
            await new Promise((res) => setTimeout(res, R.int(0, 400 * slow)));
            while (queue.length) handle(queue.shift());     // it may have ended meanwhile
            if (!searchRoot) return null;
            const kind = R.pick(['move', 'badmove', 'go', 'playother', 'force', 'new', 'setboard', 'undo',
                'remove', 'result', 'memory', 'sd', 'analyze', '?', 'quit']);
            stats.cancels++;
            if (kind === 'quit') return 'quit';
            if (kind === '?') { send('?'); await awaitMove(); return null; }
            const before = model.clone();
            // The command stops the search: no move, the engine plays neither
            // side, then the command runs.
            const stopped = before.clone();
            stopped.cpu = null;
            let cmd;
            if (kind === 'analyze') {
                cmd = 'analyze';
                model = stopped;
                model.analyze = true;
                analyzeRoots = [model.clone()];
            } else {
                const gc = gameCommand(stopped, kind);
                cmd = gc.cmd;
                model = gc.mdl;
            }
            send(cmd);
            searchRoot = null;
            pendingEnd = null;
            lagRoots = [before];
            startThinkingIfDue();
            await syncWithRace(before, kind);
            lagRoots = [];
            if (kind === 'analyze') await analyzeEpisode(true);
            else if (searchRoot) { send('?'); await awaitMove(); }
            return null;
        } finally {
            for (const c of tcShort()) send(c);
        }
    }

    // Ping after a command sent into a running search; a move line before
    // the pong means the search had ended before the command arrived. Only
    // "new" and "setboard" leave a game the driver can still follow then.
    async function syncWithRace(before, kind) {
        const n = ++pingNo;
        send(`ping ${n}`);
        let raced = false;
        for (;;) {
            const raw = await nextLine(20000 * slow);
            if (raw === undefined) fail(`no pong ${n} (hang)`);
            if (raw === null) fail(`the engine exited while pong ${n} was awaited`);
            const line = raw.replace(/^(White|Black)\(\d+\): /, '');
            const p = /^pong (\S+)$/.exec(line);
            if (p) { if (p[1] !== String(n)) fail(`pong ${p[1]} where pong ${n} was due`); stats.pings++; break; }
            const mm = /^move (\S+)$/.exec(line);
            if (mm && !raced && (kind === 'go' || kind === 'playother'))
                // the old search's move, or the new search's (a book move): no telling
                throw new Desync(`a move came as "${kind}" reached the search`);
            if (mm && !raced && !searchRoot) {
                raced = true;
                if (!legalMove(before.game(), mm[1])) fail(`illegal engine move ${mm[1]} in ${before.game().fen()}`);
                stats.moves++;
                if (kind !== 'new' && kind !== 'setboard') throw new Desync(`the search ended before "${kind}" reached it`);
                continue;
            }
            if (!raced && !searchRoot && /^(1-0 \{Black|0-1 \{White) resigns\}$/.test(line)) {
                // the search had ended in a resignation before the command came
                raced = true;
                if (kind !== 'new' && kind !== 'setboard') throw new Desync(`the engine resigned before "${kind}" reached it`);
                continue;
            }
            if (raced && /^(1-0|0-1|1\/2-1\/2) \{/.test(line)) continue;   // the end of the raced move's game
            handle(raw);
        }
    }

    async function analyzeEpisode(already) {
        stats.analyses++;
        if (!already) {
            send('analyze');
            model.analyze = true;
            model.cpu = null;
            searchRoot = null;
            analyzeRoots = [model.clone()];
            await sync();
        }
        for (let k = R.int(2, 10); k > 0; k--) {
            const what = R.weighted([[4, '.'], [3, 'move'], [1, 'badmove'], [2, 'undo'], [1, 'new'], [1, 'setboard'],
                [1, 'hint'], [1, 'bk'], [1, 'go'], [1, 'quit'], [1, 'remove'], [2, 'wait']]);
            if (what === 'wait') { await new Promise((res) => setTimeout(res, R.int(10, 300))); continue; }
            if (what === '.' || what === 'hint' || what === 'bk') { send(what); await sync(); continue; }
            if (what === 'go' || what === 'quit' || what === 'remove') {
                send(what);
                const seen = await sync();
                if (!seen.some((l) => /^Error \(unknown command\)/.test(l))) fail(`"${what}" in analyze mode was not refused: ${JSON.stringify(seen)}`);
                continue;
            }
            const { cmd, mdl, expect } = gameCommand(model, what);
            send(cmd);
            model = mdl;
            model.analyze = true;
            pendingEnd = null;
            analyzeRoots = [analyzeRoots[analyzeRoots.length - 1], model.clone()].filter(Boolean);
            const seen = await sync();
            if (expect && !seen.some((l) => expect.test(l))) fail(`"${cmd}" in analyze mode: expected ${expect}, got ${JSON.stringify(seen)}`);
            analyzeRoots = [model.clone()];
        }
        send('exit');
        model.analyze = false;
        // analysis takes the engine off both sides, also after a "new" or a
        // "setboard" during it
        model.cpu = null;
        searchRoot = null;
        lagRoots = analyzeRoots;
        startThinkingIfDue();
        await sync();
        lagRoots = [];
        if (searchRoot) { send('?'); await awaitMove(); }
    }

    let outcome = 'pass', reason = '';
    try {
        send('xboard');
        send('protover 2');
        let feat = false;
        for (const l of await sync()) if (/^feature .*done=1/.test(l)) feat = true;
        if (!feat) fail('no feature line with done=1 after protover 2');
        if (R.chance(0.5)) send('accepted done');
        for (const c of tcShort()) send(c);
        if (R.chance(0.8)) { send("post"); model.post = true; }
        await sync();
        const steps = R.int(20, 60);
        let quitNow = false;
        for (let s = 0; s < steps && !quitNow; s++) {
            if (searchRoot) {               // the engine is thinking
                const what = R.weighted([[6, 'wait'], [3, 'ping'], [3, 'harmless'], [2, '?']]);
                if (what === 'wait') await awaitMove();
                else if (what === 'ping') { await sync(); }
                else if (what === '?') { send('?'); await awaitMove(); }
                else { const c = harmless(); send(c); applyHarmless(c); await sync(); }
                continue;
            }
            if (model.refused) {
                // After a refused position the engine gives no move (it would
                // be one of another position) until it gets a new position.
                if (R.chance(0.5)) {
                    send('go');
                    const seen = await sync();
                    // (A game that was over before stays over: no answer.)
                    if (seen.some((l) => /^move /.test(l)) ||
                        (!model.over && !seen.some((l) => /^Error \(the last position was refused/.test(l))))
                        fail(`"go" after a refused position was not refused: ${JSON.stringify(seen)}`);
                }
                await runGameCommand(R.chance(0.5) ? 'new' : 'setboard');
                continue;
            }
            const what = R.weighted([
                [20, 'move'], [4, 'badmove'], [8, 'go'], [3, 'playother'], [4, 'force'], [3, 'new'],
                [6, 'setboard'], [1, 'badfen'], [1, 'nofen'], [4, 'undo'], [3, 'remove'], [3, 'result'],
                [2, 'memory'], [2, 'sd'], [4, 'tc'], [4, 'harmless'], [4, 'analyze'], [5, 'cancel'],
                [1, 'toggle'], [1, 'idle?'], [4, 'playout'],
            ]);
            if (what === 'tc') { for (const c of tcShort()) send(c); await sync(); }
            else if (what === 'harmless') { const c = harmless(); send(c); applyHarmless(c); await sync(); }
            else if (what === 'analyze') await analyzeEpisode(false);
            else if (what === 'playout') {
                // a stretch of play: random user moves, the engine answering
                if (R.chance(0.5)) { send(`sd ${R.int(2, 5)}`); send('st 1'); }
                if (model.cpu === null || model.cpu === model.turn()) await runGameCommand(R.chance(0.5) ? 'go' : 'playother');
                for (let k = R.int(4, 30); k > 0 && !model.over; k--) {
                    if (searchRoot) await awaitMove();
                    else if (model.game().moves().length) await runGameCommand('move');
                    else break;
                }
                if (searchRoot) await awaitMove();
            }
            else if (what === 'cancel') { if ((await cancelTest()) === 'quit') quitNow = true; }
            else if (what === 'toggle') {
                if (R.chance(0.5)) { send('xboard'); send('xboard'); } else { send('protover 1'); send('xboard'); send('protover 2'); }
                await sync();
            } else if (what === 'idle?') { send('?'); await sync(); }
            else if (what === 'sd') { await runGameCommand('sd'); for (const c of tcShort()) send(c); await sync(); }
            else await runGameCommand(what);
        }
        // the end: quit (also into a running search) or the end of the input
        if (R.chance(0.8)) send('quit');
        child.stdin.end();
        const timer = new Promise((res) => setTimeout(res, 20000 * slow, 'timeout'));
        if ((await Promise.race([exitP, timer])) === 'timeout') fail('the engine did not exit after quit / end of input');
        while (queue.length) handle(queue.shift());
    } catch (e) {
        if (e instanceof Failure) { outcome = 'FAIL'; reason = e.message; }
        else if (e instanceof Desync) { outcome = 'desync'; reason = e.message; }
        else { outcome = 'FAIL'; reason = `driver error: ${e.stack}`; }
    }
    if (exited === null) {
        child.kill('SIGKILL');
        await exitP;
        if (outcome === 'desync') { /* killed on purpose */ }
    } else if (outcome !== 'FAIL' && (exited.code !== 0 || exited.sig)) {
        outcome = 'FAIL';
        reason = `exit status ${exited.code} signal ${exited.sig}`;
    }
    if (/Sanitizer|runtime error:|LeakSanitizer/.test(stderr)) {
        outcome = 'FAIL';
        reason = (reason ? reason + '; ' : '') + 'sanitizer report: ' + (/(ERROR|SUMMARY|runtime error)[^\n]*/.exec(stderr) || [''])[0];
    }
    const odd = stderr.split('\n').filter((l) => l.trim() && !/^(A valid|Can't open file .*gamelog)/.test(l));
    if (outcome === "FAIL" || opt.verbose || stats.overruns) {
        const f = path.join(transcriptDir(), `seq-${seed}-${index}.log`);
        fs.writeFileSync(f, `seed ${opt.seed} index ${index}: ${outcome} ${reason}\n\n${log.join('\n')}\n\nstderr:\n${stderr}`);
        reason += ` (transcript ${f})`;
    }
    fs.rmSync(home, { recursive: true, force: true });
    return { index, outcome, reason, stats, odd, ms: Date.now() - t0 };
}

// ---------------------------------------------------------------- a book to play from
let BOOK = null;
async function makeBook() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantle-soak-book-'));
    fs.mkdirSync(path.join(dir, '.config', 'vantle'), { recursive: true });
    fs.writeFileSync(path.join(dir, '.config', 'vantle', 'vantle.conf'), 'learn = on\n');
    const pgn = path.resolve(__dirname, '../data/miniatures-1001.pgn');
    await new Promise((res) => {
        const c = spawn(opt.bin, [], { cwd: dir, env: { PATH: process.env.PATH, HOME: dir,
            ASAN_OPTIONS: 'detect_leaks=0' }, stdio: ['pipe', 'ignore', 'ignore'] });
        c.on('exit', res);
        c.stdin.end(`readpgn ${pgn}\nquit\n`);
    });
    const b = path.join(dir, '.local', 'share', 'vantle', 'book.bin');
    if (fs.existsSync(b)) { BOOK = path.join(os.tmpdir(), `vantle-soak-book-${process.pid}.bin`); fs.copyFileSync(b, BOOK); }
    fs.rmSync(dir, { recursive: true, force: true });
}

// ---------------------------------------------------------------- main
(async () => {
    await makeBook();
    const todo = opt.only !== null ? [opt.only] : [...Array(opt.count).keys()];
    const results = [];
    let next = 0;
    const t0 = Date.now();
    async function worker() {
        while (next < todo.length) {
            const i = todo[next++];
            const r = await runSequence(i);
            results.push(r);
            if (r.stats.overruns) console.log(`sequence ${i} (seed ${opt.seed}): ${r.stats.overruns} moves after the clock ran out`);
            if (r.outcome !== 'pass' || opt.verbose)
                console.log(`sequence ${i} (seed ${opt.seed}): ${r.outcome} ${r.reason}`);
        }
    }
    await Promise.all([...Array(Math.min(opt.jobs, todo.length))].map(worker));
    const sum = (k) => results.reduce((a, r) => a + r.stats[k], 0);
    const fails = results.filter((r) => r.outcome === 'FAIL');
    const desyncs = results.filter((r) => r.outcome === 'desync');
    const odd = new Set();
    for (const r of results) for (const l of r.odd) odd.add(l.replace(/\d+/g, 'N'));
    console.log(`soak: ${results.length} sequences, ${results.length - fails.length - desyncs.length} passed, ` +
        `${fails.length} failed, ${desyncs.length} cut short (a move raced a command) | ` +
        `${sum('pings')} pongs, ${sum('moves')} engine moves, ${sum('userMoves')} user moves, ` +
        `${sum('illegal')} illegal moves sent, ${sum('pvs')} variations checked, ${sum('cancels')} searches cut, ` +
        `${sum('analyses')} analyses | slowest pong ${Math.max(0, ...results.map((r) => r.stats.maxPong))} ms, ` +
        `longest think ${Math.max(0, ...results.map((r) => r.stats.maxThink))} ms, ` +
        `${sum('overruns')} moves after the clock given by "time" (1 s or more) ran out (worst by ${Math.max(0, ...results.map((r) => r.stats.maxOverrun))} ms) | ` +
        `${Math.round((Date.now() - t0) / 1000)} s`);
    if (odd.size) console.log(`standard error lines seen: ${[...odd].slice(0, 10).join(' | ')}`);
    if (BOOK) fs.rmSync(BOOK, { force: true });
    process.exit(fails.length ? 1 : 0);
})();
