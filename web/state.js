// The state line, the page's status region, and the verdict box beside
// it: what the page says of the last thing done.
'use strict';

// The state line, the page's status region: the text of key with args (in
// the words of failed when failed), and beside a tool's message what it
// means. Kept, to be written again in another language.
let shownState = null;

function setState(key, args, kind, { failed = false, tool = '', detail = '' } = {}) {
  shownState = { key, args, kind, failed, tool, detail };
  renderState();
}

// What was said, in the language chosen now.
function sayAgain() {
  if (shownState)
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

// The warnings listed at once; the rest behind a button, so that a run with
// thousands of them leaves the page usable.
const WarningsAtOnce = 10;

function warningList(warnings) {
  const list = element('ul', 'warnings');
  for (const warning of warnings.slice(0, WarningsAtOnce))
    list.append(warningItem(warning));
  const rest = warnings.slice(WarningsAtOnce);
  if (rest.length) {
    const more = element('li', 'more', t('moreWarnings', rest.length) + ' ');
    const button = element('button', '', t('showWarnings', rest.length));
    button.type = 'button';
    button.addEventListener('click', () => {
      const items = rest.map(warningItem);
      more.replaceWith(...items);
      items[0].tabIndex = -1;
      items[0].focus();
    });
    more.append(button);
    list.append(more);
  }
  return list;
}

// A warning in the program's words, with what it means in the page's
// language where the page has that.
function warningItem(warning) {
  const item = element('li', 'warning');
  item.dataset.code = warning.code;
  const text = element('span', 'text', warning.message);
  text.lang = 'en';
  item.append(text);
  const explanation = t('whyWarning')[warning.code];
  if (explanation)
    item.append(element('span', 'why', explanation));
  return item;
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
    box.append(warningList(verdict.warnings));
  }
  // The program's reasons speak of its command line; here a patch is left
  // off by its box.
  if (verdict.items.some(i => i.kind === 'refused'))
    box.append(element('p', 'refused', t('changeRefusedHint')));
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
