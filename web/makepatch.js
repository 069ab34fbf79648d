// The "Make a patch" section: tervik --make-patch over two firmware files,
// the original and the modified one, run in a worker of its own (the same
// worker.js and tervik.wasm as the page's other runs, so the made file is
// the console program's byte for byte, and a check or a conversion may go
// on meanwhile). The outcome is read from the program's report for
// programs and shown by makeview.js (loaded before this file); a button
// puts the patch in the patch set for the check and Apply.
'use strict';

// ---- The files ---------------------------------------------------------------

// Takes a firmware file for one side ('original' or 'modified'); entry:
// the dropped entry or the picked handle that reads it anew before each run.
async function makeChoose(which, file, entry = null) {
  const fits = !file || file.size <= LargestFirmware;
  const chosen = file && fits ? { name: file.name, file, entry, isSsw: null } : null;
  maker[which] = chosen;
  makeInputChanged();
  if (file && !fits)
    makeNote(which, 'tooLarge', file.name, file.size);
  else
    makeNote(which, null);
  if (which === 'modified' && !maker.nameTyped)
    $('make-name').value = chosen ? chosen.name.replace(/\.[^.]*$/, '') + '.vkp' : '';
  if (!chosen)
    return;
  let head;
  try {
    head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  } catch (e) {
    if (maker[which] === chosen) {
      maker[which] = null;
      makeNote(which, 'unreadable', file.name, e.message || e.name);
      makeUpdate();
    }
    return;
  }
  if (maker[which] !== chosen)
    return;
  chosen.isSsw = isSswHead(head, file.size);
  // The section's worker reads it ahead while the user goes on.
  makeGive(which, chosen);
  makeNote(which, chosen.isSsw ? 'sswFile' : which === 'original' ? 'rawFile' : 'makeRawModified', file.name, file.size);
  makeUpdate();
}

// The line under a firmware input (key and args of its text), kept to be
// written again in another language.
const makeNotes = { original: null, modified: null };

function makeNote(which, key, ...args) {
  makeNotes[which] = key ? { key, args } : null;
  $(`make-${which}-info`).textContent = key ? t(key, ...args) : '';
}

// A RAW firmware shows its base address field (and marks it as wanted).
function makeUpdate() {
  for (const which of ['original', 'modified']) {
    const raw = !!maker[which] && maker[which].isSsw === false;
    $(`make-${which}-base-box`).hidden = !raw;
    $(`make-${which}-drop`).classList.toggle('raw', raw && which === 'original');
  }
  const running = !!maker.run && maker.run.running;
  $('make-run').disabled = !maker.original || !maker.modified || running
    || maker.original.isSsw === null || maker.modified.isSsw === null;
  $('make-stop').disabled = !running;
}

// An input of the section changed: the result on show is of the earlier
// ones, and goes.
function makeInputChanged() {
  if (maker.run && !maker.run.running) {
    maker.run = null;
    makeClearResult();
    makeState(null);
  }
  makeUpdate();
}

function makeDrop(which, data) {
  const file = data.files[0];
  if (!file)
    return;
  const entry = data.items[0] && data.items[0].webkitGetAsEntry && data.items[0].webkitGetAsEntry();
  if (entry && entry.isDirectory) {
    makeNote(which, 'folderRefused', file.name);
    return;
  }
  const chosen = new DataTransfer();
  chosen.items.add(file);
  $(`make-${which}`).files = chosen.files;
  makeChoose(which, file, entry && entry.isFile ? entry : null);
}

// ---- The run -----------------------------------------------------------------

// The base address typed for a side: '' for none (or an SSW file, which
// takes none), null when it is not hex.
function makeBase(which) {
  if (maker[which].isSsw)
    return '';
  const text = $(`make-${which}-base`).value.trim();
  return text && !/^[0-9A-Fa-f]{1,8}$/.test(text) ? null : text;
}

// The name the program writes the patch under (a file of the working
// folder), made a name that no browser changes on saving.
const makeOutName = () => safeFileName($('make-name').value) || 'patch.vkp';

// The command: what is shown, and what is run (with the report file). The
// original is in the working folder; so is the modified firmware, unless
// it has the original's name (then it is read from its own folder).
function makeCommand(bases, out) {
  const description = $('make-description').value;
  const original = fileWord(maker.original.name);
  const shownModified = fileWord(maker.modified.name);
  const modified = maker.modified.name === maker.original.name ? '/modified/' + maker.modified.name : shownModified;
  const head = ['--make-patch=' + fileWord(out), ...(description.trim() ? ['--description=' + description] : [])];
  const tail = (word) => [original, ...(bases.original ? [bases.original] : []), word, ...(bases.modified ? [bases.modified] : [])];
  const args = [...head, ...tail(shownModified)];
  return { args, run: ['--json=' + ReportFile, ...head, ...tail(modified)] };
}

