// What the user sees and does: the controls, the report pane, the summary
// and the state line. The page's state and its runs are in page.js.
'use strict';

const $ = (id) => document.getElementById(id);

// ---- The report pane -------------------------------------------------------

const ShowEveryMs = 50;

// Shows a ConsoleReport as it grows: ShowEveryMs after the last showing at
// the latest, all that came by then at once, so a long report costs a few
// layouts of the pane, not one per line.
class ReportPane {
  constructor(pane, report) {
    this.pane = pane;
    this.report = report;
    this.timer = 0;
    this.shownAt = 0;
    this.openNode = document.createTextNode('');
    this.openBlock = reportBlock();
    this.openBlock.append(this.openNode);
    pane.textContent = '';
    pane.append(this.openBlock);
  }

  grew() {
    if (!this.timer)
      this.timer = setTimeout(() => this.show(), Math.max(0, ShowEveryMs - (performance.now() - this.shownAt)));
  }

  // Shows what has come so far (at the end of the run, at once).
  show() {
    clearTimeout(this.timer);
    this.timer = 0;
    this.shownAt = performance.now();
    if (!this.report.pending.length && this.openNode.data === this.report.open.replace(/\r$/, ''))
      return;
    const pane = this.pane;
    const atEnd = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
    const { lines, open } = this.report.take();
    if (lines.length)
      pane.insertBefore(this.block(lines), this.openBlock);
    this.openNode.data = open;
    if (atEnd)
      pane.scrollTop = pane.scrollHeight;
  }

  // The lines of one showing form a block of their own, so the pane's
  // earlier lines need no new layout; plain lines in a row share one text
  // node.
  block(lines) {
    const block = reportBlock();
    let plain = '';
    for (const line of lines) {
      if (typeof line === 'string') {
        plain += line;
        continue;
      }
      if (plain)
        block.append(plain);
      plain = '';
      block.append(lineNode(line));
    }
    if (plain)
      block.append(plain);
    return block;
  }
}

// A block of the report's lines, which are the programs' English, whatever
// the page's language (so that a screen reader reads them as English).
function reportBlock() {
  const block = document.createElement('div');
  block.lang = 'en';
  return block;
}

// A marked line: before, the mark in bold colour, after; or a coloured line.
function lineNode(line) {
  const span = document.createElement('span');
  span.className = line.kind;
  if (line.text !== undefined) {
    span.textContent = line.text;
    return span;
  }
  const markSpan = document.createElement('span');
  markSpan.className = 'mark';
  markSpan.textContent = line.mark;
  span.append(line.before, markSpan, line.after);
  return span;
}

// A size in the page's language (its units are words of the page).
function formatSize(bytes) {
  const [byteUnit, kib, mib] = t('sizeUnits');
  if (bytes >= 1 << 20)
    return decimal(bytes / (1 << 20), 1) + ' ' + mib;
  if (bytes >= 1024)
    return decimal(bytes / 1024, 1) + ' ' + kib;
  return bytes + ' ' + byteUnit;
}

// The state line, the page's status region: the text of key with args (in
// the words of failed when failed), and beside a tool's message what it
// means. Kept, to be written again in another language.
let shownState = null;

function setState(key, args, kind, { failed = false, tool = '', detail = '' } = {}) {
  shownState = { key, args, kind, failed, tool, detail };
  renderState();
}

function renderState() {
  const { key, args, kind, failed, tool, detail } = shownState;
  const state = $('state');
  const text = t(key, ...args);
  state.textContent = failed ? t('failed', text) : text;
  const explanation = tool ? why(tool) : '';
  if (explanation) {
    const span = document.createElement('span');
    span.className = 'why';
    span.textContent = explanation;
    state.append(' ', span);
  }
  if (detail) {
    const said = document.createElement('span');
    said.className = 'said';
    said.lang = 'en';
    said.textContent = detail;
    state.append(' ', said);
  }
  state.className = 'state ' + kind;
  showVerdict();
}

