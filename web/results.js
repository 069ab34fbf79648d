// The results view of a check: its summary counts as buttons that filter,
// a table of its patches (status, name, description, records, and each
// message of a faulty one with its line), its conflicting pairs, and the
// marks in plain words. Built from the objects of the check's report for
// programs (tervik --json=FILE); the console view beside it stays the
// transcript.
'use strict';

const StatusMarks = { set: '+', 'not-set': '-', 'not-found': '?', faulty: 'X', unreadable: 'X' };
const SummaryItems = [['set', 'set'], ['not-set', 'not_set'], ['not-found', 'not_found'], ['faulty', 'faulty'],
  ['unreadable', 'unreadable'], ['outside', 'outside']];

const results = {
  filter: null,        // the status shown ('outside' for the patches outside, 'conflicts' for those in a
                       // conflicting pair), or null for all
  codePage: null,      // the legacy code page of text that is not UTF-8, or null for the language's
};

const element = (tag, className, text) => {
  const el = document.createElement(tag);
  if (className)
    el.className = className;
  if (text !== undefined)
    el.textContent = text;
  return el;
};

// Text of the report that was not UTF-8 (its bytes in hex beside it) read
// in the code page chosen.
function legacyText(text, hex) {
  if (!hex)
    return text;
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i)
    bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return new TextDecoder(codePage()).decode(bytes);
}

// The code page chosen, or the one the bytes tell (results.guessed).
const codePage = () => results.codePage || results.guessed || (language === 'ru' ? 'windows-1251' : 'windows-1252');

// The code page of a check's text that is not UTF-8, told from its bytes:
// the patch texts of these phones are mostly Russian, and a Cyrillic word
// is all bytes above 127 where a Western one has an accented letter here and
// there. Mostly such bytes: Cyrillic, in Windows-1251 (letters at C0-FF) or
// CP866 (letters at 80-AF and E0-EF), whichever holds more of them; else
// Windows-1252. null where there is no such text.
function guessCodePage(hexes) {
  let high = 0, ascii = 0, win = 0, dos = 0;
  for (const hex of hexes)
    for (let i = 0; i < hex.length; i += 2) {
      const b = parseInt(hex.substr(i, 2), 16);
      if (b < 0x80) {
        if ((b | 0x20) >= 0x61 && (b | 0x20) <= 0x7A)
          ++ascii;
        continue;
      }
      ++high;
      if (b >= 0xC0)
        ++win;
      if (b <= 0xAF || (b >= 0xE0 && b <= 0xEF))
        ++dos;
    }
  if (!high)
    return null;
  if (high < ascii)
    return 'windows-1252';
  return dos > win ? 'ibm866' : 'windows-1251';
}

// Shows the results of run (none when it is no finished check, or one that
// checked no patch: its warning says why, and an empty table with "no
// conflicts" would read as a clean result).
function showResults(run) {
  const box = $('results');
  // Apply and undo show the check they were chosen from.
  if (run && run.checkRun && !page.running)
    run = run.checkRun;
  const summary = run && !page.running && run.kind === 'check' && run.summary && run.summary.patches ? run.summary : null;
  box.hidden = !summary;
  box.textContent = '';
  showSummaryButtons(summary);
  if (!summary)
    return;
  const patches = run.objects.filter(o => o.type === 'patch');
  const conflicts = run.objects.filter(o => o.type === 'conflict');
  box.append(element('h2', '', t('resultsTitle')));
  const hexes = patches.flatMap(p => [p.description_hex, ...(p.errors || []).map(e => e.text_hex)]).filter(Boolean);
  results.guessed = guessCodePage(hexes);
  if (hexes.length)
    box.append(codePageChoice(run));
  const partners = conflictPartners(conflicts);
  if (picks.run !== run)
    preselect(run, 'apply');
  box.append(changeBox(run), patchTable(patches, partners), conflictList(conflicts), legend());
}

