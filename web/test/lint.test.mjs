// The reasons of a faulty patch's messages in the results, and the lint of
// the patch files alone: its report the native one, each line opening the
// file's text around the line it names.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { nativeTervik, runInPage, runNative, readyPage, screenshots, suite } from './harness.mjs';

const made = suite('lint');
let page, fx, work;
before(async () => {
  page = await readyPage(made);
  ({ fx, work } = made);
});

// A patch whose fault lies on a line joined to its record.
const joined = () => {
  const dir = path.join(work, 'lint');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'joined.vkp'), '; joined\r\n44148020: 2A33\r\n\r\n; a comment\r\n 00zz\r\n');
  fs.copyFileSync(path.join(fx.folder, 'Faulty.vkp'), path.join(dir, 'Faulty.vkp'));
  return ['Faulty.vkp', 'joined.vkp'].map(n => path.join(dir, n));
};

describe('the reasons of the messages', () => {
  test('each faulty patch shows the reason and the line the fault is at', async () => {
    await runInPage(page, { firmware: fx.blocksSsw, patches: joined() });
    const messages = await page.$$eval('#results td.name .message', els => els.map(el => el.textContent));
    assert.equal(messages.length, 2);
    assert.ok(messages[0].includes('the address "zz" holds \'z\', which is no hex digit'), messages[0]);
    assert.ok(messages[1].includes('line 5 has no \':\', so it continues the record of line 2'), messages[1]);
    assert.ok(messages[1].includes('the fault is at line 5:  00zz'), messages[1]);
  });
});

describe('Check the patch files only', () => {
  test('the report is native --lint\'s, each line opens the text around it', async () => {
    const patches = joined();
    const got = await runInPage(page, { patches, button: 'lint' });
    const dir = fs.mkdtempSync(path.join(work, 'native-'));
    fs.mkdirSync(path.join(dir, 'patches'));
    for (const file of patches)
      fs.copyFileSync(file, path.join(dir, 'patches', path.basename(file)));
    const native = runNative(nativeTervik, ['--lint', 'patches'], dir);
    assert.equal(got.report.toString('latin1'), native.stdout.toString('latin1'));
    assert.equal(got.run, 'warning', got.state);
    assert.equal(got.state, 'Patch files checked: 2; 2 with errors, 1 with warnings: look at them before you use them.');
    const lines = await page.$$eval('#results ul.lint summary', els => els.map(el => el.textContent));
    const consoleLines = native.stdout.toString('utf8').split('\n').filter(l => l.startsWith('patches/'));
    assert.deepEqual(lines, consoleLines);
    const summaries = await page.$$('#results ul.lint summary');
    await summaries[2].click();
    await page.waitForSelector('#results ul.lint li:nth-child(3) pre.excerpt');
    const excerpt = await page.$eval('#results ul.lint li:nth-child(3) pre.excerpt', el => el.textContent);
    assert.equal(excerpt, '2  44148020: 2A33\n3  \n4  ; a comment\n5   00zz\n');
    assert.equal(await page.$eval('#results ul.lint li:nth-child(3) .pointed', el => el.textContent), '5   00zz\n');
  });
});

describe('a long lint list', () => {
  // A file with more faults than the console shows of a file: twelve data
  // lines with a "//" comment each.
  const many = () => {
    const dir = path.join(work, 'many');
    fs.mkdirSync(dir, { recursive: true });
    const lines = Array.from({ length: 12 }, (_, i) => `4414${(0x8020 + 2 * i).toString(16).toUpperCase()}: 2A33 0000 // ${i}`);
    fs.writeFileSync(path.join(dir, 'many.vkp'), '; many\r\n' + lines.join('\r\n') + '\r\n');
    fs.copyFileSync(path.join(fx.folder, 'Faulty.vkp'), path.join(dir, 'Faulty.vkp'));
    return ['Faulty.vkp', 'many.vkp'].map(n => path.join(dir, n));
  };
  const native = (patches, args) => {
    const dir = fs.mkdtempSync(path.join(work, 'native-'));
    fs.mkdirSync(path.join(dir, 'patches'));
    for (const file of patches)
      fs.copyFileSync(file, path.join(dir, 'patches', path.basename(file)));
    return runNative(nativeTervik, ['--lint', ...args, 'patches'], dir).stdout.toString('utf8').split('\n');
  };
  const listed = () => page.$$eval('#results ul.lint > li', els => els.map(el =>
    el.classList.contains('more') ? el.querySelector('.text').textContent : el.querySelector('summary').textContent));

  test('lists ten lines a file and "N more", as the console does, and shows the rest on request', async () => {
    const patches = many();
    await runInPage(page, { patches, button: 'lint' });
    const shortList = native(patches, []).filter(l => l.startsWith('patches/'));
    assert.ok(shortList.includes('patches/many.vkp: ... and 14 more'), shortList.join('\n'));
    assert.deepEqual(await listed(), shortList);
    const button = await page.$('#results ul.lint li.more button');
    assert.equal(await button.evaluate(b => b.textContent), 'Show all 14');
    await screenshots(page, 'lint-long');
    await button.click();
    // The whole list is the full report's, its records aside.
    const whole = native(patches, ['-f']).filter(l => /^patches\/[^:]+(:\d+)?: (error|warning): /.test(l));
    assert.deepEqual(await listed(), whole);
    // The keyboard's focus on the first line that was not shown.
    assert.equal(await page.evaluate(() => document.activeElement.textContent), whole[shortList.indexOf('patches/many.vkp: ... and 14 more')]);
  });

  test('a file of more warnings than are listed: the rest counted as the console counts them', async () => {
    const dir = path.join(work, 'odd');
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'odd.vkp'), '44148020: 2A3 000\r\n'.repeat(1003));
    const patches = [path.join(dir, 'odd.vkp')];
    await runInPage(page, { patches, button: 'lint' });
    const shortList = native(patches, []).filter(l => l.startsWith('patches/'));
    assert.ok(shortList.includes('patches/odd.vkp: ... and 993 more'), shortList.join('\n'));
    assert.deepEqual(await listed(), shortList);
    await page.click('#results ul.lint li.more button');
    const whole = native(patches, ['-f']).filter(l => /^patches\/[^:]+(:\d+)?: (error|warning): /.test(l));
    assert.equal(whole[whole.length - 1], 'patches/odd.vkp: warning: and 3 more warnings not listed (only the first 1000 of a file are)');
    assert.deepEqual(await listed(), whole);
  });

  test('the full report lists every line at once', async () => {
    const patches = many();
    await runInPage(page, { patches, button: 'lint', full: true });
    assert.deepEqual(await listed(), native(patches, ['-f']).filter(l => /^patches\/[^:]+(:\d+)?: (error|warning): /.test(l)));
    assert.equal(await page.$('#results ul.lint li.more'), null);
  });
});
