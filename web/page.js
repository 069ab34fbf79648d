// The page's state: the user's files, the runs of the programs in the
// worker (worker.js) and their outcome. The view (view.js and the scripts
// beside it) calls these functions and reads this state; it changes the
// state only through them, and is told of each change through the
// functions it hands to watchPage.
'use strict';

const page = {
  firmware: null,          // { name, file, isSsw }
  patches: new Map(),      // path in the patch folder -> { name, file, entry }
  patchLabel: null,        // the name of the patch folder or archive chosen
  reading: null,           // { name, count } while a choice of patches is read
  inputs: 0,               // counts the changes of any input
  worker: null,
  tab: undefined,          // the name of this tab's stored files, held under a lock
  running: false,
  run: null,               // the run under way or the last one (see startRun)
  // The checksums of the firmware and of the RAW file made, by what they
  // are of: { id, name, blob, sums, error }, sums null until they come.
  checksums: { firmware: null, raw: null },
};

// What the view is told: each of its functions, called with what changed.
const shown = {
  runStarted(run) {}, reportGrew() {}, progress(written) {}, checksumsChanged() {}, programsLoaded(ready, reason) {},
  workerTime(ms) {}, firmwareChangedOnDisk(firmware) {}, runFinished(run, ms) {},
};

function watchPage(view) {
  Object.assign(shown, view);
}

// The runtime's file calls carry offsets of 31 bits.
const LargestFirmware = 2 ** 31 - 1;

function inputsChanged() {
  page.inputs += 1;
}

// Chooses the firmware file (null for none). Gives '' when taken, 'tooLarge'
// when it is too large, or the reason it cannot be read (then none is
// chosen).
// entry: the dropped entry or the file handle of the file, which reads it
// anew before each run (none for a file of the file input, read as it was
// then).
async function chooseFirmware(file, entry = null) {
  inputsChanged();
  const fits = !file || file.size <= LargestFirmware;
  page.firmware = file && fits ? { name: file.name, file, entry, isSsw: null } : null;
  postFirmware();
  if (!page.firmware) {
    dropChecksums('firmware');
    return fits ? '' : 'tooLarge';
  }
  askChecksums('firmware', file.name, file);
  const chosen = page.firmware;
  let head;
  try {
    head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  } catch (e) {
    if (page.firmware === chosen) {
      page.firmware = null;
      postFirmware();
      dropChecksums('firmware');
    }
    return e.message || e.name;
  }
  chosen.isSsw = isSswHead(head, file.size);
  return '';
}

// The programs' own rule: an SSW file begins with BA BE and is longer than
// its 896-byte header; any other file is a RAW image.
const SswHeaderSize = 896;
const isSswHead = (head, size) => head.length === 2 && head[0] === 0xBA && head[1] === 0xBE && size > SswHeaderSize;

function postFirmware() {
  const firmware = page.firmware;
  page.worker.postMessage({ kind: 'firmware', firmware: firmware && { name: firmware.name, file: firmware.file } });
}

// The patch set. Each item is { path, file, entry }: path the file's place
// in the patch folder ("a.vkp", or "sub/a.vkp" for a file in a sub-folder
// of a chosen folder, which folder mode skips), entry the dropped entry
// or file handle that reads it anew (none for a file of a file input).
// The set's label is the name of its folder or archive (null for files).
const patchOf = ({ path, file, entry }) => ({ name: path, file, entry: entry || null });

function replacePatches(items, label) {
  page.patches = new Map(items.map(item => [item.path, patchOf(item)]));
  page.patchLabel = label;
}

// Adds the items; gives the paths refused, as a file of that name is in
// the set already (never put in its place).
function addPatches(items) {
  const refused = [];
  for (const item of items) {
    if (page.patches.has(item.path))
      refused.push(item.path);
    else
      page.patches.set(item.path, patchOf(item));
  }
  return refused;
}

function clearPatches() {
  page.reading = null;
  page.patches.clear();
  page.patchLabel = null;
}

// A choice of patches named name is being read (count files so far) or
// ended; no run starts meanwhile.
function readingPatches(name, count = 0) {
  page.reading = { name, count };
}

function readingEnded() {
  page.reading = null;
}

// The result on show is of earlier inputs: the page forgets it.
function forgetRun() {
  page.run = null;
}

// Hands the chosen patches to the worker.
function patchesChosen() {
  inputsChanged();
  postPatches();
  patchesTest.chosenNow([...page.patches.values()]);
}

function postPatches() {
  page.worker.postMessage({ kind: 'patches', patches: [...page.patches.values()].map(({ name, file }) => ({ name, file })) });
}

// The names of the chosen patches, those that folder mode checks first,
// each part in the order of the folder listing.
function patchNames() {
  const names = PatchFolder.sortAsListing([...page.patches.keys()]);
  return { checked: names.filter(PatchFolder.checks), skipped: names.filter(n => !PatchFolder.checks(n)) };
}

