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
    this.openBlock = document.createElement('div');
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
    if (!this.report.pending)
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
    const block = document.createElement('div');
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

function showSummary(report, kind) {
  const list = $('summary');
  list.textContent = '';
  // No summary when the check did not come to the patches.
  if (kind !== 'check' || !report.checked())
    return;
  const c = report.counts;
  const items = [
    [c.set, 'set', 'set'], [c['not-set'], 'not set', 'not-set'],
    [c['not-found'], 'data not found', 'not-found'], [c.faulty, 'faulty', 'faulty'],
    [c.outside, 'out of the address space', 'outside'],
    [c.pairs, c.pairs === 1 ? 'conflicting pair' : 'conflicting pairs', 'conflicts'],
  ];
  for (const [count, label, cls] of items) {
    const item = document.createElement('li');
    item.className = cls + (count ? '' : ' zero');
    const number = document.createElement('strong');
    number.textContent = String(count);
    item.append(number, ' ' + label);
    list.append(item);
  }
}

function formatSize(bytes) {
  if (bytes >= 1 << 20)
    return (bytes / (1 << 20)).toFixed(1) + ' MiB';
  if (bytes >= 1024)
    return (bytes / 1024).toFixed(1) + ' KiB';
  return bytes + ' bytes';
}

function setState(text, kind) {
  const state = $('state');
  state.textContent = text;
  state.className = 'state ' + kind;
}

function updateButtons() {
  const ready = !!page.firmware && !page.running;
  for (const id of ['check', 'convert', 'durnel'])
    $(id).disabled = !ready;
}

// ---- Files -----------------------------------------------------------------

async function setFirmware(file) {
  const info = $('firmware-info');
  info.textContent = '';
  $('firmware-drop').classList.remove('raw');
  const pending = chooseFirmware(file);
  updateButtons();
  const fits = await pending;
  if (!fits)
    info.textContent = file.name + ', ' + formatSize(file.size) +
      ': too large, this page reads firmware files below 2 GiB.';
  updateButtons();
  if (!page.firmware || page.firmware.file !== file)
    return;
  info.textContent = file.name + ', ' + formatSize(file.size) +
    (page.firmware.isSsw ? ', SSW (BABE) file' : ', RAW image: give its base address');
  $('firmware-drop').classList.toggle('raw', !page.firmware.isSsw);
}

function showPatches() {
  const { checked, skipped } = patchesChosen();
  const list = $('patch-list');
  list.textContent = '';
  for (const name of [...checked, ...skipped]) {
    const item = document.createElement('li');
    item.textContent = name;
    if (!PatchFolder.checks(name)) {
      item.className = 'skipped';
      item.title = 'Not checked: folder mode takes *.vkp files of the folder itself, not hidden ones';
    }
    list.append(item);
  }
  const count = checked.length + skipped.length;
  $('patches-info').textContent = !count ? 'No patches chosen.'
    : checked.length + (checked.length === 1 ? ' patch' : ' patches') + ' to check' +
      (skipped.length ? ', ' + skipped.length + ' other ' + (skipped.length === 1 ? 'file' : 'files') + ' skipped' : '') + '.';
}

function patchesFromInput(input, folder) {
  for (const file of input.files) {
    // A chosen folder's files come as "folder/...": the folder itself is
    // the patch folder.
    const path = folder ? file.webkitRelativePath.split('/').slice(1).join('/') : file.name;
    addPatch(path || file.name, file);
  }
  input.value = '';
  showPatches();
}

function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

async function addEntry(entry, prefix) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    addPatch(prefix + file.name, file);
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (let batch = await readEntries(reader); batch.length; batch = await readEntries(reader))
      for (const child of batch)
        await addEntry(child, prefix + entry.name + '/');
  }
}

