// The inputs: the firmware and the patches chosen with the buttons or
// dropped (files, folders walked, .zip archives), and what the page says
// of them.
'use strict';

// The line under the firmware input: key and args of its text.
let firmwareNote = null;

function noteFirmware(key, ...args) {
  firmwareNote = key ? { key, args } : null;
  $('firmware-info').textContent = key ? t(key, ...args) : '';
}

// A drop refused on the firmware zone: said on a line of its own, the
// firmware chosen staying in sight above it.
let firmwareRefusal = null;

function noteRefusal(key, ...args) {
  firmwareRefusal = key ? { key, args } : null;
  const line = $('firmware-refusal');
  line.hidden = !key;
  line.textContent = key ? t(key, ...args) + (page.firmware ? ' ' + t('firmwareKept', page.firmware.name) : '') : '';
}

// Counts the firmware files chosen: a file chosen later has the last word.
let firmwareChoices = 0;

async function setFirmware(file, entry = null) {
  const choice = ++firmwareChoices;
  noteFirmware(null);
  noteRefusal(null);
  $('firmware-drop').classList.remove('raw');
  const pending = chooseFirmware(file, entry);
  inputChanged();
  updateButtons();
  const refused = await pending;
  if (choice !== firmwareChoices)
    return;
  updateButtons();
  if (refused) {
    noteFirmware(refused === 'tooLarge' ? 'tooLarge' : 'unreadable', file.name, refused === 'tooLarge' ? file.size : refused);
    return;
  }
  if (!page.firmware)
    return;
  noteFirmware(page.firmware.isSsw ? 'sswFile' : 'rawFile', file.name, file.size);
  $('firmware-drop').classList.toggle('raw', !page.firmware.isSsw);
}

// What the inputs say, in the language chosen now.
function renderInputs() {
  if (firmwareNote)
    noteFirmware(firmwareNote.key, ...firmwareNote.args);
  if (firmwareRefusal)
    noteRefusal(firmwareRefusal.key, ...firmwareRefusal.args);
  renderPatches();
}

// A dropped firmware was read anew before a run, changed.
function firmwareReadAgain(firmware) {
  noteFirmware(firmware.isSsw ? 'sswFile' : 'rawFile', firmware.name, firmware.file.size);
  $('firmware-drop').classList.toggle('raw', !firmware.isSsw);
}

// A firmware dropped on its zone; a patch file or a folder there is refused.
function dropFirmware(data) {
  const file = data.files[0];
  if (!file)
    return;
  const entry = data.items[0] && data.items[0].webkitGetAsEntry && data.items[0].webkitGetAsEntry();
  if (/\.vkp$/i.test(file.name) || (entry && entry.isDirectory)) {
    noteRefusal(entry && entry.isDirectory ? 'folderRefused' : 'patchFileRefused', file.name);
    return;
  }
  // The file input shows the dropped file as chosen.
  const chosen = new DataTransfer();
  chosen.items.add(file);
  $('firmware').files = chosen.files;
  setFirmware(file, entry && entry.isFile ? entry : null);
}

function showPatches() {
  // A code page chosen for the descriptions was for the set it was chosen
  // with; another set's are told from their bytes again.
  chooseCodePage(null);
  patchesChosen();
  inputChanged();
  renderPatches();
  updateButtons();
  // Counts the patch sets chosen (for the tests, which wait for one).
  document.body.dataset.patchChoices = String(Number(document.body.dataset.patchChoices || 0) + 1);
}

// What the page has to say of the last choice of patches: [{ key, args }].
let patchNotes = [];

// The notes go with the choice they were of (shown again by showPatches).
function clearPatchNotes() {
  patchNotes = [];
}

function renderPatches() {
  const { checked, skipped } = patchNames();
  const list = $('patch-list');
  list.textContent = '';
  for (const name of [...checked, ...skipped]) {
    const item = document.createElement('li');
    item.textContent = name;
    if (!PatchFolder.checks(name)) {
      item.className = 'skipped';
      item.title = t('skippedTitle');
    }
    list.append(item);
  }
  const count = checked.length + skipped.length;
  const info = $('patches-info');
  if (page.reading)
    info.textContent = t('readingPatches', page.reading.name, page.reading.count);
  else
    info.textContent = (page.patchLabel ? t('patchFolderName', page.patchLabel) : '') + (!count ? t('noPatches')
      : t('toCheck', checked.length) + (skipped.length ? t('skipped', skipped.length) : '') + '.');
  info.classList.toggle('busy', !!page.reading);
  const notes = $('patches-notes');
  notes.textContent = '';
  notes.hidden = !patchNotes.length;
  for (const { key, args } of patchNotes)
    notes.append(element('li', '', t(key, ...args)));
  showSubFolders(checked.length || page.reading ? [] : patchSubFolders());
}

// With no patch in the folder itself, its sub-folders that hold some are
// offered as the patch folder.
function showSubFolders(folders) {
  const box = $('sub-folders');
  box.textContent = '';
  box.hidden = !folders.length;
  if (!folders.length)
    return;
  const text = document.createElement('p');
  text.textContent = t('subFolders');
  box.append(text);
  for (const { dir, count } of folders) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'sub-folder';
    button.textContent = t('subFolder', dir, count);
    button.addEventListener('click', () => {
      chooseSubFolder(dir);
      clearPatchNotes();
      showPatches();
      $('check').focus();
    });
    box.append(button);
  }
}

// Counts the choices of patches: the last one has the last word over one
// still being read (a dropped folder, an archive).
let patchChoices = 0;

