// Results that cannot be misread: failures shown as failures with their
// reason, results of earlier inputs cleared or marked, a check of no patch
// a warning, each tab's RAW file its own, and the console view and the
// copied report the transcript however the output comes in pieces.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import {
  download, nativeCheck, nativeConvert, nativeDurnel, nativeFolder, nativeTervik, openPage, root, runInPage, runNative,
  sha256, suite, waitForPrograms,
} from './harness.mjs';

const outputDir = path.join(root, 'web/test-output');
let server, chromium, page, fx, work;

const made = suite('results');
before(async () => {
  ({ server, chromium, fx, work } = await made.ready());
  page = await openTab();
});

async function openTab() {
  const tab = await openPage(chromium.browser, server.origin, path.join(work, 'downloads'));
  await waitForPrograms(tab);
  return tab;
}

const put = (name, bytes) => {
  const file = path.join(work, 'inputs', name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
};

// Screenshots of the page as it is, at a desktop's size and a phone's.
async function screenshots(tab, name) {
  fs.mkdirSync(outputDir, { recursive: true });
  for (const [width, height] of [[1280, 900], [390, 844]]) {
    await tab.setViewport({ width, height });
    await tab.screenshot({ path: path.join(outputDir, `${name}-${width}x${height}.png`), fullPage: true });
  }
  await tab.setViewport({ width: 1280, height: 900 });
}

const say = (lang) => page.select('#language', lang);
const stateColour = (tab) => tab.$eval('#state', el => getComputedStyle(el).color);

describe('a run that ends in an error is a failure, with its reason', () => {
  // Each row: a title, the run, the native run and the tool's message.
  const cases = [
    ['a PNG picture checked', () => [{ firmware: put('picture.png', Buffer.from('89504E470D0A1A0A0000000D49484452', 'hex')),
      patches: [fx.rawPatch] }, 'check'], 'Firmware address is not defined!'],
    ['an empty file checked', () => [{ firmware: put('empty.ssw', Buffer.alloc(0)), patches: [fx.rawPatch] }, 'check'],
      'Firmware address is not defined!'],
    ['a RAW image converted without its base address', () => [{ firmware: fx.raw, button: 'convert' },
      ['-c', 'image.raw']], 'Firmware address is not defined!'],
    ['Convert to RAW on a .raw file', () => [{ firmware: fx.raw, base: fx.rawBase, button: 'convert' },
      ['-c', 'image.raw', fx.rawBase]], 'Error while creating RAW file!'],
  ];
  for (const [title, make, message] of cases) {
    test(title, async () => {
      const [run, native] = make();
      const got = await runInPage(page, run);
      const name = path.basename(run.firmware);
      const expected = native === 'check' ? nativeCheck(run)
        : native === 'durnel' ? nativeConvert(nativeDurnel, run.firmware, [name], 'none').stdout
          : nativeConvert(nativeTervik, run.firmware, native, 'none').stdout;
      assert.equal(got.report.toString('latin1'), expected.toString('latin1'));
      assert.equal(got.run, 'failed');
      assert.ok(got.state.startsWith('Failed: ' + message + ' '), got.state);
      assert.equal(got.download, null);
      assert.equal(await stateColour(page), 'rgb(179, 38, 30)');
    });
  }

  test('the failure state, on a desktop and on a phone', async () => {
    await runInPage(page, { firmware: fx.raw, patches: [fx.rawPatch] });
    await screenshots(page, 'failure');
  });
});

describe('a change of the inputs clears the result or marks it', () => {
  const shown = (tab) => tab.evaluate(() => ({
    report: document.getElementById('report').textContent, summary: document.getElementById('summary').textContent,
    download: !document.getElementById('download').hidden, save: !document.getElementById('save').disabled,
    earlier: !document.getElementById('earlier').hidden, run: document.body.dataset.run,
  }));
  const cleared = { report: '', summary: '', download: false, save: false, earlier: false, run: '' };

  test('each input, changed after a run, clears its result', async () => {
    const changes = [
      ['the base address', () => page.type('#base', '4')],
      ['the full report switch', () => page.click('#full-report')],
      ['the image size', () => page.select('#header-type', '512')],
      ['the patches', () => page.click('#clear-patches')],
      ['the firmware', async () => (await page.$('#firmware')).uploadFile(fx.sample)],
    ];
    for (const [input, change] of changes) {
      await runInPage(page, { firmware: fx.blocksSsw, button: 'convert' });
      assert.equal((await shown(page)).download, true);
      await change();
      await page.waitForFunction(() => document.body.dataset.run === '');
      assert.deepEqual(await shown(page), cleared, input);
    }
  });

  test('a firmware chosen during a run marks its result as of the earlier inputs', async () => {
    const got = await runInPage(page, { firmware: fx.wideSsw, button: 'durnel', headerType: '512',
      whileRunning: async () => (await page.$('#firmware')).uploadFile(fx.blocksSsw) });
    assert.equal(got.run, 'done', got.state);
    assert.equal((await shown(page)).earlier, true);
    const saved = await download(page, '#save');
    assert.equal(saved.name, 'wide-report.txt');
  });
});

describe('the base address of a RAW file', () => {
  // Red asks for what is missing; once given, nothing is.
  test('is asked for in red while it is empty, and calm once given', async () => {
    const look = () => page.evaluate(() => {
      const label = document.querySelector('#firmware-drop label.base');
      return { colour: getComputedStyle(label).color, border: getComputedStyle(document.getElementById('base')).borderTopColor };
    });
    await page.$eval('#base', el => { el.value = ''; });
    const calm = await look();
    await (await page.$('#firmware')).uploadFile(fx.raw);
    await page.waitForFunction(() => /RAW/.test(document.getElementById('firmware-info').textContent));
    const asked = await look();
    assert.equal(asked.colour, 'rgb(179, 38, 30)');
    assert.equal(asked.border, 'rgb(179, 38, 30)');
    await page.type('#base', fx.rawBase);
    assert.deepEqual(await look(), calm);
    await page.$eval('#base', el => { el.value = ''; });
  });

  test('its example shows whole, in English and Russian', async () => {
    for (const language of ['en', 'ru']) {
      await say(language);
      const { text, room } = await page.$eval('#base', el => {
        const style = getComputedStyle(el);
        const canvas = document.createElement('canvas').getContext('2d');
        canvas.font = `${style.fontSize} ${style.fontFamily}`;
        return { text: canvas.measureText(el.placeholder).width,
          room: el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) };
      });
      await say('en');
      assert.ok(text <= room, `${language}: ${text} px of example in ${room} px`);
    }
  });
});