// The names of the patches each patch (by its index) conflicts with.
function conflictPartners(conflicts) {
  const partners = new Map();
  const add = (a, b) => {
    if (!partners.has(a.index))
      partners.set(a.index, []);
    partners.get(a.index).push(b.name);
  };
  for (const conflict of conflicts) {
    add(conflict.first, conflict.second);
    add(conflict.second, conflict.first);
  }
  return partners;
}

// The counts of the summary object, each a button that shows only the
// patches of its status (the outside ones counted apart), and the pairs.
function showSummaryButtons(summary) {
  const list = $('summary');
  list.textContent = '';
  if (!summary)
    return;
  const item = (cls, button) => {
    const li = element('li', cls);
    li.append(button);
    list.append(li);
  };
  const filterButton = (status, text) => {
    const button = element('button', 'filter', text);
    button.type = 'button';
    button.setAttribute('aria-pressed', String(results.filter === status));
    button.addEventListener('click', () => {
      results.filter = results.filter === status || status === null ? null : status;
      showResults(page.run);
      list.querySelector(`[data-status="${status}"]`).focus();
    });
    button.dataset.status = String(status);
    return button;
  };
  item('all', filterButton(null, t('allPatches', summary.patches)));
  for (const [status, field] of SummaryItems) {
    if (status === 'unreadable' && !summary.unreadable)
      continue;
    const button = filterButton(status, '');
    button.append(element('strong', '', String(summary[field])), ' ' + t('status')[status]);
    item(status + (summary[field] ? '' : ' zero'), button);
  }
  const pairs = filterButton('conflicts', '');
  pairs.append(element('strong', '', String(summary.conflicts)), ' ' + t('pairs', summary.conflicts));
  item('conflicts' + (summary.conflicts ? '' : ' zero'), pairs);
  list.setAttribute('aria-label', t('filterLabel'));
}

// The rows shown at once; the rest follow in pieces of as many, each after
// the browser has drawn the last, so that the first rows of a large check
// show at once and the page stays live while the others come.
const RowsAtOnce = 200;

function patchTable(patches, partners) {
  const shown = patches.filter(p => results.filter === null
    || (results.filter === 'outside' ? p.outside : results.filter === 'conflicts' ? partners.has(p.index)
      : p.status === results.filter));
  if (!shown.length)
    return element('p', 'none', t('noneShown'));
  const table = element('table', 'patches');
  const head = element('tr');
  head.append(element('th', 'pick', t('pickColumn')));
  for (const column of t('columns'))
    head.append(element('th', '', column));
  const thead = element('thead');
  thead.append(head);
  table.append(thead);
  const body = element('tbody');
  table.append(body);
  let next = 0;
  const more = () => {
    // A table no longer on show (filtered again, another run) takes no more.
    if (next && !table.isConnected)
      return;
    const rows = document.createDocumentFragment();
    for (const end = Math.min(shown.length, next + RowsAtOnce); next < end; ++next)
      rows.append(patchRow(shown[next], partners));
    body.append(rows);
    table.dataset.complete = String(next === shown.length);
    if (next < shown.length)
      setTimeout(more, 0);
  };
  more();
  return table;
}

