// The page in headless Chromium, used through its controls, against the
// native programs on the same files: reports byte for byte, RAW images by
// hash, and no request to anything but the page's own server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import {
  download, nativeCheck, nativeConvert, nativeDurnel, nativeTervik, openPage, runInPage,
  sha256, root, suite, waitLimitMs,
} from './harness.mjs';

const outputDir = path.join(root, 'web/test-output');
let server, origin, chromium, page, fx, work, loadedRequests;

const made = suite('web');
before(async () => {
  ({ server, chromium, fx, work } = await made.ready());
  origin = server.origin;
  page = await openPage(chromium.browser, origin, path.join(work, 'downloads'));
  // Loaded: the page, its worker and both programs.
  for (let waited = 0; ['tervik.wasm', 'durnel.wasm'].some(n => !page.requests.some(u => u.endsWith('/' + n))); waited += 10) {
    assert.ok(waited < waitLimitMs, 'the programs were not loaded');
    await new Promise(resolve => setTimeout(resolve, 10));
  }
  loadedRequests = page.requests.length;
});

const sample = (name) => path.join(path.dirname(fx.sample), name);

// Each row: a title and the run, made once the fixtures exist.
const checkCases = [
  ['the sample and one patch', () => ({ firmware: fx.sample, patches: [sample('no-beep.vkp')] })],
  ['the sample and a patch whose data is not found, full report',
    () => ({ firmware: fx.sample, patches: [sample('old-model.vkp')], full: true }), 'warning'],
  ['an SSW of several blocks and a patch that is not set, full report',
    () => ({ firmware: fx.blocksSsw, patches: [path.join(fx.folder, 'not-set.vkp')], full: true })],
  ['a faulty patch with the full report',
    () => ({ firmware: fx.blocksSsw, patches: [path.join(fx.folder, 'Faulty.vkp')], full: true }), 'warning'],
  ['a RAW image with its base address', () => ({ firmware: fx.raw, base: fx.rawBase, patches: [fx.rawPatch] })],
  ['a RAW image without its base address', () => ({ firmware: fx.raw, patches: [fx.rawPatch] }), 'failed'],
  ['a file that is no firmware', () => ({ firmware: fx.noFirmware, patches: [fx.rawPatch] }), 'failed'],
  ['the sample and all its patches, chosen as files',
    () => ({ firmware: fx.sample, patches: fx.samplePatches.map(sample) }), 'warning'],
  ['the sample and the shipped examples folder, chosen as a folder',
    () => ({ firmware: fx.sample, folder: path.dirname(fx.sample) }), 'warning'],
  ['a folder of patches: set, not set, not found, faulty, outside, conflicting, skipped entries',
    () => ({ firmware: fx.blocksSsw, folder: fx.folder }), 'warning'],
  ['the same folder with the full report', () => ({ firmware: fx.blocksSsw, folder: fx.folder, full: true }), 'warning'],
  ['patch names that read like report lines, in a conflicting pair, full report',
    () => ({ firmware: fx.blocksSsw, folder: fx.tricky, full: true }), 'warning'],
  ['a 32 MiB firmware and a folder of patches', () => ({ firmware: fx.bigSsw, folder: fx.bigFolder, full: true }), 'warning'],
];

describe('check: the report is the native report', () => {
  for (const [title, make, outcome = 'done'] of checkCases) {
    test(title, async () => {
      const run = make();
      const got = await runInPage(page, run);
      assert.equal(got.run, outcome, got.state);
      assert.equal(got.report.toString('latin1'), nativeCheck(run).toString('latin1'));
    });
  }

  test('the summary counts the report, and the page is written for a person to read', async () => {
    const got = await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder });
    assert.equal(got.summary, 'all 71 set4 not set1 data not found1 faulty1 out of the address space1 conflicting pair');
    const tricky = await runInPage(page, { firmware: fx.blocksSsw, folder: fx.tricky });
    assert.equal(tricky.summary, 'all 20 set2 not set0 data not found0 faulty0 out of the address space1 conflicting pair');
    await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder });
    fs.mkdirSync(outputDir, { recursive: true });
    await page.setViewport({ width: 1280, height: 1000 });
    await page.screenshot({ path: path.join(outputDir, 'check-with-conflicts.png'), fullPage: true });
  });
});

