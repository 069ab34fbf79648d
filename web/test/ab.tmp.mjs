import { launch, openPage, runInPage } from './harness.mjs';
import http from 'node:http'; import fs from 'node:fs'; import path from 'node:path';
function serveDir(dir) { const s = http.createServer((q, r) => { const f = path.join(dir, q.url === '/' ? 'index.html' : q.url.slice(1)); if (!fs.existsSync(f)) { r.writeHead(404).end(); return; } r.writeHead(200, { 'Content-Type': f.endsWith('.wasm') ? 'application/wasm' : f.endsWith('.js') ? 'text/javascript' : f.endsWith('.css') ? 'text/css' : 'text/html' }); fs.createReadStream(f).pipe(r); }); return new Promise(res => s.listen(0, '127.0.0.1', () => res(`http://127.0.0.1:${s.address().port}`))); }
const c = await launch();
const A = await openPage(c.browser, await serveDir('/tmp/webA'), '/tmp/dlA');
const B = await openPage(c.browser, await serveDir('/tmp/webB'), '/tmp/dlB');
const run = { check: { firmware: '/tmp/vkpbench/fw32.ssw', folder: '/tmp/vkpbench/p300' }, durnel: { firmware: '/tmp/vkpbench/fw32.ssw', button: 'durnel' }, convert: { firmware: '/tmp/vkpbench/fw32.ssw', button: 'convert' } }[process.argv[2]];
const ta = [], tb = [];
for (let i = 0; i < 10; i++) { await A.bringToFront(); ta.push((await runInPage(A, run)).pageMs); await B.bringToFront(); tb.push((await runInPage(B, run)).pageMs); }
const med = x => x.sort((a, b) => a - b)[x.length >> 1];
console.log(process.argv[2], 'A', med(ta), 'B', med(tb));
await c.close(); process.exit(0);
