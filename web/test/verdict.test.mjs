// The verdict matches what the run found: green only for a clean run, amber
// with the verdict in plain words first, red for a run that failed; the
// run's warnings, what durnel left out, empty patches and conflicting pairs
// in plain sight; durnel offered only for an SSW file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import {
  download, joinWords, nativeCheck, nativeCheckObjects, nativeConvert, nativeDurnel, nativeFolder, readyPage, runInPage, runNative,
  screenshots as takeScreenshots, sha256, suite, warningWords,
} from './harness.mjs';
import { sswFile } from './fixtures.mjs';

const Green = 'rgb(30, 123, 52)', Amber = 'rgb(138, 90, 0)', Red = 'rgb(179, 38, 30)';
let page, fx, work;

const made = suite('verdict');
before(async () => {
  page = await readyPage(made);
  ({ fx, work } = made);
});

const put = (name, bytes) => {
  const file = path.join(work, 'inputs', name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
};
const patch = (name) => path.join(fx.folder, name);
const stateColour = () => page.$eval('#state', el => getComputedStyle(el).color);
const verdictBox = () => page.$eval('#verdict', el => ({ hidden: el.hidden, text: el.textContent }));

const screenshots = (name) => takeScreenshots(page, name);

// The objects of a native run's report for programs.
function nativeObjects(program, firmware, args) {
  const dir = nativeFolder([firmware]);
  const run = runNative(program, ['--json', ...args], dir);
  fs.rmSync(dir, { recursive: true, force: true });
  return run.stdout.toString('utf8').split('\n').filter(Boolean).map(line => JSON.parse(line));
}

describe('the colour and the words of the verdict', () => {
  test('a clean check is green, with no verdict to read', async () => {
    const run = { firmware: fx.blocksSsw, patches: [patch('set.vkp'), patch('not-set.vkp')] };
    const got = await runInPage(page, run);
    assert.equal(got.report.toString('latin1'), nativeCheck(run).toString('latin1'));
    assert.equal(got.run, 'done');
    assert.match(got.state, /^Check finished in [0-9.]+ s: 1 set, 1 not set, 0 data not found, 0 faulty, 0 out of the address space, 0 conflicting pairs\.$/);
    assert.equal(await stateColour(), Green);
    assert.equal((await verdictBox()).hidden, true);
    await screenshots('verdict-clean');
  });

  test('a check with a faulty patch, one for another firmware, one outside and a pair is amber, the verdict first', async () => {
    const run = { firmware: fx.blocksSsw, folder: fx.folder };
    const got = await runInPage(page, run);
    assert.equal(got.report.toString('latin1'), nativeCheck(run).toString('latin1'));
    assert.equal(got.run, 'warning');
    const warnings = warningWords(nativeCheckObjects(run));
    assert.ok(got.state.startsWith(joinWords(['1 faulty patch', '1 patch for another firmware (data not found)',
      '1 patch out of the address space', '1 conflicting pair', ...(warnings.n ? [warnings.en.trim()] : [])], 'and')
      + ': look at them before you flash. Check finished in '), got.state);
    assert.equal(await stateColour(), Amber);
    // The pairs are one press away from the verdict.
    assert.equal((await verdictBox()).hidden, false);
    await page.click('#verdict a.to-conflicts');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'conflicts');
    await screenshots('verdict-mixed');
  });

  test('one faulty patch alone: said in the singular', async () => {
    // A check of one patch, clean but for a lint warning where the checker
    // gives one: one thing, in the singular.
    const run = { firmware: fx.blocksSsw, patches: [patch('Faulty.vkp')] };
    const got = await runInPage(page, run);
    const warnings = warningWords(nativeCheckObjects(run));
    assert.ok(got.state.startsWith(warnings.n ? `1 faulty patch and${warnings.en}: look at them before you flash. `
      : '1 faulty patch: look at it before you flash. Check finished in '), got.state);
    assert.equal(await stateColour(), Amber);
  });

  test('a run that failed stays red', async () => {
    const got = await runInPage(page, { firmware: fx.raw, patches: [fx.rawPatch] });
    assert.equal(got.run, 'failed');
    assert.equal(await stateColour(), Red);
    assert.equal((await verdictBox()).hidden, true);
  });

  test('in Russian: the verdict in its words, and a decimal comma', async () => {
    await page.select('#language', 'ru');
    try {
      const run = { firmware: fx.blocksSsw, patches: [patch('Faulty.vkp'), patch('not-found.vkp')] };
      const got = await runInPage(page, run);
      const warnings = warningWords(nativeCheckObjects(run));
      const verdict = joinWords(['1 патч с ошибками', '1 патч для другой прошивки (данные не найдены)',
        ...(warnings.n ? [warnings.ru.trim()] : [])], 'и');
      assert.ok(got.state.startsWith(verdict + ': посмотрите на них перед прошивкой. Проверка завершена за '), got.state);
      assert.match(got.state, /за [0-9]+,[0-9]{2} с: /);
    } finally {
      await page.select('#language', 'en');
    }
  });
});

