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
};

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
  if (run && !page.running && run.kind === 'lint' && run.outcome && run.outcome.outcome !== 'failed') {
    showSummaryButtons(null);
    showLint(box, run);
    return;
  }
  showSummaryButtons(summary);
  if (!summary)
    return;
  const patches = run.objects.filter(o => o.type === 'patch');
  const conflicts = run.objects.filter(o => o.type === 'conflict');
  box.append(element('h2', '', t('resultsTitle')));
  const hexes = patches.flatMap(p => [p.description_hex, ...(p.errors || []).map(e => e.text_hex)]).filter(Boolean);
  codePages.guessed = guessCodePage(hexes);
  if (hexes.length)
    box.append(codePageChoice(run));
  const partners = conflictPartners(conflicts);
  if (picks.run !== run)
    preselect(run, 'apply');
  box.append(changeBox(run, redrawResults), patchTable(patches, partners), conflictList(conflicts), legend());
}

const redrawResults = () => showResults(page.run);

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
    // Why, in the checker's words, and the line the fault is at where it
    // is not the line the message names.
    if (error.reason) {
      const reason = element('span', 'reason', error.reason);
      reason.lang = 'en';
      message.append(reason);
    }
    if (error.at !== undefined && error.at !== error.line) {
      const at = element('div', 'at', t('pointedAt', error.at));
      if (error.at_text !== undefined)
        at.append(element('code', '', legacyText(error.at_text, error.at_text_hex)));
      message.append(at);
    }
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
  row.append(pickCell(patch, redrawResults), mark, name, element('td', 'description', legacyText(patch.description || '', patch.description_hex)), records);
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
    chooseCodePage(select.value);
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
