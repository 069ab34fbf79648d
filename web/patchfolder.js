// The patch folder as the checker's folder mode sees it: which of its files
// it checks, and in which order. The page lists them that way and the
// worker reads those files ahead; the program itself lists the folder.
'use strict';

// [first, last, delta]: the units of the range map to unit + delta.
const CaseFixes = [
  // Greek small letters with ypogegrammeni: one unit by the simple mapping.
  [0x1F80, 0x1F87, 8], [0x1F90, 0x1F97, 8], [0x1FA0, 0x1FA7, 8],
  [0x1FB3, 0x1FB3, 9], [0x1FC3, 0x1FC3, 9], [0x1FF3, 0x1FF3, 9],
  // Letters newer than the programs' tables.
  [0x019B, 0x019B, 0], [0x0264, 0x0264, 0], [0x1C8A, 0x1C8A, 0], [0xA7CD, 0xA7CD, 0],
  [0xA7CF, 0xA7CF, 0], [0xA7D3, 0xA7D3, 0], [0xA7D5, 0xA7D5, 0], [0xA7DB, 0xA7DB, 0],
];

const PatchFolder = {
  // Folder mode checks the files of the folder itself (a path of a chosen
  // folder's sub-folder holds "/") whose names are not hidden (no leading
  // ".") and end in ".vkp", ASCII letters in any case.
  checks(path) {
    return !path.includes('/') && !path.startsWith('.') && /\.vkp$/i.test(path);
  },

  // Names in the order of the folder listing: by their UTF-16 code units
  // after upper-casing each unit that has a one-unit upper case; names
  // equal so by their code points (the order of their UTF-8 bytes).
  sortAsListing(names) {
    const keyed = names.map(name => ({ name, key: PatchFolder.listingKey(name), points: [...name] }));
    keyed.sort((a, b) => PatchFolder.compareUnits(a.key, b.key) || PatchFolder.comparePoints(a.points, b.points));
    return keyed.map(entry => entry.name);
  },

  listingKey(name) {
    let key = '';
    for (let i = 0; i < name.length; ++i)
      key += String.fromCharCode(PatchFolder.upperUnit(name.charCodeAt(i)));
    return key;
  },

  // The upper case of a UTF-16 unit as the native programs' table has it:
  // Unicode's simple mapping, kept only where the capital's lower case is
  // the unit itself (so dotless i, long s, micro sign, final sigma and the
  // title-case digraphs stay as they are). The browser's upper case where
  // it is one unit and goes back to the unit, but for the units where it is
  // more (or newer than the programs' table).
  upperUnit(unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF)
      return unit;
    for (const [first, last, delta] of CaseFixes)
      if (unit >= first && unit <= last)
        return unit + delta;
    const upper = String.fromCharCode(unit).toUpperCase();
    if (upper.length !== 1)
      return unit;
    const back = upper.toLowerCase();
    return back.length === 1 && back.charCodeAt(0) === unit ? upper.charCodeAt(0) : unit;
  },

  compareUnits(a, b) { return a < b ? -1 : a > b ? 1 : 0; },

  comparePoints(a, b) {
    for (let i = 0; i < a.length && i < b.length; ++i)
      if (a[i] !== b[i])
        return a[i].codePointAt(0) - b[i].codePointAt(0);
    return a.length - b.length;
  },
};
