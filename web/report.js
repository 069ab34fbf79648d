// The console report of a run as the page keeps it: its bytes as the
// program wrote them, its text (decoded as UTF-8, invalid bytes as U+FFFD,
// a sequence split between two writes decoded whole), and its lines told
// apart by kind (status lines, record details, the conflict report), to be
// shown in colour. What the check found comes from its report for programs
// (results.js), not from these lines.
'use strict';

// Console bytes are 8-bit text; the tools write names and patch texts as
// they find them, most often UTF-8, which a terminal shows as such.
const utf8 = () => new TextDecoder('utf-8');

// The bytes of a whole message as text (invalid sequences as U+FFFD).
function bytesToText(bytes) {
  return utf8().decode(bytes);
}

// Status marks as the checker writes them: "[ +] name", "[<-] name", and the
// record details of the full report, "     [ ?] address: ...".
const StatusLine = /^\[([ <])([-+?X])\] /;
const DetailLine = /^( {5})\[([ <])([-+?])\]( .*)$/s;
const MarkClass = { '-': 'not-set', '+': 'set', '?': 'not-found', 'X': 'faulty' };

class ConsoleReport {
  constructor() {
    this.decoder = utf8();
    this.chunks = [];
    this.text = '';
    this.pending = [];         // lines not yet taken
    this.open = '';            // the line being written, not yet ended
    this.section = 'patches';  // then 'conflicts', then 'end'
  }

  // Console bytes as the program wrote them, in pieces of any size.
  add(bytes) {
    this.chunks.push(bytes);
    this.took(this.decoder.decode(bytes, { stream: true }));
  }

  // The end of the output: a sequence left unfinished shows as U+FFFD.
  end() {
    this.took(this.decoder.decode());
  }

  // Text as it comes: the lines it ends are told apart (and counted) at once.
  took(text) {
    this.text += text;
    const lines = (this.open + text).split('\n');
    this.open = lines.pop();
    for (const line of lines)
      this.pending.push(this.classify(line.replace(/\r$/, '') + '\n'));
  }

  // The lines ended since the last take, each a line of the report as the
  // console shows it (a line end of CR LF or LF shown as one "\n") or a
  // marked line { kind, before, mark, after }, and the line being written
  // (without a CR that may be the start of its line end).
  take() {
    const lines = this.pending;
    this.pending = [];
    return { lines, open: this.open.replace(/\r$/, '') };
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
        return { kind: 'line status ' + kind + (status[1] === '<' ? ' outside' : ''), before: '',
          mark: line.slice(0, 4), after: line.slice(4) };
      }
      const detail = DetailLine.exec(line);
      if (detail)
        return { kind: 'line detail ' + MarkClass[detail[3]], before: detail[1], mark: '[' + detail[2] + detail[3] + ']',
          after: detail[4] };
      if (bare.startsWith('Patch conflicts:'))
        this.section = bare === 'Patch conflicts:' ? 'conflicts' : 'end';
    } else if (this.section === 'conflicts' && /^Patches: \d+$/.test(bare)) {
      this.section = 'end';
    }
    if (bare === 'Patch conflicts:' || (this.section === 'conflicts' && bare === '-----'))
      return { kind: 'line conflicts', text: line };
    return line;
  }

  blob() { return new Blob(this.chunks, { type: 'text/plain' }); }

  // Whether the task of the report came to its end: tervik's "TASK DONE."
  // line, durnel's "Task finished!".
  taskDone(program) {
    return program === 'durnel' ? /(^|\n)Task finished!/.test(this.text) : /(^|\n)TASK DONE\.\r?\n/.test(this.text);
  }

  // The message a task ended with: the last line before tervik's exit
  // prompt, or durnel's last line (what follows "..." in a line that has it).
  failure(program) {
    const lines = this.text.split(/\r?\n/).filter(line => line.trim() !== '');
    if (program !== 'durnel' && lines.length && lines[lines.length - 1].startsWith('Press ENTER'))
      lines.pop();
    const last = lines.length ? lines[lines.length - 1] : '';
    const dots = last.lastIndexOf('...');
    return dots >= 0 && dots + 3 < last.length ? last.slice(dots + 3) : last;
  }
}