// Beside the state line, what a verdict names that has more to tell: each
// warning of the run (the program's own words), the blocks durnel left out,
// and the way to the conflicting pairs.
function showVerdict() {
  const box = $('verdict');
  box.textContent = '';
  const run = page.run;
  const verdict = !page.running && run && run.outcome && run.outcome.verdict;
  box.hidden = !verdict || !verdict.items.length;
  if (box.hidden)
    return;
  if (verdict.warnings.length) {
    box.append(element('h3', '', t('warningsTitle')));
    // What the warnings are, once, where the page's language is not theirs.
    if (t('whyWarningOther'))
      box.append(element('p', 'why', t('whyWarningOther')));
    const list = element('ul', 'warnings');
    for (const warning of verdict.warnings) {
      const item = element('li', 'warning');
      const text = element('span', 'text', warning.message);
      text.lang = 'en';
      item.append(text);
      const explanation = t('whyWarning')[warning.code];
      if (explanation)
        item.append(element('span', 'why', explanation));
      list.append(item);
    }
    box.append(list);
  }
  const firmware = (run.objects || []).find(o => o.type === 'firmware');
  if (firmware && firmware.blocks_read > firmware.blocks_placed)
    box.append(element('p', 'dropped', t('droppedWhy', firmware.blocks_read, firmware.blocks_placed, firmware.image_size)));
  if (verdict.items.some(i => i.kind === 'conflicts')) {
    const link = element('a', 'to-conflicts', t('toConflicts'));
    link.href = '#conflicts';
    link.addEventListener('click', (e) => {
      e.preventDefault();
      const target = $('conflicts');
      target.scrollIntoView({ block: 'start' });
      target.focus({ preventScroll: true });
    });
    box.append(link);
  }
}

const RunButtons = ['check', 'convert', 'durnel'];
const AllRunButtons = [...RunButtons, 'lint'];

function updateButtons() {
  const ready = !!page.firmware && !page.running && !page.reading;
  for (const id of RunButtons)
    $(id).disabled = !ready;
  // The lint reads the patch files alone.
  $('lint').disabled = !page.patches.size || page.running || !!page.reading;
  // durnel converts SSW files only: for any other it says so beside its
  // button, which is off.
  const noSsw = !!page.firmware && page.firmware.isSsw === false;
  if (noSsw)
    $('durnel').disabled = true;
  $('durnel-why').hidden = !noSsw;
  $('stop').disabled = !page.running;
}

// ---- Checksums -------------------------------------------------------------

const ChecksumNames = [['crc32', 'CRC32'], ['md5', 'MD5'], ['sha1', 'SHA-1'], ['sha256', 'SHA-256']];

// The checksums of the firmware and of the RAW file, each with a button that
// copies them as lines of "name: value".
function showChecksums() {
  const box = $('checksums');
  box.textContent = '';
  const jobs = [page.checksums.firmware, page.checksums.raw].filter(Boolean);
  box.hidden = !jobs.length;
  for (const job of jobs)
    box.append(checksumBlock(job));
}

// The checksums of one file ({ name, sums, error }: sums null until they
// come), with a button that copies them.
function checksumBlock(job) {
  const block = document.createElement('div');
  block.className = 'checksum';
  const head = document.createElement('h3');
  head.textContent = t('checksumsOf', job.name);
  block.append(head);
  if (!job.sums) {
    const note = document.createElement('p');
    note.textContent = job.error ? t('checksumsFailed', job.error) : t('checksumsBusy');
    block.append(note);
    return block;
  }
  const list = document.createElement('dl');
  for (const [key, label] of ChecksumNames) {
    const term = document.createElement('dt');
    term.textContent = label;
    const value = document.createElement('dd');
    value.textContent = job.sums[key];
    value.dataset.sum = key;
    list.append(term, value);
  }
  const copy = document.createElement('button');
  copy.type = 'button';
  copy.textContent = t('copyChecksums');
  copy.setAttribute('aria-label', t('checksumsOf', job.name) + ': ' + t('copyChecksums'));
  copy.addEventListener('click', () => copyText(checksumText(job), 'checksumsCopied', [job.name]));
  block.append(list, copy);
  return block;
}

const checksumText = (job) => [job.name, ...ChecksumNames.map(([key, label]) => `${label}: ${job.sums[key]}`)].join('\n') + '\n';

// ---- Files -----------------------------------------------------------------

