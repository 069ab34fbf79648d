// What the browser tests (and the browser row of the benchmark) need: the
// built page served on 127.0.0.1, headless Chromium driven through the
// page's own controls, and the native programs for the same files.
//
// Environment:
//   VKPTOOLS_WEB_DIR     the built page (default: build-web/web of the checkout)
//   VKPTOOLS_NATIVE_DIR  a native build folder with checker/tervik and
//                        converter/durnel (default: build of the checkout,
//                        or build-native, made here when neither has them)
//   CHROMIUM             the browser (default: chromium or google-chrome on PATH)
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import puppeteer from 'puppeteer-core';
import { crc32 } from '../tools/crc32.mjs';
import { writeFixtures } from './fixtures.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
export const root = path.resolve(here, '../..');
export const webDir = path.resolve(process.env.VKPTOOLS_WEB_DIR || path.join(root, 'build-web/web'));
const nativeDir = (() => {
  if (process.env.VKPTOOLS_NATIVE_DIR)
    return path.resolve(process.env.VKPTOOLS_NATIVE_DIR);
  const built = path.join(root, 'build');
  if (fs.existsSync(path.join(built, 'checker/tervik')) && fs.existsSync(path.join(built, 'converter/durnel')))
    return built;
  return path.join(root, 'build-native');
})();
export const nativeTervik = path.join(nativeDir, 'checker/tervik');
export const nativeDurnel = path.join(nativeDir, 'converter/durnel');

// Builds the native programs into build-native when they are not there.
export function buildNative() {
  if (fs.existsSync(nativeTervik) && fs.existsSync(nativeDurnel))
    return;
  const steps = [['cmake', '-S', root, '-B', nativeDir, '-DCMAKE_BUILD_TYPE=Release', '-DBUILD_TESTING=OFF'],
    ['cmake', '--build', nativeDir, '-j2', '--target', 'tervik', 'durnel']];
  for (const [program, ...args] of steps) {
    const run = spawnSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
    if (run.status !== 0)
      throw new Error(`${program} ${args.join(' ')} failed`);
  }
}

// How long a wait for the page may take before the test fails: it only ends
// a wait that would never end, on a busy machine too (its two cores shared
// with other work, the programs compiled meanwhile), where a wait of a few
// seconds on an idle one can take many times as long.
export const waitLimitMs = 300000;

