// The report pane: the console report of a run as it grows, in the
// programs' own lines and marks.
'use strict';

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
