// What the neighbouring tools have: checksums of the firmware and of the
// RAW file, progress and Stop, the interface in English and Russian, and
// a download name of the user's choice.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import {
  checksums, download, joinWords, nativeCheck, nativeCheckObjects, nativeConvert, nativeDurnel, openPage, root, runInPage, sha256, suite,
  waitForPrograms, warningWords,
} from './harness.mjs';

const outputDir = path.join(root, 'web/test-output');
// The browser asks for Russian first.
const made = suite('features', { browserArgs: ['--accept-lang=ru'] });
let page, fx;

before(async () => {
  const { chromium, server, work } = await made.ready();
  fx = made.fx;
  page = await openPage(chromium.browser, server.origin, path.join(work, 'downloads'));
  await waitForPrograms(page);
});

const shownChecksums = () => page.$$eval('#checksums .checksum', blocks => blocks.map(block => ({
  name: block.querySelector('h3').textContent,
  sums: Object.fromEntries([...block.querySelectorAll('dd')].map(dd => [dd.dataset.sum, dd.textContent])),
})));
const say = (lang) => page.select('#language', lang);

describe('checksums', () => {
  test('of the firmware and of the RAW file, the same as of their bytes, and copied', async () => {
    await say('en');
    const got = await runInPage(page, { firmware: fx.bigSsw, button: 'durnel' });
    assert.equal(got.run, 'done', got.state);
    const native = nativeConvert(nativeDurnel, fx.bigSsw, ['big32.ssw'], 'big32.raw');
    await page.waitForFunction(() => document.querySelectorAll('#checksums dl').length === 2);
    assert.deepEqual(await shownChecksums(), [
      { name: 'Checksums of big32.ssw', sums: checksums(fs.readFileSync(fx.bigSsw)) },
      { name: 'Checksums of big32.raw', sums: checksums(native.bytes) },
    ]);
    await made.chromium.browser.defaultBrowserContext().overridePermissions(made.server.origin,
      ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    await page.click('#checksums .checksum:last-child button');
    await page.waitForFunction(() => /clipboard/.test(document.getElementById('state').textContent));
    const sums = checksums(native.bytes);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
      `big32.raw\nCRC32: ${sums.crc32}\nMD5: ${sums.md5}\nSHA-1: ${sums.sha1}\nSHA-256: ${sums.sha256}\n`);
  });
});

describe('progress and Stop', () => {
  test('a long conversion shows the bytes written and stops, leaving no RAW file', async () => {
    await say('en');
    await runInPage(page, { firmware: fx.wideSsw, button: 'durnel', headerType: '512',
      whileRunning: async () => {
        await page.waitForFunction(() => / written$/.test(document.getElementById('state').textContent), { polling: 5 });
        await page.click('#stop');
      } });
    assert.equal(await page.evaluate(() => document.body.dataset.run), 'warning');
    assert.match(await page.$eval('#state', el => el.textContent), /^Stopped: /);
    assert.equal(await page.$eval('#download', el => el.hidden), true);
    assert.equal(await page.evaluate(() => page.run.raw), null);
    // The page goes on with a fresh worker.
    await waitForPrograms(page);
    const got = await runInPage(page, { firmware: fx.blocksSsw, button: 'durnel' });
    const native = nativeConvert(nativeDurnel, fx.blocksSsw, ['blocks.ssw'], 'blocks.raw');
    assert.equal(got.report.toString('latin1'), native.stdout.toString('latin1'));
    assert.equal(sha256((await download(page)).bytes), sha256(native.bytes));
  });

  test('Stop pressed as a check ends leaves it stopped, not finished a moment later', async () => {
    await say('en');
    // A slow machine: the page takes long to read the check's report for
    // programs, after the program has ended. Here the read waits until Stop
    // has been pressed, however fast or slow the machine; window.reportRead
    // is set once the page has done with what it read.
    await page.evaluate(() => {
      const text = Blob.prototype.text;
      const held = new Promise(resolve => { window.letReportBeRead = resolve; });
      window.reportRead = false;
      Blob.prototype.text = async function heldText() {
        await held;
        const read = await text.call(this);
        setTimeout(() => { window.reportRead = true; });
        return read;
      };
    });
    try {
      await page.evaluate(() => { document.body.dataset.workerMs = ''; });
      await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder, whileRunning: async () => {
        await page.waitForFunction(() => document.body.dataset.workerMs !== '', { polling: 5 });
        await page.click('#stop');
      } });
      await page.evaluate(() => window.letReportBeRead());
      await page.waitForFunction(() => window.reportRead, { polling: 5 });
      assert.equal(await page.evaluate(() => document.body.dataset.run), 'warning');
      assert.equal(await page.$eval('#state', el => el.textContent),
        'Stopped: the check was stopped before its end; its report is cut short.');
      assert.equal(await page.$eval('#results', el => el.hidden), true);
    } finally {
      await page.reload({ waitUntil: 'load' });
      await waitForPrograms(page);
    }
  });
});

