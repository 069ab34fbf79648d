// The "Make a patch" section: tervik --make-patch over two firmware files,
// the original and the modified one, run in a worker of its own (the same
// worker.js and tervik.wasm as the page's other runs, so the made file is
// the console program's byte for byte, and a check or a conversion may go
// on meanwhile). The outcome is read from the program's report for
// programs; the patch's lines, the proof, the download with its checksums,
// and a button that puts the patch in the patch set for the check and Apply.
'use strict';

// The section's words, in the page's languages.
const MakeTexts = {
  en: {
    makeTitle: '4. Make a patch',
    makeHint: 'From the original firmware and the one you changed: a VKP file of every changed byte, checked against both before it is offered.',
    makeOriginal: 'Original firmware',
    makeModified: 'Modified firmware',
    makeChooseOriginal: 'Choose the original',
    makeChooseModified: 'Choose the modified',
    makeFileHint: 'An SSW (BABE) file, or a RAW image with its base address. Choose it or drop it here.',
    makeRawModified: (name, size) => `${name}, ${formatSize(size)}, RAW image`,
    makeModifiedBaseHint: 'May stay empty for a RAW image as large as the original\'s: it then starts where the original does.',
    makeDescription: 'Description (optional): the patch\'s first comment lines',
    makeName: 'Patch file name',
    makeRun: 'Make the patch',
    makeRunning: 'Making the patch…',
    makeStopped: 'Stopped by you: no patch made, nothing written.',
    makeBadBase: (which) => `The base address of the ${which === 'original' ? 'original' : 'modified'} firmware must be 1 to 8 hex digits (0-9, A-F).`,
    makeNotRead: (names) => `Not run: ${names.join(', ')} cannot be read now: choose it again.`,
    makeDone: (made) => `Patch made: ${made.records} ${made.records === 1 ? 'record' : 'records'}, ${made.bytes} ${made.bytes === 1 ? 'byte' : 'bytes'} changed; it checks as not set on the original and as set on the modified firmware.`,
    makeLeftOut: (made, warnings) => `Patch made, but not of every difference: ${warnings.join(' ')} Look before you use it.`,
    makeNoDifference: (said) => `No patch made, nothing written: ${said}`,
    makeRefused: (said) => `No patch made, nothing written: ${said}`,
    makeFailed: (said) => `No patch made: ${said}`,
    makeProof: 'The comparison and the proof',
    makePatchLines: 'The patch\'s lines',
    makePatchLabel: 'The patch file\'s text',
    makeConsole: 'Console report',
    makeHandOver: 'Put it in the patch set',
    makeHandOverHint: 'With the original as the firmware: then Check patches, and Apply gives the modified firmware\'s bytes.',
    makeHandedOver: (name) => `${name} is in the patch set and the original is the firmware: press Check patches, then Apply.`,
    makeNameTaken: (name) => `The patch set holds a file named ${name} already: give this one another name under Save as.`,
    makeWait: 'Wait until the page\'s run ends, then put the patch in the patch set.',
  },
  ru: {
    makeTitle: '4. Создать патч',
    makeHint: 'Из исходной прошивки и изменённой: файл VKP со всеми изменёнными байтами, проверенный на обеих, прежде чем он будет предложен.',
    makeOriginal: 'Исходная прошивка',
    makeModified: 'Изменённая прошивка',
    makeChooseOriginal: 'Выбрать исходную',
    makeChooseModified: 'Выбрать изменённую',
    makeFileHint: 'Файл SSW (BABE) или образ RAW с базовым адресом. Выберите его или перетащите сюда.',
    makeRawModified: (name, size) => `${name}, ${formatSize(size)}, образ RAW`,
    makeModifiedBaseHint: 'Для образа RAW того же размера, что у исходной, можно не указывать: он начинается там же, где исходная.',
    makeDescription: 'Описание (необязательно): первые строки комментария патча',
    makeName: 'Имя файла патча',
    makeRun: 'Создать патч',
    makeRunning: 'Патч создаётся…',
    makeStopped: 'Остановлено вами: патч не создан, ничего не записано.',
    makeBadBase: (which) => `Базовый адрес ${which === 'original' ? 'исходной' : 'изменённой'} прошивки: от 1 до 8 шестнадцатеричных цифр (0-9, A-F).`,
    makeNotRead: (names) => `Не запущено: ${names.join(', ')} сейчас не читается: выберите снова.`,
    makeDone: (made) => `Патч создан: записей ${made.records}, изменённых байтов ${made.bytes}; на исходной прошивке он не установлен, на изменённой установлен.`,
    makeLeftOut: (made, warnings) => `Патч создан, но не из всех различий: ${warnings.join(' ')} Посмотрите, прежде чем его применять.`,
    makeNoDifference: (said) => `Патч не создан, ничего не записано: ${said}`,
    makeRefused: (said) => `Патч не создан, ничего не записано: ${said}`,
    makeFailed: (said) => `Патч не создан: ${said}`,
    makeProof: 'Сравнение и проверка',
    makePatchLines: 'Строки патча',
    makePatchLabel: 'Текст файла патча',
    makeConsole: 'Отчёт консоли',
    makeHandOver: 'Добавить в набор патчей',
    makeHandOverHint: 'С исходной прошивкой в качестве прошивки: затем «Проверить патчи», и «Применить» даёт байты изменённой прошивки.',
    makeHandedOver: (name) => `${name} в наборе патчей, исходная прошивка выбрана: нажмите «Проверить патчи», затем «Применить».`,
    makeNameTaken: (name) => `В наборе патчей уже есть файл ${name}: дайте этому другое имя в поле «Сохранить как».`,
    makeWait: 'Дождитесь конца запуска на странице, затем добавьте патч в набор.',
  },
};
for (const lang of Object.keys(MakeTexts))
  Object.assign(Texts[lang], MakeTexts[lang]);

