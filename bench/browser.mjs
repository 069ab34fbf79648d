// The browser row of the benchmark: the page in headless Chromium against
// the native programs on the same fixtures (gen_fixtures.py's fw32.ssw and
// p300/, and p2020/, made here: 2,020 small patches, as a collection has
// them). The page's time runs from the press of the button to the end of
// the report, for a conversion to the RAW file's Blob being ready, pressed
// at once after choosing the files and a second later; for the 2,020
// patches, to the first rows of the results table (the files tested as
// they are now counted in); the worker's own time of a run is printed too. The native time is the whole process (the
// files in the system's cache, as the browser's reads of them are too).
// Medians of N runs, floors and targets printed, nothing asserted.
//
//   node bench/browser.mjs --work DIR --tervik PATH --durnel PATH [--runs N]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, runInPage, serve, webDir } from '../web/test/harness.mjs';

const opt = {};
for (let i = 2; i < process.argv.length; i += 2)
  opt[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const runs = Number(opt.runs || 5);
const work = path.resolve(opt.work);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A native run in a folder of its own (fw32.ssw linked in, p300/ beside).
const native = fs.mkdtempSync(path.join(os.tmpdir(), 'vkp-bench-native-'));
fs.symlinkSync(path.join(work, 'fw32.ssw'), path.join(native, 'fw32.ssw'));
fs.symlinkSync(path.join(work, 'p300'), path.join(native, 'p300'));
function nativeMs(program, args) {
  fs.rmSync(path.join(native, 'fw32.raw'), { force: true });
  const t0 = process.hrtime.bigint();
  const run = spawnSync(program, args, { cwd: native, input: '', stdio: ['pipe', 'ignore', 'ignore'] });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (run.status !== 0)
    throw new Error(`${program} ${args.join(' ')}: exit status ${run.status}`);
  return ms;
}

// 2,020 patches of 1 to 6 records at spread addresses of fw32 (its image
// fw32.img beside it): not set, set or for another firmware in turn, every
// 200th taking a record over from the one before (a conflicting pair).
function writeP2020() {
  const folder = path.join(work, 'p2020');
  if (fs.existsSync(path.join(folder, 'patch2019.vkp')))
    return;
  const image = fs.readFileSync(path.join(work, 'fw32.img'));
  const hex = (bytes) => Buffer.from(bytes).toString('hex').toUpperCase();
  fs.mkdirSync(folder, { recursive: true });
  let previous = null;
  for (let i = 0; i < 2020; ++i) {
    const lines = [`; patch ${i} of a collection`];
    for (let r = 0; r < 1 + (i % 6); ++r) {
      const offset = ((i * 6 + r) * 16411 + 4096) % (image.length - 8);
      const old = image.subarray(offset, offset + 4);
      const other = old.map(b => b ^ 0x5A);
      const [from, to] = i % 3 === 0 ? [old, other] : i % 3 === 1 ? [other, old] : [other, other.map(b => b ^ 1)];
      lines.push(`${(0x44000000 + offset).toString(16).toUpperCase()}: ${hex(from)} ${hex(to)}`);
    }
    if (i % 200 === 199)
      lines.push(previous);
    previous = lines[1];
    fs.writeFileSync(path.join(folder, `patch${String(i).padStart(4, '0')}.vkp`), lines.join('\r\n') + '\r\n');
  }
}
writeP2020();
fs.symlinkSync(path.join(work, 'p2020'), path.join(native, 'p2020'));

const rows = [
  { name: 'check 300 (folder)', target: 3, page: { firmware: path.join(work, 'fw32.ssw'), folder: path.join(work, 'p300') },
    native: [opt.tervik, ['fw32.ssw', 'p300']] },
  { name: 'check 2020 (first rows)', target: 3, rows: true,
    page: { firmware: path.join(work, 'fw32.ssw'), folder: path.join(work, 'p2020') }, native: [opt.tervik, ['fw32.ssw', 'p2020']] },
  { name: 'tervik -c fw32', target: 2, page: { firmware: path.join(work, 'fw32.ssw'), button: 'convert' },
    native: [opt.tervik, ['-c', 'fw32.ssw']] },
  { name: 'durnel fw32', target: 2, page: { firmware: path.join(work, 'fw32.ssw'), button: 'durnel' },
    native: [opt.durnel, ['fw32.ssw']] },
];

const floors = [
  { name: 'floor: read, Blob', about: '(the 32 MiB File read once and made a Blob, in the page)', read: true, blob: true },
  { name: 'floor: read', about: '(the 32 MiB File read once, in the page)', read: true },
  { name: 'floor: Blob', about: '(a Blob made of 32 MiB in memory, in the page)', blob: true },
];
// A person presses the button a while after choosing the files; by then the
// page has read them ahead. Each row is timed both ways.
const PauseMs = 1000;
const { server, origin } = await serve();
const chromium = await launch();
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'vkp-bench-dl-'));
try {
  const page = await openPage(chromium.browser, origin, downloads);
  for (const floor of floors) {
    floor.ms = [];
    for (let round = 0; round <= runs; ++round) {
      await (await page.$('#firmware')).uploadFile(path.join(work, 'fw32.ssw'));
      const ms = await page.evaluate(async ({ read, blob }) => {
        const file = document.getElementById('firmware').files[0];
        const bytes = read ? null : new Uint8Array(file.size).fill(1);
        const t0 = performance.now();
        const got = read ? await file.arrayBuffer() : bytes;
        if (blob)
          new Blob([got]);
        return performance.now() - t0;
      }, floor);
      if (round > 0)
        floor.ms.push(ms);
    }
  }
  for (const row of rows) {
    row.pageMs = [];
    row.pausedMs = [];
    row.workerMs = [];
    row.nativeMs = [];
    // The first round warms both up (the module compiled, the files cached).
    for (let round = 0; round <= runs; ++round) {
      const got = await runInPage(page, row.page);
      const paused = await runInPage(page, { ...row.page, beforePress: () => new Promise(r => setTimeout(r, PauseMs)) });
      // A check with patches to look at ends amber, and counts.
      for (const run of [got, paused])
        if (run.run === 'failed' || (row.page.button || 'check') !== 'check' && run.run !== 'done')
          throw new Error(`${row.name} in the page: ${run.state}`);
      const ms = nativeMs(...row.native);
      if (round > 0) {
        row.pageMs.push(row.rows ? got.rowsMs : got.pageMs);
        row.pausedMs.push(row.rows ? paused.rowsMs : paused.pageMs);
        row.workerMs.push(paused.workerMs);
        row.nativeMs.push(ms);
      }
    }
  }
} finally {
  await chromium.close();
  server.close();
  fs.rmSync(native, { recursive: true, force: true });
  fs.rmSync(downloads, { recursive: true, force: true });
}

