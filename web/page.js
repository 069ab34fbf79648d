// The page's state: the user's files, the runs of the programs in the
// worker (worker.js) and their outcome. What the user sees and does is in
// view.js, which calls these functions and is told of every change.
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

// The runtime's file calls carry offsets of 31 bits.
const LargestFirmware = 2 ** 31 - 1;

function inputsChanged() {
  page.inputs += 1;
}

// Chooses the firmware file (null for none). Gives '' when taken, 'tooLarge'
// when it is too large, or the reason it cannot be read (then none is
// chosen).
// entry: the dropped entry of the file, which reads it anew before each
// run (none for a file chosen with the button, read as it was then).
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
// that reads it anew (none for a chosen file). The set's label is the
// name of its folder or archive (null for files).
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
  page.patches.clear();
  page.patchLabel = null;
}

// Hands the chosen patches to the worker.
function patchesChosen() {
  inputsChanged();
  postPatches();
  chosenNow();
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

// The firmware as a command-line word: a name that begins with "-" would be
// read as a switch.
function firmwareWord() {
  const name = page.firmware.name;
  return name.startsWith('-') ? './' + name : name;
}

// The image's name as the program's word: a file of the working folder.
const imageWord = (name) => name.startsWith('-') ? './' + name : name;

// The check writes its report for programs here (workfs.js), beside the
// console report, which stays as it is.
const ReportFile = '/report/report.json';

// The command of a button, for options { base, full, headerType }: its
// program and arguments as shown, and the arguments run (with the report
// file).
function commandFor(kind, { base, full, headerType, imageName }) {
  const fullArg = full ? ['-f'] : [];
  const baseArg = base ? [base] : [];
  // The patches are checked with the folder argument over /patches.
  if (kind === 'check') {
    const args = [...fullArg, firmwareWord(), ...baseArg, '/patches'];
    return { program: 'tervik', args, run: ['--json=' + ReportFile, ...args] };
  }
  // Apply and undo write the image under the name given, next to the
  // firmware, from the patches chosen only (a folder of their own).
  if (kind === 'apply' || kind === 'undo') {
    const args = [`--${kind}=${imageWord(imageName)}`, ...fullArg, firmwareWord(), ...baseArg, '/patches'];
    return { program: 'tervik', args, run: ['--json=' + ReportFile, ...args] };
  }
  // The conversions write theirs too, so that their warnings and what
  // they left out come to the page as the check's do.
  const withReport = (program, args) => ({ program, args, run: ['--json=' + ReportFile, ...args] });
  if (kind === 'convert')
    return withReport('tervik', ['-c', ...fullArg, firmwareWord(), ...baseArg]);
  return withReport('durnel', [firmwareWord(), ...(headerType ? [headerType] : [])]);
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
  if (!page.firmware || page.running || page.reading)
    return false;
  const only = options.only ? new Set(options.only) : null;
  const command = commandFor(kind, options);
  const run = page.run = {
    kind, command, inputs: page.inputs, firmwareName: page.firmware.name,
    // Apply and undo: the check whose results they were chosen from.
    checkRun: options.checkRun || null,
    options,
    // Why a check may find no patch: none chosen, or all in sub-folders.
    patchesChosen: page.patches.size, subFolders: patchSubFolders().length,
    report: new ConsoleReport(), errorText: '', raw: null, started: performance.now(),
  };
  page.running = true;
  view.runStarted(run);
  // The files as the button was pressed, which the run reads whatever is
  // chosen while they are tested.
  const firmware = page.firmware, patches = [...page.patches.values()].filter(p => !only || only.has(p.name));
  filesAsTheyAreNow(kind, firmware, patches).then((problems) => {
    // Stopped while the files were read.
    if (page.run !== run || !page.running)
      return;
    if (problems.length) {
      finishRun({ outcome: 'failed', key: 'notRun', args: [problems] });
      return;
    }
    const message = { kind: 'run', program: command.program, args: command.run || command.args };
    // Other files chosen meanwhile: the worker has those, and is given these.
    if (page.inputs !== run.inputs || only)
      message.files = { firmware: { name: firmware.name, file: firmware.file }, patches: patches.map(({ name, file }) => ({ name, file })) };
    page.worker.postMessage(message);
  });
  return true;
}

// ---- The files as they are now ---------------------------------------------

// The file of a dropped entry as it is now (null when it is gone).
function entryFile(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

const sameFile = (a, b) => a.size === b.size && a.lastModified === b.lastModified;

// Before each run every file it reads is tested: a dropped file is read
// anew (its entry gives the file as it is now, which takes the earlier
// copy's place); a file chosen with a button is the file as it was then,
// which the browser no longer reads once it has changed or gone. Gives
// what cannot be run on: [{ name, what: 'firmware' | 'patch' }], [] when
// every file reads.
async function filesAsTheyAreNow(kind, firmware, patches) {
  const problems = [];
  const now = await fileNow(firmware);
  if (!now)
    problems.push({ name: firmware.name, what: 'firmware' });
  else if (now !== firmware.file && page.firmware === firmware)
    await firmwareChangedOnDisk(firmware, now);
  if (kind === 'check')
    problems.push(...await patchesTest(patches));
  else if (kind === 'apply' || kind === 'undo')
    problems.push(...await patchesNow(patches));
  return problems;
}

// The test of the patches costs about 0.2 ms a file in the browser (each
// file is opened), so it is made ahead, whenever the user comes back to the
// page, where the files may have been edited meanwhile (in an editor, which
// takes the focus). A run pressed with no time away from the page since the
// last test began takes that test; a set just chosen is as it is now until
// the user goes away (its files were read as it was chosen).
const away = { count: 0 };
let lastPatchesTest = null;   // { promise, patches, away }

function patchesTest(patches) {
  const last = lastPatchesTest;
  if (last && last.away === away.count && last.patches.length === patches.length && last.patches.every((p, i) => p === patches[i]))
    return last.promise;
  return testPatchesAhead(patches);
}

function testPatchesAhead(patches = [...page.patches.values()]) {
  lastPatchesTest = { promise: patchesNow(patches), patches, away: away.count };
  return lastPatchesTest.promise;
}

function chosenNow() {
  const patches = [...page.patches.values()];
  lastPatchesTest = { promise: Promise.resolve([]), patches, away: away.count };
}

function leftPage() {
  away.count += 1;
}

// The checked patches as they are now: the problems, and dropped files that
// changed take their earlier copies' places.
async function patchesNow(patches) {
  const problems = [];
  const checked = patches.filter(p => PatchFolder.checks(p.name));
  const dropped = checked.filter(p => p.entry), chosen = checked.filter(p => !p.entry);
  let changed = false;
  await Promise.all(dropped.map(async (patch) => {
    const file = await entryFile(patch.entry).catch(() => null);
    if (!file)
      problems.push({ name: patch.name, what: 'patch' });
    else if (!sameFile(file, patch.file)) {
      patch.file = file;
      changed = true;
    }
  }));
  // The chosen ones read as one; only when that fails is each read, to
  // name those that no longer read.
  if (chosen.length && !await readsWhole(new Blob(chosen.map(p => p.file)))) {
    const reads = await Promise.all(chosen.map(p => readsWhole(p.file)));
    chosen.forEach((patch, i) => reads[i] || problems.push({ name: patch.name, what: 'patch' }));
  }
  if (changed && patches.every(p => page.patches.get(p.name) === p) && patches.length === page.patches.size)
    postPatches();
  return PatchFolder.sortAsListing(problems.map(p => p.name)).map(name => ({ name, what: 'patch' }));
}

// A chosen file as it is now: the file itself while it reads, its entry's
// file where it was dropped, null when it no longer reads.
async function fileNow(item) {
  if (item.entry) {
    const file = await entryFile(item.entry).catch(() => null);
    return file && sameFile(file, item.file) ? item.file : file;
  }
  const size = item.file.size;
  try {
    // Its first and last byte tell.
    await item.file.slice(0, 1).arrayBuffer();
    if (size > 1)
      await item.file.slice(size - 1).arrayBuffer();
    return item.file;
  } catch (e) {
    return null;
  }
}

const readsWhole = (blob) => blob.arrayBuffer().then(() => true, () => false);

// A dropped firmware changed on disk: the file as it is now takes the
// earlier one's place, and is labelled and summed anew.
async function firmwareChangedOnDisk(firmware, file) {
  firmware.file = file;
  firmware.isSsw = isSswHead(new Uint8Array(await file.slice(0, 2).arrayBuffer().catch(() => new ArrayBuffer(0))), file.size);
  if (page.firmware !== firmware)
    return;
  postFirmware();
  askChecksums('firmware', file.name, file);
  view.firmwareChangedOnDisk(firmware);
}

function onWorkerMessage(message) {
  if (message.kind === 'ready' || message.kind === 'unavailable') {
    view.programsLoaded(message.kind === 'ready', message.message);
    return;
  }
  if (!page.running)
    return;
  const run = page.run;
  switch (message.kind) {
    case 'output':
      run.report.add(message.bytes);
      view.reportGrew();
      break;
    case 'error':
      run.errorText += bytesToText(message.bytes);
      break;
    case 'progress':
      view.progress(message.written);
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

// The outcome of a run that ended: { outcome: 'done' | 'warning' |
// 'failed', key, args } of its text (texts.js), tool, the tool's own
// message where there is one, and verdict, what of a run that ended needs
// a look before the firmware is flashed (verdictOf). Green ('done') only
// when nothing does.
function outcomeOf(run, status) {
  const report = run.report, program = run.command.program;
  const seconds = (performance.now() - run.started) / 1000;
  // With its report for programs, a program exits 1 for what its report
  // tells, and 2 when its task could not run, as its report then says.
  // The console's message of a failure, and what the program said of it
  // on standard error (its warnings, which its report for programs holds,
  // left out), beside it.
  const said = run.errorText.split(/\r?\n/).filter(line => line.trim() && !line.startsWith(program + ': warning: ')).join('\n');
  const failure = () => {
    const tool = report.failure(program) || said;
    return { tool, detail: said && said !== tool ? said : '' };
  };
  if (status !== 0 && status > 2) {
    const { tool, detail } = failure();
    return { outcome: 'failed', key: 'exitStatus', args: [status, tool], tool, detail };
  }
  // A refusal ends the report without its last line; it is told by its
  // report for programs.
  if (run.kind === 'apply' || run.kind === 'undo')
    return changeOutcome(run, failure);
  if (!report.taskDone(program)) {
    const { tool, detail } = failure();
    return { outcome: 'failed', key: 'tool', args: [tool], tool, detail };
  }
  const verdict = verdictOf(run);
  const outcome = verdict.items.length ? 'warning' : 'done';
  if (run.kind === 'check') {
    if (!run.summary)
      return { outcome: 'failed', key: 'noSummary', args: [] };
    if (run.summary.patches === 0)
      return { outcome: 'warning', key: !run.patchesChosen ? 'zeroPatchesNone' : run.subFolders ? 'zeroPatchesSub' : 'zeroPatches',
        args: [], verdict };
    return { outcome, key: outcome === 'done' ? 'checkDone' : 'checkLook', args: [seconds, run.summary, verdict], verdict };
  }
  if (!run.raw)
    return { outcome: 'failed', key: 'noRaw', args: [] };
  return { outcome, key: outcome === 'done' ? 'convertDone' : 'convertLook', args: [seconds, verdict], verdict };
}

// The outcome of apply or undo: green only for an image that was checked
// again; a refusal red with every reason (the program's own words).
function changeOutcome(run, failure) {
  const objects = run.objects || [];
  const image = objects.find(o => o.type === 'image');
  const refusal = objects.find(o => o.type === 'refusal');
  if (refusal)
    return { outcome: 'failed', key: 'changeRefused', args: [run.kind, refusal.reasons.map(r => r.message)] };
  if (!image || image.checked_again !== true || !run.raw || !run.report.taskDone('tervik')) {
    const { tool, detail } = failure();
    return { outcome: 'failed', key: 'tool', args: [tool], tool, detail };
  }
  return { outcome: 'done', key: 'changeDone', args: [run.kind, image], image };
}

// What a run that ended tells that needs a look: items [{ kind, count }]
// in the order the verdict names them, and the run's warning objects.
// A check: faulty or unreadable patches, patches for another firmware,
// patches outside the address space, empty ones (nothing to apply),
// conflicting pairs, folders that could not be listed; a conversion: the
// blocks it left out of the image. Any warning of the run counts.
function verdictOf(run) {
  const objects = run.objects || [];
  const warnings = objects.filter(o => o.type === 'warning');
  const items = [];
  const add = (kind, count) => {
    if (count > 0)
      items.push({ kind, count });
  };
  if (run.kind === 'check' && run.summary) {
    const s = run.summary;
    add('faulty', s.faulty + (s.unreadable || 0));
    add('notFound', s.not_found);
    add('outside', s.outside);
    add('empty', objects.filter(isEmptyPatch).length);
    add('conflicts', s.conflicts);
    add('unlisted', objects.filter(o => o.type === 'folder').length);
  }
  // A warning of what an item above names (durnel's of each block it left
  // out, the checker's of a patch outside the blocks or with no data) is
  // named there, not once more as a warning; all are listed below it.
  const named = (kind) => warnings.filter(w => NamedWarnings[w.code] === kind).length;
  const firmware = objects.find(o => o.type === 'firmware');
  if (firmware && firmware.blocks_read !== undefined)
    add('dropped', Math.max(firmware.blocks_read - firmware.blocks_placed, named('dropped')));
  add('warnings', warnings.filter(w => !NamedWarnings[w.code]).length);
  return { items, warnings };
}

const NamedWarnings = { 'block-outside-image': 'dropped', 'outside-address-space': 'outside', 'no-patch-data': 'empty' };

// A patch that was read without a fault and holds no record: there is
// nothing in it to apply, whatever its mark.
const isEmptyPatch = (o) => o.type === 'patch' && o.record_count === 0 && !(o.errors || []).length
  && (o.status === 'not-set' || o.status === 'set');

async function runDone(message) {
  const run = page.run;
  // The run in the worker alone (for the benchmark).
  view.workerTime(message.ms);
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
  view.checksumsChanged();
}

function dropChecksums(of) {
  page.checksums[of] = null;
  view.checksumsChanged();
}

function checksumsCame(message) {
  for (const job of Object.values(page.checksums))
    if (job && job.id === message.id) {
      job.sums = message.sums || null;
      job.error = message.error || null;
    }
  view.checksumsChanged();
}

function finishRun(outcome) {
  const run = page.run;
  page.running = false;
  run.report.end();
  run.outcome = outcome;
  // Inputs changed during the run: its results are of the earlier ones.
  run.earlier = run.inputs !== page.inputs;
  // From the press of the button to the end of the report (and the RAW file).
  view.runFinished(run, performance.now() - run.started);
}

// The name "Save report" gives the report of the run's firmware.
function reportName(run) {
  return run.firmwareName.replace(/\.[^.]*$/, '') + '-report.txt';
}
