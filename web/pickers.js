// The buttons that choose files, where the browser has the File System
// Access API: its pickers give file handles, which read each file anew
// before every run (a patch fixed in an editor is checked as it is now at
// the next press of Check). Where the browser has none, the buttons' file
// inputs choose, as ever: their files are the files as they were then.
'use strict';

const hasPickers = () => typeof window.showOpenFilePicker === 'function' && typeof window.showDirectoryPicker === 'function';

const PatchTypes = [{ description: 'VKP', accept: { 'text/plain': ['.vkp'], 'application/zip': ['.zip'] } }];

// The files of picked handles, each with its handle.
async function pickedFiles(handles) {
  const files = await Promise.all(handles.map(handle => handle.getFile()));
  return { files, handles };
}

async function pickFirmware() {
  const { files, handles } = await pickedFiles(await window.showOpenFilePicker({ id: 'firmware' }));
  setFirmware(files[0], handles[0]);
}

async function pickPatches(add) {
  const { files, handles } = await pickedFiles(await window.showOpenFilePicker({ id: 'patches', multiple: true, types: PatchTypes }));
  patchesFromFiles(files, add, handles);
}

// A folder: its files and those of its sub-folders, as a chosen folder's.
async function pickFolder() {
  const folder = await window.showDirectoryPicker({ id: 'patches' });
  takePatches(folder.name, false, async (onCount) => {
    const items = [];
    await addFolderHandle(folder, '', items, onCount);
    return { items, label: folder.name };
  });
}

// The files under a folder's handle, each with its handle; the files of
// one folder are opened at once.
async function addFolderHandle(folder, prefix, items, onCount) {
  const children = [];
  for await (const child of folder.values())
    children.push(child);
  await Promise.all(children.filter(child => child.kind === 'file').map(async (child) => {
    items.push({ path: prefix + child.name, file: await entryFile(child), entry: child });
    onCount(items.length);
  }));
  for (const child of children.filter(c => c.kind === 'directory'))
    await addFolderHandle(child, prefix + child.name + '/', items, onCount);
}

const Pickers = { firmware: pickFirmware, patches: () => pickPatches(false), 'add-patches': () => pickPatches(true),
  'patch-folder': pickFolder };

// A press of a button (a click on its file input) opens the picker in the
// input's place. A picker closed without a choice changes nothing; one the
// browser refuses is said, and the input chooses from then on.
function usePickers() {
  let refused = false;
  for (const [id, pick] of Object.entries(Pickers))
    $(id).addEventListener('click', (event) => {
      if (refused || !hasPickers())
        return;
      event.preventDefault();
      pick().catch((error) => {
        if (error && error.name === 'AbortError')
          return;
        refused = true;
        setState('pickerRefused', [error && (error.message || error.name)], 'error');
      });
    });
}