describe('the warnings of a run', () => {
  // Each warning object of the run's report for programs, whatever its
  // code, shows in the verdict with its message and turns it amber. The
  // report is given one as a program would write it, before its summary.
  test('a warning object of the report shows in the verdict, in the program\'s words', async () => {
    const warning = { type: 'warning', code: 'firmware-cut', path: 'cut.ssw',
      message: 'cut.ssw ends inside block 4: the firmware file is cut short' };
    const cut = put('cut.ssw', fs.readFileSync(fx.blocksSsw).subarray(0, fs.statSync(fx.blocksSsw).size - 0x300));
    const native = nativeCheckObjects({ firmware: cut, patches: [patch('set.vkp')] });
    const real = native.filter(o => o.type === 'warning');
    await page.evaluate((warning, inject) => {
      window.realText = Blob.prototype.text;
      Blob.prototype.text = async function withWarning() {
        const text = await window.realText.call(this);
        if (!inject || !/"type":"summary"/.test(text))
          return text;
        return text.replace(/^(\{"type":"summary")/m, JSON.stringify(warning) + '\n$1');
      };
    }, warning, !real.length);
    try {
      const run = { firmware: cut, patches: [patch('set.vkp')] };
      const got = await runInPage(page, run);
      assert.equal(got.report.toString('latin1'), nativeCheck(run).toString('latin1'));
      const shown = real.length ? real : [warning];
      assert.equal(got.run, 'warning');
      assert.ok(got.state.startsWith(shown.length === 1 ? '1 warning: look at it before you flash. ' : `${shown.length} warnings`), got.state);
      assert.deepEqual(await page.$$eval('#verdict li.warning .text', els => els.map(el => el.textContent)), shown.map(w => w.message));
      assert.equal(await stateColour(), Amber);
      await screenshots('warning-cut-firmware');
    } finally {
      await page.evaluate(() => { Blob.prototype.text = window.realText; });
    }
  });
});

describe('the conversions', () => {
  test('Convert to RAW and durnel write their report for programs too', async () => {
    await runInPage(page, { firmware: fx.blocksSsw, button: 'convert' });
    assert.deepEqual(await page.evaluate(() => [page.run.command.run[0], page.run.objects.map(o => o.type)]),
      ['--json=/report/report.json', ['run', 'firmware', 'raw']]);
    assert.equal(await stateColour(), Green);
    await runInPage(page, { firmware: fx.blocksSsw, button: 'durnel' });
    assert.deepEqual(await page.evaluate(() => page.run.objects.map(o => o.type)), ['run', 'firmware', 'raw']);
    assert.equal(await stateColour(), Green);
  });

  test('durnel\'s blocks left out of the image are said, the RAW file still offered', async () => {
    const apart = put('apart.ssw', sswFile([[0x44000000, Buffer.alloc(0x1000, 0x11)],
      [0x44000000 + 496 * 0x100000, Buffer.alloc(0x1000, 0x22)]]));
    const got = await runInPage(page, { firmware: apart, button: 'durnel' });
    const native = nativeConvert(nativeDurnel, apart, ['apart.ssw'], 'apart.raw');
    assert.equal(got.report.toString('latin1'), native.stdout.toString('latin1'));
    assert.equal(got.run, 'warning');
    assert.ok(got.state.startsWith('1 block of the firmware left out of the image: look at it before you use the RAW file.'), got.state);
    assert.match((await verdictBox()).text, /durnel read 2 blocks of the firmware and placed 1 of them in the 32\.0 MiB image/);
    // durnel's own warnings, each in its words.
    const warnings = nativeObjects(nativeDurnel, apart, ['apart.ssw']).filter(o => o.type === 'warning');
    assert.deepEqual(await page.$$eval('#verdict li.warning .text', els => els.map(el => el.textContent)), warnings.map(w => w.message));
    assert.equal(await stateColour(), Amber);
    const file = await download(page);
    assert.equal(sha256(file.bytes), sha256(native.bytes));
  });

  test('durnel is off for a file that is no SSW, with the reason beside it', async () => {
    const picture = put('picture.png', Buffer.from('89504E470D0A1A0A0000000D49484452', 'hex'));
    // A BABE head of 896 bytes is no SSW by the reader's rule (no more than
    // its header): labelled a RAW image, as the check then reads it.
    const header = put('header.ssw', sswFile([]).subarray(0, 896));
    for (const [file, label] of [[picture, 'picture.png, 16 bytes, RAW image: give its base address'],
      [header, 'header.ssw, 896 bytes, RAW image: give its base address'], [fx.raw, 'image.raw, 24.0 KiB, RAW image: give its base address']]) {
      await (await page.$('#firmware')).uploadFile(file);
      await page.waitForFunction((label) => document.getElementById('firmware-info').textContent === label, {}, label);
      assert.deepEqual(await page.$$eval('#check, #convert, #durnel', bs => bs.map(b => b.disabled)), [false, false, true]);
      assert.equal(await page.$eval('#durnel-why', el => el.hidden ? null : el.textContent),
        'durnel converts SSW (BABE) files only, and this firmware is none: use Convert to RAW.');
    }
    const got = await runInPage(page, { firmware: header, patches: [fx.rawPatch] });
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: header, patches: [fx.rawPatch] }).toString('latin1'));
    await (await page.$('#firmware')).uploadFile(fx.blocksSsw);
    await page.waitForFunction(() => /SSW \(BABE\) file/.test(document.getElementById('firmware-info').textContent));
    assert.equal(await page.$eval('#durnel', b => b.disabled), false);
    assert.equal(await page.$eval('#durnel-why', el => el.hidden), true);
  });
});