function patchRow(patch, partners) {
  const row = element('tr', 'patch ' + patch.status + (patch.outside ? ' outside' : ''));
  const mark = element('td', 'mark', `[${patch.outside ? '<' : ' '}${StatusMarks[patch.status]}]`);
  mark.title = t('status')[patch.status] + (patch.outside ? ', ' + t('status').outside : '');
  const name = element('td', 'name', patch.name);
  for (const error of patch.errors || []) {
    const message = element('div', 'message');
    const text = element('span', 'text', error.message);
    // The checker's own message, in its English.
    text.lang = 'en';
    message.append(element('span', 'line', t('lineOf', error.line) + (error.joined ? t('joinedLines', error.joined) : '') + ': '),
      text);
    // What the message means, in the page's words, beside the tool's own.
    const meaning = t('parserWhy')[error.message];
    if (meaning)
      message.append(' ', element('span', 'why', meaning));
    if (error.text !== undefined)
      message.append(element('code', '', legacyText(error.text, error.text_hex)));
    name.append(message);
  }
  if (isEmptyPatch(patch))
    name.append(element('div', 'empty', t('emptyPatch')));
  if (partners.has(patch.index)) {
    const conflicts = element('div', 'partners', t('conflictsWith') + ' ');
    partners.get(patch.index).forEach((partner, i) => {
      conflicts.append(i ? ', ' : '', element('span', 'partner', partner));
    });
    name.append(conflicts);
  }
  const records = element('td', 'records', String(patch.record_count));
  records.dataset.label = t('columns')[3] + ':';
  row.append(pickCell(patch), mark, name, element('td', 'description', legacyText(patch.description || '', patch.description_hex)), records);
  return row;
}

function conflictList(conflicts) {
  const section = element('div', 'conflicts');
  const title = element('h3', '', t('conflictsTitle'));
  title.id = 'conflicts';
  title.tabIndex = -1;
  section.append(title);
  if (!conflicts.length) {
    section.append(element('p', '', t('noConflicts')));
    return section;
  }
  if (conflicts.some(c => c.details))
    section.append(element('p', 'explain', t('conflictExplain')));
  const list = element('ul');
  for (const conflict of conflicts) {
    const item = element('li', '', t('conflictPair', conflict.first.name, conflict.second.name));
    if (conflict.details) {
      const table = element('table', 'overlap');
      const head = element('tr');
      for (const text of [t('conflictAddress'), conflict.first.name, conflict.second.name])
        head.append(element('th', '', text));
      table.append(head);
      for (const detail of conflict.details) {
        const row = element('tr');
        const side = (s) => element('td', '', `${s.old} → ${s.new}`);
        row.append(element('td', 'address', detail.address_hex), side(detail.first), side(detail.second));
        if (detail.same)
          row.append(element('td', 'same', t('sameBytes')));
        table.append(row);
      }
      item.append(table);
    }
    list.append(item);
  }
  section.append(list);
  return section;
}

function codePageChoice(run) {
  const label = element('label', 'code-page', t('codePage') + ' ');
  const select = element('select');
  for (const [value, text] of [['windows-1251', 'Windows-1251'], ['windows-1252', 'Windows-1252'], ['ibm866', 'CP866'],
    ['koi8-r', 'KOI8-R']]) {
    const option = element('option', '', text);
    option.value = value;
    select.append(option);
  }
  select.value = codePage();
  select.id = 'code-page';
  select.addEventListener('change', () => {
    results.codePage = select.value;
    showResults(run);
    $('code-page').focus();
  });
  label.append(select);
  return label;
}

function legend() {
  const box = element('div', 'legend');
  box.append(element('h3', '', t('legendTitle')));
  const list = element('dl');
  for (const [mark, text] of t('legend'))
    list.append(element('dt', '', mark), element('dd', '', text));
  box.append(list, element('p', '', t('aboutConvert')));
  return box;
}

// ---- Apply and undo -----------------------------------------------------------

// The patches checked for apply or undo, by index, for the check run.
const picks = { run: null, mode: 'apply', checked: new Set() };

// Why a patch cannot take part in a change (a key of texts.js), or null.
function cannotTakePart(patch) {
  if (patch.status === 'faulty' || patch.status === 'unreadable')
    return 'pickFaulty';
  if (patch.status === 'not-found')
    return 'pickNotFound';
  if (patch.outside)
    return 'pickOutside';
  if (isEmptyPatch(patch))
    return 'pickNoChange';
  return null;
}