// Each row: a title, the page's run, the native program, its arguments and
// the output it writes.
const convertCases = [
  ['tervik -c of an SSW of several blocks',
    () => [{ firmware: fx.blocksSsw, button: 'convert' }, nativeTervik, ['-c', 'blocks.ssw'], 'blocks.raw']],
  ['tervik -c of a RAW image with its base address, full report',
    () => [{ firmware: fx.raw, base: fx.rawBase, full: true, button: 'convert' }, nativeTervik,
      ['-c', '-f', 'image.raw', fx.rawBase], null]],
  ['tervik -c of the 32 MiB firmware',
    () => [{ firmware: fx.bigSsw, button: 'convert' }, nativeTervik, ['-c', 'big32.ssw'], 'big32.raw']],
  ['durnel on an SSW with gaps',
    () => [{ firmware: fx.blocksSsw, button: 'durnel' }, nativeDurnel, ['blocks.ssw'], 'blocks.raw']],
  ['durnel on the 32 MiB firmware',
    () => [{ firmware: fx.bigSsw, button: 'durnel' }, nativeDurnel, ['big32.ssw'], 'big32.raw']],
  ['durnel with header type 512 writes a 511 MiB image',
    () => [{ firmware: fx.wideSsw, button: 'durnel', headerType: '512' }, nativeDurnel, ['wide.ssw', '512'], 'wide.raw']],
  ['durnel on a file that is no firmware',
    () => [{ firmware: fx.noFirmware, button: 'durnel' }, nativeDurnel, ['v9.ssw'], null]],
  ['durnel on a file too short for a block record',
    () => [{ firmware: fx.short, button: 'durnel' }, nativeDurnel, ['short.ssw'], null]],
];

describe('convert: the report and the RAW file are the native ones', () => {
  for (const [title, make] of convertCases) {
    test(title, async () => {
      const [run, program, args, output] = make();
      const got = await runInPage(page, run);
      const native = nativeConvert(program, run.firmware, args, output || 'none');
      assert.equal(got.report.toString('latin1'), native.stdout.toString('latin1'));
      if (!output) {
        // tervik refuses to write a RAW image over itself.
        assert.equal(got.download, null);
        return;
      }
      assert.equal(got.download, output);
      const file = await download(page);
      assert.equal(file.name, output);
      assert.equal(file.bytes.length, native.bytes.length);
      assert.equal(sha256(file.bytes), sha256(native.bytes));
    });
  }

  test('a RAW file past what the page may store goes on in memory, the same bytes', async () => {
    // The page's storage refuses more than 12 MiB: the RAW files are written
    // there up to that, then kept in memory.
    await page.cdp.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: 12 << 20 });
    try {
      for (const [run, program, args] of [[{ firmware: fx.bigSsw, button: 'convert' }, nativeTervik, ['-c', 'big32.ssw']],
        [{ firmware: fx.bigSsw, button: 'durnel' }, nativeDurnel, ['big32.ssw']]]) {
        const got = await runInPage(page, run);
        const native = nativeConvert(program, run.firmware, args, 'big32.raw');
        assert.equal(got.report.toString('latin1'), native.stdout.toString('latin1'));
        const file = await download(page);
        assert.equal(sha256(file.bytes), sha256(native.bytes));
      }
    } finally {
      await page.cdp.send('Storage.overrideQuotaForOrigin', { origin });
    }
  });
});

