// The results of the lint of the patch files: each error and warning as
// the console's line, which opens the file's text around its line.
'use strict';

// Each error and warning of the lint's report for programs as the line the
// console gives, which opens the file's text around its line.
function showLint(box, run) {
  box.hidden = false;
  box.append(element('h2', '', t('lintTitle')));
  const items = [];
  let patch = null;
  for (const o of run.objects) {
    if (o.type === 'patch') {
      patch = o;
      for (const error of o.errors || [])
        items.push({ patch: o, line: error.at !== undefined ? error.at : error.line,
          text: `${o.path}:${error.at !== undefined ? error.at : error.line}: error: ${error.message}${error.reason ? ': ' + error.reason : ''}` });
    } else if (o.type === 'warning' && patch && o.path === patch.path)
      items.push({ patch, line: o.line || 0, text: `${o.path}${o.line ? ':' + o.line : ''}: warning: ${o.message}`, warning: true });
  }
  // In the console's order: by file, then by line.
  items.sort((a, b) => a.patch.index - b.patch.index || a.line - b.line);
  if (!items.length) {
    box.append(element('p', 'none', t('lintNone')));
    return;
  }
  box.append(element('p', 'explain', t('lintShow')));
  const list = element('ul', 'lint');
  for (const item of items) {
    const li = element('li', item.warning ? 'warning' : 'error');
    const details = element('details');
    const summary = element('summary', '', item.text);
    summary.lang = 'en';
    details.append(summary);
    details.addEventListener('toggle', () => {
      if (details.open && details.childElementCount === 1)
        lintExcerpt(item).then(node => details.append(node));
    });
    li.append(details);
    list.append(li);
  }
  box.append(list);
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