// The line under the firmware input: key and args of its text.
let firmwareNote = null;

function noteFirmware(key, ...args) {
  firmwareNote = key ? { key, args } : null;
  $('firmware-info').textContent = key ? t(key, ...args) : '';
}

// A drop refused on the firmware zone: said on a line of its own, the
// firmware chosen staying in sight above it.
let firmwareRefusal = null;

function noteRefusal(key, ...args) {
  firmwareRefusal = key ? { key, args } : null;
  const line = $('firmware-refusal');
  line.hidden = !key;
  line.textContent = key ? t(key, ...args) + (page.firmware ? ' ' + t('firmwareKept', page.firmware.name) : '') : '';
}

// Counts the firmware files chosen: a file chosen later has the last word.
let firmwareChoices = 0;

async function setFirmware(file, entry = null) {
  const choice = ++firmwareChoices;
  noteFirmware(null);
  noteRefusal(null);
  $('firmware-drop').classList.remove('raw');
  const pending = chooseFirmware(file, entry);
  inputChanged();
  updateButtons();
  const refused = await pending;
  if (choice !== firmwareChoices)
    return;
  updateButtons();
  if (refused) {
    noteFirmware(refused === 'tooLarge' ? 'tooLarge' : 'unreadable', file.name, refused === 'tooLarge' ? file.size : refused);
    return;
  }
  if (!page.firmware)
    return;
  noteFirmware(page.firmware.isSsw ? 'sswFile' : 'rawFile', file.name, file.size);
  $('firmware-drop').classList.toggle('raw', !page.firmware.isSsw);
}

// A firmware dropped on its zone; a patch file or a folder there is refused.
function dropFirmware(data) {
  const file = data.files[0];
  if (!file)
    return;
  const entry = data.items[0] && data.items[0].webkitGetAsEntry && data.items[0].webkitGetAsEntry();
  if (/\.vkp$/i.test(file.name) || (entry && entry.isDirectory)) {
    noteRefusal(entry && entry.isDirectory ? 'folderRefused' : 'patchFileRefused', file.name);
    return;
  }
  // The file input shows the dropped file as chosen.
  const chosen = new DataTransfer();
  chosen.items.add(file);
  $('firmware').files = chosen.files;
  setFirmware(file, entry && entry.isFile ? entry : null);
}

function showPatches() {
  // A code page chosen for the descriptions was for the set it was chosen
  // with; another set's are told from their bytes again.
  results.codePage = null;
  patchesChosen();
  inputChanged();
  renderPatches();
  updateButtons();
  // Counts the patch sets chosen (for the tests, which wait for one).
  document.body.dataset.patchChoices = String(Number(document.body.dataset.patchChoices || 0) + 1);
}

// What the page has to say of the last choice of patches: [{ key, args }].
let patchNotes = [];

function renderPatches() {
  const { checked, skipped } = patchNames();
  const list = $('patch-list');
  list.textContent = '';
  for (const name of [...checked, ...skipped]) {
    const item = document.createElement('li');
    item.textContent = name;
    if (!PatchFolder.checks(name)) {
      item.className = 'skipped';
      item.title = t('skippedTitle');
    }
    list.append(item);
  }
  const count = checked.length + skipped.length;
  const info = $('patches-info');
  if (page.reading)
    info.textContent = t('readingPatches', page.reading.name, page.reading.count);
  else
    info.textContent = (page.patchLabel ? t('patchFolderName', page.patchLabel) : '') + (!count ? t('noPatches')
      : t('toCheck', checked.length) + (skipped.length ? t('skipped', skipped.length) : '') + '.');
  info.classList.toggle('busy', !!page.reading);
  const notes = $('patches-notes');
  notes.textContent = '';
  notes.hidden = !patchNotes.length;
  for (const { key, args } of patchNotes)
    notes.append(element('li', '', t(key, ...args)));
  showSubFolders(checked.length || page.reading ? [] : patchSubFolders());
}

