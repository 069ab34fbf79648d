// The page's own words. The tools' report texts are never translated: the
// page shows them exactly as the programs print them, and may put an
// explanation in the page's language beside them.
'use strict';

const Texts = {
  en: {
    begin: 'Choose a firmware file to begin.',
    checking: 'Checking…',
    converting: 'Converting…',
    badBase: 'The base address must be 1 to 8 hex digits (0-9, A-F).',
    tooLarge: (name, size) => `${name}, ${size}: too large, this page reads firmware files below 2 GiB.`,
    sswFile: (name, size) => `${name}, ${size}, SSW (BABE) file`,
    rawFile: (name, size) => `${name}, ${size}, RAW image: give its base address`,
    patchFileRefused: (name) => `${name} is a patch file, not a firmware: drop it on the patches.`,
    noPatches: 'No patches chosen.',
    toCheck: (n) => `${n} ${n === 1 ? 'patch' : 'patches'} to check`,
    skipped: (n) => `, ${n} other ${n === 1 ? 'file' : 'files'} skipped`,
    skippedTitle: 'Not checked: folder mode takes *.vkp files of the folder itself, not hidden ones',
    subFolders: 'Sub-folders that hold patches: choose one to check it.',
    subFolder: (dir, n) => `${dir} (${n})`,
    checkDone: (s, counts) => `Check finished in ${s} s: ${counts}.`,
    counts: (c) => [`${c.set} set`, `${c['not-set']} not set`, `${c['not-found']} data not found`, `${c.faulty} faulty`,
      `${c.outside} out of the address space`, `${c.pairs} conflicting ${c.pairs === 1 ? 'pair' : 'pairs'}`].join(', '),
    summary: ['set', 'not set', 'data not found', 'faulty', 'out of the address space'],
    pairs: (n) => n === 1 ? 'conflicting pair' : 'conflicting pairs',
    convertDone: (s) => `Conversion finished in ${s} s.`,
    zeroPatches: 'The check found no patch to check: no *.vkp file in the chosen folder itself.',
    zeroPatchesSub: 'The check found no patch to check: the patches lie in sub-folders; choose one beside the patch list.',
    failed: (message) => `Failed: ${message}`,
    exitStatus: (status, text) => `the program ended with exit status ${status}${text ? ': ' + text : ''}`,
    stopped: (message) => `the run stopped: ${message}`,
    workerFailed: 'the worker failed',
    noRaw: 'the conversion made no RAW file',
    programsMissing: (reason) => `The programs cannot be loaded in this browser: ${reason}.`,
    earlier: 'These results are of the inputs before your change: run again for the current ones.',
    cleared: 'The inputs changed: press a button to run.',
    copied: 'The report is on the clipboard.',
    copyRefused: (reason) => `Copying was refused (${reason}): the report is selected, press Ctrl+C.`,
    downloadGone: (reason) => `The RAW file can no longer be read (${reason}): run the conversion again.`,
    download: (name, size) => `Download ${name} (${size})`,
    // Explanations beside the tools' own messages.
    why: {
      'Cannot open firmware file!': 'The firmware file could not be read: was it moved or changed after it was chosen?',
      'Firmware address is not defined!': 'This is no SSW (BABE) firmware, so it was read as a RAW image, which needs its base address: give it, or choose an SSW file.',
      'Error while creating RAW file!': 'The RAW file could not be made: a RAW image is converted to a file of its own name, which the tools never write over.',
      'Unknown SSW type': 'durnel does not know this file: it is no SSW firmware of a known type.',
      'File not found': 'The firmware file could not be read.',
    },
    whyUnsupported: 'This SSW version is not one the checker supports.',
  },
};

let language = 'en';

// The text of key in the page's language (English where it has none),
// filled with args.
function t(key, ...args) {
  const text = (Texts[language] && Texts[language][key]) || Texts.en[key];
  return typeof text === 'function' ? text(...args) : text;
}

// The explanation of a tool's message, or '' for none.
function why(message) {
  const table = (Texts[language] && Texts[language].why) || Texts.en.why;
  if (table[message])
    return table[message];
  return /^Unsupported SSW \(BABE\) version/.test(message) ? t('whyUnsupported') : '';
}
