// The page: the user's files, the three runs, and the report as the console
// program prints it. The programs themselves run in worker.js.
'use strict';

const $ = (id) => document.getElementById(id);

const page = {
  firmware: null,          // { name, file }
  patches: new Map(),      // path in the patch folder -> { name, file }
  worker: null,
  running: false,
  report: null,            // the run's report (see Report)
  downloadUrl: null,
};

// ---- The report pane -------------------------------------------------------

// Console bytes are 8-bit text: each byte shows as the character of the same
// number, so the pane's text maps back to the bytes one to one.
function bytesToText(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 8192)
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
  return text;
}

// Status marks as the checker writes them: "[ +] name", "[<-] name", and the
// record details of the full report, "     [ ?] address: ...".
const StatusLine = /^\[([ <])([-+?X])\] /;
const DetailLine = /^( {5})\[([ <])([-+?])\]( .*)$/s;
const MarkClass = { '-': 'not-set', '+': 'set', '?': 'not-found', 'X': 'faulty' };

const ShowEveryMs = 50;

class Report {
  constructor(pane) {
    this.pane = pane;
    this.chunks = [];
    this.waiting = [];
    this.timer = 0;
    this.shownAt = 0;
    this.text = '';
    this.open = '';          // the line being written, not yet ended
    this.openNode = document.createTextNode('');
    this.openBlock = document.createElement('div');
    this.openBlock.append(this.openNode);
    this.section = 'patches';  // then 'conflicts', then 'end'
    this.counts = { set: 0, 'not-set': 0, 'not-found': 0, faulty: 0, outside: 0, pairs: 0 };
    pane.textContent = '';
    pane.append(this.openBlock);
  }

  // Console bytes as they come; they are shown ShowEveryMs after the last
  // showing at the latest, all that came by then at once, so a long report
  // costs a few layouts of the pane, not one per line.
  add(bytes) {
    this.chunks.push(bytes);
    this.waiting.push(bytes);
    if (!this.timer)
      this.timer = setTimeout(() => this.show(), Math.max(0, ShowEveryMs - (performance.now() - this.shownAt)));
  }

  // Shows what has come so far (at the end of the run, at once).
  show() {
    clearTimeout(this.timer);
    this.timer = 0;
    this.shownAt = performance.now();
    if (!this.waiting.length)
      return;
    const pane = this.pane;
    const atEnd = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
    const text = this.waiting.map(bytesToText).join('');
    this.waiting = [];
    this.text += text;
    const lines = (this.open + text).split('\n');
    this.open = lines.pop();
    if (lines.length) {
      // The lines of one showing form a block of their own, so the pane's
      // earlier lines need no new layout; plain lines in a row share one
      // text node.
      const lineNodes = document.createElement('div');
      let plain = '';
      for (const line of lines) {
        const node = this.lineNode(line + '\n');
        if (typeof node === 'string') {
          plain += node;
          continue;
        }
        if (plain)
          lineNodes.append(plain);
        plain = '';
        lineNodes.append(node);
      }
      if (plain)
        lineNodes.append(plain);
      this.pane.insertBefore(lineNodes, this.openBlock);
    }
    this.openNode.data = this.open;
    if (atEnd)
      pane.scrollTop = pane.scrollHeight;
  }

  // A coloured element for a status, detail or conflict line; the text of
  // any other. Status and detail lines come before the conflict report,
  // whose lines are patch names and may look like anything.
  lineNode(line) {
    const bare = line.replace(/\r?\n$/, '');
    if (this.section === 'patches') {
      const status = StatusLine.exec(bare);
      if (status) {
        const kind = MarkClass[status[2]];
        this.counts[kind] += 1;
        if (status[1] === '<')
          this.counts.outside += 1;
        return this.marked('line status ' + kind + (status[1] === '<' ? ' outside' : ''), '', line.slice(0, 4), line.slice(4));
      }
      const detail = DetailLine.exec(line);
      if (detail)
        return this.marked('line detail ' + MarkClass[detail[3]], detail[1], '[' + detail[2] + detail[3] + ']', detail[4]);
      if (bare.startsWith('Patch conflicts:'))
        this.section = bare === 'Patch conflicts:' ? 'conflicts' : 'end';
    } else if (this.section === 'conflicts') {
      if (bare === '-----')
        this.counts.pairs += 1;
      else if (/^Patches: \d+$/.test(bare))
        this.section = 'end';
    }
    if (bare === 'Patch conflicts:' || (this.section === 'conflicts' && bare === '-----')) {
      const span = document.createElement('span');
      span.className = 'line conflicts';
      span.textContent = line;
      return span;
    }
    return line;
  }

