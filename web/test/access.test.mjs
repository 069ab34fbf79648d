// The page by keyboard, on a phone, with drag and drop and for screen
// readers: every control reached and visibly focused, the outcome focused
// and announced, drops beside the zones ignored, and axe-core's rules.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { before, describe, test } from 'node:test';
import {
  joinWords, nativeCheck, nativeCheckObjects, openPage, runInPage, suite, waitForPrograms, warningWords,
} from './harness.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const made = suite('access');
let page, fx;

before(async () => {
  const { chromium, server, work } = await made.ready();
  fx = made.fx;
  page = await chromium.browser.newPage();
  // axe-core goes in as a script of its own, which the page's policy would refuse.
  await page.setBypassCSP(true);
  await page.close();
  page = await openPage(chromium.browser, server.origin, path.join(work, 'downloads'));
  await page.setBypassCSP(true);
  await page.reload({ waitUntil: 'load' });
  await waitForPrograms(page);
});

// The element that has the focus, and whether its focus shows: an outline
// on it, or on the label that holds a hidden file input.
const focused = () => page.evaluate(() => {
  const el = document.activeElement;
  if (el === document.body)
    return { id: 'body', visible: true };
  const shown = el.closest('label.button') || el;
  const style = getComputedStyle(shown);
  return { id: el.id || el.textContent.trim(), visible: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0 };
});

describe('the keyboard', () => {
  test('Tab reaches every control, each visibly focused', async () => {
    await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder });
    await page.evaluate(() => document.activeElement.blur());
    const seen = [];
    for (let i = 0; i < 80; ++i) {
      await page.keyboard.press('Tab');
      const now = await focused();
      if (seen.some(s => s.id === now.id))
        break;
      if (now.id !== 'body')
        seen.push(now);
    }
    const ids = seen.map(s => s.id);
    for (const id of ['firmware', 'base', 'patches', 'patch-folder', 'clear-patches', 'full-report', 'check', 'convert',
      'durnel', 'header-type', 'copy', 'save', 'report', 'patch-list'])
      assert.ok(ids.includes(id), id + ' not reached: ' + ids.join(' '));
    assert.deepEqual(seen.filter(s => !s.visible).map(s => s.id), []);
  });

  test('a run started by keyboard ends with the focus on its outcome, which tells the counts', async () => {
    // Where the focus goes while the run goes: never to the page's body,
    // which the disabled button would leave it to.
    await page.evaluate(() => {
      window.focusDuringRun = [];
      document.addEventListener('focusout', () => setTimeout(() => {
        if (document.body.dataset.run === 'running')
          window.focusDuringRun.push(document.activeElement.id || document.activeElement.tagName);
      }));
    });
    await runInPage(page, {
      firmware: fx.blocksSsw, folder: fx.folder,
      beforePress: async () => { await page.focus('#check'); await page.keyboard.press('Enter'); },
      button: null,
    });
    assert.equal((await focused()).id, 'state');
    assert.deepEqual(await page.evaluate(() => window.focusDuringRun), ['state']);
    assert.equal(await page.$eval('#state', el => el.getAttribute('role')), 'status');
    const warnings = warningWords(nativeCheckObjects({ firmware: fx.blocksSsw, folder: fx.folder }));
    const verdict = joinWords(['1 faulty patch', '1 patch for another firmware (data not found)', '1 patch out of the address space',
      '1 conflicting pair', ...(warnings.n ? [warnings.en.trim()] : [])], 'and');
    const state = await page.$eval('#state', el => el.textContent);
    assert.ok(state.startsWith(verdict + ': look at them before you flash. Check finished in '), state);
    assert.match(state, / s: 1 set, 4 not set, 1 data not found, 1 faulty, 1 out of the address space, 1 conflicting pair\.$/);
  });
});

describe('a phone', () => {
  test('the page scrolls to the outcome when a run ends', async () => {
    await page.setViewport({ width: 390, height: 844 });
    try {
      await runInPage(page, { firmware: fx.raw, patches: [fx.rawPatch] });
      const top = await page.$eval('#state', el => el.getBoundingClientRect().top);
      assert.ok(top >= 0 && top < 844 / 2, 'the outcome is at ' + top);
    } finally {
      await page.setViewport({ width: 1280, height: 900 });
    }
  });
});

