// The command lines of the page's buttons: the program, its arguments as
// shown, and the arguments run, which add the report for programs that
// the page reads its outcome from.
'use strict';

// A file of the working folder as a command-line word: a name that begins
// with "-" would be read as a switch.
const fileWord = (name) => name.startsWith('-') ? './' + name : name;

// The programs write their reports for programs here (workfs.js), beside
// the console report, which stays as it is.
const ReportFile = '/report/report.json';

const withReport = (program, args) => ({ program, args, run: ['--json=' + ReportFile, ...args] });

// The command of a button on the firmware named firmware (null for the
// lint), for options { base, full, headerType, imageName }.
function commandFor(kind, firmware, { base, full, headerType, imageName }) {
  const fullArg = full ? ['-f'] : [];
  const baseArg = base ? [base] : [];
  // The patches are checked with the folder argument over /patches.
  if (kind === 'lint')
    return withReport('tervik', ['--lint', ...fullArg, 'patches']);
  if (kind === 'check')
    return withReport('tervik', [...fullArg, fileWord(firmware), ...baseArg, '/patches']);
  // Apply and undo write the image under the name given, next to the
  // firmware, from the patches chosen only (a folder of their own).
  if (kind === 'apply' || kind === 'undo')
    return withReport('tervik', [`--${kind}=${fileWord(imageName)}`, ...fullArg, fileWord(firmware), ...baseArg, '/patches']);
  // The conversions write theirs too, so that their warnings and what
  // they left out come to the page as the check's do.
  if (kind === 'convert')
    return withReport('tervik', ['-c', ...fullArg, fileWord(firmware), ...baseArg]);
  return withReport('durnel', [fileWord(firmware), ...(headerType ? [headerType] : [])]);
}
