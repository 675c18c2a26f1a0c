#!/usr/bin/env node
// overshoot.js - timing of the engine's moves in XBoard protocol logs.
//
// Usage: node overshoot.js DIR... (session folders, or folders holding them;
// every debug.log below them is read). The engine under test is XBoard's
// "first" program. For each of its moves the thinking time is the time from
// the last line XBoard sent it before the answer (the opponent's move or
// "go", which come after "time"/"otim") to its "move" line, in XBoard's
// millisecond timestamps. Against the clock: the remaining time from the
// last "time" (centiseconds) minus the thinking time; with "st N": the
// thinking time minus N seconds.
'use strict';
const fs = require('fs');
const path = require('path');

function logs(dir, acc) {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const p = path.join(dir, e.name);
        if (e.isDirectory()) logs(p, acc);
        else if (e.name === 'debug.log') acc.push(p);
    }
    return acc;
}

const files = [];
for (const d of process.argv.slice(2)) if (fs.existsSync(d)) logs(d, files);
if (!files.length) {
    console.error('overshoot.js: no debug.log found');
    process.exit(2);
}

const moveRe = /^[a-h][1-8][a-h][1-8][qrbn]?$/;
let nmoves = 0, maxThink = null, minLeft = null, maxSt = null, maxShare = null, negative = [];
for (const f of files) {
    let lastSent = null, clock = null, st = null;
    for (const line of fs.readFileSync(f, 'latin1').split('\n')) {
        const m = /^(\d+) ([<>])first : (.*)$/.exec(line);
        if (!m) continue;
        const ts = +m[1], dir = m[2], text = m[3].trim();
        if (dir === '>') {
            const w = text.split(' ');
            if (w[0] === 'time') clock = +w[1] * 10;
            else if (w[0] === 'st') st = +w[1] * 1000;
            else if (w[0] === 'level') st = null;
            else if (w[0] === 'go' || moveRe.test(w[0])) lastSent = ts;
            else if (w[0] === 'new' || w[0] === 'force' || w[0] === 'quit') lastSent = null;
            continue;
        }
        const mv = /^move (\S+)/.exec(text);
        if (!mv || lastSent === null) continue;
        const think = ts - lastSent;
        lastSent = null;
        nmoves++;
        const where = `${f}:${ts}`;
        if (!maxThink || think > maxThink.v) maxThink = { v: think, where };
        if (st !== null) {
            const over = think - st;
            if (!maxSt || over > maxSt.v) maxSt = { v: over, where };
        } else if (clock !== null) {
            const left = clock - think;
            if (!minLeft || left < minLeft.v) minLeft = { v: left, where, clock, think };
            const share = clock > 0 ? Math.round((1000 * think) / clock) / 10 : 100;
            if (!maxShare || share > maxShare.v) maxShare = { v: share, where, clock, think };
            if (left < 0) negative.push(where);
        }
    }
}
const show = (x) => (x ? `${x.v} ms (${x.where})` : 'n/a');
console.log(`timing: ${files.length} logs, ${nmoves} engine moves timed`);
console.log(`  longest think: ${show(maxThink)}`);
console.log(`  least clock left after a move (clock games): ${show(minLeft)}` +
    (minLeft ? ` clock ${minLeft.clock} ms, think ${minLeft.think} ms` : ''));
console.log(`  largest share of the clock spent on one move: ${maxShare ? `${maxShare.v}% (think ${maxShare.think} of ${maxShare.clock} ms, ${maxShare.where})` : 'n/a'}`);
console.log(`  largest overshoot of st (fixed time games): ${show(maxSt)}`);
console.log(`  moves past the clock: ${negative.length}${negative.length ? ' ' + negative.slice(0, 5).join(' ') : ''}`);
