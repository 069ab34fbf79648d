// Making a patch on the page: the same tervik as native with --make-patch
// over the original and the modified firmware chosen in the section. The
// file downloaded is native's byte for byte; a refusal is never green and
// offers nothing; the made patch, put in the patch set with one press,
// checks as not set on the original, and Apply of it gives the modified
// firmware's bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { before, describe, test } from 'node:test';
import {
  checksums, download, nativeConvert, nativeFolder, nativeTervik, openPage, runNative, readyPage, screenshots, suite,
  waitForPrograms, webDir,
} from './harness.mjs';

const made = suite('makepatch');
let page, fx, work;
before(async () => {
  page = await readyPage(made);
  ({ fx, work } = made);
});

// The native make-patch of copies of the two files under their own names
// (the modified one in a folder of its own where the names are equal).
function nativeMake(original, originalBase, modified, modifiedBase, out, description) {
  const dir = nativeFolder([original]);
  fs.mkdirSync(path.join(dir, 'mod'));
  fs.copyFileSync(modified, path.join(dir, 'mod', path.basename(modified)));
  const args = [`--make-patch=${out}`, ...(description ? [`--description=${description}`] : []), path.basename(original),
    ...(originalBase ? [originalBase] : []), path.join('mod', path.basename(modified)), ...(modifiedBase ? [modifiedBase] : [])];
  const run = runNative(nativeTervik, args, dir);
  const file = path.join(dir, out);
  const bytes = fs.existsSync(file) ? fs.readFileSync(file) : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { stdout: run.stdout, status: run.status, bytes };
}

// Chooses the files in the section, types the rest, presses the button and
// waits for the outcome.
async function makeInPage({ original, originalBase = '', modified, modifiedBase = '', description = '', name, keyboard = false }) {
  await page.bringToFront();
  for (const [which, file, base] of [['original', original, originalBase], ['modified', modified, modifiedBase]]) {
    // The same file chosen again is a change too.
    await page.$eval(`#make-${which}`, el => { el.value = ''; });
    await page.$eval(`#make-${which}-info`, el => { el.textContent = ''; });
    await (await page.$(`#make-${which}`)).uploadFile(file);
    await page.waitForFunction((which) => document.getElementById(`make-${which}-info`).textContent !== ''
      && maker[which] && maker[which].isSsw !== null, { polling: 10 }, which);
    await page.$eval(`#make-${which}-base`, (el, value) => { el.value = value; el.dispatchEvent(new Event('input')); }, base);
  }
  await page.$eval('#make-description', (el, value) => { el.value = value; el.dispatchEvent(new Event('input')); }, description);
  if (name)
    await page.$eval('#make-name', (el, value) => { el.value = value; el.dispatchEvent(new Event('input')); }, name);
  await page.waitForFunction(() => !document.getElementById('make-run').disabled, { polling: 10 });
  if (keyboard) {
    await page.focus('#make-run');
    await page.keyboard.press('Enter');
  } else {
    await page.click('#make-run');
  }
  await page.waitForFunction(() => document.body.dataset.make, { polling: 10 });
  return page.evaluate(() => ({
    outcome: document.body.dataset.make,
    state: document.getElementById('make-state').textContent,
    colour: getComputedStyle(document.getElementById('make-state')).color,
    command: document.getElementById('make-command').textContent,
    lines: [...document.querySelectorAll('#make-lines li')].map(li => li.textContent),
    patch: document.getElementById('make-offer').hidden ? null : document.getElementById('make-patch').textContent,
    download: document.getElementById('make-offer').hidden ? null : document.getElementById('make-download').download,
    report: maker.run.report.text,
    focused: document.activeElement.id,
  }));
}

// Bytes of the image with changed runs: [offset, length] each flipped.
function changed(bytes, runs) {
  const copy = Buffer.from(bytes);
  for (const [offset, length] of runs)
    for (let i = offset; i < offset + length; ++i)
      copy[i] ^= 0xA5;
  return copy;
}