describe('the download name', () => {
  test('can be changed before saving; the program\'s name is the default', async () => {
    await say('en');
    const got = await runInPage(page, { firmware: fx.blocksSsw, button: 'durnel' });
    assert.equal(got.download, 'blocks.raw');
    assert.equal(await page.$eval('#raw-name', el => el.value), 'blocks.raw');
    await page.$eval('#raw-name', el => { el.value = ''; });
    await page.type('#raw-name', 'phone/K750 full.bin');
    const file = await download(page);
    assert.equal(file.name, 'phone_K750 full.bin');
    assert.equal(sha256(file.bytes), sha256(nativeConvert(nativeDurnel, fx.blocksSsw, ['blocks.ssw'], 'blocks.raw').bytes));
  });
});

describe('download names no browser changes', () => {
  test('a name with folders, dots, blanks or a device\'s name is offered as it will be saved', async () => {
    await say('en');
    // A firmware whose name holds backslashes (ordinary letters on Linux):
    // durnel names its RAW file ".raw", a name the browser would change.
    const evil = path.join(path.dirname(fx.blocksSsw), '..\\..\\evil.ssw');
    fs.copyFileSync(fx.blocksSsw, evil);
    const got = await runInPage(page, { firmware: evil, button: 'durnel' });
    assert.equal(await page.evaluate(() => page.run.raw.name), '.raw');
    assert.equal(got.download, 'firmware.raw');
    assert.equal(await page.$eval('#download', el => el.textContent), 'Download firmware.raw (130.0 KiB)');
    assert.equal((await download(page)).name, 'firmware.raw');
    const typed = [['..\\..\\evil.raw', '_.._evil.raw'], [' CON.raw', '_CON.raw'], ['nul', '_nul'], ['a.raw. ', 'a.raw'],
      ['...', 'firmware.raw'], ['x:y?.raw', 'x_y_.raw'], ['прошивка K750.bin', 'прошивка K750.bin'], ['..\\up\\LPT1', '_up_LPT1']];
    for (const [name, saved] of typed) {
      await page.$eval('#raw-name', (el, name) => { el.value = name; el.dispatchEvent(new Event('input')); }, name);
      const shown = await page.$eval('#download', el => el.download);
      const file = await download(page);
      assert.equal(file.name, shown, name);
      assert.equal(shown, saved, name);
      assert.equal(await page.$eval('#download', el => el.textContent), `Download ${saved} (130.0 KiB)`);
    }
  });
});

describe('the checker\'s messages explained in Russian', () => {
  test('each message of a faulty patch has its explanation beside the tool\'s own English', async () => {
    await say('ru');
    try {
      await runInPage(page, { firmware: fx.blocksSsw, patches: [path.join(fx.folder, 'Faulty.vkp')] });
      const messages = await page.$$eval('#results .message', els => els.map(el => ({
        text: el.querySelector('.text').textContent, lang: el.querySelector('.text').lang, why: el.querySelector('.why').textContent })));
      assert.deepEqual(messages, [{ text: 'Patch address is invalid!', lang: 'en', why: 'Адрес в начале строки — не шестнадцатеричное число.' }]);
    } finally {
      await say('en');
    }
  });
});

