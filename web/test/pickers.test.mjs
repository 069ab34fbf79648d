// The buttons choose through the File System Access API where the browser
// has it: its file handles read each file anew before every run, so a
// patch fixed in an editor is checked as it is now at the next press. The
// pickers are stood in for by handles of the origin's private file system,
// which the page reads as it would the user's files; where there is no
// picker, or the browser refuses one, the file inputs choose.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { nativeCheck, readyPage, runInPage, suite } from './harness.mjs';

const made = suite('pickers');
let page, fx, work;

before(async () => {
  page = await readyPage(made);
  ({ fx, work } = made);
  // The pickers give what the test put in window.picks, in order; a
  // string is the name of the error a picker fails with.
  await page.evaluate(() => {
    window.picks = [];
    const next = async (options) => {
      window.pickerOptions = options;
      const pick = window.picks.shift();
      if (typeof pick === 'string')
        throw new DOMException('the picker failed', pick);
      return pick;
    };
    window.showOpenFilePicker = next;
    window.showDirectoryPicker = next;
  });
});

// Writes files { path: bytes } under the private file system's folder
// name, and beside them on disk (for the native runs), as the user's
// editor would: the page away meanwhile.
async function put(name, files) {
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  for (const [file, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(work, name, file)), { recursive: true });
    fs.writeFileSync(path.join(work, name, file), bytes);
  }
  await page.evaluate(async (name, files) => {
    let folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(name, { create: true });
    for (const [file, bytes] of Object.entries(files)) {
      const parts = file.split('/');
      let dir = folder;
      for (const part of parts.slice(0, -1))
        dir = await dir.getDirectoryHandle(part, { create: true });
      const handle = await dir.getFileHandle(parts.at(-1), { create: true });
      const writable = await handle.createWritable();
      await writable.write(new Uint8Array(bytes));
      await writable.close();
    }
  }, name, Object.fromEntries(Object.entries(files).map(([f, b]) => [f, [...b]])));
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
}

// Makes the next pick the handles of files under folder name (or the
// folder itself for a path of '').
const willPick = (name, files) => page.evaluate(async (name, files) => {
  const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(name);
  const handleOf = async (file) => {
    let dir = folder;
    const parts = file.split('/');
    for (const part of parts.slice(0, -1))
      dir = await dir.getDirectoryHandle(part);
    return dir.getFileHandle(parts.at(-1));
  };
  window.picks.push(files === '' ? folder : await Promise.all(files.map(handleOf)));
}, name, files);
const willFail = (errorName) => page.evaluate((errorName) => window.picks.push(errorName), errorName);

// Presses the button of a file input, as a person would, and waits for the
// page to take what it chose.
async function press(input) {
  const choices = await page.evaluate(() => Number(document.body.dataset.patchChoices || 0));
  const fwInfo = await page.$eval('#firmware-info', el => el.textContent);
  await page.click(`label:has(#${input})`);
  if (input === 'firmware')
    await page.waitForFunction((before) => document.getElementById('firmware-info').textContent !== before, {}, fwInfo);
  else
    await page.waitForFunction((before) => Number(document.body.dataset.patchChoices || 0) > before, {}, choices);
}

const patchBytes = (name) => fs.readFileSync(path.join(fx.folder, name));
const again = () => runInPage(page, { firmware: null, keepPatches: true });
const listed = () => page.$$eval('#patch-list li', els => els.map(el => el.textContent + (el.className ? ' (' + el.className + ')' : '')));