describe('a check of no patch', () => {
  test('is a warning, and the sub-folders that hold patches are offered', async () => {
    // A collection: one folder per firmware, no patch at its top.
    const collection = path.join(work, 'collection');
    fs.cpSync(fx.folder, path.join(collection, 'blocks'), { recursive: true });
    fs.cpSync(fx.tricky, path.join(collection, 'other'), { recursive: true });
    fs.writeFileSync(path.join(collection, 'readme.txt'), 'one folder per firmware\r\n');
    const got = await runInPage(page, { firmware: fx.blocksSsw, folder: collection });
    assert.equal(got.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder: collection }).toString('latin1'));
    assert.equal(got.run, 'warning');
    assert.match(got.state, /no patch to check/);
    // No table of nothing, no "no conflicts" that would read as a clean result.
    assert.equal(await page.$eval('#results', el => el.hidden), true);
    assert.equal(await page.$eval('#summary', el => el.textContent), '');
    assert.equal(await stateColour(page), 'rgb(138, 90, 0)');
    const offered = await page.$$eval('#sub-folders button', buttons => buttons.map(b => b.textContent));
    assert.deepEqual(offered, ['blocks (7)', 'blocks/older (1)', 'other (2)']);
    await page.click('#sub-folders button');
    // The set is named by its folder.
    await page.waitForFunction(() => /^collection\/blocks: 7 patches to check/.test(document.getElementById('patches-info').textContent));
    const sub = await runInPage(page, { firmware: fx.blocksSsw, keepPatches: true });
    assert.equal(sub.run, 'warning');
    assert.equal(sub.report.toString('latin1'), nativeCheck({ firmware: fx.blocksSsw, folder: fx.folder }).toString('latin1'));
    // No patch chosen at all: said so, not blamed on a folder.
    const none = await runInPage(page, { firmware: fx.blocksSsw });
    assert.equal(none.run, 'warning');
    assert.equal(none.state, 'The check found no patch to check: no patches were chosen.');
  });
});