// With no patch in the folder itself, its sub-folders that hold some are
// offered as the patch folder.
function showSubFolders(folders) {
  const box = $('sub-folders');
  box.textContent = '';
  box.hidden = !folders.length;
  if (!folders.length)
    return;
  const text = document.createElement('p');
  text.textContent = t('subFolders');
  box.append(text);
  for (const { dir, count } of folders) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'sub-folder';
    button.textContent = t('subFolder', dir, count);
    button.addEventListener('click', () => {
      chooseSubFolder(dir);
      patchNotes = [];
      showPatches();
      $('check').focus();
    });
    box.append(button);
  }
}

// Counts the choices of patches: the last one has the last word over one
// still being read (a dropped folder, an archive).
let patchChoices = 0;

// Takes a choice of patches: collect(onCount) gives { items: [{ path,
// file, entry }], label, notes } (onCount tells the files read so far),
// which replace the set (add false) or are added to it. While it reads,
// the set says so with its count and no run can start.
async function takePatches(name, add, collect) {
  const choice = ++patchChoices;
  page.reading = { name, count: 0 };
  inputsChanged();
  inputChanged();
  renderPatches();
  updateButtons();
  let got;
  try {
    got = await collect((count) => {
      if (choice === patchChoices && page.reading) {
        page.reading.count = count;
        $('patches-info').textContent = t('readingPatches', name, count);
      }
    });
  } catch (e) {
    got = { items: [], label: null, notes: [e instanceof ZipError ? { key: e.key, args: [name] }
      : { key: 'patchesUnreadable', args: [name, e.message || e.name] }] };
  }
  if (choice !== patchChoices)
    return;
  page.reading = null;
  const notes = got.notes || [];
  if (add) {
    for (const path of addPatches(got.items))
      notes.push({ key: 'alreadyInSet', args: [path] });
  } else {
    replacePatches(got.items, got.label || null);
  }
  patchNotes = notes;
  showPatches();
}

// The files of a .zip, as the patch folder (prefix '') or as a sub-folder
// of it (prefix "name/"), and what of it was ignored.
async function zipItems(file, prefix, onCount, notes) {
  const { files, ignored } = await readZipFolder(file, onCount);
  for (const { name, reason } of ignored)
    notes.push({ key: 'zipIgnored', args: [file.name, name, reason] });
  return files.map(({ path, file: entry }) => ({ path: prefix + path, file: entry }));
}

const zipFolderName = (name) => name.replace(/\.zip$/i, '');

// Files chosen with a file input: one .zip alone is the patch folder, a
// .zip among other files a sub-folder of its own.
function patchesFromFiles(files, add) {
  const name = files.length === 1 ? files[0].name : t('chosenFiles', files.length);
  takePatches(name, add, async (onCount) => {
    const items = [], notes = [];
    const alone = files.length === 1 && isZipName(files[0].name);
    for (const file of files) {
      if (isZipName(file.name))
        items.push(...await zipItems(file, alone ? '' : zipFolderName(file.name) + '/', onCount, notes));
      else
        items.push({ path: file.name, file });
    }
    return { items, notes, label: alone ? files[0].name : null };
  });
}

function patchesFromFolder(input) {
  const files = [...input.files];
  const label = files.length ? files[0].webkitRelativePath.split('/')[0] : null;
  input.value = '';
  takePatches(label || '', false, async () => ({ items: files.map(file => ({ path: pathInFolder(file), file })), label }));
}

function patchesFromInput(input, add) {
  const files = [...input.files];
  input.value = '';
  if (files.length)
    patchesFromFiles(files, add);
}

// A chosen folder's files come as "folder/...": the folder itself is the
// patch folder. The browser gives a backslash in a name (an ordinary
// letter where "/" separates folders) as "/" in that path, so the file's
// own name ends it.
function pathInFolder(file) {
  const relative = file.webkitRelativePath;
  const cut = relative.length - file.name.length;
  const dir = cut > 0 && relative[cut - 1] === '/' ? relative.slice(0, cut) : null;
  if (dir === null)
    return relative.split('/').slice(1).join('/') || file.name;
  return dir.split('/').slice(1).join('/') + file.name;
}

function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

// The files under a dropped entry, each with its entry (which reads the
// file anew before each run).
async function addEntry(entry, prefix, items, onCount) {
  if (entry.isFile) {
    const file = await entryFile(entry);
    items.push({ path: prefix + file.name, file, entry });
    onCount(items.length);
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (let batch = await readEntries(reader); batch.length; batch = await readEntries(reader))
      for (const child of batch)
        await addEntry(child, prefix + entry.name + '/', items, onCount);
  }
}