describe('the report leaves the page as the console wrote it', () => {
  test('Save report gives the console bytes, Copy report its text', async () => {
    const run = { firmware: fx.blocksSsw, folder: fx.folder, full: true };
    const got = await runInPage(page, run);
    const native = nativeCheck(run);
    const saved = await download(page, '#save');
    assert.equal(saved.name, 'blocks-report.txt');
    assert.equal(sha256(saved.bytes), sha256(native));
    await chromium.browser.defaultBrowserContext().overridePermissions(origin,
      ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    await page.bringToFront();
    await page.click('#copy');
    await page.waitForFunction(() => /clipboard|Copying/.test(document.getElementById('state').textContent));
    assert.equal(await page.$eval('#state', el => el.textContent), 'The report is on the clipboard.');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, got.text);
  });

  test('patches dropped on the page are checked like chosen ones', async () => {
    const run = { firmware: fx.sample, patches: fx.samplePatches.map(sample) };
    await page.click('#clear-patches');
    const files = run.patches.map(p => ({ name: path.basename(p), bytes: [...fs.readFileSync(p)] }));
    await page.evaluate((files) => {
      const data = new DataTransfer();
      for (const f of files)
        data.items.add(new File([new Uint8Array(f.bytes)], f.name));
      document.getElementById('patches-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    }, files);
    await page.waitForFunction(() => /^4 patches/.test(document.getElementById('patches-info').textContent));
    const got = await runInPage(page, { firmware: fx.sample, keepPatches: true });
    assert.equal(got.report.toString('latin1'), nativeCheck(run).toString('latin1'));
  });
});

describe('the patch folder is listed as folder mode lists it', () => {
  // Names that the listing must order or leave out as the native folder
  // mode does: letter case of the extension and of the name, hidden files,
  // other extensions, letters whose upper case is one unit or more, letters
  // outside the Basic Multilingual Plane, a backslash (a letter of a name,
  // which the browser's folder paths give as "/"), letters whose upper case C
  // libraries and browsers give otherwise, letters whose capital lower-cases
  // to another letter (dotless i, long s, micro sign, final sigma), and
  // entries in a sub-folder.
  const names = ['a.vkp', 'A2.vkp', 'b.VKP', 'c.Vkp', '_u.vkp', 'Z.vkp', 'ß.vkp', 'ss.vkp', 'SS1.vkp',
    'Шрифт крупный.vkp', 'шрифт.vkp', 'ä.vkp', 'Ä1.vkp', 'ｚ.vkp', '😀.vkp', 'k.vkp', 'K.vkp', 'ǆ.vkp', 'ǅ1.vkp',
    'ⓐ.vkp', 'Ⓑ1.vkp', 'ᾁ.vkp', 'ᾈ1.vkp', 'ꟁ.vkp', 'Ꟁ1.vkp', 'ƛ.vkp',
    'ı.vkp', 'J.vkp', 'ſ.vkp', 'T.vkp', 'µ.vkp', 'À.vkp', 'ς.vkp', 'Τ.vkp',
    'back\\slash.vkp', '.hidden.vkp', 'x.vkp.txt', 'vkp', '.vkp', 'y.vkpx', 'y .vkp', 'dir.vkp/inner.vkp', 'sub/deeper.vkp'];

  test('the page lists the files the native program checks, in its order', async () => {
    const folder = path.join(work, 'listing');
    const patch = fs.readFileSync(path.join(fx.folder, 'set.vkp'));
    for (const name of names) {
      fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
      fs.writeFileSync(path.join(folder, name), patch);
    }
    const run = { firmware: fx.blocksSsw, folder };
    const native = nativeCheck(run);
    const nativeNames = native.toString('utf8').split('\r\n').filter(l => /^\[[ <][-+?X]\] /.test(l)).map(l => l.slice(5));
    assert.ok(nativeNames.length > 15, nativeNames.join(', '));
    const got = await runInPage(page, run);
    assert.equal(got.report.toString('latin1'), native.toString('latin1'));
    const listed = await page.$$eval('#patch-list li:not(.skipped)', items => items.map(i => i.textContent));
    assert.deepEqual(listed, nativeNames);
    const skipped = await page.$$eval('#patch-list li.skipped', items => items.map(i => i.textContent));
    assert.deepEqual(skipped.sort(), names.filter(n => !nativeNames.includes(n)).sort());
  });
});

describe('failures show in the page', () => {
  test('a conversion that could not run is told with the program\'s message above the report', async () => {
    const got = await runInPage(page, { firmware: fx.short, button: 'durnel' });
    assert.equal(got.run, 'failed');
    assert.equal(got.state, 'Failed: No block record in file');
  });

  test('a firmware of 2 GiB is refused before any run', async () => {
    const huge = path.join(work, 'huge.raw');
    fs.closeSync(fs.openSync(huge, 'w'));
    fs.truncateSync(huge, 2 ** 31);
    const input = await page.$('#firmware');
    await input.uploadFile(huge);
    await page.waitForFunction(() => /too large/.test(document.getElementById('firmware-info').textContent));
    assert.deepEqual(await page.$$eval('#check, #convert, #durnel', buttons => buttons.map(b => b.disabled)),
      [true, true, true]);
    fs.rmSync(huge);
  });

  test('a firmware removed after it was chosen is named, and nothing runs on it', async () => {
    const gone = path.join(work, 'gone.ssw');
    fs.copyFileSync(fx.blocksSsw, gone);
    const got = await runInPage(page, { firmware: gone, patches: [path.join(fx.folder, 'set.vkp')],
      beforePress: () => fs.rmSync(gone) });
    assert.equal(got.run, 'failed', got.state);
    assert.ok(got.state.startsWith('Not run: the firmware gone.ssw changed, was moved or cannot be read since it was chosen: '
      + 'choose it again.'), got.state);
    assert.equal(got.text, '');
  });
});

describe('the page stays on its own server', () => {
  test('every request went to the local server, the programs included', () => {
    const own = page.requests.filter(url => url.startsWith(origin + '/'));
    const other = page.requests.filter(url => !url.startsWith(origin + '/') && !url.startsWith('blob:'));
    assert.deepEqual(other, []);
    for (const name of ['page.js', 'style.css', 'worker.js', 'patchfolder.js', 'report.js', 'view.js', 'blobreader.js', 'outputs.js', 'workfs.js', 'tervik.js', 'tervik.wasm', 'durnel.wasm'])
      assert.ok(own.some(url => url.endsWith('/' + name)), name + ' was not seen');
  });

  test('after loading, the runs made no request at all (downloads are blob: URLs of the page)', () => {
    assert.deepEqual(page.requests.slice(loadedRequests).filter(url => !url.startsWith('blob:')), []);
  });
});