// A word of the command as a shell would take it: quoted where it holds a
// blank, a line end or a quote (a description of several words or lines).
const shellWord = (word) => /[\s'"\\$`]/.test(word) ? "'" + word.replace(/'/g, "'\\''") + "'" : word;

// Gives the section's worker a chosen file to read ahead.
function makeGive(which, chosen) {
  const kind = which === 'original' ? 'firmware' : 'modified';
  makeWorker().postMessage({ kind, [kind]: { name: chosen.name, file: chosen.file } });
  maker.workerHas[which] = chosen.file;
}

function makeWorker() {
  if (maker.worker)
    return maker.worker;
  const worker = maker.worker = new Worker(workerUrl('worker'));
  maker.workerHas = {};
  // Its output files stay in memory: a patch is small.
  worker.postMessage({ kind: 'tab', tab: null, lockPrefix: TabLockPrefix });
  worker.onmessage = (e) => makeMessage(e.data);
  worker.onerror = (e) => {
    e.preventDefault();
    makeFailedRun(e.message || t('workerFailed'));
  };
  return worker;
}

async function makePatch() {
  if (!maker.original || !maker.modified || (maker.run && maker.run.running))
    return;
  const bases = { original: makeBase('original'), modified: makeBase('modified') };
  for (const which of ['original', 'modified'])
    if (bases[which] === null) {
      makeState('makeBadBase', [which], 'error');
      return;
    }
  const out = makeOutName();
  const command = makeCommand(bases, out);
  const run = maker.run = { running: true, command, out, bases, original: maker.original, modified: maker.modified,
    report: new ConsoleReport(), errorText: '', started: performance.now() };
  makeClearResult();
  $('make-command').textContent = ['tervik', ...command.args].map(shellWord).join(' ');
  makeState('makeRunning', [], 'busy');
  // The button goes off while the run goes, which would drop the keyboard's
  // focus: it goes to the state line.
  const pressed = document.activeElement === $('make-run');
  makeUpdate();
  if (pressed)
    $('make-state').focus({ preventScroll: true });
  // The files as they are now: a dropped one read anew, a chosen one that
  // still reads.
  const now = await Promise.all([run.original, run.modified].map(fileNow));
  if (maker.run !== run || !run.running)
    return;
  const unread = [run.original, run.modified].filter((item, i) => !now[i]).map(item => item.name);
  if (unread.length) {
    makeFinish(run, { kind: 'error', key: 'makeNotRead', args: [unread] });
    return;
  }
  // The worker has the files chosen (read ahead), or is given those read
  // anew (and a new worker, after a stop or a failure, is given them).
  const message = { kind: 'run', program: 'tervik', args: command.run };
  makeWorker();
  if (now[0] !== maker.workerHas.original || now[1] !== maker.workerHas.modified)
    message.files = { firmware: { name: run.original.name, file: now[0] }, modified: { name: run.modified.name, file: now[1] },
      patches: [] };
  maker.worker.postMessage(message);
}

function makeMessage(message) {
  const run = maker.run;
  if (message.kind === 'unavailable') {
    makeFailedRun(message.message);
    return;
  }
  if (!run || !run.running)
    return;
  if (message.kind === 'output')
    run.report.add(message.bytes);
  else if (message.kind === 'error')
    run.errorText += bytesToText(message.bytes);
  else if (message.kind === 'failed')
    makeFailedRun(message.message);
  else if (message.kind === 'done')
    makeDone(run, message);
}

// Stops the run under way: its worker goes, with whatever it was writing.
function makeStop() {
  const run = maker.run;
  if (!run || !run.running)
    return;
  if (maker.worker)
    maker.worker.terminate();
  maker.worker = null;
  makeFinish(run, { kind: 'warning', key: 'makeStopped', args: [] });
}

// The worker failed: the run with it; the next run starts a new one.
function makeFailedRun(reason) {
  if (maker.worker)
    maker.worker.terminate();
  maker.worker = null;
  const run = maker.run;
  if (run && run.running)
    makeFinish(run, { kind: 'error', key: 'makeFailed', args: [reason] });
}

async function makeDone(run, message) {
  run.report.end();
  run.status = message.status;
  // The run in the worker alone (for the benchmark).
  document.body.dataset.makeWorkerMs = message.ms.toFixed(1);
  const file = message.files.find(f => f.folder === 'work' && f.name === run.out);
  const report = message.files.find(f => f.folder === 'report');
  run.objects = report ? await reportObjects(report.blob) : [];
  run.made = file ? { name: file.name, size: file.size, blob: file.blob, text: await file.blob.text() } : null;
  if (maker.run !== run)
    return;
  makeFinish(run, makeOutcome(run));
}

// What the program said on standard error, its warnings left out (its
// report for programs holds them).
const makeSaid = (run) => run.errorText.split(/\r?\n/).filter(line => line.trim() && !line.startsWith('tervik: warning: '))
  .map(line => line.replace(/^tervik: /, '')).join(' ');

// The outcome of a run that ended, from its report for programs: green
// only for a patch written and proven with no warning; written with a
// warning (bytes left out, a cut firmware) amber; a refusal amber where the
// firmwares do not differ, red otherwise; anything else a failure in the
// program's words.
function makeOutcome(run) {
  const objects = run.objects;
  const made = objects.find(o => o.type === 'made');
  const summary = objects.find(o => o.type === 'summary');
  const refusal = objects.find(o => o.type === 'refusal');
  const error = objects.find(o => o.type === 'error');
  const warnings = objects.filter(o => o.type === 'warning').map(o => o.message);
  if (refusal) {
    const reasons = refusal.reasons || [];
    const noDifference = reasons.length > 0 && reasons.every(r => r.code === 'no-difference');
    return { kind: noDifference ? 'warning' : 'error', key: noDifference ? 'makeNoDifference' : 'makeRefused',
      args: [reasons.map(r => r.message).join(' ')] };
  }
  const written = made && summary && summary.written === true && run.made && run.report.taskDone('tervik')
    && (run.status === 0 || run.status === 1);
  if (!written) {
    const said = error ? error.message + (error.cause ? ' (' + error.cause + ')' : '') : makeSaid(run) || run.report.failure('tervik');
    return { kind: 'error', key: 'makeFailed', args: [said] };
  }
  const counts = { records: made.records, bytes: made.changed_bytes };
  if (run.status !== 0 || warnings.length)
    return { kind: 'warning', key: 'makeLeftOut', args: [counts, warnings] };
  return { kind: 'done', key: 'makeDone', args: [counts] };
}

function makeFinish(run, outcome) {
  run.running = false;
  // From the press of the button to the outcome (for the benchmark).
  document.body.dataset.makeMs = (performance.now() - run.started).toFixed(1);
  run.outcome = outcome;
  makeState(outcome.key, outcome.args, outcome.kind);
  makeShowResult(run);
  makeUpdate();
  document.body.dataset.make = outcome.kind;
  $('make-state').focus({ preventScroll: true });
}

// ---- The hand-over to the check and Apply --------------------------------------

// Puts the made patch in the patch set, under its download name, and makes
// the original the firmware (with its base address), so that the check and
// Apply take them with one press each.
async function makeHandOver() {
  const run = maker.run;
  if (!run || !run.made)
    return;
  if (page.running || page.reading) {
    makeState('makeWait', [], 'warning');
    return;
  }
  const name = makeSaveName();
  if (page.patches.has(name)) {
    makeState('makeNameTaken', [name], 'warning');
    return;
  }
  addPatches([{ path: name, file: new File([run.made.blob], name) }]);
  clearPatchNotes();
  showPatches();
  const original = run.original;
  if (!page.firmware || page.firmware.file !== original.file) {
    const chosen = new DataTransfer();
    chosen.items.add(original.file);
    $('firmware').files = chosen.files;
    await setFirmware(original.file, original.entry);
  }
  $('base').value = run.bases.original;
  $('base').dispatchEvent(new Event('input'));
  makeState('makeHandedOver', [name], 'done');
  $('check').scrollIntoView({ block: 'center' });
  $('check').focus({ preventScroll: true });
}

// ---- Wiring ------------------------------------------------------------------

// The section's buttons choose through the page's pickers where the browser
// has them (pickers.js): a file's handle reads it anew before each run.
for (const which of ['original', 'modified'])
  Pickers[`make-${which}`] = async () => {
    const { files, handles } = await pickedFiles(await window.showOpenFilePicker({ id: `make-${which}` }));
    makeChoose(which, files[0], handles[0]);
  };

function makeLanguage() {
  for (const which of ['original', 'modified'])
    if (makeNotes[which])
      makeNote(which, makeNotes[which].key, ...makeNotes[which].args);
  makeRenderState();
  makeRenderDownload();
  makeRenderChecksums();
}

// After view.js has wired the page (its language first).
document.addEventListener('DOMContentLoaded', () => {
  for (const which of ['original', 'modified']) {
    $(`make-${which}`).addEventListener('change', (e) => makeChoose(which, e.target.files[0] || null));
    $(`make-${which}-base`).addEventListener('input', makeInputChanged);
    makeDropZone($(`make-${which}-drop`), (data) => makeDrop(which, data));
  }
  $('make-name').addEventListener('input', () => {
    maker.nameTyped = $('make-name').value !== '';
    makeInputChanged();
  });
  $('make-description').addEventListener('input', makeInputChanged);
  $('make-run').addEventListener('click', makePatch);
  $('make-stop').addEventListener('click', makeStop);
  $('make-save-name').addEventListener('input', () => {
    makeRenderDownload();
    makeRenderChecksums();
  });
  $('make-hand-over').addEventListener('click', makeHandOver);
  $('language').addEventListener('change', makeLanguage);
  makeUpdate();
});