  // A line of class kind: before, the mark in bold colour, after.
  marked(kind, before, mark, after) {
    const span = document.createElement('span');
    span.className = kind;
    const markSpan = document.createElement('span');
    markSpan.className = 'mark';
    markSpan.textContent = mark;
    span.append(before, markSpan, after);
    return span;
  }

  blob() { return new Blob(this.chunks, { type: 'text/plain' }); }

  // Whether the check came to the patches (it counted them).
  checked() { return /\r\nPatches: \d+\r\n/.test(this.text); }
}

function showSummary(report, program) {
  const list = $('summary');
  list.textContent = '';
  // No summary when the check did not come to the patches.
  if (program !== 'check' || !report.checked())
    return;
  const c = report.counts;
  const items = [
    [c.set, 'set', 'set'], [c['not-set'], 'not set', 'not-set'],
    [c['not-found'], 'data not found', 'not-found'], [c.faulty, 'faulty', 'faulty'],
    [c.outside, 'out of the address space', 'outside'],
    [c.pairs, c.pairs === 1 ? 'conflicting pair' : 'conflicting pairs', 'conflicts'],
  ];
  for (const [count, label, kind] of items) {
    const item = document.createElement('li');
    item.className = kind + (count ? '' : ' zero');
    const number = document.createElement('strong');
    number.textContent = String(count);
    item.append(number, ' ' + label);
    list.append(item);
  }
}

// ---- Files -----------------------------------------------------------------

// The runtime's file calls carry offsets of 31 bits.
const LargestFirmware = 2 ** 31 - 1;

async function setFirmware(file) {
  const info = $('firmware-info');
  info.textContent = '';
  $('firmware-drop').classList.remove('raw');
  if (file && file.size > LargestFirmware) {
    info.textContent = file.name + ', ' + formatSize(file.size) +
      ': too large, this page reads firmware files below 2 GiB.';
    file = null;
  }
  page.firmware = file ? { name: file.name, file } : null;
  page.worker.postMessage({ kind: 'firmware', firmware: page.firmware });
  updateButtons();
  if (!file)
    return;
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  const isSsw = head.length === 2 && head[0] === 0xBA && head[1] === 0xBE;
  info.textContent = file.name + ', ' + formatSize(file.size) +
    (isSsw ? ', SSW (BABE) file' : ', RAW image: give its base address');
  $('firmware-drop').classList.toggle('raw', !isSsw);
}

function formatSize(bytes) {
  if (bytes >= 1 << 20)
    return (bytes / (1 << 20)).toFixed(1) + ' MiB';
  if (bytes >= 1024)
    return (bytes / 1024).toFixed(1) + ' KiB';
  return bytes + ' bytes';
}

// path: the file's place in the patch folder ("a.vkp", or "sub/a.vkp" for a
// file in a sub-folder of a chosen folder, which folder mode skips).
function addPatch(path, file) {
  page.patches.set(path, { name: path, file });
}

// Folder mode checks the files of the folder itself whose names end in
// ".vkp" in any letter case and do not begin with "."; in the order of the
// upper-cased names, which the list follows.
const isChecked = (name) => !name.includes('/') && !name.startsWith('.') && /\.vkp$/i.test(name);
const upperOrder = (a, b) => {
  const x = a.toUpperCase(), y = b.toUpperCase();
  return x < y ? -1 : x > y ? 1 : 0;
};

