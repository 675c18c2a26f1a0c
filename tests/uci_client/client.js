// client.js - Vantle in UCI mode under node-uci, a client library that GUIs
// and bots build on: handshake and options, several lines of analysis,
// isready answered during a search, an infinite search ended by stop, and a
// timed search. Exits 0 when everything held, 1 with the reason otherwise.
// Usage: node client.js PATH/TO/vantle
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Engine } = require('node-uci');

const bin = process.argv[2];
if (!bin) {
    console.error('usage: node client.js PATH/TO/vantle');
    process.exit(2);
}
// A home of its own: no configuration, no book, nothing left behind.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'vantle-uci-'));
process.env.HOME = home;
delete process.env.XDG_CONFIG_HOME;
delete process.env.XDG_DATA_HOME;
process.chdir(home);

function check(cond, what) {
    if (!cond)
        throw new Error(what);
    console.log('ok   ' + what);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
    const engine = new Engine(path.resolve(bin));
    await engine.init();
    check(engine.id.name === 'Vantle 0.2.3', 'id name: ' + engine.id.name);
    const want = {
        'Hash': 'spin', 'Threads': 'spin', 'Ponder': 'check', 'MultiPV': 'spin', 'OwnBook': 'check',
        'Book Learning': 'check', 'Book File': 'string', 'Polyglot Book': 'string', 'Clear Hash': 'button',
        'Move Overhead': 'spin', 'Bitbase Path': 'string', 'Bitbase Load Type': 'combo',
    };
    for (const [name, type] of Object.entries(want)) {
        const opt = engine.options.get(name);
        check(opt && opt.type === type, `option ${name} (${type})`);
    }
    check(engine.options.get('Hash').default === 36 && engine.options.get('MultiPV').max === 64,
          'Hash default 36, MultiPV up to 64');
    check(engine.options.get('Bitbase Load Type').options.includes('smart'), 'Bitbase Load Type choices');

    await engine.setoption('Hash', 16);
    await engine.setoption('Move Overhead', 30);
    await engine.setoption('Clear Hash');
    await engine.setoption('MultiPV', 3);
    await engine.isready();
    await engine.ucinewgame();
    await engine.position('startpos', ['e2e4', 'e7e5']);
    let result = await engine.go({ depth: 6 });
    const last = {};
    for (const info of result.info)
        if (info.depth === 6 && info.multipv && info.pv)
            last[info.multipv] = info;
    check(last[1] && last[2] && last[3], 'MultiPV 3: three lines at depth 6');
    const firsts = [1, 2, 3].map((k) => last[k].pv.split(' ')[0]);
    check(new Set(firsts).size === 3, 'three different first moves: ' + firsts.join(' '));
    check(last[1].score.value >= last[2].score.value && last[2].score.value >= last[3].score.value,
          'best first: ' + [1, 2, 3].map((k) => last[k].score.value).join(' '));
    check(result.bestmove === firsts[0], 'bestmove is the first line: ' + result.bestmove);

    await engine.setoption('MultiPV', 1);
    await engine.position('startpos');
    const emitter = engine.goInfinite({});
    let infos = 0;
    emitter.on('data', (d) => { if (d.depth) infos++; });
    await sleep(500);
    let worst = 0;
    for (let i = 0; i < 20; i++) {
        const t0 = process.hrtime.bigint();
        await engine.isready();
        const ms = Number(process.hrtime.bigint() - t0) / 1e6;
        worst = Math.max(worst, ms);
    }
    console.log(`     isready during the search: slowest of 20 answers ${worst.toFixed(1)} ms`);
    // Answered within the search, which never ends by itself: the bound is
    // seconds, for a loaded machine (the answers take milliseconds).
    check(worst < 5000, 'isready answered during an infinite search');
    await sleep(300);
    result = await engine.stop();
    check(/^[a-h][1-8][a-h][1-8][nbrq]?$/.test(result.bestmove), 'stop gives a bestmove: ' + result.bestmove);
    check(infos > 0, 'the infinite search sent information (' + infos + ' lines)');

    await engine.position('startpos', ['d2d4']);
    const t0 = Date.now();
    // Well before the clock runs out, even on a loaded machine.
    result = await engine.go({ wtime: 10000, btime: 10000, winc: 100, binc: 100 });
    check(result.bestmove && Date.now() - t0 < 10000, `timed search answered in ${Date.now() - t0} ms: ${result.bestmove}`);
    await engine.quit();
    fs.rmSync(home, { recursive: true, force: true });
}

main().then(() => process.exit(0), (err) => {
    console.error('FAIL ' + err.message);
    process.exit(1);
});
