// The page's state: the user's files, the runs of the programs in the
// worker (worker.js) and their outcome. What the user sees and does is in
// view.js, which calls these functions and is told of every change.
'use strict';

const page = {
  firmware: null,          // { name, file, isSsw }
  patches: new Map(),      // path in the patch folder -> { name, file }
  worker: null,
  running: false,
  kind: null,              // the run's button: 'check', 'convert' or 'durnel'
  report: null,            // the run's ConsoleReport
  errorText: '',           // its standard error
  raw: null,               // the RAW file it made: { name, size, blob }
  started: 0,
};

// The runtime's file calls carry offsets of 31 bits.
const LargestFirmware = 2 ** 31 - 1;

// Chooses the firmware file (null for none); false when it is too large.
async function chooseFirmware(file) {
  const fits = !file || file.size <= LargestFirmware;
  page.firmware = file && fits ? { name: file.name, file, isSsw: null } : null;
  page.worker.postMessage({ kind: 'firmware', firmware: page.firmware && { name: file.name, file } });
  if (!page.firmware)
    return fits;
  const chosen = page.firmware;
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  chosen.isSsw = head.length === 2 && head[0] === 0xBA && head[1] === 0xBE;
  return true;
}

// path: the file's place in the patch folder ("a.vkp", or "sub/a.vkp" for a
// file in a sub-folder of a chosen folder, which folder mode skips).
function addPatch(path, file) {
  page.patches.set(path, { name: path, file });
}

function clearPatches() {
  page.patches.clear();
}

// Hands the chosen patches to the worker; gives their names, those that
// folder mode checks first, each part in the order of the folder listing.
function patchesChosen() {
  page.worker.postMessage({ kind: 'patches', patches: [...page.patches.values()] });
  const names = PatchFolder.sortAsListing([...page.patches.keys()]);
  return { checked: names.filter(PatchFolder.checks), skipped: names.filter(n => !PatchFolder.checks(n)) };
}

// The firmware as a command-line word: a name that begins with "-" would be
// read as a switch.
function firmwareWord() {
  const name = page.firmware.name;
  return name.startsWith('-') ? './' + name : name;
}

// The command of a button, for options { base, full, headerType }.
function commandFor(kind, { base, full, headerType }) {
  const fullArg = full ? ['-f'] : [];
  const baseArg = base ? [base] : [];
  // The patches are checked with the folder argument over /patches.
  if (kind === 'check')
    return { program: 'tervik', args: [...fullArg, firmwareWord(), ...baseArg, '/patches'] };
  if (kind === 'convert')
    return { program: 'tervik', args: ['-c', ...fullArg, firmwareWord(), ...baseArg] };
  return { program: 'durnel', args: [firmwareWord(), ...(headerType ? [headerType] : [])] };
}

// The one-file form of the page (SingleFile, from tools/single.mjs) starts
// its worker from a Blob of the worker's scripts, as a page opened from
// disk may not start one from a file.
const workerUrl = typeof SingleFile === 'undefined' ? 'worker.js'
  : URL.createObjectURL(new Blob([SingleFile.worker], { type: 'text/javascript' }));

function newWorker() {
  if (page.worker)
    page.worker.terminate();
  page.worker = new Worker(workerUrl);
  page.worker.onmessage = (e) => onWorkerMessage(e.data);
  page.worker.postMessage({ kind: 'firmware', firmware: page.firmware && { name: page.firmware.name, file: page.firmware.file } });
  page.worker.postMessage({ kind: 'patches', patches: [...page.patches.values()] });
  page.worker.onerror = (e) => {
    e.preventDefault();
    finishRun('The run stopped: ' + (e.message || 'the worker failed') + '.', true);
    newWorker();
  };
}

// Starts the run of a button with the command for options; false when a
// run cannot start now.
function startRun(kind, options) {
  if (!page.firmware || page.running)
    return false;
  const command = commandFor(kind, options);
  page.command = command;
  page.report = new ConsoleReport();
  page.kind = kind;
  page.running = true;
  page.raw = null;
  page.errorText = '';
  page.started = performance.now();
  view.runStarted(kind, command);
  page.worker.postMessage({ kind: 'run', program: command.program, args: command.args });
  return true;
}

function onWorkerMessage(message) {
  if (message.kind === 'ready' || message.kind === 'unavailable') {
    view.programsLoaded(message.kind === 'ready', message.message);
    return;
  }
  if (!page.running)
    return;
  switch (message.kind) {
    case 'output':
      page.report.add(message.bytes);
      view.reportGrew();
      break;
    case 'error':
      page.errorText += bytesToText(message.bytes);
      break;
    case 'done':
      runDone(message);
      break;
    case 'failed':
      finishRun('The run stopped: ' + message.message + '.', true);
      newWorker();
      break;
  }
}

function runDone(message) {
  // The run in the worker alone (for the benchmark).
  view.workerTime(message.ms);
  const files = message.files.filter(f => f.size > 0 || page.kind !== 'check');
  page.raw = files[0] || null;
  if (page.raw)
    view.offerDownload(page.raw);
  const seconds = ' in ' + ((performance.now() - page.started) / 1000).toFixed(2) + ' s.';
  if (message.status !== 0)
    finishRun('The program ended with exit status ' + message.status +
      (page.errorText ? ': ' + page.errorText.trim() : ' (see the end of the report)') + '.', true);
  else if (page.kind === 'check')
    finishRun(page.report.checked() ? 'Check finished' + seconds
      : 'The check ended before the patches: see the report.', false);
  else
    finishRun(page.raw ? 'Conversion finished' + seconds : 'The conversion ended without a RAW file: see the report.', false);
}

function finishRun(text, failed) {
  // From the press of the button to the end of the report (and the RAW file).
  const ms = performance.now() - page.started;
  page.running = false;
  page.errorText = '';
  view.runFinished(text, failed, ms);
}

// The name "Save report" gives the report of the firmware.
function reportName() {
  return page.firmware.name.replace(/\.[^.]*$/, '') + '-report.txt';
}