// A drop replaces the patch set: one dropped folder, or one dropped .zip,
// is the patch folder (files dropped with a folder sit beside it); a .zip
// dropped with other files is a sub-folder of its own.
function dropPatches(data) {
  const entries = [...data.items].map(item => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  const files = [...data.files];
  if (!entries.length) {
    // No entries to walk (a browser without them): the dropped files.
    if (files.length)
      patchesFromFiles(files, false);
    return;
  }
  const folders = entries.filter(e => e.isDirectory);
  const one = entries.length === 1 ? entries[0] : null;
  const name = one ? one.name : t('chosenFiles', entries.length);
  takePatches(name, false, async (onCount) => {
    const items = [], notes = [];
    for (const entry of entries) {
      if (entry.isDirectory && folders.length === 1) {
        const reader = entry.createReader();
        for (let batch = await readEntries(reader); batch.length; batch = await readEntries(reader))
          for (const child of batch)
            await addEntry(child, '', items, onCount);
      } else if (entry.isFile && isZipName(entry.name)) {
        items.push(...await zipItems(await entryFile(entry), one ? '' : zipFolderName(entry.name) + '/', onCount, notes));
      } else {
        await addEntry(entry, '', items, onCount);
      }
    }
    return { items, notes, label: one && (one.isDirectory || isZipName(one.name)) ? one.name : null };
  });
}

function makeDropZone(zone, onDrop) {
  zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    onDrop(e.dataTransfer);
  });
}

// ---- Runs ------------------------------------------------------------------

// The base address as typed: '' for none, null when it is not hex.
function baseAddress() {
  const text = $('base').value.trim();
  if (text && !/^[0-9A-Fa-f]{1,8}$/.test(text))
    return null;
  return text;
}

let pane = null;

function start(kind) {
  if (!page.firmware || page.running || page.reading)
    return;
  const base = baseAddress();
  if (base === null) {
    setState('badBase', [], 'error');
    return;
  }
  startRun(kind, { base, full: $('full-report').checked, headerType: $('header-type').value });
}

// An input changed: the result on show is of the earlier inputs. Cleared
// at once, or marked when its run ends.
function inputChanged() {
  if (page.running || !page.run)
    return;
  page.run = null;
  clearResult();
  setState('cleared', [], 'idle');
}

function clearResult() {
  dropChecksums('raw');
  $('raw-name-box').hidden = true;
  $('command').textContent = '';
  $('report').textContent = '';
  results.filter = null;
  showResults(null);
  $('earlier').hidden = true;
  $('copy').disabled = $('save').disabled = true;
  const link = $('download');
  link.hidden = true;
  if (link.href)
    URL.revokeObjectURL(link.href);
  link.removeAttribute('href');
  document.body.dataset.run = '';
}