function showPatches() {
  page.worker.postMessage({ kind: 'patches', patches: [...page.patches.values()] });
  const list = $('patch-list');
  list.textContent = '';
  const names = [...page.patches.keys()].sort(upperOrder);
  const checked = names.filter(isChecked);
  for (const name of [...checked, ...names.filter(n => !isChecked(n))]) {
    const item = document.createElement('li');
    item.textContent = name;
    if (!isChecked(name)) {
      item.className = 'skipped';
      item.title = 'Not checked: folder mode takes *.vkp files of the folder itself, not hidden ones';
    }
    list.append(item);
  }
  const skipped = names.length - checked.length;
  $('patches-info').textContent = !names.length ? 'No patches chosen.'
    : checked.length + (checked.length === 1 ? ' patch' : ' patches') + ' to check' +
      (skipped ? ', ' + skipped + ' other ' + (skipped === 1 ? 'file' : 'files') + ' skipped' : '') + '.';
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

function baseAddress() {
  const text = $('base').value.trim();
  if (text && !/^[0-9A-Fa-f]{1,8}$/.test(text))
    return null;
  return text;
}

// The firmware as a command-line word: a name that begins with "-" would be
// read as a switch.
function firmwareWord() {
  const name = page.firmware.name;
  return name.startsWith('-') ? './' + name : name;
}

function updateButtons() {
  const ready = !!page.firmware && !page.running;
  for (const id of ['check', 'convert', 'durnel'])
    $(id).disabled = !ready;
}

function newWorker() {
  if (page.worker)
    page.worker.terminate();
  page.worker = new Worker('worker.js');
  page.worker.onmessage = (e) => onWorkerMessage(e.data);
  page.worker.postMessage({ kind: 'firmware', firmware: page.firmware });
  page.worker.postMessage({ kind: 'patches', patches: [...page.patches.values()] });
  page.worker.onerror = (e) => {
    e.preventDefault();
    finishRun('The run stopped: ' + (e.message || 'the worker failed') + '.', true);
    newWorker();
  };
}

function start(kind) {
  if (!page.firmware || page.running)
    return;
  const base = baseAddress();
  if (base === null) {
    setState('The base address must be 1 to 8 hex digits (0-9, A-F).', 'error');
    return;
  }
  const full = $('full-report').checked ? ['-f'] : [];
  const baseArg = base ? [base] : [];
  let program = 'tervik', args;
  // The patches are checked with the folder argument over /patches.
  if (kind === 'check')
    args = [...full, firmwareWord(), ...baseArg, '/patches'];
  else if (kind === 'convert')
    args = ['-c', ...full, firmwareWord(), ...baseArg];
  else {
    program = 'durnel';
    const type = $('header-type').value;
    args = [firmwareWord(), ...(type ? [type] : [])];
  }
  $('command').textContent = [program, ...args].join(' ');
  page.report = new Report($('report'));
  page.kind = kind;
  page.running = true;
  page.started = performance.now();
  document.body.dataset.run = 'running';
  updateButtons();
  $('copy').disabled = $('save').disabled = true;
  $('download').hidden = true;
  if (page.downloadUrl)
    URL.revokeObjectURL(page.downloadUrl);
  page.downloadUrl = null;
  $('summary').textContent = '';
  setState(kind === 'check' ? 'Checking…' : 'Converting…', 'busy');
  page.worker.postMessage({ kind: 'run', program, args });
}

function onWorkerMessage(message) {
  if (!page.running)
    return;
  switch (message.kind) {
    case 'output':
      page.report.add(message.bytes);
      break;
    case 'error':
      page.errorText = (page.errorText || '') + bytesToText(message.bytes);
      break;
    case 'done': {
      // The run in the worker alone (for the benchmark).
      document.body.dataset.workerMs = message.ms.toFixed(1);
      const files = message.files.filter(f => f.size > 0 || page.kind !== 'check');
      const raw = files[0];
      if (raw) {
        page.downloadUrl = URL.createObjectURL(raw.blob);
        const link = $('download');
        link.href = page.downloadUrl;
        link.download = raw.name;
        link.textContent = 'Download ' + raw.name + ' (' + formatSize(raw.size) + ')';
        link.hidden = false;
      }
      page.report.show();
      const seconds = ' in ' + ((performance.now() - page.started) / 1000).toFixed(2) + ' s.';
      if (message.status !== 0)
        finishRun('The program ended with exit status ' + message.status +
          (page.errorText ? ': ' + page.errorText.trim() : ' (see the end of the report)') + '.', true);
      else if (page.kind === 'check')
        finishRun(page.report.checked() ? 'Check finished' + seconds
          : 'The check ended before the patches: see the report.', false);
      else
        finishRun(raw ? 'Conversion finished' + seconds : 'The conversion ended without a RAW file: see the report.', false);
      break;
    }
    case 'failed':
      finishRun('The run stopped: ' + message.message + '.', true);
      newWorker();
      break;
  }
}

function finishRun(text, failed) {
  // From the press of the button to the end of the report (and the RAW file).
  document.body.dataset.ms = (performance.now() - page.started).toFixed(1);
  page.running = false;
  page.errorText = '';
  document.body.dataset.run = failed ? 'failed' : 'done';
  setState(text, failed ? 'error' : 'done');
  if (page.report) {
    page.report.show();
    showSummary(page.report, page.kind);
    $('copy').disabled = $('save').disabled = false;
  }
  updateButtons();
}

function setState(text, kind) {
  const state = $('state');
  state.textContent = text;
  state.className = 'state ' + kind;
}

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
  link.download = page.firmware.name.replace(/\.[^.]*$/, '') + '-report.txt';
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
  $('clear-patches').addEventListener('click', () => { page.patches.clear(); showPatches(); });
  makeDropZone($('firmware-drop'), (data) => { if (data.files[0]) setFirmware(data.files[0]); });
  makeDropZone($('patches-drop'), (data) => dropPatches(data));
  $('check').addEventListener('click', () => start('check'));
  $('convert').addEventListener('click', () => start('convert'));
  $('durnel').addEventListener('click', () => start('durnel'));
  $('copy').addEventListener('click', copyReport);
  $('save').addEventListener('click', saveReport);
  setState('Choose a firmware file to begin.', 'idle');
}

init();