describe('a phone, every state', () => {
  // The elements that reach past the screen's right edge (the page would
  // scroll sideways): the innermost ones, with what they hold.
  const tooWide = () => page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    return [...document.querySelectorAll('body *')].filter(el => el.getBoundingClientRect().right > width + 1
      && ![...el.children].some(c => c.getBoundingClientRect().right > width + 1))
      .map(el => `${el.tagName.toLowerCase()}.${el.className}: ${el.textContent.slice(0, 40)}`);
  });

  test('nothing wider than the screen: a mixed check, a success of Apply, in English and Russian', async () => {
    await page.setViewport({ width: 390, height: 844 });
    try {
      for (const language of ['en', 'ru']) {
        await page.select('#language', language);
        await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder });
        assert.deepEqual(await tooWide(), [], language + ': a mixed check');
        await page.click('#change');
        await page.waitForFunction(() => document.body.dataset.run && document.body.dataset.run !== 'running', { polling: 10 });
        assert.equal(await page.evaluate(() => document.body.dataset.run), 'done');
        assert.deepEqual(await tooWide(), [], language + ': a success of Apply');
      }
    } finally {
      await page.select('#language', 'en');
      await page.setViewport({ width: 1280, height: 900 });
    }
  });
});

describe('sizes for a finger', () => {
  // Every control on show: its size, and whether it is a main action.
  const controls = () => page.evaluate(() => {
    const main = new Set(['check', 'convert', 'durnel', 'download', 'stop', 'change']);
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const targets = [...document.querySelectorAll('button, select, a[href], input:not([type=file]), label.button')].filter(shown);
    return targets.map(el => {
      const box = el.getBoundingClientRect();
      const id = el.id || (el.querySelector('input') && el.querySelector('input').id) || el.textContent.trim().slice(0, 30);
      return { id, width: box.width, height: box.height, main: main.has(el.id) || el.matches('label.button') };
    });
  });

  test('every control is 24 by 24 at least, the main actions 44 high on a phone', async () => {
    await page.setViewport({ width: 390, height: 844 });
    try {
      await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder, full: true });
      await runInPage(page, { firmware: null, keepPatches: true, button: 'convert' });
      const all = await controls();
      assert.ok(all.some(c => c.id === 'download'), 'the download link is on show');
      assert.deepEqual(all.filter(c => c.width < 24 || c.height < 24), []);
      assert.deepEqual(all.filter(c => c.main && c.height < 44), []);
      // Apply's button and its choices, in the longer Russian words too.
      await page.select('#language', 'ru');
      await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder });
      const ru = await controls();
      assert.ok(ru.some(c => c.id === 'change') && ru.some(c => c.id === 'mode-undo'), 'Apply and its choices are on show');
      assert.deepEqual(ru.filter(c => c.width < 24 || c.height < 24), []);
      assert.deepEqual(ru.filter(c => c.main && c.height < 44), []);
    } finally {
      await page.select('#language', 'en');
      await page.setViewport({ width: 1280, height: 900 });
    }
    // On a desktop too, 24 by 24 at least.
    await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder });
    assert.deepEqual((await controls()).filter(c => c.width < 24 || c.height < 24), []);
  });
});

