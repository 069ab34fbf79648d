// The files a run reads, as they are now: before each run every file is
// tested. A dropped file, or one chosen through a file handle (pickers.js),
// is read anew (its entry gives the file as it is now, which takes the
// earlier copy's place); a file chosen with a file input is the file as it
// was then, which the browser no longer reads once it has changed or gone.
'use strict';

// The file of an entry as it is now: a dropped entry, or a file handle of
// the File System Access API. Fails when the file is gone.
function entryFile(entry) {
  if (typeof entry.getFile === 'function')
    return entry.getFile();
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

const sameFile = (a, b) => a.size === b.size && a.lastModified === b.lastModified;

const readsWhole = (blob) => blob.arrayBuffer().then(() => true, () => false);

// A chosen file ({ file, entry }) as it is now: the file itself while it
// reads, its entry's file where it was dropped, null when it no longer
// reads.
async function fileNow(item) {
  if (item.entry) {
    const file = await entryFile(item.entry).catch(() => null);
    return file && sameFile(file, item.file) ? item.file : file;
  }
  const size = item.file.size;
  try {
    // Its first and last byte tell.
    await item.file.slice(0, 1).arrayBuffer();
    if (size > 1)
      await item.file.slice(size - 1).arrayBuffer();
    return item.file;
  } catch (e) {
    return null;
  }
}

// The checked patches ({ name, file, entry }) as they are now: the names
// of those that no longer read ([{ name, what: 'patch' }] in the order of
// the folder listing), and whether a dropped file that changed took its
// earlier copy's place (patch.file).
async function patchesNow(patches) {
  const problems = [];
  const checked = patches.filter(p => PatchFolder.checks(p.name));
  const dropped = checked.filter(p => p.entry), chosen = checked.filter(p => !p.entry);
  let changed = false;
  await Promise.all(dropped.map(async (patch) => {
    const file = await entryFile(patch.entry).catch(() => null);
    if (!file)
      problems.push(patch.name);
    else if (!sameFile(file, patch.file)) {
      patch.file = file;
      changed = true;
    }
  }));
  // The chosen ones read as one; only when that fails is each read, to
  // name those that no longer read.
  if (chosen.length && !await readsWhole(new Blob(chosen.map(p => p.file)))) {
    const reads = await Promise.all(chosen.map(p => readsWhole(p.file)));
    chosen.forEach((patch, i) => reads[i] || problems.push(patch.name));
  }
  return { problems: PatchFolder.sortAsListing(problems).map(name => ({ name, what: 'patch' })), changed };
}

// The test of the patches costs about 0.2 ms a file in the browser (each
// file is opened), so it is made ahead, whenever the user comes back to the
// page, where the files may have been edited meanwhile (in an editor, which
// takes the focus). A run pressed with no time away from the page since the
// last test began takes that test; a set just chosen is as it is now until
// the user goes away (its files were read as it was chosen).
// onChanged(patches): a test found dropped files changed, now in place.
class PatchesTest {
  constructor(onChanged) {
    this.away = 0;
    this.last = null;   // { promise, patches, away }
    this.onChanged = onChanged;
  }

  leftPage() {
    this.away += 1;
  }

  chosenNow(patches) {
    this.last = { promise: Promise.resolve([]), patches, away: this.away };
  }

  // The problems of the patches a run takes (see patchesNow).
  forRun(patches) {
    const last = this.last;
    if (last && last.away === this.away && last.patches.length === patches.length && last.patches.every((p, i) => p === patches[i]))
      return last.promise;
    return this.ahead(patches);
  }

  ahead(patches) {
    this.last = { promise: this.now(patches), patches, away: this.away };
    return this.last.promise;
  }

  async now(patches) {
    const { problems, changed } = await patchesNow(patches);
    if (changed)
      this.onChanged(patches);
    return problems;
  }
}