describe('two tabs', () => {
  test('a RAW file being downloaded is not written over by the next conversion of the tab', async () => {
    const native = nativeConvert(nativeDurnel, fx.wideSsw, ['wide.ssw', '512'], 'wide.raw');
    await runInPage(page, { firmware: fx.wideSsw, button: 'durnel', headerType: '512' });
    const count = page.downloads.size;
    const saving = download(page);
    while (page.downloads.size === count)
      await new Promise(resolve => setTimeout(resolve, 5));
    // The next conversion, pressed as soon as the download began.
    const next = await runInPage(page, { firmware: null, button: 'durnel', headerType: '512' });
    assert.equal(next.run, 'done', next.state);
    const file = await saving;
    assert.equal(file.bytes.length, native.bytes.length);
    assert.equal(sha256(file.bytes), sha256(native.bytes));
  });

  test('a second tab leaves the first one its RAW file; closed tabs leave none behind', async () => {
    const native = nativeConvert(nativeDurnel, fx.bigSsw, ['big32.ssw'], 'big32.raw');
    await runInPage(page, { firmware: fx.bigSsw, button: 'durnel' });
    const second = await openTab();
    await runInPage(second, { firmware: fx.bigSsw, button: 'durnel' });
    const closed = await openTab();
    await runInPage(closed, { firmware: fx.bigSsw, button: 'durnel' });
    await closed.close();
    const file = await download(page);
    assert.equal(sha256(file.bytes), sha256(native.bytes));
    const fourth = await openTab();
    await runInPage(fourth, { firmware: fx.blocksSsw, button: 'durnel' });
    // Every folder of stored files belongs to a tab that is open.
    const { folders, held } = await fourth.evaluate(async () => {
      const outputs = await (await navigator.storage.getDirectory()).getDirectoryHandle('outputs');
      const names = [];
      for await (const name of outputs.keys())
        names.push(name);
      return { folders: names, held: (await navigator.locks.query()).held.map(l => l.name) };
    });
    assert.equal(folders.length, 3);
    for (const name of folders)
      assert.ok(held.includes('vkptools-tab-' + name), name);
    await second.close();
    await fourth.close();
  });

  test('a RAW file that can no longer be read is said so, not downloaded empty', async () => {
    await runInPage(page, { firmware: fx.bigSsw, button: 'durnel' });
    await page.evaluate(async () => {
      const outputs = await (await navigator.storage.getDirectory()).getDirectoryHandle('outputs');
      // The tab's stored files but the one its worker holds open, ready for
      // the next run: the RAW file's among them.
      const folder = await outputs.getDirectoryHandle(page.tab);
      for await (const name of folder.keys())
        await folder.removeEntry(name).catch(() => {});
    });
    await page.click('#download');
    await page.waitForFunction(() => /can no longer be read/.test(document.getElementById('state').textContent));
    assert.equal(await page.$eval('#state', el => el.className), 'state error');
  });
});

