// The patch set is the one chosen: a folder or files chosen or dropped
// replace it, Add files adds to it and never puts a file in another's
// place, a drop being read says so and keeps Check off, and a .zip of
// patches is a folder of its own, read within bounds.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { choosePatches, folderOf as makeFolder, nativeCheck, readyPage, runInPage, suite } from './harness.mjs';
import { zipFile } from './fixtures.mjs';

const made = suite('patchset');
let page, fx, work;

before(async () => {
  page = await readyPage(made);
  ({ fx, work } = made);
});

const info = () => page.$eval('#patches-info', el => el.textContent);
const notes = () => page.$$eval('#patches-notes li', items => items.map(li => li.textContent));
const listed = () => page.$$eval('#patch-list li', items => items.map(li => li.textContent));
const patchBytes = (name) => fs.readFileSync(path.join(fx.folder, name));

// Chooses the firmware and, where given, a patch folder, running nothing.
async function choose(folder) {
  await (await page.$('#firmware')).uploadFile(fx.blocksSsw);
  await page.waitForFunction(() => /SSW \(BABE\) file/.test(document.getElementById('firmware-info').textContent));
  if (folder)
    await choosePatches(page, '#patch-folder', [folder]);
}

const folderOf = (name, files) => makeFolder(path.join(work, name), files);

describe('choosing replaces, adding adds', () => {
  test('a second folder chosen replaces the first, and the set shows its name', async () => {
    const a = folderOf('A', { 'set.vkp': patchBytes('set.vkp'), 'not-set.vkp': patchBytes('not-set.vkp') });
    const b = folderOf('B', { 'set.vkp': patchBytes('Faulty.vkp') });
    await choose(a);
    assert.equal(await info(), 'A: 2 patches to check.');
    const got = await runInPage(page, { firmware: null, folder: b, keepPatches: true });
    assert.equal(await info(), 'B: 1 patch to check.');
    assert.deepEqual(await listed(), ['set.vkp']);
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder: b }).toString('latin1'));
  });

  test('files chosen replace the set; Add files adds, and refuses a name already in it', async () => {
    const a = folderOf('A2', { 'set.vkp': patchBytes('set.vkp'), 'not-set.vkp': patchBytes('not-set.vkp') });
    const other = folderOf('other', { 'set.vkp': patchBytes('Faulty.vkp'), 'not-found.vkp': patchBytes('not-found.vkp') });
    await choose(a);
    await choosePatches(page, '#add-patches', [path.join(other, 'set.vkp'), path.join(other, 'not-found.vkp')]);
    assert.equal(await info(), 'A2: 3 patches to check.');
    assert.deepEqual(await notes(), ['set.vkp is not added: a file of that name is in the set already (Clear, or choose the set anew).']);
    // The check is of A2's set.vkp and the added not-found.vkp.
    const got = await runInPage(page, { firmware: null, keepPatches: true });
    const expected = folderOf('A2-and-added', { 'set.vkp': patchBytes('set.vkp'), 'not-set.vkp': patchBytes('not-set.vkp'),
      'not-found.vkp': patchBytes('not-found.vkp') });
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder: expected }).toString('latin1'));
    // Choose patch files: the set is those files alone.
    await choosePatches(page, '#patches', [path.join(other, 'not-found.vkp')]);
    assert.equal(await info(), '1 patch to check.');
    assert.deepEqual(await notes(), []);
  });

  test('a folder being read shows its count and keeps Check off until it ends', async () => {
    const big = folderOf('many', Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`p${i}.vkp`, patchBytes('set.vkp')])));
    // After a run, a change of the inputs asks for a press of a button.
    await runInPage(page, { firmware: fx.sample, patches: [path.join(fx.folder, 'set.vkp')] });
    await choose(null);
    const state = () => page.$eval('#state', el => el.textContent);
    assert.equal(await state(), 'The inputs changed: press a button to run.');
    // The files of the drop are read one by one (the page's entryFile);
    // they wait here until let go.
    await page.evaluate(() => {
      const gate = new Promise(resolve => { window.letGo = resolve; });
      window.realEntryFile = window.entryFile;
      let count = 0;
      window.entryFile = (entry) => ++count <= 10 ? window.realEntryFile(entry) : gate.then(() => window.realEntryFile(entry));
    });
    await page.$eval('#patches-drop', el => el.scrollIntoView({ block: 'start' }));
    const box = await (await page.$('#patches-drop')).boundingBox();
    for (const type of ['dragEnter', 'dragOver', 'drop'])
      await page.cdp.send('Input.dispatchDragEvent', { type, x: box.x + 20, y: box.y + 20,
        data: { items: [], files: [big], dragOperationsMask: 1 } });
    await page.waitForFunction(() => /^Reading many… 10 files so far\.$/.test(document.getElementById('patches-info').textContent),
      { polling: 20 });
    assert.deepEqual(await page.$$eval('#check, #convert, #durnel', bs => bs.map(b => b.disabled)), [true, true, true]);
    // The buttons are off meanwhile, and the state line says to wait.
    assert.equal(await state(), 'The inputs changed: wait until the patches are read, then press a button to run.');
    const before = await page.evaluate(() => Number(document.body.dataset.patchChoices));
    await page.evaluate(() => { window.letGo(); window.entryFile = window.realEntryFile; });
    await page.waitForFunction((before) => Number(document.body.dataset.patchChoices) > before, { polling: 20 }, before);
    assert.equal(await info(), 'many: 60 patches to check.');
    assert.equal(await page.$eval('#check', b => b.disabled), false);
    assert.equal(await state(), 'The inputs changed: press a button to run.');
    const got = await runInPage(page, { firmware: null, keepPatches: true });
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder: big }).toString('latin1'));
  });
});