describe('two languages', () => {
  // Screenshots of the page as it is, at a desktop's size and a phone's.
  async function screenshots(name) {
    fs.mkdirSync(outputDir, { recursive: true });
    for (const [width, height] of [[1280, 900], [390, 844]]) {
      await page.setViewport({ width, height });
      await page.screenshot({ path: path.join(outputDir, `${name}-${width}x${height}.png`), fullPage: true });
    }
    await page.setViewport({ width: 1280, height: 900 });
  }

  test('a browser that asks for Russian gets the page in Russian, the reports as the programs print them', async () => {
    await page.evaluate(() => localStorage.clear());
    await page.reload({ waitUntil: 'load' });
    await waitForPrograms(page);
    assert.equal(await page.evaluate(() => navigator.languages[0]), 'ru');
    assert.equal(await page.$eval('html', el => el.lang), 'ru');
    assert.equal(await page.$eval('#check', el => el.textContent), 'Проверить патчи');
    // The firmware is chosen with a button of the page's words, not the
    // browser's own file input, which speaks the browser's language.
    assert.equal(await page.$eval('#firmware', el => el.closest('label.button').textContent), 'Выбрать файл прошивки');
    const run = { firmware: fx.blocksSsw, folder: fx.folder, full: true };
    const got = await runInPage(page, run);
    // The programs' texts are marked as English for screen readers.
    assert.deepEqual(await page.$$eval('#command, #report > div, #results .message .text', els => [...new Set(els.map(el => el.lang))]),
      ['en']);
    // Sizes in Russian units too.
    assert.equal(await page.$eval('#firmware-info', el => el.textContent), 'blocks.ssw, 30,9 КиБ, файл SSW (BABE)');
    assert.equal(got.report.toString('latin1'), nativeCheck(run).toString('latin1'));
    const warnings = warningWords(nativeCheckObjects(run));
    const verdict = joinWords(['1 патч с ошибками', '1 патч для другой прошивки (данные не найдены)', '1 патч вне адресного пространства',
      '1 конфликтующая пара', ...(warnings.n ? [warnings.ru.trim()] : [])], 'и');
    assert.ok(got.state.startsWith(verdict + ': посмотрите на них перед прошивкой. Проверка завершена за '), got.state);
    assert.match(got.state, /за [0-9]+,[0-9]{2} с: установлено 1, не установлено 4, данные не найдены 1, с ошибками 1, вне адресного пространства 1, пар конфликтов 1\.$/);
    assert.equal(got.summary, 'все 71 установлено4 не установлено1 данные не найдены1 с ошибками1 вне адресного пространства1 пара конфликтов');
    await screenshots('russian');
    const failed = await runInPage(page, { firmware: fx.raw, patches: [fx.rawPatch] });
    assert.ok(failed.state.startsWith('Ошибка: Firmware address is not defined! Это не прошивка SSW'), failed.state);
    assert.equal(await page.$eval('#firmware-info', el => el.textContent), 'image.raw, 24,0 КиБ, образ RAW: укажите базовый адрес');
    await screenshots('russian-failure');
  });

  test('switched on the page, kept for the next visit', async () => {
    await say('en');
    assert.equal(await page.$eval('#check', el => el.textContent), 'Check patches');
    assert.ok((await page.$eval('#state', el => el.textContent)).startsWith('Failed: Firmware address is not defined! This is no SSW'));
    assert.equal(await page.$eval('#firmware-info', el => el.textContent), 'image.raw, 24.0 KiB, RAW image: give its base address');
    await page.reload({ waitUntil: 'load' });
    assert.equal(await page.$eval('#check', el => el.textContent), 'Check patches');
    await say('ru');
    assert.equal(await page.$eval('#check', el => el.textContent), 'Проверить патчи');
  });
});
