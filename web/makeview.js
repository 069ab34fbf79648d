// The "Make a patch" section's words, its state and its result view: the
// state line, the proof's lines, the made patch's text, its download with
// its checksums. makepatch.js, loaded after it, takes the inputs, runs the
// program in the section's worker and hands the patch over.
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
