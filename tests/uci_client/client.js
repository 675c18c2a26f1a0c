// client.js - Vantle in UCI mode under node-uci, a client library that GUIs
// and bots build on: handshake and every option the engine announces,
// several lines of analysis, isready answered during a search, an infinite
// search ended by stop, a timed search, and a timed search of a limited
// engine in the strong style. Exits 0 when everything held, 1 with the
// reason otherwise.
// Usage: node client.js PATH/TO/vantle
'use strict';
const { spawnSync } = require('child_process');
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

// The option lines as the engine sends them after "uci", each split at its
// keywords: name, type, default, min, max and the combo's choices.
function announced_options() {
    const run = spawnSync(path.resolve(bin), [], { input: 'uci\nquit\n', encoding: 'utf8', timeout: 30000 });
    const lines = [];
    for (const text of (run.stdout || '').split('\n')) {
        const m = /^option name (.+?) type (\w+)(.*)$/.exec(text.trim());
        if (!m)
            continue;
        const line = { name: m[1], type: m[2], vars: [] };
        const words = m[3].trim().split(' ').filter((w) => w);
        for (let i = 0; i + 1 < words.length; i += 2) {
            if (words[i] === 'var')
                line.vars.push(words[i + 1]);
            else
                line[words[i]] = words[i + 1];
        }
        lines.push(line);
    }
    return lines;
}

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
        'UCI_Chess960': 'check', 'Search': 'combo', 'UCI_LimitStrength': 'check', 'UCI_Elo': 'spin',
        'Skill Level': 'spin',
    };
    for (const [name, type] of Object.entries(want)) {
        const opt = engine.options.get(name);
        check(opt && opt.type === type, `option ${name} (${type})`);
    }
    check(engine.options.get('Hash').default === 36 && engine.options.get('MultiPV').max === 64,
          'Hash default 36, MultiPV up to 64');
    check(engine.options.get('Bitbase Load Type').options.includes('smart'), 'Bitbase Load Type choices');
    const search = engine.options.get('Search');
    check(search.default === 'classic' && search.options.join(' ') === 'classic strong',
          'Search: classic (default) or strong');
    const elo = engine.options.get('UCI_Elo');
    const skill = engine.options.get('Skill Level');
    check(elo.min === 1400 && elo.max === 2400 && elo.default === 2400, 'UCI_Elo 1400 to 2400, default 2400');
    check(skill.min === 0 && skill.max === 20 && skill.default === 20, 'Skill Level 0 to 20, default 20');
    check(engine.options.get('UCI_Chess960').default === false &&
          engine.options.get('UCI_LimitStrength').default === false,
          'UCI_Chess960 and UCI_LimitStrength off by default');

    // Every option line the engine sends, read here word by word, must be
    // one node-uci understood in full: a line its pattern does not match
    // (a default with a character it does not expect, a misspelt keyword)
    // is dropped without a word, and a GUI built on it would lack the option.
    const lines = announced_options();
    check(lines.length === engine.options.size,
          `node-uci read all ${lines.length} option lines (it has ${engine.options.size})`);
    for (const line of lines) {
        const opt = engine.options.get(line.name);
        const same = opt && opt.type === line.type &&
            (line.type !== 'spin' || (opt.default === Number(line.default) && opt.min === Number(line.min) &&
                                      opt.max === Number(line.max))) &&
            (line.type !== 'check' || opt.default === (line.default === 'true')) &&
            (line.type !== 'combo' || (opt.default === line.default && opt.options.join(' ') === line.vars.join(' '))) &&
            (line.type !== 'string' || opt.default === line.default);
        check(same, `option line of ${line.name} read in full: ${JSON.stringify(opt)}`);
    }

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

    // The options a player sets for a weaker opponent, as a GUI sends them.
    await engine.setoption('Search', 'strong');
    await engine.setoption('UCI_LimitStrength', true);
    await engine.setoption('UCI_Elo', 1800);
    await engine.setoption('Skill Level', 10);
    await engine.setoption('UCI_Chess960', false);
    await engine.ucinewgame();
    await engine.position('startpos', ['e2e4']);
    result = await engine.go({ wtime: 10000, btime: 10000, winc: 100, binc: 100 });
    check(/^[a-h][1-8][a-h][1-8]$/.test(result.bestmove) && result.info.some((i) => i.pv),
          'a limited engine in the strong style plays: ' + result.bestmove);
    await engine.quit();
    fs.rmSync(home, { recursive: true, force: true });
}

main().then(() => process.exit(0), (err) => {
    console.error('FAIL ' + err.message);
    process.exit(1);
});