// What page.js tells the view.
const view = {
  runStarted(run) {
    clearResult();
    $('command').textContent = [run.command.program, ...run.command.args].join(' ');
    pane = new ReportPane($('report'), run.report);
    document.body.dataset.run = 'running';
    // The button pressed is disabled while the run goes, which would drop
    // the keyboard's focus: it goes to the state line (Stop is just before).
    const pressed = AllRunButtons.includes(document.activeElement.id);
    updateButtons();
    setState(run.kind === 'check' || run.kind === 'lint' ? 'checking' : run.kind === 'apply' || run.kind === 'undo' ? 'changing' : 'converting',
      run.kind === 'apply' || run.kind === 'undo' ? [run.kind] : [], 'busy');
    if (pressed)
      $('state').focus({ preventScroll: true });
  },

  reportGrew() { pane.grew(); },

  progress(written) {
    if (page.running)
      setState('convertingWritten', [written], 'busy');
  },

  checksumsChanged() { showChecksums(); },

  programsLoaded(ready, reason) {
    document.body.dataset.programs = ready ? 'ready' : 'unavailable';
    if (!ready)
      setState('programsMissing', [reason], 'error');
  },

  workerTime(ms) { document.body.dataset.workerMs = ms.toFixed(1); },

  // A dropped firmware was read anew before a run, changed.
  firmwareChangedOnDisk(firmware) {
    noteFirmware(firmware.isSsw ? 'sswFile' : 'rawFile', firmware.name, firmware.file.size);
    $('firmware-drop').classList.toggle('raw', !firmware.isSsw);
  },

  runFinished(run, ms) {
    document.body.dataset.ms = ms.toFixed(1);
    const { outcome, key, args, tool, detail } = run.outcome;
    showResults(run);
    // From the press of the button to the first rows of the results table.
    document.body.dataset.rowsMs = (performance.now() - run.started).toFixed(1);
    // The rest of the console report once the outcome and the first rows
    // have been drawn (or a moment later where no frame is drawn, as in a
    // tab out of sight); then the run is over for the page's tests too.
    const shown = pane;
    let later = false;
    const rest = () => {
      if (later)
        return;
      later = true;
      if (pane === shown)
        shown.show();
      if (page.run === run && !page.running)
        document.body.dataset.run = outcome;
    };
    requestAnimationFrame(() => setTimeout(rest));
    setTimeout(rest, 100);
    if (run.raw && outcome !== 'failed')
      offerDownload(run.raw);
    $('copy').disabled = $('save').disabled = false;
    $('earlier').hidden = !run.earlier;
    setState(key, args, outcome === 'failed' ? 'error' : outcome, { failed: outcome === 'failed' && key !== 'notRun', tool, detail });
    updateButtons();
    // The outcome is where the eyes and the keyboard go next, on a phone
    // below the inputs.
    $('state').focus({ preventScroll: true });
    $('result').scrollIntoView({ block: 'start' });
  },
};

function offerDownload(raw) {
  const link = $('download');
  link.href = URL.createObjectURL(raw.blob);
  link.hidden = false;
  $('raw-name').value = raw.name;
  $('raw-name-box').hidden = false;
  renderDownload();
}

function renderDownload() {
  const raw = page.run && page.run.raw;
  if (!raw)
    return;
  const link = $('download');
  link.download = rawName();
  link.textContent = t('download', rawName(), raw.size);
}

// The name the RAW file is saved under: the one typed, or the program's
// where none is, made a name that no browser changes on saving (and so the
// one shown): no folder separators or other letters Windows refuses, no
// dots or blanks at either end, no name Windows keeps for a device.
function rawName() {
  return safeFileName($('raw-name').value) || safeFileName(page.run.raw.name) || 'firmware.raw';
}

function safeFileName(name) {
  let safe = name.replace(/[\\/:*?"<>|\x00-\x1F\x7F]/g, '_').replace(/^[.\s]+|[.\s]+$/g, '');
  // A name that was an extension alone (".raw", which durnel gives a
  // firmware whose name starts with a dot) keeps it as one.
  const extension = /^[.\s]*\.([A-Za-z0-9]{1,4})\s*$/.exec(name);
  if (extension)
    safe = 'firmware.' + extension[1];
  if (/^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])(\.|$)/i.test(safe))
    safe = '_' + safe;
  return safe;
}

// The RAW file is offered once it is seen to read: its stored file may be
// gone (removed with the browser's data, say), and a download of it would
// end at 0 bytes without a word.
async function downloadRaw(event) {
  event.preventDefault();
  const raw = page.run && page.run.raw;
  if (!raw)
    return;
  try {
    if (raw.size > 0)
      await raw.blob.slice(raw.size - 1).arrayBuffer();
  } catch (e) {
    setState('downloadGone', [e.message || e.name], 'error');
    return;
  }
  rawHandedOut();
  saveAs($('download').href, rawName());
}

function saveAs(url, name) {
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
}

// ---- Report tools ----------------------------------------------------------

async function copyReport() {
  if (!await copyText(page.run.report.text, 'copied', [])) {
    const range = document.createRange();
    range.selectNodeContents($('report'));
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }
}

// Puts text on the clipboard and says so with key; false when refused.
async function copyText(text, key, args) {
  try {
    await navigator.clipboard.writeText(text);
    setState(key, args, 'done');
    return true;
  } catch (e) {
    setState('copyRefused', [e.message], 'error');
    return false;
  }
}