// The RAW image of blocks.ssw (its -c image, from 44140000) with runs
// changed inside its blocks: 20 bytes (two records), the last byte of the
// block at 44144000, and runs two bytes apart.
function modifiedBlocks(name = 'blocks-mine.raw') {
  const image = nativeConvert(nativeTervik, fx.blocksSsw, ['-c', 'blocks.ssw'], 'blocks.raw').bytes;
  const file = path.join(work, name);
  fs.writeFileSync(file, changed(image, [[0x10, 20], [0x4FFF, 1], [0x8100, 2], [0x8104, 3]]));
  return file;
}

const Red = 'rgb(179, 38, 30)', Green = 'rgb(30, 123, 52)';

describe('make a patch', () => {
  test('the file downloaded is native --make-patch\'s, with the proof and the patch\'s lines', async () => {
    const modified = modifiedBlocks();
    const description = 'Bigger font\nШрифт крупнее';
    const got = await makeInPage({ original: fx.blocksSsw, modified, description });
    const native = nativeMake(fx.blocksSsw, '', modified, '', 'blocks-mine.vkp', description);
    assert.equal(native.status, 0);
    assert.equal(got.outcome, 'done', got.state);
    assert.equal(got.colour, Green);
    assert.equal(got.report, native.stdout.toString('utf8'));
    assert.equal(got.download, 'blocks-mine.vkp');
    const file = await download(page, '#make-download');
    assert.equal(file.name, 'blocks-mine.vkp');
    assert.ok(file.bytes.equals(native.bytes), file.bytes.toString('utf8'));
    assert.equal(got.patch, native.bytes.toString('utf8').replace(/\r\n/g, '\n'));
    assert.ok(got.patch.startsWith('; Bigger font\n; Шрифт крупнее\n; Original: blocks.ssw\n'), got.patch);
    assert.ok(got.lines.includes('Proof, original: [ -] not set'), got.lines.join('\n'));
    assert.ok(got.lines.includes('Proof, modified: [ +] set'), got.lines.join('\n'));
    assert.ok(got.state.includes('4 records, 26 bytes changed'), got.state);
    // Its checksums, once they come.
    await page.waitForFunction(() => document.querySelector('#make-checksums dd[data-sum="sha256"]'), { polling: 10 });
    assert.equal(await page.$eval('#make-checksums dd[data-sum="sha256"]', el => el.textContent), checksums(native.bytes).sha256);
    // Another name for the download, made safe as the RAW file's is.
    await page.$eval('#make-save-name', el => { el.value = 'my:font.vkp'; el.dispatchEvent(new Event('input')); });
    assert.equal((await download(page, '#make-download')).name, 'my_font.vkp');
    await screenshots(page, 'make-patch');
    // The Russian edition's words.
    await page.select('#language', 'ru');
    try {
      assert.equal(await page.$eval('#make-run', el => el.textContent), 'Создать патч');
      assert.ok((await page.$eval('#make-state', el => el.textContent)).startsWith('Патч создан: записей 4'));
      assert.equal(await page.$eval('#make-hand-over', el => el.textContent), 'Добавить в набор патчей');
    } finally {
      await page.select('#language', 'en');
    }
  });

  test('refusals are red or amber in the program\'s words, and offer nothing', async () => {
    // A RAW modified firmware of another size than the original's image, with
    // no base address: the program asks for it.
    const image = fs.readFileSync(fx.raw);
    const shorter = path.join(work, 'shorter.raw');
    fs.writeFileSync(shorter, changed(image.subarray(0, 0x1000), [[0x10, 1]]));
    const refused = await makeInPage({ original: fx.raw, originalBase: fx.rawBase, modified: shorter });
    const native = nativeMake(fx.raw, fx.rawBase, shorter, '', 'shorter.vkp');
    assert.equal(native.status, 2);
    assert.equal(native.bytes, null);
    assert.equal(refused.outcome, 'error');
    assert.equal(refused.colour, Red);
    assert.ok(refused.state.includes('give its base address'), refused.state);
    assert.equal(refused.download, null);
    assert.equal(refused.report, native.stdout.toString('utf8'));

    // Too large to be a patch (another base address, say): red.
    const wide = path.join(work, 'wide.raw'), wider = path.join(work, 'wider.raw');
    const bytes = Buffer.alloc(1 << 20, 0x11);
    fs.writeFileSync(wide, bytes);
    fs.writeFileSync(wider, changed(bytes, [[0x1000, 70 << 10]]));
    const large = await makeInPage({ original: wide, originalBase: 'A0000000', modified: wider });
    const nativeLarge = nativeMake(wide, 'A0000000', wider, '', 'wider.vkp');
    assert.equal(nativeLarge.status, 1);
    assert.equal(nativeLarge.bytes, null);
    assert.equal(large.outcome, 'error', large.state);
    assert.equal(large.colour, Red);
    assert.ok(large.state.includes('check the base address'), large.state);
    assert.equal(large.download, null);
    assert.equal(large.report, nativeLarge.stdout.toString('utf8'));

    // No difference: amber, nothing written.
    const same = path.join(work, 'same.raw');
    fs.copyFileSync(fx.raw, same);
    const none = await makeInPage({ original: fx.raw, originalBase: fx.rawBase, modified: same });
    const nativeNone = nativeMake(fx.raw, fx.rawBase, same, '', 'same.vkp');
    assert.equal(nativeNone.status, 1);
    assert.equal(none.outcome, 'warning', none.state);
    assert.ok(none.state.startsWith('No patch made, nothing written: '), none.state);
    assert.ok(none.state.includes('do not differ'), none.state);
    assert.equal(none.download, null);
    assert.equal(none.report, nativeNone.stdout.toString('utf8'));
    await screenshots(page, 'make-patch-refused');
    // In Russian, the page's words around the program's.
    await page.select('#language', 'ru');
    try {
      assert.equal(await page.$eval('#make-state', el => el.textContent),
        'Патч не создан, ничего не записано: the two firmwares do not differ where they are compared');
    } finally {
      await page.select('#language', 'en');
    }

    // A byte changed where the original has no block: written, amber, with
    // the program's warning.
    const image32 = nativeConvert(nativeTervik, fx.blocksSsw, ['-c', 'blocks.ssw'], 'blocks.raw').bytes;
    const gap = path.join(work, 'gap.raw');
    fs.writeFileSync(gap, changed(image32, [[0x10, 1], [0x5800, 1]]));
    const left = await makeInPage({ original: fx.blocksSsw, modified: gap });
    const nativeLeft = nativeMake(fx.blocksSsw, '', gap, '', 'gap.vkp');
    assert.equal(nativeLeft.status, 1);
    assert.equal(left.outcome, 'warning', left.state);
    assert.ok(left.state.startsWith('Patch made, but not of every difference: '), left.state);
    assert.ok(left.state.includes('44145800'), left.state);
    assert.equal(left.download, 'gap.vkp');
    assert.ok((await download(page, '#make-download')).bytes.equals(nativeLeft.bytes));
  });

  test('put in the patch set, the patch checks as not set, and Apply of it gives the modified image', async () => {
    const image = fs.readFileSync(fx.raw);
    fs.mkdirSync(path.join(work, 'mine'), { recursive: true });
    // The same name as the original's, in another folder.
    const mine = path.join(work, 'mine', 'image.raw');
    fs.writeFileSync(mine, changed(image, [[0, 1], [0x100, 300], [0x5FFF, 1]]));
    const got = await makeInPage({ original: fx.raw, originalBase: fx.rawBase, modified: mine, modifiedBase: fx.rawBase,
      name: 'round.vkp' });
    const native = nativeMake(fx.raw, fx.rawBase, mine, fx.rawBase, 'round.vkp');
    assert.equal(got.outcome, 'done', got.state);
    assert.ok((await download(page, '#make-download')).bytes.equals(native.bytes));

    await page.click('#clear-patches');
    await page.click('#make-hand-over');
    await page.waitForFunction(() => document.getElementById('make-state').textContent.includes('is in the patch set'),
      { polling: 10 });
    assert.deepEqual(await page.$$eval('#patch-list li', els => els.map(el => el.textContent)), ['round.vkp']);
    assert.equal(await page.$eval('#base', el => el.value), fx.rawBase);
    await page.waitForFunction(() => !document.getElementById('check').disabled, { polling: 10 });
    await page.click('#check');
    await page.waitForFunction(() => document.body.dataset.run && document.body.dataset.run !== 'running', { polling: 10 });
    assert.ok((await page.evaluate(() => page.run.report.text)).includes('[ -] round.vkp'));
    assert.equal(await page.$eval('#change', el => el.textContent), 'Apply 1 patch');
    await page.click('#change');
    await page.waitForFunction(() => document.body.dataset.run && document.body.dataset.run !== 'running', { polling: 10 });
    assert.equal(await page.evaluate(() => document.body.dataset.run), 'done');
    const applied = await download(page);
    assert.ok(applied.bytes.equals(fs.readFileSync(mine)));
  });

  test('chosen through the pickers, a firmware changed on disk is read anew at the next press', async () => {
    // The pickers give handles of the origin's private file system, as the
    // user's files would be.
    const image = fs.readFileSync(fx.raw);
    const versions = [changed(image, [[0x10, 1]]), changed(image, [[0x20, 2], [0x5000, 3]])];
    const write = (name, bytes) => page.evaluate(async (name, bytes) => {
      const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('picked', { create: true });
      const handle = await folder.getFileHandle(name, { create: true });
      const writable = await handle.createWritable();
      await writable.write(new Uint8Array(bytes));
      await writable.close();
    }, name, [...bytes]);
    await write('image.raw', image);
    await write('edited.raw', versions[0]);
    const pick = (which, name) => page.evaluate(async (which, name) => {
      const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('picked');
      const handle = await folder.getFileHandle(name);
      window.showOpenFilePicker = async () => [handle];
      window.showDirectoryPicker = async () => { throw new DOMException('no folder here', 'AbortError'); };
      document.getElementById(`make-${which}-info`).textContent = '';
      document.getElementById(`make-${which}`).click();
    }, which, name);
    await pick('original', 'image.raw');
    await page.waitForFunction(() => maker.original && maker.original.isSsw === false, { polling: 10 });
    await pick('modified', 'edited.raw');
    await page.waitForFunction(() => maker.modified && maker.modified.name === 'edited.raw' && maker.modified.isSsw === false,
      { polling: 10 });
    await page.$eval('#make-original-base', (el, value) => { el.value = value; el.dispatchEvent(new Event('input')); }, fx.rawBase);
    await page.$eval('#make-name', el => { el.value = 'edited.vkp'; el.dispatchEvent(new Event('input')); });
    for (const version of versions) {
      const onDisk = path.join(work, 'edited.raw');
      fs.writeFileSync(onDisk, version);
      await write('edited.raw', version);
      await page.click('#make-run');
      await page.waitForFunction(() => document.body.dataset.make, { polling: 10 });
      assert.equal(await page.evaluate(() => document.body.dataset.make), 'done');
      const native = nativeMake(fx.raw, fx.rawBase, onDisk, '', 'edited.vkp');
      assert.ok((await download(page, '#make-download')).bytes.equals(native.bytes));
    }
  });

  test('a run stopped makes nothing, and the next run makes the patch', async () => {
    const modified = modifiedBlocks('blocks-stop.raw');
    await makeInPage({ original: fx.blocksSsw, modified, name: 'blocks-stop.vkp' });
    // Stopped before its worker is given the run: the stop has the last word.
    await page.evaluate(() => {
      document.getElementById('make-run').click();
      document.getElementById('make-stop').click();
    });
    const stopped = await page.evaluate(() => ({ outcome: document.body.dataset.make,
      state: document.getElementById('make-state').textContent, offered: !document.getElementById('make-offer').hidden }));
    assert.deepEqual(stopped, { outcome: 'warning', state: 'Stopped by you: no patch made, nothing written.', offered: false });
    // A new worker, given the files again.
    await page.click('#make-run');
    await page.waitForFunction(() => document.body.dataset.make, { polling: 10 });
    assert.equal(await page.evaluate(() => document.body.dataset.make), 'done');
    const native = nativeMake(fx.blocksSsw, '', modified, '', 'blocks-stop.vkp');
    assert.ok((await download(page, '#make-download')).bytes.equals(native.bytes));
  });

  test('its controls are 24 by 24 at least, its main actions 44 high on a phone; axe finds no serious violation', async () => {
    // axe-core goes in as a script of its own, which the page's policy would refuse.
    await page.setBypassCSP(true);
    await page.reload({ waitUntil: 'load' });
    await waitForPrograms(page);
    await page.addScriptTag({ path: createRequire(import.meta.url).resolve('axe-core/axe.min.js') });
    const violations = () => page.evaluate(async () => (await axe.run(document, { resultTypes: ['violations'] })).violations
      .filter(v => v.impact === 'serious' || v.impact === 'critical').map(v => `${v.id}: ${v.nodes.map(n => n.target.join(' ')).join(', ')}`));
    const controls = () => page.evaluate(() => {
      const main = new Set(['make-run', 'make-stop', 'make-download', 'make-hand-over']);
      const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
      return [...document.querySelectorAll('#make :is(button, select, a[href], input:not([type=file]), textarea, label.button, summary)')]
        .filter(shown).map(el => {
          const box = el.getBoundingClientRect();
          const id = el.id || (el.querySelector('input') && el.querySelector('input').id) || el.textContent.trim().slice(0, 30);
          return { id, width: box.width, height: box.height, main: main.has(el.id) || el.matches('label.button') };
        });
    });
    await page.setViewport({ width: 390, height: 844 });
    try {
      const modified = modifiedBlocks('blocks-phone.raw');
      const got = await makeInPage({ original: fx.blocksSsw, modified, keyboard: true });
      assert.equal(got.outcome, 'done', got.state);
      // Pressed by keyboard, the run ends with the focus on its outcome.
      assert.equal(got.focused, 'make-state');
      const all = await controls();
      for (const id of ['make-run', 'make-stop', 'make-download', 'make-hand-over', 'make-save-name'])
        assert.ok(all.some(c => c.id === id), id + ' is on show');
      assert.deepEqual(all.filter(c => c.width < 24 || c.height < 24), []);
      assert.deepEqual(all.filter(c => c.main && c.height < 44), []);
      assert.deepEqual(await violations(), [], 'a patch made');
      const same = path.join(work, 'same-phone.raw');
      fs.copyFileSync(fx.raw, same);
      const none = await makeInPage({ original: fx.raw, originalBase: fx.rawBase, modified: same });
      assert.equal(none.outcome, 'warning', none.state);
      assert.deepEqual(await violations(), [], 'a refusal');
    } finally {
      await page.setViewport({ width: 1280, height: 900 });
    }
    await page.setViewport({ width: 1280, height: 900 });
    assert.deepEqual((await controls()).filter(c => c.width < 24 || c.height < 24), []);
    assert.deepEqual(await violations(), [], 'a refusal, on a desktop');
  });

  test('the one-file form of the page, opened from disk, makes the same file', async () => {
    const copy = path.join(work, 'taken', 'vkptools.html');
    fs.mkdirSync(path.dirname(copy), { recursive: true });
    fs.copyFileSync(path.join(webDir, '../vkptools.html'), copy);
    const served = page;
    page = await openPage(made.chromium.browser, null, path.join(work, 'downloads-file'), 'file://' + copy);
    try {
      await waitForPrograms(page);
      const modified = modifiedBlocks('blocks-disk.raw');
      const got = await makeInPage({ original: fx.blocksSsw, modified, description: 'from disk' });
      const native = nativeMake(fx.blocksSsw, '', modified, '', 'blocks-disk.vkp', 'from disk');
      assert.equal(got.outcome, 'done', got.state);
      assert.ok((await download(page, '#make-download')).bytes.equals(native.bytes));
      assert.deepEqual(page.requests.filter(url => !/^(file|data|blob):/.test(url)), []);
      await page.close();
    } finally {
      page = served;
    }
  });
});
