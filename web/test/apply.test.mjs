// Apply and undo from the results of a check: the patches checked, run by
// the same tervik as a folder of their own; the image downloaded is the
// native program's byte for byte, a refusal is red with every reason, and
// undo of the applied image gives the firmware's image back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { download, nativeConvert, nativeFolder, nativeTervik, runInPage, runNative, readyPage, suite } from './harness.mjs';

const made = suite('apply');
let page, fx, work;
before(async () => {
  page = await readyPage(made);
  ({ fx, work } = made);
});

// The native apply or undo of the patch files (a folder of their own).
function nativeChange(mode, firmware, patchFiles, out) {
  const dir = nativeFolder([firmware], null, patchFiles);
  const run = runNative(nativeTervik, [`--${mode}=${out}`, path.basename(firmware), 'patches'], dir);
  const image = fs.existsSync(path.join(dir, out)) ? fs.readFileSync(path.join(dir, out)) : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { stdout: run.stdout, status: run.status, image };
}

// Presses the change button and waits for the run's end.
async function change() {
  await page.click('#change');
  await page.waitForFunction(() => document.body.dataset.run && document.body.dataset.run !== 'running', { polling: 10 });
  return page.evaluate(() => ({
    text: page.run.report.text, state: document.getElementById('state').textContent, run: document.body.dataset.run,
    colour: getComputedStyle(document.getElementById('state')).color,
    download: document.getElementById('download').hidden ? null : document.getElementById('download').download,
  }));
}

const boxes = () => page.$$eval('#results td.pick input', els => els.map(el => ({
  name: el.closest('tr').querySelector('td.name').firstChild.textContent, checked: el.checked, disabled: el.disabled,
  why: (el.parentElement.querySelector('.pick-why') || {}).textContent || '',
})));

describe('apply and undo', () => {
  test('apply preselects every patch not set; those that cannot take part say why', async () => {
    await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder });
    const got = Object.fromEntries((await boxes()).map(b => [b.name, b]));
    assert.deepEqual(got['not-set.vkp'], { name: 'not-set.vkp', checked: true, disabled: false, why: '' });
    assert.equal(got['set.vkp'].checked, false);
    assert.equal(got['set.vkp'].disabled, false);
    assert.equal(got['conflict-a.vkp'].checked, true);
    assert.deepEqual(got['conflict-b.vkp'], { name: 'conflict-b.vkp', checked: false, disabled: true,
      why: 'conflicts with conflict-a.vkp, which is checked' });
    assert.equal(got['Faulty.vkp'].why, 'faulty: cannot take part');
    assert.equal(got['not-found.vkp'].why, 'data not found: cannot take part');
    assert.equal(got['OUTSIDE.VKP'].why, 'outside the address space: cannot take part');
    // The Russian edition's words.
    await page.select('#language', 'ru');
    try {
      assert.equal(await page.$eval('#change', el => el.textContent), 'Применить патчей: 2');
      const ru = Object.fromEntries((await boxes()).map(b => [b.name, b]));
      assert.equal(ru['conflict-b.vkp'].why, 'конфликтует с conflict-a.vkp: он отмечен');
      assert.equal(ru['Faulty.vkp'].why, 'ошибочный: не участвует');
    } finally {
      await page.select('#language', 'en');
    }
  });

  test('the image downloaded is native apply\'s, and undo of it gives the firmware\'s image', async () => {
    await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder });
    const got = await change();
    const patches = ['conflict-a.vkp', 'not-set.vkp'].map(n => path.join(fx.folder, n));
    const native = nativeChange('apply', fx.blocksSsw, patches, 'blocks-patched.raw');
    assert.equal(native.status, 0);
    assert.equal(got.text, native.stdout.toString('latin1'));
    assert.equal(got.run, 'done', got.state);
    assert.equal(got.download, 'blocks-patched.raw');
    const image = await download(page);
    assert.ok(image.bytes.equals(native.image));
    assert.ok(got.state.includes(require_sha(native.stdout)), got.state);

    // The applied image, checked, then undone with the same patches.
    const applied = path.join(work, 'applied.raw');
    fs.writeFileSync(applied, image.bytes);
    await runInPage(page, { firmware: applied, base: '44140000', patches });
    await page.click('#mode-undo');
    for (const index of [0, 1])
      await page.click(`#results input[data-index="${index}"]`);
    const undone = await change();
    assert.equal(undone.run, 'done', undone.state);
    const back = await download(page);
    const original = nativeConvert(nativeTervik, fx.blocksSsw, ['-c', 'blocks.ssw'], 'blocks.raw').bytes;
    assert.ok(back.bytes.equals(original));
  });

  test('a refusal is red with every reason, and nothing is offered', async () => {
    const dir = path.join(work, 'same');
    fs.mkdirSync(dir, { recursive: true });
    for (const name of ['one.vkp', 'two.vkp'])
      fs.writeFileSync(path.join(dir, name), '; same bytes\r\n44148020: 2A33 0000\r\n');
    const patches = ['one.vkp', 'two.vkp'].map(n => path.join(dir, n));
    await runInPage(page, { firmware: fx.blocksSsw, patches });
    await page.click('#mode-undo');
    // The page keeps the pair apart; the program refuses it as well.
    await page.evaluate(() => { picks.checked = new Set([0, 1]); showResults(page.run); });
    const got = await change();
    const native = nativeChange('undo', fx.blocksSsw, patches, 'blocks-undone.raw');
    assert.equal(got.text, native.stdout.toString('latin1'));
    assert.equal(got.run, 'failed');
    assert.equal(got.download, null);
    assert.equal(got.colour, 'rgb(179, 38, 30)');
    assert.ok(got.state.includes('one.vkp and two.vkp: both change 44148020'), got.state);
  });
});

describe('a refusal on the page', () => {
  // tervik refuses to write from a firmware with a warning and points to
  // the warning "above", in its console report: the page shows the warning
  // beside the refusal, and says what leaving a patch off the command line
  // is here.
  test('a cut firmware: the warning pointed to is in sight, with what to do, in English and Russian', async () => {
    const cut = path.join(work, 'cut.ssw');
    fs.writeFileSync(cut, fs.readFileSync(fx.blocksSsw).subarray(0, fs.statSync(fx.blocksSsw).size - 0x300));
    const patches = ['not-set.vkp', 'set.vkp'].map(n => path.join(fx.folder, n));
    // Apply takes the patch not set; the page runs it as a folder of its own.
    const native = nativeChange('apply', cut, patches.slice(0, 1), 'cut-patched.raw');
    assert.equal(native.status, 1);
    assert.equal(native.image, null);
    for (const [language, hint] of [['en', 'uncheck its Take box'], ['ru', 'снимите отметку «Взять»']]) {
      await page.select('#language', language);
      try {
        await runInPage(page, { firmware: cut, patches });
        const got = await change();
        assert.equal(got.text, native.stdout.toString('latin1'));
        assert.equal(got.run, 'failed');
        assert.ok(got.state.includes('the firmware has a warning (see it above); use a sound firmware file'), got.state);
        const box = await page.$eval('#verdict', el => ({ hidden: el.hidden, text: el.textContent,
          warnings: [...el.querySelectorAll('li.warning')].map(li => li.dataset.code) }));
        assert.equal(box.hidden, false, language);
        assert.deepEqual(box.warnings, ['firmware-cut'], language);
        assert.ok(box.text.includes(hint), box.text);
      } finally {
        await page.select('#language', 'en');
      }
    }
  });
});

function require_sha(stdout) {
  return /SHA-256: +([0-9a-f]{64})/.exec(stdout.toString('latin1'))[1];
}