// The sub-folders of the patch folder that hold files folder mode would
// check there: [{ dir, count }] in the order of the listing.
function patchSubFolders() {
  const counts = new Map();
  for (const path of page.patches.keys()) {
    const cut = path.lastIndexOf('/');
    if (cut > 0 && PatchFolder.checks(path.slice(cut + 1)) && !path.split('/').some(part => part.startsWith('.')))
      counts.set(path.slice(0, cut), (counts.get(path.slice(0, cut)) || 0) + 1);
  }
  return PatchFolder.sortAsListing([...counts.keys()]).map(dir => ({ dir, count: counts.get(dir) }));
}

// Makes the sub-folder dir of the patch folder the patch folder.
function chooseSubFolder(dir) {
  const inside = [...page.patches.entries()].filter(([path]) => path.startsWith(dir + '/'));
  page.patches = new Map(inside.map(([path, patch]) => {
    const name = path.slice(dir.length + 1);
    return [name, { name, file: patch.file, entry: patch.entry }];
  }));
  page.patchLabel = (page.patchLabel ? page.patchLabel + '/' : '') + dir;
}

// The one-file form of the page (SingleFile, from tools/single.mjs) starts
// its worker from a Blob of the worker's scripts, as a page opened from
// disk may not start one from a file.
const workerUrl = (name) => typeof SingleFile === 'undefined' ? name + '.js'
  : URL.createObjectURL(new Blob([SingleFile[name]], { type: 'text/javascript' }));

function newWorker() {
  if (page.worker)
    page.worker.terminate();
  page.worker = new Worker(workerUrl('worker'));
  page.worker.onmessage = (e) => onWorkerMessage(e.data);
  postFirmware();
  postPatches();
  if (page.tab !== undefined)
    postTab();
  page.worker.onerror = (e) => {
    e.preventDefault();
    finishRun({ outcome: 'failed', key: 'stopped', args: [e.message || t('workerFailed')] });
    newWorker();
  };
}

// Each tab keeps its RAW files in a folder of its own, named at random and
// held under a lock while the tab lives: a tab that starts removes the
// folders whose lock no one holds, those of closed tabs. Gives the name
// once the lock is held (null where the browser has no locks).
const TabLockPrefix = 'vkptools-tab-';

async function holdTab() {
  if (!navigator.locks || !navigator.storage || !navigator.storage.getDirectory)
    return null;
  const name = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 10);
  await new Promise((held) => {
    navigator.locks.request(TabLockPrefix + name, () => {
      held();
      return new Promise(() => {});
    });
  });
  return name;
}

function postTab() {
  page.worker.postMessage({ kind: 'tab', tab: page.tab, lockPrefix: TabLockPrefix });
}

async function startPage() {
  page.hasher = new Worker(workerUrl('hashworker'));
  page.hasher.onmessage = (e) => checksumsCame(e.data);
  newWorker();
  page.tab = await holdTab().catch(() => null);
  postTab();
}

// Starts the run of a button with the command for options; false when a
// run cannot start now.
// options.only: the names of the patches the run takes (apply, undo), as a
// folder of their own; all chosen ones where it is not given.
function startRun(kind, options) {
  if ((!page.firmware && kind !== 'lint') || page.running || page.reading)
    return false;
  const only = options.only ? new Set(options.only) : null;
  const command = commandFor(kind, kind === 'lint' ? null : page.firmware.name, options);
  const run = page.run = {
    kind, command, inputs: page.inputs, firmwareName: kind === 'lint' ? 'patches' : page.firmware.name,
    // Apply and undo: the check whose results they were chosen from.
    checkRun: options.checkRun || null,
    options,
    // Why a check may find no patch: none chosen, or all in sub-folders.
    patchesChosen: page.patches.size, subFolders: patchSubFolders().length,
    report: new ConsoleReport(), errorText: '', raw: null, started: performance.now(),
  };
  page.running = true;
  shown.runStarted(run);
  // The files as the button was pressed, which the run reads whatever is
  // chosen while they are tested.
  const firmware = kind === 'lint' ? null : page.firmware, patches = [...page.patches.values()].filter(p => !only || only.has(p.name));
  filesAsTheyAreNow(kind, firmware, patches).then((problems) => {
    // Stopped while the files were read.
    if (page.run !== run || !page.running)
      return;
    if (problems.length) {
      finishRun({ outcome: 'failed', key: 'notRun', args: [problems] });
      return;
    }
    const message = { kind: 'run', program: command.program, args: command.run || command.args, noFirmware: !firmware };
    // Other files chosen meanwhile: the worker has those, and is given these.
    // Apply or undo of every patch chosen takes them as chosen (read ahead).
    if (page.inputs !== run.inputs || (only && patches.length !== page.patches.size))
      message.files = { firmware: firmware && { name: firmware.name, file: firmware.file }, patches: patches.map(({ name, file }) => ({ name, file })) };
    page.worker.postMessage(message);
  });
  return true;
}

// ---- The files as they are now ---------------------------------------------

// Dropped files found changed take their earlier copies' places, in the
// worker too while they are still the set chosen.
const patchesTest = new PatchesTest((patches) => {
  if (patches.every(p => page.patches.get(p.name) === p) && patches.length === page.patches.size)
    postPatches();
});

