// The script user's way of decoding a reply envelope, timed inside Node: parse the envelope,
// Base64-decode "data" and parse it, Base64-decode "message" and parse it when it looks like an
// object, write the result back as compact text.
// Usage: node decode_reply_node.js REPLY_UTF8_FILE REPETITIONS
// Prints the best processor seconds per decode over the repetitions.
'use strict';
const fs = require('fs');

const reply = fs.readFileSync(process.argv[2], 'utf8');
const repetitions = Number(process.argv[3] || 7);
const minSeconds = 0.5;

function looksLikeObject(text) {
    const t = text.trim();
    return t.startsWith('{') && t.endsWith('}');
}

function decode(text) {
    const envelope = JSON.parse(text);
    const data = JSON.parse(Buffer.from(String(envelope.data), 'base64').toString('utf8'));
    const message = Buffer.from(String(data.message ?? ''), 'base64').toString('utf8');
    data.message = looksLikeObject(message) ? JSON.parse(message) : message;
    envelope.data = data;
    return JSON.stringify(envelope);
}

function cpuSeconds() {
    const u = process.cpuUsage();
    return (u.user + u.system) / 1e6;
}

let sink = 0;
for (let i = 0; i < 5; ++i) sink += decode(reply).length;  // let the JIT settle
let best = Infinity;
for (let r = 0; r < repetitions; ++r) {
    let iterations = 0;
    const start = cpuSeconds();
    let elapsed = 0;
    while (elapsed < minSeconds) {
        sink += decode(reply).length;
        ++iterations;
        elapsed = cpuSeconds() - start;
    }
    best = Math.min(best, elapsed / iterations);
}
if (sink === 0) process.exit(1);
console.log(best.toFixed(9));