// Takes a choice of patches: collect(onCount) gives { items: [{ path,
// file, entry }], label, notes } (onCount tells the files read so far),
// which replace the set (add false) or are added to it. While it reads,
// the set says so with its count and no run can start.
async function takePatches(name, add, collect) {
  const choice = ++patchChoices;
  readingPatches(name);
  inputsChanged();
  inputChanged();
  // "Press a button" while every button is off: wait first.
  if (shownState && shownState.key === 'cleared')
    setState('clearedReading', [], 'idle');
  renderPatches();
  updateButtons();
  let got;
  try {
    got = await collect((count) => {
      if (choice === patchChoices && page.reading) {
        readingPatches(name, count);
        $('patches-info').textContent = t('readingPatches', name, count);
      }
    });
  } catch (e) {
    got = { items: [], label: null, notes: [e instanceof ZipError ? { key: e.key, args: [name] }
      : { key: 'patchesUnreadable', args: [name, e.message || e.name] }] };
  }
  if (choice !== patchChoices)
    return;
  readingEnded();
  if (shownState && shownState.key === 'clearedReading')
    setState('cleared', [], 'idle');
  const notes = got.notes || [];
  if (add) {
    for (const path of addPatches(got.items))
      notes.push({ key: 'alreadyInSet', args: [path] });
  } else {
    replacePatches(got.items, got.label || null);
  }
  patchNotes = notes;
  showPatches();
}

// The files of a .zip, as the patch folder (prefix '') or as a sub-folder
// of it (prefix "name/"), and what of it was ignored.
async function zipItems(file, prefix, onCount, notes) {
  const { files, ignored } = await readZipFolder(file, onCount);
  for (const { name, reason } of ignored)
    notes.push({ key: 'zipIgnored', args: [file.name, name, reason] });
  return files.map(({ path, file: entry }) => ({ path: prefix + path, file: entry }));
}

const zipFolderName = (name) => name.replace(/\.zip$/i, '');

// Files chosen with a file input or a picker: one .zip alone is the patch
// folder, a .zip among other files a sub-folder of its own. entries: the
// file handle of each file, where it has one.
function patchesFromFiles(files, add, entries = []) {
  const name = files.length === 1 ? files[0].name : t('chosenFiles', files.length);
  takePatches(name, add, async (onCount) => {
    const items = [], notes = [];
    const alone = files.length === 1 && isZipName(files[0].name);
    for (const [i, file] of files.entries()) {
      if (isZipName(file.name))
        items.push(...await zipItems(file, alone ? '' : zipFolderName(file.name) + '/', onCount, notes));
      else
        items.push({ path: file.name, file, entry: entries[i] });
    }
    return { items, notes, label: alone ? files[0].name : null };
  });
}

function patchesFromFolder(input) {
  const files = [...input.files];
  const label = files.length ? files[0].webkitRelativePath.split('/')[0] : null;
  input.value = '';
  takePatches(label || '', false, async () => ({ items: files.map(file => ({ path: pathInFolder(file), file })), label }));
}

function patchesFromInput(input, add) {
  const files = [...input.files];
  input.value = '';
  if (files.length)
    patchesFromFiles(files, add);
}

// A chosen folder's files come as "folder/...": the folder itself is the
// patch folder. The browser gives a backslash in a name (an ordinary
// letter where "/" separates folders) as "/" in that path, so the file's
// own name ends it.
function pathInFolder(file) {
  const relative = file.webkitRelativePath;
  const cut = relative.length - file.name.length;
  const dir = cut > 0 && relative[cut - 1] === '/' ? relative.slice(0, cut) : null;
  if (dir === null)
    return relative.split('/').slice(1).join('/') || file.name;
  return dir.split('/').slice(1).join('/') + file.name;
}

function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

// The files under a dropped entry, each with its entry (which reads the
// file anew before each run).
async function addEntry(entry, prefix, items, onCount) {
  if (entry.isFile) {
    const file = await entryFile(entry);
    items.push({ path: prefix + file.name, file, entry });
    onCount(items.length);
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (let batch = await readEntries(reader); batch.length; batch = await readEntries(reader))
      for (const child of batch)
        await addEntry(child, prefix + entry.name + '/', items, onCount);
  }
}

// A drop replaces the patch set: one dropped folder, or one dropped .zip,
// is the patch folder (files dropped with a folder sit beside it); a .zip
// dropped with other files is a sub-folder of its own.
function dropPatches(data) {
  const entries = [...data.items].map(item => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  const files = [...data.files];
  if (!entries.length) {
    // No entries to walk (a browser without them): the dropped files.
    if (files.length)
      patchesFromFiles(files, false);
    return;
  }
  const folders = entries.filter(e => e.isDirectory);
  const one = entries.length === 1 ? entries[0] : null;
  const name = one ? one.name : t('chosenFiles', entries.length);
  takePatches(name, false, async (onCount) => {
    const items = [], notes = [];
    for (const entry of entries) {
      if (entry.isDirectory && folders.length === 1) {
        const reader = entry.createReader();
        for (let batch = await readEntries(reader); batch.length; batch = await readEntries(reader))
          for (const child of batch)
            await addEntry(child, '', items, onCount);
      } else if (entry.isFile && isZipName(entry.name)) {
        items.push(...await zipItems(await entryFile(entry), one ? '' : zipFolderName(entry.name) + '/', onCount, notes));
      } else {
        await addEntry(entry, '', items, onCount);
      }
    }
    return { items, notes, label: one && (one.isDirectory || isZipName(one.name)) ? one.name : null };
  });
}

function makeDropZone(zone, onDrop) {
  zone.addEventListener('dragover', (e) => { e.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    onDrop(e.dataTransfer);
  });
}

// "Clear" empties the set, and a choice still being read is dropped.
function clearPatchSet() {
  ++patchChoices;
  clearPatchNotes();
  clearPatches();
  showPatches();
}