describe('the File System Access pickers', () => {
  test('a patch and a firmware changed after a check are checked as they are now at the next press', async () => {
    await put('one', { 'blocks.ssw': fs.readFileSync(fx.blocksSsw), 'fix.vkp': patchBytes('Faulty.vkp') });
    await page.click('#clear-patches');
    await willPick('one', ['blocks.ssw']);
    await press('firmware');
    assert.equal(await page.$eval('#firmware-info', el => el.textContent), 'blocks.ssw, 30.9 KiB, SSW (BABE) file');
    await willPick('one', ['fix.vkp']);
    await press('patches');
    assert.deepEqual(await page.evaluate(() => window.pickerOptions.types[0].accept), { 'text/plain': ['.vkp'], 'application/zip': ['.zip'] });
    const disk = (name) => path.join(work, 'one', name);
    let got = await again();
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: disk('blocks.ssw'), patches: [disk('fix.vkp')] }).toString('latin1'));
    assert.match(got.report.toString('latin1'), /\[ X\] fix\.vkp/);
    // Fixed in the editor: checked as it is now.
    await put('one', { 'fix.vkp': patchBytes('not-set.vkp') });
    got = await again();
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: disk('blocks.ssw'), patches: [disk('fix.vkp')] }).toString('latin1'));
    assert.match(got.report.toString('latin1'), /\[ -\] fix\.vkp/);
    // The firmware cut short on disk: read anew, labelled anew, checked.
    const cut = fs.readFileSync(fx.blocksSsw).subarray(0, 4000);
    await put('one', { 'blocks.ssw': cut });
    got = await again();
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: disk('blocks.ssw'), patches: [disk('fix.vkp')] }).toString('latin1'));
    assert.equal(await page.$eval('#firmware-info', el => el.textContent), 'blocks.ssw, 3.9 KiB, SSW (BABE) file');
  });

  test('a folder chosen through its handle is the set a folder input gives, and is read anew', async () => {
    await put('set', { 'a.vkp': patchBytes('set.vkp'), 'b.vkp': patchBytes('not-set.vkp'), 'notes.txt': 'notes\r\n',
      'sub/c.vkp': patchBytes('set.vkp') });
    await page.click('#clear-patches');
    await willPick('set', '');
    await press('patch-folder');
    const picked = { info: await page.$eval('#patches-info', el => el.textContent), list: await listed() };
    await page.click('#clear-patches');
    const input = await page.$('#patch-folder');
    const choices = await page.evaluate(() => Number(document.body.dataset.patchChoices || 0));
    await input.uploadFile(path.join(work, 'set'));
    await page.waitForFunction((before) => Number(document.body.dataset.patchChoices || 0) > before, {}, choices);
    assert.deepEqual(picked, { info: await page.$eval('#patches-info', el => el.textContent), list: await listed() });
    assert.equal(picked.info, 'set: 2 patches to check, 2 other files skipped.');
    await page.click('#clear-patches');
    await willPick('set', '');
    await press('patch-folder');
    await put('set', { 'b.vkp': patchBytes('Faulty.vkp') });
    const got = await runInPage(page, { firmware: fx.blocksSsw, keepPatches: true });
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder: path.join(work, 'set') }).toString('latin1'));
    assert.match(got.report.toString('latin1'), /\[ X\] b\.vkp/);
  });

  test('Add files adds what its picker gives, each read anew', async () => {
    await put('add', { 'x.vkp': patchBytes('set.vkp'), 'y.vkp': patchBytes('not-set.vkp') });
    await page.click('#clear-patches');
    await willPick('add', ['x.vkp']);
    await press('patches');
    await willPick('add', ['y.vkp']);
    await press('add-patches');
    assert.deepEqual(await listed(), ['x.vkp', 'y.vkp']);
    await put('add', { 'y.vkp': patchBytes('set.vkp') });
    const got = await runInPage(page, { firmware: fx.blocksSsw, keepPatches: true });
    const disk = ['x.vkp', 'y.vkp'].map(n => path.join(work, 'add', n));
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, patches: disk }).toString('latin1'));
  });

  test('a picker closed changes nothing; one refused is said, and the file input chooses from then on', async () => {
    await page.click('#clear-patches');
    const state = await page.$eval('#state', el => el.textContent);
    await willFail('AbortError');
    await page.click('label:has(#patches)');
    await page.waitForFunction(() => window.picks.length === 0);
    assert.equal(await page.$eval('#patches-info', el => el.textContent), 'No patches chosen.');
    assert.equal(await page.$eval('#state', el => el.textContent), state);
    await willFail('SecurityError');
    await page.click('label:has(#patches)');
    await page.waitForFunction(() => /file chooser/.test(document.getElementById('state').textContent));
    assert.equal(await page.$eval('#state', el => el.textContent),
      'The browser refused its file chooser (the picker failed): press the button again to choose with the usual one.');
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('label:has(#patches)')]);
    const choices = await page.evaluate(() => Number(document.body.dataset.patchChoices || 0));
    await chooser.accept([path.join(fx.folder, 'set.vkp')]);
    await page.waitForFunction((before) => Number(document.body.dataset.patchChoices || 0) > before, {}, choices);
    assert.deepEqual(await listed(), ['set.vkp']);
  });
});