// Before each run every file it reads is tested (filesnow.js). Gives what
// cannot be run on: [{ name, what: 'firmware' | 'patch' }], [] when every
// file reads.
async function filesAsTheyAreNow(kind, firmware, patches) {
  const problems = [];
  const now = firmware && await fileNow(firmware);
  if (firmware && !now)
    problems.push({ name: firmware.name, what: 'firmware' });
  else if (firmware && now !== firmware.file && page.firmware === firmware)
    await firmwareChangedOnDisk(firmware, now);
  // Apply or undo right after the check takes the check's test of the
  // same patches, as a second check would.
  if (['check', 'lint', 'apply', 'undo'].includes(kind))
    problems.push(...await patchesTest.forRun(patches));
  return problems;
}

// The user went away from the page (to an editor, say) or came back.
function leftPage() {
  patchesTest.leftPage();
}

function testPatchesAhead() {
  return patchesTest.ahead([...page.patches.values()]);
}

// A dropped firmware changed on disk: the file as it is now takes the
// earlier one's place, and is labelled and summed anew.
async function firmwareChangedOnDisk(firmware, file) {
  firmware.file = file;
  firmware.isSsw = isSswHead(new Uint8Array(await file.slice(0, 2).arrayBuffer().catch(() => new ArrayBuffer(0))), file.size);
  if (page.firmware !== firmware)
    return;
  postFirmware();
  askChecksums('firmware', file.name, file);
  shown.firmwareChangedOnDisk(firmware);
}

function onWorkerMessage(message) {
  if (message.kind === 'ready' || message.kind === 'unavailable') {
    shown.programsLoaded(message.kind === 'ready', message.message);
    return;
  }
  if (!page.running)
    return;
  const run = page.run;
  switch (message.kind) {
    case 'output':
      run.report.add(message.bytes);
      shown.reportGrew();
      break;
    case 'error':
      run.errorText += bytesToText(message.bytes);
      break;
    case 'progress':
      shown.progress(message.written);
      break;
    case 'done':
      runDone(message);
      break;
    case 'failed':
      finishRun({ outcome: 'failed', key: 'stopped', args: [message.message] });
      newWorker();
      break;
  }
}

async function runDone(message) {
  const run = page.run;
  // The run in the worker alone (for the benchmark).
  shown.workerTime(message.ms);
  run.report.end();
  const files = message.files.filter(f => f.folder === 'work' && (f.size > 0 || run.kind !== 'check'));
  run.raw = files[0] || null;
  const objects = message.files.find(f => f.folder === 'report');
  run.objects = objects ? await reportObjects(objects.blob) : [];
  run.summary = run.objects.find(o => o.type === 'summary') || null;
  // Stopped, or followed by another run, while its report was read.
  if (page.run !== run || !page.running)
    return;
  finishRun(outcomeOf(run, message.status));
  if (run.raw && run.outcome.outcome !== 'failed')
    askChecksums('raw', run.raw.name, run.raw.blob);
}

// The objects of a report for programs: one JSON object a line.
async function reportObjects(blob) {
  const objects = [];
  for (const line of (await blob.text()).split('\n'))
    if (line.trim())
      objects.push(JSON.parse(line));
  return objects;
}

// The last run's RAW file is being downloaded: the worker's next run must
// not write over it.
function rawHandedOut() {
  page.worker.postMessage({ kind: 'handedOut' });
}

// Stops the run under way: its worker goes, with whatever it was writing,
// and a new one takes its place.
function stopRun() {
  if (!page.running)
    return;
  newWorker();
  finishRun({ outcome: 'warning', key: page.run.kind === 'check' ? 'checkStopped' : 'stoppedByYou', args: [] });
}

// ---- Checksums -------------------------------------------------------------

// Checksums are asked of the page's second worker (hashworker.js).
let checksumId = 0;

function askChecksums(of, name, blob) {
  const job = { id: ++checksumId, name, blob, sums: null, error: null };
  page.checksums[of] = job;
  page.hasher.postMessage({ id: job.id, blob });
  shown.checksumsChanged();
}

function dropChecksums(of) {
  page.checksums[of] = null;
  shown.checksumsChanged();
}

function checksumsCame(message) {
  for (const job of Object.values(page.checksums))
    if (job && job.id === message.id) {
      job.sums = message.sums || null;
      job.error = message.error || null;
    }
  shown.checksumsChanged();
}

function finishRun(outcome) {
  const run = page.run;
  page.running = false;
  run.report.end();
  run.outcome = outcome;
  // Inputs changed during the run: its results are of the earlier ones.
  run.earlier = run.inputs !== page.inputs;
  // From the press of the button to the end of the report (and the RAW file).
  shown.runFinished(run, performance.now() - run.started);
}

// The name "Save report" gives the report of the run's firmware.
function reportName(run) {
  return run.firmwareName.replace(/\.[^.]*$/, '') + '-report.txt';
}
