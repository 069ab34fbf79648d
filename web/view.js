// The runs as the user sees them: the buttons, the command and report of
// a run, its outcome and results, the RAW file to download, the report's
// tools.
'use strict';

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
  forgetRun();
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

// What page.js tells the view of its runs.
const runView = {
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
// one shown).
function rawName() {
  return safeFileName($('raw-name').value) || safeFileName(page.run.raw.name) || 'firmware.raw';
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

function saveReport() {
  const url = URL.createObjectURL(page.run.report.blob());
  saveAs(url, reportName(page.run));
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