describe('the report as the console shows it', () => {
  test('output in pieces of every size gives the same view, copy and bytes', async () => {
    const folder = path.join(work, 'utf8');
    fs.cpSync(fx.folder, folder, { recursive: true });
    fs.copyFileSync(path.join(fx.folder, 'set.vkp'), path.join(folder, 'Шрифт крупный.vkp'));
    const run = { firmware: fx.blocksSsw, folder, full: true };
    const got = await runInPage(page, run);
    const native = nativeCheck(run);
    assert.equal(sha256(got.report), sha256(native));
    assert.ok(got.text.includes('[ +] Шрифт крупный.vkp\r\n'));
    // The transcript with a sequence that is no UTF-8 and one cut short at
    // the end, as a terminal shows them: U+FFFD.
    const bytes = Buffer.concat([native, Buffer.from([0x41, 0xFF, 0x42, 0x0D, 0x0A, 0xD0])]);
    const text = native.toString('utf8') + 'A\uFFFDB\r\n\uFFFD';
    const sizes = [...Array.from({ length: 64 }, (_, i) => i + 1), 97, 1000, 4096, bytes.length];
    const wrong = await page.evaluate((bytes, text, sizes) => {
      const wrong = [];
      const all = new Uint8Array(bytes);
      for (const size of sizes) {
        const pre = document.createElement('pre');
        document.body.append(pre);
        const report = new ConsoleReport();
        const pane = new ReportPane(pre, report);
        for (let at = 0; at < all.length; at += size) {
          report.add(all.slice(at, at + size));
          pane.show();
        }
        report.end();
        pane.show();
        if (pre.textContent !== text.replace(/\r\n/g, '\n') || report.text !== text || report.chunks.reduce((n, c) => n + c.length, 0) !== all.length)
          wrong.push(size);
        pre.remove();
      }
      return wrong;
    }, [...bytes], text, sizes);
    assert.deepEqual(wrong, []);
  });

  test('the results view, on a desktop and on a phone', async () => {
    await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder, full: true });
    await screenshots(page, 'results');
  });
});