async function dropPatches(data) {
  const entries = [...data.items].map(item => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  if (!entries.length) {
    // No entries to walk (a browser without them): the dropped files.
    for (const file of data.files)
      addPatch(file.name, file);
  }
  // One dropped folder is the patch folder; files dropped with it sit beside.
  const folders = entries.filter(e => e.isDirectory);
  for (const entry of entries) {
    if (entry.isDirectory && folders.length === 1) {
      const reader = entry.createReader();
      for (let batch = await readEntries(reader); batch.length; batch = await readEntries(reader))
        for (const child of batch)
          await addEntry(child, '');
    } else {
      await addEntry(entry, '');
    }
  }
  showPatches();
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
  if (!page.firmware || page.running)
    return;
  const base = baseAddress();
  if (base === null) {
    setState('The base address must be 1 to 8 hex digits (0-9, A-F).', 'error');
    return;
  }
  startRun(kind, { base, full: $('full-report').checked, headerType: $('header-type').value });
}

// What page.js tells the view.
const view = {
  runStarted(kind, command) {
    $('command').textContent = [command.program, ...command.args].join(' ');
    pane = new ReportPane($('report'), page.report);
    document.body.dataset.run = 'running';
    updateButtons();
    $('copy').disabled = $('save').disabled = true;
    $('download').hidden = true;
    const link = $('download');
    if (link.href)
      URL.revokeObjectURL(link.href);
    link.removeAttribute('href');
    $('summary').textContent = '';
    setState(kind === 'check' ? 'Checking…' : 'Converting…', 'busy');
  },

  reportGrew() { pane.grew(); },

  programsLoaded(ready, reason) {
    document.body.dataset.programs = ready ? 'ready' : 'unavailable';
    if (!ready)
      setState('The programs cannot be loaded in this browser: ' + reason + '.', 'error');
  },

  workerTime(ms) { document.body.dataset.workerMs = ms.toFixed(1); },

  offerDownload(raw) {
    const link = $('download');
    link.href = URL.createObjectURL(raw.blob);
    link.download = raw.name;
    link.textContent = 'Download ' + raw.name + ' (' + formatSize(raw.size) + ')';
    link.hidden = false;
  },

  runFinished(text, failed, ms) {
    document.body.dataset.ms = ms.toFixed(1);
    document.body.dataset.run = failed ? 'failed' : 'done';
    setState(text, failed ? 'error' : 'done');
    if (page.report) {
      pane.show();
      showSummary(page.report, page.kind);
      $('copy').disabled = $('save').disabled = false;
    }
    updateButtons();
  },
};

// ---- Report tools ----------------------------------------------------------

async function copyReport() {
  try {
    await navigator.clipboard.writeText(page.report.text);
    setState('The report is on the clipboard.', 'done');
  } catch (e) {
    const range = document.createRange();
    range.selectNodeContents($('report'));
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    setState('Copying was refused (' + e.message + '): the report is selected, press Ctrl+C.', 'error');
  }
}

function saveReport() {
  const url = URL.createObjectURL(page.report.blob());
  const link = document.createElement('a');
  link.href = url;
  link.download = reportName();
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- Wiring ----------------------------------------------------------------

function init() {
  newWorker();
  $('firmware').addEventListener('change', (e) => setFirmware(e.target.files[0] || null));
  $('patches').addEventListener('change', (e) => patchesFromInput(e.target, false));
  $('patch-folder').addEventListener('change', (e) => patchesFromInput(e.target, true));
  $('clear-patches').addEventListener('click', () => { clearPatches(); showPatches(); });
  makeDropZone($('firmware-drop'), (data) => { if (data.files[0]) setFirmware(data.files[0]); });
  makeDropZone($('patches-drop'), (data) => dropPatches(data));
  $('check').addEventListener('click', () => start('check'));
  $('convert').addEventListener('click', () => start('convert'));
  $('durnel').addEventListener('click', () => start('durnel'));
  $('copy').addEventListener('click', copyReport);
  $('save').addEventListener('click', saveReport);
  setState('Choose a firmware file to begin.', 'idle');
  // Served, the page keeps its files for use offline (sw.js); from disk it
  // is one file and needs none.
  if (typeof SingleFile === 'undefined' && 'serviceWorker' in navigator && location.protocol !== 'file:')
    navigator.serviceWorker.register('sw.js').catch(() => {});
}

init();