const maker = {
  original: null,      // { name, file, entry, isSsw }
  modified: null,
  nameTyped: false,    // the patch's name was typed, not taken from the modified firmware's
  worker: null,
  workerHas: {},       // the files the worker was given to read ahead: { original, modified } (File objects)
  hasher: null,
  run: null,           // the run under way or the last one (see makePatch)
  shown: null,         // the state line: { key, args, kind }
};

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

// ---- What the user sees ------------------------------------------------------

function makeState(key, args = [], kind = 'idle') {
  maker.shown = key ? { key, args, kind } : null;
  makeRenderState();
}

function makeRenderState() {
  const state = $('make-state');
  const shown = maker.shown;
  state.textContent = shown ? t(shown.key, ...shown.args) : '';
  state.className = 'state ' + (shown ? shown.kind : 'idle');
}

function makeClearResult() {
  $('make-result').hidden = true;
  $('make-console').hidden = true;
  $('make-command').textContent = '';
  for (const id of ['make-lines', 'make-patch', 'make-report', 'make-checksums'])
    $(id).textContent = '';
  const link = $('make-download');
  if (link.href)
    URL.revokeObjectURL(link.href);
  link.removeAttribute('href');
  document.body.dataset.make = '';
}

// The lines of the console report from the comparison on (the firmware
// lines stay in the console report below).
function makeProofLines(text) {
  const lines = text.split(/\r?\n/);
  const from = lines.findIndex(line => /^Compared: /.test(line));
  return (from < 0 ? [] : lines.slice(from)).filter(line => line.trim() && !line.startsWith('Press ENTER'));
}

function makeShowResult(run) {
  $('make-console').hidden = !run.report.text;
  $('make-report').textContent = run.report.text.replace(/\r\n/g, '\n');
  const lines = $('make-lines');
  for (const line of makeProofLines(run.report.text)) {
    const item = element('li', /\[ \+\]/.test(line) ? 'set' : /\[ -\]/.test(line) ? 'not-set' : '', line);
    lines.append(item);
  }
  $('make-result').hidden = !lines.childElementCount && !run.made;
  const offered = run.made && run.outcome.kind !== 'error';
  $('make-offer').hidden = !offered;
  if (!offered)
    return;
  $('make-patch').textContent = run.made.text.replace(/\r\n/g, '\n');
  $('make-save-name').value = run.made.name;
  const link = $('make-download');
  link.href = URL.createObjectURL(new Blob([run.made.blob], { type: 'application/octet-stream' }));
  makeRenderDownload();
  makeChecksums(run);
}

const makeSaveName = () => safeFileName($('make-save-name').value) || maker.run.made.name;

function makeRenderDownload() {
  const run = maker.run;
  if (!run || !run.made)
    return;
  const link = $('make-download');
  link.download = makeSaveName();
  link.textContent = t('download', makeSaveName(), run.made.size);
}

// The checksums of the made file, by the page's hash worker (one of the
// section's own).
let makeSumsId = 0;

function makeChecksums(run) {
  if (!maker.hasher) {
    maker.hasher = new Worker(workerUrl('hashworker'));
    maker.hasher.onmessage = (e) => {
      const job = maker.run && maker.run.sums;
      if (job && job.id === e.data.id) {
        Object.assign(job, { sums: e.data.sums || null, error: e.data.error || null });
        makeRenderChecksums();
      }
    };
  }
  run.sums = { id: ++makeSumsId, sums: null, error: null };
  maker.hasher.postMessage({ id: run.sums.id, blob: run.made.blob });
  makeRenderChecksums();
}

function makeRenderChecksums() {
  const box = $('make-checksums');
  box.textContent = '';
  const run = maker.run;
  if (!run || !run.sums || !run.made)
    return;
  const job = Object.assign({ name: makeSaveName() }, run.sums);
  box.append(checksumBlock(job));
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
  patchNotes = [];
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