// Apply takes every patch not set at first; undo none (on a firmware as it
// came a patch may read as set by chance: the user chooses).
function preselect(run, mode) {
  picks.run = run;
  picks.mode = mode;
  picks.checked = new Set(mode === 'undo' ? [] : run.objects
    .filter(o => o.type === 'patch' && o.status === 'not-set' && !cannotTakePart(o)).map(o => o.index));
  picks.pairs = new Map();
  const add = (a, b) => picks.pairs.set(a.index, [...(picks.pairs.get(a.index) || []), b]);
  // Of a conflicting pair only the first stays checked.
  for (const conflict of run.objects.filter(o => o.type === 'conflict')) {
    add(conflict.first, conflict.second);
    add(conflict.second, conflict.first);
    if (picks.checked.has(conflict.first.index))
      picks.checked.delete(conflict.second.index);
  }
}

// The partners of a patch that are checked now.
const checkedPartners = (patch) => (picks.pairs.get(patch.index) || [])
  .filter(p => picks.checked.has(p.index)).map(p => p.name);

function pickCell(patch) {
  const cell = element('td', 'pick');
  const box = element('input');
  box.type = 'checkbox';
  box.dataset.index = String(patch.index);
  box.id = 'pick-' + patch.index;
  box.setAttribute('aria-label', t('pickLabel', patch.name));
  const reason = cannotTakePart(patch);
  const blocking = checkedPartners(patch);
  box.checked = !reason && picks.checked.has(patch.index);
  box.disabled = !!reason || (!box.checked && blocking.length > 0);
  const why = reason ? t(reason) : box.disabled ? t('pickPartner', blocking) : '';
  if (why) {
    const note = element('span', 'pick-why', why);
    note.id = 'pick-why-' + patch.index;
    box.setAttribute('aria-describedby', note.id);
    cell.append(box, note);
  } else
    cell.append(box);
  box.addEventListener('change', () => {
    if (box.checked)
      picks.checked.add(patch.index);
    else
      picks.checked.delete(patch.index);
    showResults(page.run);
    const again = document.querySelector(`#results input[data-index="${patch.index}"]`);
    if (again)
      again.focus();
  });
  return cell;
}

// The box above the table: apply or undo, the image's name, the button.
function changeBox(run) {
  const box = element('fieldset', 'change');
  box.append(element('legend', '', t('changeTitle')));
  for (const mode of ['apply', 'undo']) {
    const label = element('label', 'mode');
    const radio = element('input');
    radio.type = 'radio';
    radio.name = 'change-mode';
    radio.value = mode;
    radio.id = 'mode-' + mode;
    radio.checked = picks.mode === mode;
    radio.addEventListener('change', () => {
      preselect(run, mode);
      showResults(page.run);
      $('mode-' + mode).focus();
    });
    label.append(radio, ' ' + t(mode === 'apply' ? 'modeApply' : 'modeUndo'));
    box.append(label);
  }
  const name = element('label', 'image-name', t('imageName') + ' ');
  const input = element('input');
  input.type = 'text';
  input.id = 'image-name';
  input.spellcheck = false;
  input.value = picks.imageName || defaultImageName(run, picks.mode);
  input.addEventListener('input', () => { picks.imageName = input.value; });
  name.append(input);
  const button = element('button', 'primary', t(picks.mode === 'apply' ? 'applyButton' : 'undoButton', picks.checked.size));
  button.type = 'button';
  button.id = 'change';
  button.disabled = !picks.checked.size || page.running;
  button.addEventListener('click', () => startChange(run));
  box.append(name, button);
  return box;
}

const defaultImageName = (run, mode) => run.firmwareName.replace(/\.[^.]*$/, '') + (mode === 'apply' ? '-patched.raw' : '-undone.raw');

// Runs apply or undo over the checked patches of the check run.
function startChange(run) {
  const names = run.objects.filter(o => o.type === 'patch' && picks.checked.has(o.index)).map(o => o.name);
  const imageName = safeFileName($('image-name').value) || defaultImageName(run, picks.mode);
  // The firmware and base address of the check, which the results are of.
  startRun(picks.mode, { base: run.options.base, full: run.options.full, imageName, only: names, checkRun: run });
}