const version = spawnSync(process.env.CHROMIUM || 'chromium', ['--version'], { encoding: 'utf8' }).stdout.trim();
console.log(`== browser edition: the page (${webDir}) in headless ${version || 'Chromium'} vs native, medians of ${runs} runs`);
console.log('   page s: from the press of the button to the end of the report (a conversion: the RAW file\'s Blob ready),');
console.log(`   pressed at once after choosing the files, or ${PauseMs / 1000} s later ("paused"), when the page has read them;`);
console.log('   worker s: the paused run in the worker alone (the program, its files and the RAW Blob), without the page');
const line = (...cells) => console.log(cells[0].padEnd(30) + cells.slice(1, 4).map(c => c.padStart(10)).join('') +
  '  ' + cells[4].padEnd(16) + cells[5]);
line('row', 'page s', 'native s', 'x native', 'target', 'result');
for (const floor of floors)
  line(floor.name, (median(floor.ms) / 1000).toFixed(4), '', '', '', floor.about);
for (const row of rows) {
  const n = median(row.nativeMs) / 1000;
  for (const [label, ms] of [['', row.pageMs], [', paused', row.pausedMs], [', worker', row.workerMs]]) {
    const p = median(ms) / 1000;
    const ratio = p / n;
    line(row.name + label, p.toFixed(4), n.toFixed(4), ratio.toFixed(2), `<=${row.target}x native`, ratio <= row.target ? 'ok' : 'MISSED');
  }
}
