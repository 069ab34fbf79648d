// The console report of a run as the page keeps it: its bytes as the
// program wrote them, its text, and its lines told apart by kind (status
// lines, record details, the conflict report) with the counts of the marks.
'use strict';

// Console bytes are 8-bit text: each byte shows as the character of the same
// number, so the text maps back to the bytes one to one.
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

class ConsoleReport {
  constructor() {
    this.chunks = [];
    this.text = '';
    this.pending = '';         // text not yet taken
    this.open = '';            // the line being written, not yet ended
    this.section = 'patches';  // then 'conflicts', then 'end'
    this.counts = { set: 0, 'not-set': 0, 'not-found': 0, faulty: 0, outside: 0, pairs: 0 };
  }

  // Console bytes as the program wrote them.
  add(bytes) {
    this.chunks.push(bytes);
    const text = bytesToText(bytes);
    this.text += text;
    this.pending += text;
  }

  // The lines ended since the last take, each a line of the report (its
  // line end included) or a marked line { kind, before, mark, after }, and
  // the line being written.
  take() {
    const lines = (this.open + this.pending).split('\n');
    this.pending = '';
    this.open = lines.pop();
    return { lines: lines.map(line => this.classify(line + '\n')), open: this.open };
  }

  // A marked line for a status, detail or conflict line; the text of any
  // other. Status and detail lines come before the conflict report, whose
  // lines are patch names and may look like anything.
  classify(line) {
    const bare = line.replace(/\r?\n$/, '');
    if (this.section === 'patches') {
      const status = StatusLine.exec(bare);
      if (status) {
        const kind = MarkClass[status[2]];
        this.counts[kind] += 1;
        if (status[1] === '<')
          this.counts.outside += 1;
        return { kind: 'line status ' + kind + (status[1] === '<' ? ' outside' : ''), before: '',
          mark: line.slice(0, 4), after: line.slice(4) };
      }
      const detail = DetailLine.exec(line);
      if (detail)
        return { kind: 'line detail ' + MarkClass[detail[3]], before: detail[1], mark: '[' + detail[2] + detail[3] + ']',
          after: detail[4] };
      if (bare.startsWith('Patch conflicts:'))
        this.section = bare === 'Patch conflicts:' ? 'conflicts' : 'end';
    } else if (this.section === 'conflicts') {
      if (bare === '-----')
        this.counts.pairs += 1;
      else if (/^Patches: \d+$/.test(bare))
        this.section = 'end';
    }
    if (bare === 'Patch conflicts:' || (this.section === 'conflicts' && bare === '-----'))
      return { kind: 'line conflicts', text: line };
    return line;
  }

  blob() { return new Blob(this.chunks, { type: 'text/plain' }); }

  // Whether the check came to the patches (it counted them).
  checked() { return /\r\nPatches: \d+\r\n/.test(this.text); }
}