describe('a .zip of patches', () => {
  const cp866 = Buffer.from([0x98, 0xE0, 0xA8, 0xE4, 0xE2, 0x2E, 0x76, 0x6B, 0x70]);  // "Шрифт.vkp"

  test('is a folder of its own: its top level checked, bad names ignored, encrypted entries refused', async () => {
    const zip = path.join(work, 'pack.zip');
    fs.writeFileSync(zip, zipFile([
      { name: 'set.vkp', bytes: patchBytes('set.vkp'), deflate: true },
      { name: 'not-set.vkp', bytes: patchBytes('not-set.vkp') },
      { nameBytes: cp866, bytes: patchBytes('Faulty.vkp'), deflate: true },
      { name: 'older/sub.vkp', bytes: patchBytes('set.vkp') },
      { name: 'readme.txt', bytes: 'not a patch\r\n' },
      { name: '../evil.vkp', bytes: patchBytes('set.vkp') },
      { name: '/etc/abs.vkp', bytes: patchBytes('set.vkp') },
      { name: 'secret.vkp', bytes: patchBytes('set.vkp'), encrypted: true },
      { name: 'huge.vkp', bytes: Buffer.alloc(17 << 20), deflate: true },
    ]));
    await choosePatches(page, '#patches', [zip]);
    assert.equal(await info(), 'pack.zip: 3 patches to check, 2 other files skipped.');
    assert.deepEqual(await notes(), [
      'pack.zip: ../evil.vkp is left out: its name leads out of the archive (..).',
      'pack.zip: /etc/abs.vkp is left out: its name is an absolute path.',
      'pack.zip: secret.vkp is refused: it is encrypted; unpack the archive with its password and choose the folder.',
      'pack.zip: huge.vkp is refused: it is larger than 16.0 MiB, too large for a patch.',
    ]);
    const got = await runInPage(page, { firmware: fx.blocksSsw, keepPatches: true });
    const same = folderOf('pack', { 'set.vkp': patchBytes('set.vkp'), 'not-set.vkp': patchBytes('not-set.vkp'),
      'Шрифт.vkp': patchBytes('Faulty.vkp'), 'older/sub.vkp': patchBytes('set.vkp'), 'readme.txt': 'not a patch\r\n' });
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder: same }).toString('latin1'));
    assert.ok(got.text.includes('[ X] Шрифт.vkp\r\n'));
  });

  test('one folder at its top: its sub-folders are offered, as for a folder', async () => {
    const zip = path.join(work, 'nested.zip');
    fs.writeFileSync(zip, zipFile([
      { name: 'pack/', bytes: '' },
      { name: 'pack/set.vkp', bytes: patchBytes('set.vkp'), deflate: true },
      { name: 'pack/not-set.vkp', bytes: patchBytes('not-set.vkp'), deflate: true },
    ]));
    const dropped = await page.evaluate(async (bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], 'nested.zip'));
      document.getElementById('patches-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    }, [...fs.readFileSync(zip)]);
    assert.equal(dropped, undefined);
    await page.waitForFunction(() => /^nested\.zip: /.test(document.getElementById('patches-info').textContent));
    assert.equal(await info(), 'nested.zip: 0 patches to check, 2 other files skipped.');
    assert.deepEqual(await page.$$eval('#sub-folders button', bs => bs.map(b => b.textContent)), ['pack (2)']);
    await page.click('#sub-folders button');
    assert.equal(await info(), 'nested.zip/pack: 2 patches to check.');
    const got = await runInPage(page, { firmware: fx.blocksSsw, keepPatches: true });
    const same = folderOf('nested-pack', { 'set.vkp': patchBytes('set.vkp'), 'not-set.vkp': patchBytes('not-set.vkp') });
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder: same }).toString('latin1'));
  });

  test('a file that is no archive is said so, and nothing is taken from it', async () => {
    const zip = path.join(work, 'fake.zip');
    fs.writeFileSync(zip, 'PK not really');
    await choosePatches(page, '#patches', [zip]);
    assert.equal(await info(), 'No patches chosen.');
    assert.deepEqual(await notes(), ['fake.zip is no .zip archive (or a damaged one): nothing was taken from it.']);
  });
});
