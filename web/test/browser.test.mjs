// The page in headless Chromium, used through its controls, against the
// native programs on the same files: reports byte for byte, RAW images by
// hash, and no request to anything but the page's own server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  download, launch, nativeDurnel, nativeFolder, nativeTervik, openPage, runInPage, runNative,
  serve, sha256, root,
} from './harness.mjs';
import { writeFixtures } from './fixtures.mjs';

const outputDir = path.join(root, 'web/test-output');
let server, origin, chromium, page, fx, work;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vkp-web-'));
  fx = writeFixtures(path.join(work, 'fixtures'));
  ({ server, origin } = await serve());
  chromium = await launch();
  page = await openPage(chromium.browser, origin, path.join(work, 'downloads'));
});

after(async () => {
  if (chromium)
    await chromium.close();
  if (server)
    server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The native report of tervik for the files, run in a folder of their own.
function nativeCheck({ firmware, patches = [], folder, base, full }) {
  const dir = nativeFolder([firmware, ...patches], folder);
  const args = [...(full ? ['-f'] : []), path.basename(firmware), ...(base ? [base] : []),
    ...patches.map(p => path.basename(p)), ...(folder ? ['patches'] : [])];
  const run = runNative(nativeTervik, args, dir);
  fs.rmSync(dir, { recursive: true, force: true });
  return run.stdout;
}

function nativeConvert(program, firmware, args, output) {
  const dir = nativeFolder([firmware]);
  const run = runNative(program, args, dir);
  const file = path.join(dir, output);
  const bytes = fs.existsSync(file) ? fs.readFileSync(file) : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { stdout: run.stdout, bytes };
}

const sample = (name) => path.join(path.dirname(fx.sample), name);

// Each row: a title and the run, made once the fixtures exist.
const checkCases = [
  ['the sample and one patch', () => ({ firmware: fx.sample, patches: [sample('no-beep.vkp')] })],
  ['the sample and a patch whose data is not found, full report',
    () => ({ firmware: fx.sample, patches: [sample('old-model.vkp')], full: true })],
  ['an SSW of several blocks and a patch that is not set, full report',
    () => ({ firmware: fx.blocksSsw, patches: [path.join(fx.folder, 'not-set.vkp')], full: true })],
  ['a faulty patch with the full report',
    () => ({ firmware: fx.blocksSsw, patches: [path.join(fx.folder, 'Faulty.vkp')], full: true })],
  ['a RAW image with its base address', () => ({ firmware: fx.raw, base: fx.rawBase, patches: [fx.rawPatch] })],
  ['a RAW image without its base address', () => ({ firmware: fx.raw, patches: [fx.rawPatch] })],
  ['a file that is no firmware', () => ({ firmware: fx.noFirmware, patches: [fx.rawPatch] })],
];

describe('check: the report is the native report', () => {
  for (const [title, make] of checkCases) {
    test(title, async () => {
      const run = make();
      const got = await runInPage(page, run);
      assert.equal(got.run, 'done', got.state);
      assert.equal(got.report.toString('latin1'), nativeCheck(run).toString('latin1'));
    });
  }
});

describe('convert', () => {
  test('tervik -c of an SSW of several blocks gives the native RAW', async () => {
    const got = await runInPage(page, { firmware: fx.blocksSsw, button: 'convert' });
    const native = nativeConvert(nativeTervik, fx.blocksSsw, ['-c', 'blocks.ssw'], 'blocks.raw');
    assert.equal(got.report.toString('latin1'), native.stdout.toString('latin1'));
    assert.equal(got.download, 'blocks.raw');
    const file = await download(page);
    assert.equal(file.name, 'blocks.raw');
    assert.equal(sha256(file.bytes), sha256(native.bytes));
  });

  test('durnel on an SSW with gaps gives the native RAW', async () => {
    const got = await runInPage(page, { firmware: fx.blocksSsw, button: 'durnel' });
    const native = nativeConvert(nativeDurnel, fx.blocksSsw, ['blocks.ssw'], 'blocks.raw');
    assert.equal(got.report.toString('latin1'), native.stdout.toString('latin1'));
    const file = await download(page);
    assert.equal(file.name, 'blocks.raw');
    assert.equal(sha256(file.bytes), sha256(native.bytes));
  });
});

describe('the page stays on its own server', () => {
  test('every request went to the local server, the programs included', () => {
    const own = page.requests.filter(url => url.startsWith(origin + '/'));
    const other = page.requests.filter(url => !url.startsWith(origin + '/') && !url.startsWith('blob:'));
    assert.deepEqual(other, []);
    for (const name of ['page.js', 'worker.js', 'tervik.wasm', 'durnel.wasm'])
      assert.ok(own.some(url => url.endsWith('/' + name)), name + ' was not seen');
  });
});