export const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function findChromium() {
  if (process.env.CHROMIUM)
    return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim())
      return found.stdout.trim();
  }
  throw new Error('no Chromium found: install it or set CHROMIUM');
}

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// Serves a folder (webDir unless told) on 127.0.0.1 at a free port; the
// folder served can be changed on the way (site.dir), site.stall makes it
// take requests and never answer them (site.stalled lists their paths), and
// stop() ends the server and every connection it holds.
export async function serve(dir = webDir) {
  const site = { dir, stall: false, stalled: [] };
  const server = http.createServer((req, res) => {
    if (site.stall) {
      site.stalled.push(new URL(req.url, 'http://127.0.0.1').pathname);
      return;
    }
    const url = new URL(req.url, 'http://127.0.0.1');
    const name = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
    const file = path.join(site.dir, name);
    if (!file.startsWith(site.dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  site.server = server;
  site.origin = `http://127.0.0.1:${server.address().port}`;
  site.stop = () => new Promise(resolve => {
    server.close(resolve);
    server.closeAllConnections();
  });
  return site;
}

// Headless Chromium with a fresh profile (and extraArgs); every request is
// recorded.
export async function launch(extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vkp-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, ...extraArgs];
  if (process.geteuid && process.geteuid() === 0)
    args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The script errors and console errors of every page opened.
export const pageProblems = [];

// A page of the edition, opened at origin (or at url); requests are collected in
// page.requests and downloads land in downloads (named by their guid).
export async function openPage(browser, origin, downloads, url = origin + '/') {
  const page = await browser.newPage();
  page.setDefaultTimeout(waitLimitMs);
  page.on('pageerror', e => pageProblems.push(`${url}: ${e.message}`));
  page.on('console', m => { if (m.type() === 'error') pageProblems.push(`${url}: console: ${m.text()}`); });
  page.requests = [];
  page.on('request', request => page.requests.push(request.url()));
  const cdp = await page.createCDPSession();
  page.cdp = cdp;
  page.downloads = new Map();
  fs.mkdirSync(downloads, { recursive: true });
  page.downloadPath = downloads;
  await allowDownloads(page);
  cdp.on('Browser.downloadWillBegin', e => page.downloads.set(e.guid, { name: e.suggestedFilename }));
  cdp.on('Browser.downloadProgress', e => {
    const entry = page.downloads.get(e.guid);
    if (entry && e.state === 'completed')
      entry.done = path.join(downloads, e.guid);
  });
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

// Uses the page as a person would: sets the files on the inputs (a firmware
// of null keeps the one chosen), the base address and switches, presses the
// button (beforePress may start the run itself, with a button of null) and
// waits for the end. Returns
// the report's bytes (those Save report writes), its text (what Copy report
// copies, as the console view shows it), the page's state text and the
// offered download's name.
export async function runInPage(page, { firmware, patches = [], folder, base = '', full = false,
  button = 'check', headerType = '', beforePress, whileRunning, keepPatches = false }) {
  // A tab in the background draws no frames, which a click waits for.
  await page.bringToFront();
  if (!keepPatches)
    await page.click('#clear-patches');
  if (firmware) {
    const fwInput = await page.$('#firmware');
    await fwInput.uploadFile(firmware);
    await page.waitForFunction(() => document.getElementById('firmware-info').textContent !== '');
  }
  if (patches.length)
    await choosePatches(page, '#patches', patches);
  if (folder)
    await choosePatches(page, '#patch-folder', [folder]);
  await page.$eval('#base', (el, value) => { el.value = value; }, base);
  await page.$eval('#full-report', (el, value) => { el.checked = value; }, full);
  await page.select('#header-type', headerType);
  if (beforePress)
    await beforePress();
  const started = Date.now();
  if (button)
    await page.click('#' + button);
  if (whileRunning)
    await whileRunning();
  await page.waitForFunction(() => document.body.dataset.run && document.body.dataset.run !== 'running',
    { polling: 10 });
  const ms = Date.now() - started;
  // The results table is built in pieces after the first rows.
  await page.waitForFunction(() => !document.querySelector('#results table.patches[data-complete="false"]'), { polling: 10 });
  const result = await page.evaluate(async () => ({
    text: page.run.report.text,
    bytes: Array.from(new Uint8Array(await page.run.report.blob().arrayBuffer())),
    pane: document.getElementById('report').textContent,
    state: document.getElementById('state').textContent,
    run: document.body.dataset.run,
    download: document.getElementById('download').hidden ? null : document.getElementById('download').download,
    summary: document.getElementById('summary').textContent,
    pageMs: Number(document.body.dataset.ms),
    rowsMs: Number(document.body.dataset.rowsMs),
    workerMs: Number(document.body.dataset.workerMs),
  }));
  result.report = Buffer.from(result.bytes);
  delete result.bytes;
  // The console view shows the transcript's lines, each line end as one.
  if (result.pane !== result.text.replace(/\r\n/g, '\n'))
    throw new Error('the console view is not the report:\n' + JSON.stringify(result.pane) + '\n' + JSON.stringify(result.text));
  result.ms = ms;
  return result;
}

// Sets files on a patch input and waits until the page has taken them (the
// browser tells the input a moment later).
export async function choosePatches(page, selector, files) {
  const before = await page.evaluate(() => Number(document.body.dataset.patchChoices || 0));
  await (await page.$(selector)).uploadFile(...files);
  await page.waitForFunction((before) => Number(document.body.dataset.patchChoices || 0) > before, {}, before);
}

// Downloads land in the page's folder and are told to its session (the
// browser tells the session that asked last).
async function allowDownloads(page) {
  await page.cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: page.downloadPath, eventsEnabled: true });
}

// Presses the download link and gives the downloaded file's bytes.
export async function download(page, selector = '#download') {
  await page.bringToFront();
  await allowDownloads(page);
  const before = new Set(page.downloads.keys());
  await page.click(selector);
  for (let waited = 0; waited < waitLimitMs; waited += 20) {
    for (const [guid, entry] of page.downloads)
      if (!before.has(guid) && entry.done)
        return { name: entry.name, bytes: fs.readFileSync(entry.done) };
    await new Promise(resolve => setTimeout(resolve, 20));
  }
  throw new Error('no download finished');
}

// Runs a native program in cwd with standard input at its end.
export function runNative(program, args, cwd) {
  const run = spawnSync(program, args, { cwd, input: '', maxBuffer: 1 << 28 });
  if (run.error)
    throw run.error;
  return { stdout: run.stdout, status: run.status };
}

// A fresh folder for a native run, holding copies of the files under their
// own names and patches/: a copy of patchFolder's tree, or the patch files.
export function nativeFolder(files, patchFolder, patchFiles = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vkp-native-'));
  for (const file of files)
    fs.copyFileSync(file, path.join(dir, path.basename(file)));
  fs.mkdirSync(path.join(dir, 'patches'));
  if (patchFolder)
    fs.cpSync(patchFolder, path.join(dir, 'patches'), { recursive: true });
  for (const file of patchFiles)
    fs.copyFileSync(file, path.join(dir, 'patches', path.basename(file)));
  return dir;
}

// The native report of tervik for the files, run in a folder of their own.
// The page checks its patch folder with the folder argument; so does this.
export function nativeCheck({ firmware, patches = [], folder, base, full }) {
  const dir = nativeFolder([firmware], folder, patches);
  const args = [...(full ? ['-f'] : []), path.basename(firmware), ...(base ? [base] : []), 'patches'];
  const run = runNative(nativeTervik, args, dir);
  fs.rmSync(dir, { recursive: true, force: true });
  return run.stdout;
}

// The objects of the native check's report for programs on the same files.
export function nativeCheckObjects({ firmware, patches = [], folder, base, full }) {
  const dir = nativeFolder([firmware], folder, patches);
  const args = ['--json', ...(full ? ['-f'] : []), path.basename(firmware), ...(base ? [base] : []), 'patches'];
  const run = runNative(nativeTervik, args, dir);
  fs.rmSync(dir, { recursive: true, force: true });
  return run.stdout.toString('utf8').split('\n').filter(Boolean).map(line => JSON.parse(line));
}

// The verdict's words of the warnings of a native check that no other
// part of the verdict names (as the page counts them), in English and
// Russian: ' and 2 warnings', ' и 2 предупреждения', or '' for none.
export function warningWords(objects) {
  const named = new Set(['block-outside-image', 'outside-address-space', 'no-patch-data']);
  const n = objects.filter(o => o.type === 'warning' && !named.has(o.code)).length;
  const few = n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14);
  return !n ? { en: '', ru: '', n } : { n,
    en: ` ${n} ${n === 1 ? 'warning' : 'warnings'}`,
    ru: ` ${n} ${n % 10 === 1 && n % 100 !== 11 ? 'предупреждение' : few ? 'предупреждения' : 'предупреждений'}` };
}

// Words as the verdict lists them: "a, b and c".
export const joinWords = (words, and) => words.length > 1 ? words.slice(0, -1).join(', ') + ` ${and} ` + words.at(-1) : words[0];

// The report of a native conversion and the bytes of its output (null when
// it writes none).
export function nativeConvert(program, firmware, args, output) {
  const dir = nativeFolder([firmware]);
  const run = runNative(program, args, dir);
  const file = path.join(dir, output);
  const bytes = fs.existsSync(file) ? fs.readFileSync(file) : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { stdout: run.stdout, bytes };
}

// Waits until the served page is kept by its service worker, which then
// handles its requests.
export async function waitForOffline(page) {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
}

// Waits until the page's worker has its programs (fetched and compiled).
export async function waitForPrograms(page) {
  await page.waitForFunction(() => document.body.dataset.programs === 'ready');
}

// What a test file needs, made when its first hook awaits made.ready and
// removed after its tests: a work folder (work) with the fixtures (fx), the
// browser (chromium, started with browserArgs) and, when served, the page's
// server (server). Gives the object (made) they are set on. The file fails
// when a page it opened had a script error or logged an error.
export function suite(name, { served = true, browserArgs = [] } = {}) {
  const made = {};
  made.ready = async () => {
    buildNative();
    made.work = fs.mkdtempSync(path.join(os.tmpdir(), `vkp-${name}-`));
    made.fx = writeFixtures(path.join(made.work, 'fixtures'));
    if (served)
      made.server = await serve();
    made.chromium = await launch(browserArgs);
    return made;
  };
  after(async () => {
    if (made.chromium)
      await made.chromium.close();
    if (made.server)
      await made.server.stop();
    fs.rmSync(made.work, { recursive: true, force: true });
    // No page of the test file threw or logged an error, whatever it did.
    if (pageProblems.length)
      throw new Error('errors in the page:\n' + pageProblems.join('\n'));
  });
  return made;
}

// The page of a test file (made by suite), served, its programs loaded.
export async function readyPage(made) {
  await made.ready();
  const page = await openPage(made.chromium.browser, made.server.origin, path.join(made.work, 'downloads'));
  await waitForPrograms(page);
  return page;
}

// A folder of its own in dir with the files { path: bytes }.
export function folderOf(dir, files) {
  for (const [file, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    fs.writeFileSync(path.join(dir, file), bytes);
  }
  return dir;
}

// Screenshots of a page as it is, at a desktop's size and a phone's, into
// web/test-output/NAME-WxH.png.
export async function screenshots(page, name) {
  const outputDir = path.join(root, 'web/test-output');
  fs.mkdirSync(outputDir, { recursive: true });
  for (const [width, height] of [[1280, 900], [390, 844]]) {
    await page.setViewport({ width, height });
    await page.screenshot({ path: path.join(outputDir, `${name}-${width}x${height}.png`), fullPage: true });
  }
  await page.setViewport({ width: 1280, height: 900 });
}

// The checksums the page shows: CRC32, MD5, SHA-1 and SHA-256, lowercase hex.
export function checksums(bytes) {
  const hex = (name) => crypto.createHash(name).update(bytes).digest('hex');
  return { crc32: crc32(bytes).toString(16).padStart(8, '0'), md5: hex('md5'), sha1: hex('sha1'), sha256: hex('sha256') };
}
