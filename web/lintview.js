// The results of the lint of the patch files: each error and warning as
// the console's line, which opens the file's text around its line.
'use strict';

// The console's lines a file, unless the full report was asked for: the
// rest are told by a line of their own, which shows them.
const LintLinesPerFile = 10;

// Each error and warning of the lint's report for programs as the line the
// console gives, which opens the file's text around its line.
function showLint(box, run) {
  box.hidden = false;
  box.append(element('h2', '', t('lintTitle')));
  const items = lintItems(run.objects);
  if (!items.length) {
    box.append(element('p', 'none', t('lintNone')));
    return;
  }
  box.append(element('p', 'explain', t('lintShow')));
  const list = element('ul', 'lint');
  const full = !!(run.options && run.options.full);
  for (const fileItems of lintFiles(items)) {
    const shown = full ? fileItems : fileItems.slice(0, LintLinesPerFile);
    for (const item of shown)
      list.append(lintLine(item));
    if (shown.length < fileItems.length)
      list.append(lintMore(fileItems.slice(shown.length)));
  }
  box.append(list);
}

// The errors and warnings: [{ patch, line, text, warning, code, why }] in the
// console's order, by file, then by line.
function lintItems(objects) {
  const items = [];
  let patch = null;
  for (const o of objects) {
    if (o.type === 'patch') {
      patch = o;
      for (const error of o.errors || []) {
        const line = error.at !== undefined ? error.at : error.line;
        items.push({ patch: o, line, text: `${o.path}:${line}: error: ${error.message}${error.reason ? ': ' + error.reason : ''}`,
          why: t('parserWhy')[error.message] });
      }
    } else if (o.type === 'warning' && patch && o.path === patch.path)
      items.push({ patch, line: o.code === 'more-warnings' ? Infinity : o.line || 0,
        text: `${o.path}${o.line ? ':' + o.line : ''}: warning: ${o.message}`, warning: true,
        code: o.code, why: t('whyWarning')[o.code], count: o.count });
  }
  items.sort((a, b) => a.patch.index - b.patch.index || a.line - b.line);
  return items;
}

// The items of each file, in order.
function lintFiles(items) {
  const files = [];
  for (const item of items) {
    if (!files.length || files[files.length - 1][0].patch !== item.patch)
      files.push([]);
    files[files.length - 1].push(item);
  }
  return files;
}

// One line of the list, with what it means in the page's language where
// the page has that.
function lintLine(item) {
  const li = element('li', item.warning ? 'warning' : 'error');
  if (item.code)
    li.dataset.code = item.code;
  const details = element('details');
  const summary = element('summary', '', item.text);
  summary.lang = 'en';
  details.append(summary);
  details.addEventListener('toggle', () => {
    if (details.open && details.childElementCount === 1)
      lintExcerpt(item).then(node => details.append(node));
  });
  li.append(details);
  if (item.why)
    li.append(element('span', 'why', item.why));
  return li;
}

// The console's line for the rest of a file's items, with a button that
// shows them in its place.
function lintMore(rest) {
  const li = element('li', 'more');
  // The warnings not listed, one item with their count, are lines not shown.
  const more = rest.reduce((n, item) => n + (item.count || 1), 0);
  const text = element('span', 'text', `${rest[0].patch.path}: ... and ${more} more`);
  text.lang = 'en';
  const button = element('button', '', t('lintShowAll', rest.length));
  button.type = 'button';
  button.setAttribute('aria-label', t('lintShowAllOf', rest.length, rest[0].patch.path));
  button.addEventListener('click', () => {
    const lines = rest.map(lintLine);
    li.replaceWith(...lines);
    lines[0].querySelector('summary').focus();
  });
  li.append(text, ' ', button);
  return li;
}

// Lines around each pointed line of the file's text.
const ExcerptLines = 3;

async function lintExcerpt({ patch, line }) {
  const file = page.patches.get(patch.path.replace(/^patches\//, ''));
  let bytes;
  try {
    bytes = new Uint8Array(await file.file.arrayBuffer());
  } catch (e) {
    return element('p', 'why', t('lintUnread', e ? e.message || e.name : ''));
  }
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (e) {
    text = new TextDecoder(codePage()).decode(bytes);
  }
  // The line ends the checker knows: CR LF, LF CR, CR, LF.
  const lines = text.split(/\r\n|\n\r|\r|\n/);
  // A line end closes its line: none follows the last one.
  if (lines.length > 1 && lines[lines.length - 1] === '')
    lines.pop();
  const first = Math.max(1, line - ExcerptLines), last = Math.min(lines.length, Math.max(line, 1) + ExcerptLines);
  const pre = element('pre', 'excerpt');
  for (let n = first; n <= last; ++n) {
    const row = element('span', n === line ? 'pointed' : '', `${String(n).padStart(String(last).length)}  ${lines[n - 1]}\n`);
    pre.append(row);
  }
  return pre;
}
