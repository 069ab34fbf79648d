// The page without its server: the one-file form opened from disk, the
// served page once its server is gone, installed as an app, and updated
// on the server while it runs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import {
  download, nativeCheck, nativeConvert, nativeDurnel, openPage, runInPage, serve, sha256,
  suite, waitForOffline, waitForPrograms, webDir,
} from './harness.mjs';

const singleFile = path.join(webDir, '../vkptools.html');
let chromium, fx, work;

const made = suite('offline', { served: false });
before(async () => {
  ({ chromium, fx, work } = await made.ready());
});

// A check of a folder and a durnel conversion, each equal to the native one.
async function checkAndConvert(page) {
  const run = { firmware: fx.blocksSsw, folder: fx.folder, full: true };
  const got = await runInPage(page, run);
  assert.equal(got.run, 'warning', got.state);
  assert.equal(got.report.toString('latin1'), nativeCheck(run).toString('latin1'));
  const converted = await runInPage(page, { firmware: fx.blocksSsw, button: 'durnel' });
  const native = nativeConvert(nativeDurnel, fx.blocksSsw, ['blocks.ssw'], 'blocks.raw');
  assert.equal(converted.report.toString('latin1'), native.stdout.toString('latin1'));
  const file = await download(page);
  assert.equal(file.name, 'blocks.raw');
  assert.equal(sha256(file.bytes), sha256(native.bytes));
}

describe('the page in one file, opened from disk', () => {
  test('it checks and converts as the native programs, asking no server for anything', async () => {
    const copy = path.join(work, 'taken', 'vkptools.html');
    fs.mkdirSync(path.dirname(copy), { recursive: true });
    fs.copyFileSync(singleFile, copy);
    const page = await openPage(chromium.browser, null, path.join(work, 'downloads-file'), 'file://' + copy);
    const problems = [];
    page.on('console', m => { if (m.type() === 'error') problems.push(m.text()); });
    await waitForPrograms(page);
    await checkAndConvert(page);
    assert.deepEqual(page.requests.filter(url => !/^(file|data|blob):/.test(url)), []);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the served page, kept by its service worker', () => {
  test('after one visit it loads and works with its server gone', async () => {
    const site = await serve();
    const page = await openPage(chromium.browser, site.origin, path.join(work, 'downloads-kept'));
    await waitForPrograms(page);
    await waitForOffline(page);
    await site.stop();
    await page.reload({ waitUntil: 'load' });
    await waitForPrograms(page);
    await checkAndConvert(page);
    await page.close();
  });

  test('a server that takes the request and never answers: the whole kept version loads after a few seconds', async () => {
    const site = await serve();
    try {
      const page = await openPage(chromium.browser, site.origin, path.join(work, 'downloads-stalled'));
      await waitForPrograms(page);
      await waitForOffline(page);
      site.stall = true;
      await page.reload({ waitUntil: 'load', timeout: 60000 });
      await waitForPrograms(page);
      await checkAndConvert(page);
      // The server was asked for the page alone (and by the browser for the
      // service worker, to look for an update); everything else came from
      // the kept version.
      assert.deepEqual(site.stalled.filter(name => name !== '/sw.js'), ['/']);
      await page.close();
    } finally {
      await site.stop();
    }
  });

  test('it can be installed as an app', async () => {
    const site = await serve();
    const page = await openPage(chromium.browser, site.origin, path.join(work, 'downloads-app'));
    await waitForOffline(page);
    const { installabilityErrors } = await page.cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = await page.cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
    await page.close();
    await site.stop();
  });

  test('an update on the server shows on the next load, not in the run under way', async () => {
    // Version B of the page: the same files, the page marked.
    const b = path.join(work, 'version-b');
    fs.cpSync(webDir, b, { recursive: true });
    const index = path.join(b, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<body>', '<body data-version="B">'));
    fs.appendFileSync(path.join(b, 'sw.js'), '// B\n');
    const site = await serve();
    const page = await openPage(chromium.browser, site.origin, path.join(work, 'downloads-update'));
    await waitForPrograms(page);
    await waitForOffline(page);
    const got = await runInPage(page, { firmware: fx.wideSsw, button: 'durnel', headerType: '512',
      whileRunning: async () => { site.dir = b; } });
    const native = nativeConvert(nativeDurnel, fx.wideSsw, ['wide.ssw', '512'], 'wide.raw');
    assert.equal(got.run, 'done', got.state);
    assert.equal(got.report.toString('latin1'), native.stdout.toString('latin1'));
    assert.equal(await page.evaluate(() => document.body.dataset.version), undefined);
    await page.reload({ waitUntil: 'load' });
    assert.equal(await page.evaluate(() => document.body.dataset.version), 'B');
    await waitForPrograms(page);
    await page.close();
    await site.stop();
  });
});
