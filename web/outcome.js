// The outcome of a run that ended, from its console report and its report
// for programs: green, amber with what to look at first, or red, with the
// text that says so (texts.js).
'use strict';

// The outcome of a run that ended: { outcome: 'done' | 'warning' |
// 'failed', key, args } of its text (texts.js), tool, the tool's own
// message where there is one, and verdict, what of a run that ended needs
// a look before the firmware is flashed (verdictOf). Green ('done') only
// when nothing does.
function outcomeOf(run, status) {
  const report = run.report, program = run.command.program;
  const seconds = (performance.now() - run.started) / 1000;
  // With its report for programs, a program exits 1 for what its report
  // tells, and 2 when its task could not run, as its report then says.
  // The console's message of a failure, and what the program said of it
  // on standard error (its warnings, which its report for programs holds,
  // left out), beside it.
  const said = run.errorText.split(/\r?\n/).filter(line => line.trim() && !line.startsWith(program + ': warning: ')).join('\n');
  const failure = () => {
    const tool = report.failure(program) || said;
    return { tool, detail: said && said !== tool ? said : '' };
  };
  if (status !== 0 && status > 2) {
    const { tool, detail } = failure();
    return { outcome: 'failed', key: 'exitStatus', args: [status, tool], tool, detail };
  }
  // A refusal ends the report without its last line; it is told by its
  // report for programs.
  if (run.kind === 'apply' || run.kind === 'undo')
    return changeOutcome(run, failure);
  if (run.kind === 'lint')
    return lintOutcome(run, failure);
  if (!report.taskDone(program)) {
    const { tool, detail } = failure();
    return { outcome: 'failed', key: 'tool', args: [tool], tool, detail };
  }
  const verdict = verdictOf(run);
  const outcome = verdict.items.length ? 'warning' : 'done';
  if (run.kind === 'check') {
    if (!run.summary)
      return { outcome: 'failed', key: 'noSummary', args: [] };
    if (run.summary.patches === 0)
      return { outcome: 'warning', key: !run.patchesChosen ? 'zeroPatchesNone' : run.subFolders ? 'zeroPatchesSub' : 'zeroPatches',
        args: [], verdict };
    return { outcome, key: outcome === 'done' ? 'checkDone' : 'checkLook', args: [seconds, run.summary, verdict], verdict };
  }
  if (!run.raw)
    return { outcome: 'failed', key: 'noRaw', args: [] };
  return { outcome, key: outcome === 'done' ? 'convertDone' : 'convertLook', args: [seconds, verdict], verdict };
}

// The outcome of apply or undo: green only for an image that was checked
// again; a refusal red with every reason (the program's own words).
function changeOutcome(run, failure) {
  const objects = run.objects || [];
  const image = objects.find(o => o.type === 'image');
  const refusal = objects.find(o => o.type === 'refusal');
  // The reasons may point to the run's warnings ("see it above" in the
  // console's report): the verdict box shows them beside the refusal.
  if (refusal)
    return { outcome: 'failed', key: 'changeRefused', args: [run.kind, refusal.reasons.map(r => r.message)],
      verdict: { items: [{ kind: 'refused', count: refusal.reasons.length }], warnings: objects.filter(o => o.type === 'warning') } };
  if (!image || image.checked_again !== true || !run.raw || !run.report.taskDone('tervik')) {
    const { tool, detail } = failure();
    return { outcome: 'failed', key: 'tool', args: [tool], tool, detail };
  }
  return { outcome: 'done', key: 'changeDone', args: [run.kind, image], image };
}

// The outcome of the lint of the patch files: amber where a file has an
// error or a warning, green where none has.
function lintOutcome(run, failure) {
  const summary = (run.objects || []).find(o => o.type === 'summary');
  if (!summary || summary.files === undefined) {
    const { tool, detail } = failure();
    return { outcome: 'failed', key: 'tool', args: [tool], tool, detail };
  }
  const clean = !summary.errors && !summary.warnings && summary.files > 0;
  return { outcome: clean ? 'done' : 'warning', key: clean ? 'lintDone' : 'lintLook', args: [summary] };
}

// What a run that ended tells that needs a look: items [{ kind, count }]
// in the order the verdict names them, and the run's warning objects.
// A check: faulty or unreadable patches, patches for another firmware,
// patches outside the address space, empty ones (nothing to apply),
// conflicting pairs, folders that could not be listed; a conversion: the
// blocks it left out of the image. Any warning of the run counts.
function verdictOf(run) {
  const objects = run.objects || [];
  const warnings = objects.filter(o => o.type === 'warning');
  const items = [];
  const add = (kind, count) => {
    if (count > 0)
      items.push({ kind, count });
  };
  if (run.kind === 'check' && run.summary) {
    const s = run.summary;
    add('faulty', s.faulty + (s.unreadable || 0));
    add('notFound', s.not_found);
    add('outside', s.outside);
    add('empty', objects.filter(isEmptyPatch).length);
    add('conflicts', s.conflicts);
    add('unlisted', objects.filter(o => o.type === 'folder').length);
  }
  // A warning of what an item above names (durnel's of each block it left
  // out, the checker's of a patch outside the blocks or with no data) is
  // named there, not once more as a warning; all are listed below it.
  const named = (kind) => warnings.filter(w => NamedWarnings[w.code] === kind).length;
  const firmware = objects.find(o => o.type === 'firmware');
  if (firmware && firmware.blocks_read !== undefined)
    add('dropped', Math.max(firmware.blocks_read - firmware.blocks_placed, named('dropped')));
  // A file's warnings past its first 1000 stand in one object with their count.
  add('warnings', warnings.filter(w => !NamedWarnings[w.code]).reduce((n, w) => n + (w.count || 1), 0));
  return { items, warnings };
}

const NamedWarnings = { 'block-outside-image': 'dropped', 'outside-address-space': 'outside', 'no-patch-data': 'empty' };

// A patch that was read without a fault and holds no record: there is
// nothing in it to apply, whatever its mark.
const isEmptyPatch = (o) => o.type === 'patch' && o.record_count === 0 && !(o.errors || []).length
  && (o.status === 'not-set' || o.status === 'set');
