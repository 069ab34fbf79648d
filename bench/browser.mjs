// The browser row of the benchmark: the page in headless Chromium against
// the native programs on the same fixtures (gen_fixtures.py's fw32.ssw and
// p300/, and p2020/, made here: 2,020 small patches, as a collection has
// them). The page's time runs from the press of the button to the end of
// the report, for a conversion to the RAW file's Blob being ready, pressed
// at once after choosing the files and a second later; for the 2,020
// patches, to the first rows of the results table (the files tested as
// they are now counted in); the worker's own time of a run is printed too. The native time is the whole process (the
// files in the system's cache, as the browser's reads of them are too).
// Two rows press a second button: "apply (page)", Apply of the 1,000 not-set
// patches of apply1000/ after their check (timed from the press of Apply to
// the image's Blob), against native --apply; "make-patch (page)", the "Make
// a patch" section over fw32.ssw and mp32.img (fw32.img with the first
// record of each of those 1,000 patches written in: 1,000 scattered
// changes), against native --make-patch.
// Medians of N runs, floors and targets printed, nothing asserted.
//
//   node bench/browser.mjs --work DIR --tervik PATH --durnel PATH [--runs N] [--rows WORDS]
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
function nativeMs(program, args, output = 'fw32.raw') {
  fs.rmSync(path.join(native, output), { force: true });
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

// fw32.img with the first record of each patch of apply1000/ written in.
function writeMp32() {
  const file = path.join(work, 'mp32.img');
  if (fs.existsSync(file))
    return file;
  const image = fs.readFileSync(path.join(work, 'fw32.img'));
  for (const name of fs.readdirSync(path.join(work, 'apply1000')).filter(n => n.endsWith('.vkp'))) {
    const line = fs.readFileSync(path.join(work, 'apply1000', name), 'latin1').split('\r\n')[1];
    const [, address, , changed] = /^([0-9A-F]{8}): ([0-9A-F]+) ([0-9A-F]+)$/.exec(line);
    Buffer.from(changed, 'hex').copy(image, parseInt(address, 16) - 0x44000000);
  }
  fs.writeFileSync(file, image);
  return file;
}
writeMp32();
for (const name of ['apply1000', 'mp32.img'])
  fs.symlinkSync(path.join(work, name), path.join(native, name));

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

// A person presses the button a while after choosing the files; by then the
// page has read them ahead. Each row is timed both ways.
const PauseMs = 1000;

// The rows of a second press: the check's results first (apply), or the
// section's own button (make-patch).
const pressRows = [
  { name: 'apply (page)', target: 2, native: [opt.tervik, ['--apply=fw32-patched.raw', 'fw32.ssw', 'apply1000'], 'fw32-patched.raw'] },
  { name: 'make-patch (page)', target: 2, native: [opt.tervik, ['--make-patch=mp32.vkp', 'fw32.ssw', 'mp32.img'], 'mp32.vkp'] },
  { name: 'make-patch (page), paused', target: 2, pauseMs: PauseMs,
    native: [opt.tervik, ['--make-patch=mp32.vkp', 'fw32.ssw', 'mp32.img'], 'mp32.vkp'] },
];

// Apply of every preselected patch after a check of apply1000/: the page's
// time from the press of Apply to the image, and the worker's.
async function applyInPage(page) {
  await runInPage(page, { firmware: path.join(work, 'fw32.ssw'), folder: path.join(work, 'apply1000') });
  if (await page.$eval('#change', el => el.textContent) !== 'Apply 1000 patches')
    throw new Error('apply (page): ' + await page.$eval('#change', el => el.textContent));
  await page.click('#change');
  await page.waitForFunction(() => document.body.dataset.run && document.body.dataset.run !== 'running', { polling: 10, timeout: 0 });
  const got = await page.evaluate(() => ({ run: document.body.dataset.run, state: document.getElementById('state').textContent,
    ms: Number(document.body.dataset.ms), workerMs: Number(document.body.dataset.workerMs) }));
  if (got.run !== 'done')
    throw new Error('apply (page): ' + got.state);
  return got;
}

// The section's make-patch of fw32.ssw and mp32.img, pressed at once or
// pauseMs after choosing them.
async function makeInPage(page, pauseMs = 0) {
  for (const [which, file] of [['original', 'fw32.ssw'], ['modified', 'mp32.img']]) {
    await page.$eval(`#make-${which}`, el => { el.value = ''; });
    await (await page.$(`#make-${which}`)).uploadFile(path.join(work, file));
    await page.waitForFunction((which) => maker[which] && maker[which].isSsw !== null, { polling: 10 }, which);
  }
  await page.waitForFunction(() => !document.getElementById('make-run').disabled, { polling: 10 });
  await new Promise(resolve => setTimeout(resolve, pauseMs));
  await page.click('#make-run');
  await page.waitForFunction(() => document.body.dataset.make, { polling: 10, timeout: 0 });
  const got = await page.evaluate(() => ({ make: document.body.dataset.make, state: document.getElementById('make-state').textContent,
    ms: Number(document.body.dataset.makeMs), workerMs: Number(document.body.dataset.makeWorkerMs) }));
  if (got.make !== 'done')
    throw new Error('make-patch (page): ' + got.state);
  return got;
}

const floors = [
  { name: 'floor: read, Blob', about: '(the 32 MiB File read once and made a Blob, in the page)', read: true, blob: true },
  { name: 'floor: read', about: '(the 32 MiB File read once, in the page)', read: true },
  { name: 'floor: Blob', about: '(a Blob made of 32 MiB in memory, in the page)', blob: true },
];
// --rows WORDS: only the rows whose name holds one of the comma-separated words.
if (opt.rows) {
  const picked = (row) => opt.rows.split(',').some(word => row.name.includes(word));
  for (const list of [rows, pressRows, floors])
    list.splice(0, list.length, ...list.filter(picked));
}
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
  for (const row of pressRows) {
    row.pageMs = [];
    row.workerMs = [];
    row.nativeMs = [];
    for (let round = 0; round <= runs; ++round) {
      const got = row.name.startsWith('apply') ? await applyInPage(page) : await makeInPage(page, row.pauseMs);
      const ms = nativeMs(...row.native);
      if (round > 0) {
        row.pageMs.push(got.ms);
        row.workerMs.push(got.workerMs);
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
for (const row of pressRows) {
  const n = median(row.nativeMs) / 1000;
  for (const [label, ms] of [['', row.pageMs], [', worker', row.workerMs]]) {
    const p = median(ms) / 1000;
    const ratio = p / n;
    line(row.name + label, p.toFixed(4), n.toFixed(4), ratio.toFixed(2), `<=${row.target}x native`, ratio <= row.target ? 'ok' : 'MISSED');
  }
}
