// Every warning code the programs give has its explanation on the Russian
// page, beside the program's own English: the check's and durnel's in the
// verdict box, the lint's in its list.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { folderOf, nativeCheckObjects, readyPage, runInPage, screenshots, suite } from './harness.mjs';
import { sswFile } from './fixtures.mjs';

const made = suite('warnings');
let page, fx, work;
before(async () => {
  page = await readyPage(made);
  ({ fx, work } = made);
  await page.select('#language', 'ru');
});

const put = (name, bytes) => {
  const file = path.join(work, 'inputs', name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
};

// A patch file of each kind the check warns of.
const warned = () => folderOf(path.join(work, 'warned'), {
  'empty.vkp': '',
  'utf16.vkp': Buffer.concat([Buffer.from([0xFF, 0xFE]), Buffer.from('; utf16\r\n44148020: 2A33 0000\r\n', 'utf16le')]),
  'bom.vkp': '\uFEFF; bom\r\n44148020: 2A33 0000\r\n',
  'odd.vkp': '; odd\r\n44148020: 2A3 000\r\n',
  'long.vkp': '; long\r\n0044148020: 2A33 0000\r\n',
  'nul.vkp': Buffer.from('; nul\r\n44148020: 2A33 0000\r\n\0 44148022: 0000 1111\r\n', 'latin1'),
});

// More warnings than a file's warnings list keeps.
const many = () => folderOf(path.join(work, 'many'), {
  'many.vkp': '; many\r\n' + Array.from({ length: 1002 }, (_, i) => `${(0x44148020 + i).toString(16).toUpperCase()}: 2A3 000\r\n`).join(''),
});

// The lint's own: the wider dialect, and a file that changes a byte twice.
const dialect = () => folderOf(path.join(work, 'dialect'), {
  'dialect.vkp': '; dialect\r\n/* block\r\n*/\r\n#pragma enable\r\n44148020: 2A33 0000 // c\r\n+0\r\n-0\r\n0x44148020: 2A33 0000\r\n'
    + '44148022: 2A,33 00,00\r\n44148024: "ab" "cd"\r\n44148026: 1234\r\n44148028: 2A33 0000 \\\r\n',
  'overlap.vkp': '; overlap\r\n44148020: 2A33 0000\r\n44148020: 2A33 1111\r\n',
});

// The codes shown, each with what the page says beside it.
const shownWarnings = (selector) => page.$$eval(selector, els => els.map(el => ({
  code: el.dataset.code, text: el.querySelector('.text, summary').textContent, why: (el.querySelector('.why') || {}).textContent })));

const seen = new Set();

// Each warning shown has the explanation of its code, which is no other
// code's (a general line would be the same for all).
async function explained(selector, expectedCodes) {
  const table = await page.evaluate(() => Texts.ru.whyWarning);
  const shown = await shownWarnings(selector);
  assert.deepEqual([...new Set(shown.map(w => w.code))].sort(), [...new Set(expectedCodes)].sort());
  for (const w of shown) {
    assert.ok(table[w.code], `no explanation of ${w.code}`);
    assert.equal(w.why, table[w.code], w.text);
    seen.add(w.code);
  }
  assert.equal(new Set(Object.values(table)).size, Object.keys(table).length);
}

describe('every warning code explained in Russian', () => {
  test('the check\'s warnings of patch files, of a folder with no patch, of a cut firmware', async () => {
    const folder = warned();
    const run = { firmware: fx.blocksSsw, folder };
    await runInPage(page, run);
    // The set's line names the folder, then the count in words.
    assert.equal(await page.$eval('#patches-info', el => el.textContent), 'warned: 6 патчей к проверке.');
    await explained('#verdict li.warning', nativeCheckObjects(run).filter(o => o.type === 'warning').map(o => o.code));
    await screenshots(page, 'russian-warnings');
    const other = put('notes.txt', 'no patch here\r\n');
    await runInPage(page, { firmware: fx.blocksSsw, patches: [other] });
    await explained('#verdict li.warning', ['no-patches']);
    const cut = put('cut.ssw', fs.readFileSync(fx.blocksSsw).subarray(0, fs.statSync(fx.blocksSsw).size - 0x300));
    await runInPage(page, { firmware: cut, patches: [path.join(fx.folder, 'set.vkp')] });
    await explained('#verdict li.warning', ['firmware-cut']);
    // A thousand warnings: ten listed, the rest behind a button.
    const thousand = { firmware: fx.blocksSsw, folder: many() };
    await runInPage(page, thousand);
    const all = nativeCheckObjects(thousand).filter(o => o.type === 'warning');
    assert.equal(await page.$$eval('#verdict li.warning', els => els.length), 10);
    assert.equal(await page.$eval('#verdict li.more', el => el.firstChild.textContent),
      `… и ещё ${all.length - 10} предупреждение. `);
    await screenshots(page, 'russian-many-warnings');
    await page.click('#verdict li.more button');
    assert.deepEqual(await page.$$eval('#verdict li.warning .text', els => els.map(el => el.textContent)), all.map(w => w.message));
    await explained('#verdict li.warning', ['odd-hex-digits', 'more-warnings']);
  });

  test('durnel\'s warnings of blocks left out', async () => {
    const zero = put('zero.ssw', sswFile([[0x44000000, Buffer.alloc(0x1000, 0x11)], [0, Buffer.alloc(0x100, 0x33)],
      [0x44000000 + 496 * 0x100000, Buffer.alloc(0x1000, 0x22)]]));
    await runInPage(page, { firmware: zero, button: 'durnel' });
    await explained('#verdict li.warning', ['block-at-zero', 'block-outside-image']);
  });

  test('the lint\'s warnings, each line of the list with its explanation', async () => {
    const files = [...fs.readdirSync(warned()).map(n => path.join(work, 'warned', n)),
      ...fs.readdirSync(dialect()).map(n => path.join(work, 'dialect', n))];
    await runInPage(page, { patches: files, button: 'lint', full: true });
    const codes = await page.evaluate(() => page.run.objects.filter(o => o.type === 'warning' && o.code !== 'no-patches').map(o => o.code));
    await explained('#results ul.lint li.warning', codes);
    await screenshots(page, 'russian-lint');
    await runInPage(page, { patches: [path.join(many(), 'many.vkp')], button: 'lint', full: true });
    await explained('#results ul.lint li.warning', ['odd-hex-digits', 'more-warnings']);
  });

  test('no code is without a case above, none without its explanation', async () => {
    const table = await page.evaluate(() => Texts.ru.whyWarning);
    assert.deepEqual([...seen].sort(), Object.keys(table).sort());
  });
});
