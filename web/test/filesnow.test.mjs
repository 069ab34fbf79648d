// The files as they are now: before each run every file is tested; a
// dropped one is read anew, one chosen with a button that changed or went
// is named with what to do, and nothing runs on it (never a format error).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { folderOf as makeFolder, nativeCheck, readyPage, runInPage, suite } from './harness.mjs';

const made = suite('filesnow');
let page, fx, work;

before(async () => {
  page = await readyPage(made);
  ({ fx, work } = made);
});

const patchBytes = (name) => fs.readFileSync(path.join(fx.folder, name));
// Writes a file anew, its time a minute later than it was, as an editor
// saving it would change it: the page loses the focus to the editor
// meanwhile, and has it back after (as the browser tells a page).
async function edit(file, bytes) {
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  const { mtimeMs } = fs.statSync(file);
  if (bytes === null)
    fs.rmSync(file);
  else {
    fs.writeFileSync(file, bytes);
    fs.utimesSync(file, new Date(mtimeMs + 60000), new Date(mtimeMs + 60000));
  }
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
}
const folderOf = (name, files) => makeFolder(path.join(work, name), files);

// Drops the files or folders of paths on a zone as the system would.
async function dropOn(selector, paths) {
  const before = await page.evaluate(() => Number(document.body.dataset.patchChoices || 0));
  await page.$eval(selector, el => el.scrollIntoView({ block: 'start' }));
  const box = await (await page.$(selector)).boundingBox();
  for (const type of ['dragEnter', 'dragOver', 'drop'])
    await page.cdp.send('Input.dispatchDragEvent', { type, x: box.x + 20, y: box.y + 20,
      data: { items: [], files: paths, dragOperationsMask: 1 } });
  if (selector === '#patches-drop')
    await page.waitForFunction((before) => Number(document.body.dataset.patchChoices || 0) > before, { polling: 20 }, before);
}

describe('patches edited between two checks', () => {
  test('a dropped folder is read anew: the second check is of the patch as it is now', async () => {
    const folder = folderOf('dropped', { 'fix.vkp': patchBytes('Faulty.vkp'), 'set.vkp': patchBytes('set.vkp') });
    await page.bringToFront();
    await (await page.$('#firmware')).uploadFile(fx.blocksSsw);
    await page.waitForFunction(() => /SSW \(BABE\) file/.test(document.getElementById('firmware-info').textContent));
    await dropOn('#patches-drop', [folder]);
    const first = await runInPage(page, { firmware: null, keepPatches: true });
    assert.equal(first.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder }).toString('latin1'));
    assert.match(first.text, /\[ X\] fix\.vkp/);
    // Fixed in an editor, then Check again.
    await edit(path.join(folder, 'fix.vkp'), patchBytes('not-set.vkp'));
    const second = await runInPage(page, { firmware: null, keepPatches: true });
    assert.equal(second.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder }).toString('latin1'));
    assert.match(second.text, /\[ -\] fix\.vkp/);
    assert.equal(second.run, 'done', second.state);
    // Deleted: named, and nothing runs.
    await edit(path.join(folder, 'fix.vkp'), null);
    const third = await runInPage(page, { firmware: null, keepPatches: true });
    assert.equal(third.run, 'failed');
    assert.ok(third.state.startsWith('Not run: the patch fix.vkp changed, was moved or cannot be read since it was chosen: '
      + 'choose the patches again.'), third.state);
    assert.equal(third.text, '');
  });

  test('a patch chosen with the button and edited is named, with what to do, and nothing runs', async () => {
    const folder = folderOf('chosen', { 'fix.vkp': patchBytes('Faulty.vkp'), 'set.vkp': patchBytes('set.vkp') });
    const first = await runInPage(page, { firmware: fx.blocksSsw, folder });
    assert.match(first.text, /\[ X\] fix\.vkp/);
    await edit(path.join(folder, 'fix.vkp'), patchBytes('not-set.vkp'));
    const second = await runInPage(page, { firmware: null, keepPatches: true });
    assert.equal(second.run, 'failed');
    assert.equal(second.state, 'Not run: the patch fix.vkp changed, was moved or cannot be read since it was chosen: '
      + 'choose the patches again. (A file chosen with a button is read as it was then; dropped files are read anew before each run.)');
    assert.equal(second.text, '');
    assert.equal(await page.$eval('#state', el => getComputedStyle(el).color), 'rgb(179, 38, 30)');
    // Chosen again: checked as it is now.
    const third = await runInPage(page, { firmware: null, folder });
    assert.equal(third.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder }).toString('latin1'));
  });
});

describe('a firmware changed on disk', () => {
  test('chosen with the button: named, and not read as a format error', async () => {
    const firmware = path.join(work, 'changing.ssw');
    fs.copyFileSync(fx.blocksSsw, firmware);
    await runInPage(page, { firmware, patches: [path.join(fx.folder, 'set.vkp')] });
    await edit(firmware, fs.readFileSync(fx.sample));
    const got = await runInPage(page, { firmware: null, keepPatches: true });
    assert.equal(got.run, 'failed');
    assert.ok(got.state.startsWith('Not run: the firmware changing.ssw changed, was moved or cannot be read since it was chosen: '
      + 'choose it again.'), got.state);
    assert.doesNotMatch(got.state, /Firmware address is not defined/);
  });

  test('dropped: read anew, labelled anew, and checked as it is now', async () => {
    const firmware = path.join(work, 'dropped.ssw');
    fs.copyFileSync(fx.blocksSsw, firmware);
    await dropOn('#firmware-drop', [firmware]);
    await page.waitForFunction(() => /^dropped\.ssw, 30\.9 KiB, SSW \(BABE\) file$/.test(document.getElementById('firmware-info').textContent));
    const patches = [path.join(path.dirname(fx.sample), 'no-beep.vkp')];
    await runInPage(page, { firmware: null, patches });
    await edit(firmware, fs.readFileSync(fx.sample));
    const got = await runInPage(page, { firmware: null, keepPatches: true });
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware, patches }).toString('latin1'));
    assert.match(await page.$eval('#firmware-info', el => el.textContent), /^dropped\.ssw, .*, SSW \(BABE\) file$/);
    assert.notEqual(await page.$eval('#firmware-info', el => el.textContent), 'dropped.ssw, 30.9 KiB, SSW (BABE) file');
  });
});