describe('the results view', () => {
  // The objects of the native check's report for programs.
  function nativeObjects(folder, full) {
    const dir = nativeFolder([fx.blocksSsw], folder);
    const run = runNative(nativeTervik, ['--json', ...(full ? ['-f'] : []), 'blocks.ssw', 'patches'], dir);
    fs.rmSync(dir, { recursive: true, force: true });
    return run.stdout.toString('utf8').split('\n').filter(Boolean).map(line => JSON.parse(line));
  }
  const rows = () => page.$$eval('#results table.patches tbody tr', trs => trs.map(tr => ({
    mark: tr.querySelector('.mark').textContent, name: tr.querySelector('.name').firstChild.textContent,
    description: tr.querySelector('.description').textContent, records: tr.querySelector('.records').textContent,
    messages: [...tr.querySelectorAll('.message')].map(m => m.textContent),
  })));
  const marks = { set: '+', 'not-set': '-', 'not-found': '?', faulty: 'X', unreadable: 'X' };

  test('the table, the filters and the conflicts are those of the check\'s objects', async () => {
    await say('en');
    const objects = nativeObjects(fx.folder, true);
    await runInPage(page, { firmware: fx.blocksSsw, folder: fx.folder, full: true });
    const patches = objects.filter(o => o.type === 'patch');
    assert.deepEqual(await rows(), patches.map(p => ({
      mark: `[${p.outside ? '<' : ' '}${marks[p.status]}]`, name: p.name, description: p.description,
      records: String(p.record_count), messages: p.errors.map(e => `line ${e.line}: ${e.message}${e.text}${e.reason}`
        + (e.at !== e.line ? `the fault is at line ${e.at}: ${e.at_text}` : '')),
    })));
    assert.deepEqual((await rows()).find(r => r.name === 'Faulty.vkp').messages, [
      'line 3: Patch address is invalid!zz: 00 11the address "zz" holds \'z\', which is no hex digit']);
    // The summary's counts filter the table; "outside" counts apart.
    const summary = objects.find(o => o.type === 'summary');
    for (const [status, field] of [['faulty', 'faulty'], ['not-set', 'not_set'], ['outside', 'outside'], ['set', 'set']]) {
      await page.click(`#summary button[data-status="${status}"]`);
      const shown = await rows();
      assert.equal(shown.length, summary[field], status);
      assert.ok(shown.every(r => status === 'outside' ? r.mark.startsWith('[<') : r.mark.endsWith(marks[status] + ']')), status);
      assert.equal(await page.$eval(`#summary button[data-status="${status}"]`, b => b.getAttribute('aria-pressed')), 'true');
    }
    await page.click('#summary button[data-status="null"]');
    assert.equal((await rows()).length, summary.patches);
    // Each pair, and the overlapping bytes of both sides.
    const pairs = await page.$$eval('#results .conflicts li', items => items.map(li => ({
      pair: li.firstChild.textContent, rows: [...li.querySelectorAll('tr')].slice(1).map(tr => [...tr.cells].map(c => c.textContent)),
    })));
    const conflicts = objects.filter(o => o.type === 'conflict');
    assert.deepEqual(pairs, conflicts.map(c => ({
      pair: `${c.first.name} and ${c.second.name} change the same bytes`,
      rows: c.details.map(d => [d.address_hex, `${d.first.old} → ${d.first.new}`, `${d.second.old} → ${d.second.new}`]),
    })));
    assert.match(await page.$eval('#results .legend', el => el.textContent), /\[< \]out of the address space/);
  });

  test('a description that is not UTF-8 is read in the code page its bytes tell, or the one chosen', async () => {
    const folder = path.join(work, 'legacy');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'font.vkp'), Buffer.concat([Buffer.from('; '), Buffer.from('C8E7ECE5EDE5EDE8E520F8F0E8F4F2E0', 'hex'),
      Buffer.from('\r\n'), fs.readFileSync(path.join(fx.folder, 'set.vkp')).subarray(7)]));
    await say('en');
    await runInPage(page, { firmware: fx.blocksSsw, folder });
    const description = () => page.$eval('#results td.description', td => td.textContent);
    // Told from the bytes, whatever the browser's language.
    assert.equal(await description(), 'Изменение шрифта');
    assert.equal(await page.$eval('#code-page', el => el.value), 'windows-1251');
    // The user's choice wins.
    await page.select('#code-page', 'windows-1252');
    assert.equal(await description(), 'Èçìåíåíèå øðèôòà');
    await page.select('#code-page', 'windows-1251');
    assert.equal(await description(), 'Изменение шрифта');
    await say('ru');
    await runInPage(page, { firmware: fx.blocksSsw, folder });
    assert.equal(await page.$eval('#code-page', el => el.value), 'windows-1251');
    assert.equal(await description(), 'Изменение шрифта');
    await say('en');
  });

  test('the code page told from the bytes: CP866 and Windows-1252 too; two description lines are two lines', async () => {
    const set = fs.readFileSync(path.join(fx.folder, 'set.vkp')).subarray(7);
    const cases = [
      ['dos.vkp', Buffer.from('; \x88\xa7\xac\xa5\xad\xa5\xad\xa8\xa5 \xe8\xe0\xa8\xe4\xe2\xa0\r\n', 'latin1'), 'ibm866', 'Изменение шрифта'],
      ['west.vkp', Buffer.from('; Caf\xe9 cr\xe8me mode\r\n', 'latin1'), 'windows-1252', 'Café crème mode'],
    ];
    for (const [name, head, page1, text] of cases) {
      const folder = path.join(work, 'guess-' + name);
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, name), Buffer.concat([head, set]));
      await runInPage(page, { firmware: fx.blocksSsw, folder });
      assert.equal(await page.$eval('#code-page', el => el.value), page1, name);
      assert.equal(await page.$eval('#results td.description', td => td.textContent), text, name);
    }
    const folder = path.join(work, 'two-lines');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'two.vkp'), Buffer.concat([Buffer.from('; First line\r\n; second line\r\n'), set]));
    await runInPage(page, { firmware: fx.blocksSsw, folder });
    const cell = await page.$eval('#results td.description', td => ({ text: td.textContent, lines: Math.round(td.clientHeight / parseFloat(getComputedStyle(td).lineHeight || 18)) }));
    assert.equal(cell.text, 'First line\nsecond line');
    assert.equal(await page.$eval('#results td.description', td => getComputedStyle(td).whiteSpace), 'pre-line');
  });
});