function saveReport() {
  const url = URL.createObjectURL(page.run.report.blob());
  saveAs(url, reportName(page.run));
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- Wiring ----------------------------------------------------------------

// ---- Languages -------------------------------------------------------------

// Writes the page's own words in the language chosen: the elements' texts
// and labels, and what the page has said so far.
function applyLanguage() {
  document.documentElement.lang = language;
  document.title = t('title');
  $('language').value = language;
  for (const el of document.querySelectorAll('[data-t]'))
    el.textContent = t(el.dataset.t);
  for (const el of document.querySelectorAll('[data-t-label]'))
    el.setAttribute('aria-label', t(el.dataset.tLabel));
  for (const el of document.querySelectorAll('[data-t-placeholder]'))
    el.placeholder = t(el.dataset.tPlaceholder);
  if (shownState)
    renderState();
  if (firmwareNote)
    noteFirmware(firmwareNote.key, ...firmwareNote.args);
  if (firmwareRefusal)
    noteRefusal(firmwareRefusal.key, ...firmwareRefusal.args);
  renderPatches();
  showResults(page.run);
  renderDownload();
  showChecksums();
}

const LanguageKey = 'vkptools-language';

function chooseLanguage(chosen) {
  language = Languages.includes(chosen) ? chosen : language;
  try {
    localStorage.setItem(LanguageKey, language);
  } catch (e) {
    // Kept for this visit only.
  }
  applyLanguage();
}

function init() {
  try {
    const kept = localStorage.getItem(LanguageKey);
    if (Languages.includes(kept))
      language = kept;
  } catch (e) {
    // The browser's language, then.
  }
  applyLanguage();
  startPage();
  $('language').addEventListener('change', (e) => chooseLanguage(e.target.value));
  $('stop').addEventListener('click', stopRun);
  $('raw-name').addEventListener('input', renderDownload);
  $('firmware').addEventListener('change', (e) => setFirmware(e.target.files[0] || null));
  $('patches').addEventListener('change', (e) => patchesFromInput(e.target, false));
  $('add-patches').addEventListener('change', (e) => patchesFromInput(e.target, true));
  $('patch-folder').addEventListener('change', (e) => patchesFromFolder(e.target));
  $('clear-patches').addEventListener('click', () => {
    ++patchChoices;
    page.reading = null;
    patchNotes = [];
    clearPatches();
    showPatches();
  });
  makeDropZone($('firmware-drop'), dropFirmware);
  makeDropZone($('patches-drop'), (data) => dropPatches(data));
  for (const id of ['base', 'full-report', 'header-type'])
    $(id).addEventListener(id === 'base' ? 'input' : 'change', () => { inputsChanged(); inputChanged(); });
  $('check').addEventListener('click', () => start('check'));
  $('lint').addEventListener('click', () => {
    if (!page.running && !page.reading)
      startRun('lint', { full: $('full-report').checked });
  });
  $('convert').addEventListener('click', () => start('convert'));
  $('durnel').addEventListener('click', () => start('durnel'));
  $('download').addEventListener('click', downloadRaw);
  $('copy').addEventListener('click', copyReport);
  $('save').addEventListener('click', saveReport);
  // Back from elsewhere (an editor, say): the files may have changed.
  window.addEventListener('blur', leftPage);
  window.addEventListener('focus', () => testPatchesAhead());
  document.addEventListener('visibilitychange', () => document.hidden ? leftPage() : testPatchesAhead());
  // A file dropped beside the two zones is not opened in place of the page.
  for (const type of ['dragover', 'drop'])
    window.addEventListener(type, (e) => {
      e.preventDefault();
      if (e.dataTransfer && !e.target.closest('.drop'))
        e.dataTransfer.dropEffect = 'none';
    });
  setState('begin', [], 'idle');
  // Served, the page keeps its files for use offline (sw.js); from disk it
  // is one file and needs none.
  if (typeof SingleFile === 'undefined' && 'serviceWorker' in navigator && location.protocol !== 'file:')
    navigator.serviceWorker.register('sw.js').catch(() => {});
}

init();