describe('the results table', () => {
  const rows = () => page.$$eval('#results table.patches tbody tr', trs => trs.map(tr => ({
    name: tr.querySelector('.name').firstChild.textContent,
    empty: tr.querySelector('.empty') ? tr.querySelector('.empty').textContent : null,
    partners: tr.querySelector('.partners') ? tr.querySelector('.partners').textContent : null,
  })));

  test('an empty patch is shown as empty, nothing to apply, and the verdict says so', async () => {
    const empty = put('empty/empty.vkp', Buffer.alloc(0));
    const comment = put('empty/comment.vkp', Buffer.from('; only a comment\r\n'));
    const got = await runInPage(page, { firmware: fx.blocksSsw, patches: [empty, comment, patch('set.vkp')] });
    assert.equal(got.run, 'warning');
    assert.ok(got.state.startsWith('2 empty patches (nothing to apply): look at them before you flash.'), got.state);
    const shown = await rows();
    assert.deepEqual(shown.map(r => [r.name, r.empty]), [['comment.vkp', 'empty: nothing to apply'],
      ['empty.vkp', 'empty: nothing to apply'], ['set.vkp', null]]);
  });

  test('the conflicting pairs are a filter, and each row names its partners', async () => {
    const folder = path.join(work, 'three');
    fs.mkdirSync(folder, { recursive: true });
    for (const name of ['conflict-a.vkp', 'conflict-b.vkp', 'set.vkp'])
      fs.copyFileSync(patch(name), path.join(folder, name));
    // A third patch over the bytes of both.
    fs.writeFileSync(path.join(folder, 'conflict-c.vkp'), fs.readFileSync(patch('conflict-a.vkp')));
    await runInPage(page, { firmware: fx.blocksSsw, folder });
    await page.click('#summary button[data-status="conflicts"]');
    assert.equal(await page.$eval('#summary button[data-status="conflicts"]', b => b.getAttribute('aria-pressed')), 'true');
    assert.deepEqual(await rows(), [
      { name: 'conflict-a.vkp', empty: null, partners: 'conflicts with conflict-b.vkp, conflict-c.vkp' },
      { name: 'conflict-b.vkp', empty: null, partners: 'conflicts with conflict-a.vkp, conflict-c.vkp' },
      { name: 'conflict-c.vkp', empty: null, partners: 'conflicts with conflict-a.vkp, conflict-b.vkp' },
    ]);
    await page.click('#summary button[data-status="null"]');
    assert.equal((await rows()).length, 4);
  });
});