describe('drag and drop', () => {
  // Drops a file of name and bytes on the element of selector; gives whether
  // the page kept the browser from opening it.
  const drop = (selector, name, bytes) => page.evaluate((selector, name, bytes) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(bytes)], name));
    const event = new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true });
    document.querySelector(selector).dispatchEvent(event);
    return event.defaultPrevented;
  }, selector, name, bytes);
  const info = () => page.$eval('#firmware-info', el => el.textContent);
  const refusal = () => page.$eval('#firmware-refusal', el => el.hidden ? null : el.textContent);

  test('a drop beside the zones does nothing', async () => {
    await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder });
    const before = await info();
    for (const selector of ['header', '#report', '.actions'])
      assert.equal(await drop(selector, 'other.ssw', [0xBA, 0xBE, 0, 3]), true, selector);
    assert.equal(await info(), before);
    assert.equal(await page.evaluate(() => page.firmware.name), 'blocks.ssw');
  });

  test('a folder dragged onto the firmware zone or chosen there is refused, with a message', async () => {
    const folder = path.join(made.work, 'a folder');
    fs.mkdirSync(folder, { recursive: true });
    const box = await (await page.$('#firmware-drop')).boundingBox();
    for (const type of ['dragEnter', 'dragOver', 'drop'])
      await page.cdp.send('Input.dispatchDragEvent', { type, x: box.x + 20, y: box.y + 20,
        data: { items: [], files: [folder], dragOperationsMask: 1 } });
    await page.waitForFunction(() => /folder/.test(document.getElementById('firmware-refusal').textContent));
    assert.equal(await refusal(), 'a folder is a folder, not a firmware: drop a folder of patches on the patches. '
      + 'The firmware chosen is still blocks.ssw.');
    assert.equal(await info(), 'blocks.ssw, 30.9 KiB, SSW (BABE) file');
    assert.equal(await page.evaluate(() => page.firmware.name), 'blocks.ssw');
    // Chosen all the same (the file input takes it): it cannot be read, and
    // nothing can be run on it.
    await (await page.$('#firmware')).uploadFile(folder);
    await page.waitForFunction(() => /cannot be read/.test(document.getElementById('firmware-info').textContent));
    assert.match(await info(), /^a folder cannot be read \(.+\): choose it again\.$/);
    assert.deepEqual(await page.$$eval('#check, #convert, #durnel', buttons => buttons.map(b => b.disabled)), [true, true, true]);
    assert.equal(await page.evaluate(() => page.firmware), null);
    await (await page.$('#firmware')).uploadFile(fx.blocksSsw);
    await page.waitForFunction(() => /SSW \(BABE\) file/.test(document.getElementById('firmware-info').textContent));
  });

  test('a patch dropped on the firmware zone is refused; a firmware is taken and shown as chosen', async () => {
    await drop('#firmware-drop', 'no-beep.vkp', [...fs.readFileSync(path.join(fx.folder, 'set.vkp'))]);
    assert.equal(await refusal(), 'no-beep.vkp is a patch file, not a firmware: drop it on the patches. '
      + 'The firmware chosen is still blocks.ssw.');
    assert.equal(await info(), 'blocks.ssw, 30.9 KiB, SSW (BABE) file');
    assert.equal(await page.evaluate(() => page.firmware.name), 'blocks.ssw');
    await drop('#firmware-drop', 'blocks.ssw', [...fs.readFileSync(fx.blocksSsw)]);
    await page.waitForFunction(() => /SSW \(BABE\) file/.test(document.getElementById('firmware-info').textContent));
    assert.equal(await page.$eval('#firmware', el => el.files[0].name), 'blocks.ssw');
    const got = await runInPage(page, { firmware: null, folder: fx.folder });
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder: fx.folder }).toString('latin1'));
  });
});

describe('axe-core', () => {
  // Runs axe-core on the page as it is; gives the serious and critical
  // violations.
  async function violations() {
    if (!await page.evaluate(() => typeof axe !== 'undefined'))
      await page.addScriptTag({ path: axePath });
    const result = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
    return result.violations.filter(v => v.impact === 'serious' || v.impact === 'critical')
      .map(v => `${v.id}: ${v.nodes.map(n => n.target.join(' ')).join(', ')}`);
  }

  for (const [width, height] of [[1280, 900], [390, 844]]) {
    test(`no serious or critical violation at ${width}x${height}: empty, checked, failed`, async () => {
      await page.setViewport({ width, height });
      try {
        await page.reload({ waitUntil: 'load' });
        await waitForPrograms(page);
        assert.deepEqual(await violations(), [], 'the page as it opens');
        await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder, full: true });
        assert.deepEqual(await violations(), [], 'a check with every mark');
        await runInPage(page, { firmware: fx.raw, patches: [fx.rawPatch] });
        assert.deepEqual(await violations(), [], 'a failure');
        const patch = (name) => path.join(fx.folder, name);
        const cut = path.join(made.work, 'cut.ssw');
        fs.writeFileSync(cut, fs.readFileSync(fx.blocksSsw).subarray(0, fs.statSync(fx.blocksSsw).size - 0x300));
        for (const language of ['en', 'ru']) {
          await page.select('#language', language);
          // Counts of nought among the filters.
          await runInPage(page, { firmware: fx.blocksSsw, patches: [patch('set.vkp'), patch('not-set.vkp')] });
          assert.deepEqual(await violations(), [], language + ': a clean check');
          await page.click('#change');
          await page.waitForFunction(() => document.body.dataset.run && document.body.dataset.run !== 'running', { polling: 10 });
          assert.equal(await page.evaluate(() => document.body.dataset.run), 'done');
          assert.deepEqual(await violations(), [], language + ': a success of Apply');
          await runInPage(page, { firmware: cut, patches: [patch('set.vkp'), patch('not-set.vkp')] });
          assert.deepEqual(await violations(), [], language + ': a warning verdict');
          await page.click('#change');
          await page.waitForFunction(() => document.body.dataset.run && document.body.dataset.run !== 'running', { polling: 10 });
          assert.equal(await page.evaluate(() => document.body.dataset.run), 'failed');
          assert.deepEqual(await violations(), [], language + ': a refusal of Apply');
          await runInPage(page, { firmware: null, folder: fx.folder, button: 'lint' });
          assert.deepEqual(await violations(), [], language + ': the lint\'s list');
        }
      } finally {
        await page.select('#language', 'en');
        await page.setViewport({ width: 1280, height: 900 });
      }
    });
  }
});
