// The output files of the runs: what a program writes to a file of /work
// (an OutputFile), kept in a file of the origin's private file system (a
// StoredFile of the OutputStore) or, where there is none, in memory.
'use strict';

// Writes are gathered in chunks of ChunkSize, and every BlobSize bytes the
// chunks become one Blob piece: making a Blob costs about 1 ms, and 1 ms
// more per MiB. A Blob holds a copy of its bytes, so the chunks of a piece
// made are used again, in this run and the next ones (up to BlobSize of
// them are kept): memory written before costs far less to write than fresh
// memory, which costs about 1 ms per MiB on its first use.
const ChunkSize = 8 << 20;
const BlobSize = 32 << 20;
const spareChunks = [];

// A stored file is written to in writes of StoreWrite bytes or more: the
// smaller writes of a program are gathered in a chunk first, as each write
// to the file costs about 50 microseconds.
const StoreWrite = 1 << 20;

// A file of /work being written: its size and its pieces, or, with a
// stored file of an OutputStore, its bytes written to that file.
class OutputFile {
  constructor(stored) {
    this.stored = stored;
    this.truncate();
  }

  append(bytes) {
    this.size += bytes.length;
    if (this.stored) {
      try {
        this.store(bytes);
      } catch (e) {
        this.leaveStore(bytes);
      }
      return;
    }
    this.appendBytes(bytes);
  }

  appendBytes(bytes) {
    let at = 0;
    while (at < bytes.length) {
      if (!this.chunk || this.used === this.chunk.length) {
        this.close();
        this.chunk = spareChunks.pop() || new Uint8Array(ChunkSize);
      }
      const count = Math.min(bytes.length - at, this.chunk.length - this.used);
      this.chunk.set(bytes.subarray(at, at + count), this.used);
      this.used += count;
      at += count;
    }
  }

  store(bytes) {
    if (bytes.length >= StoreWrite) {
      this.writeOut();
      this.writeStored(bytes);
      return;
    }
    if (this.chunk && this.used + bytes.length > this.chunk.length)
      this.writeOut();
    this.chunk = this.chunk || spareChunks.pop() || new Uint8Array(ChunkSize);
    this.chunk.set(bytes, this.used);
    this.used += bytes.length;
  }

  // A stored file that refuses a write (its quota spent, say): the file goes
  // on in memory, from the bytes written to it so far, the gathered ones and
  // those of the write (unwritten), as if it had been in memory all along.
  leaveStore(bytes) {
    const stored = this.stored;
    const written = new Uint8Array(this.written);
    if (stored.access.read(written, { at: 0 }) !== written.length)
      throw new Error('a stored file could not be read back');
    const gathered = this.chunk ? this.chunk.subarray(0, this.used) : new Uint8Array(0);
    this.stored = null;
    stored.close();
    this.chunk = null;
    this.used = 0;
    this.appendBytes(written);
    this.appendBytes(gathered);
    this.appendBytes(bytes);
  }

  // Writes the gathered bytes to the stored file.
  writeOut() {
    if (this.used > 0)
      this.writeStored(this.chunk.subarray(0, this.used));
    this.used = 0;
  }

  writeStored(bytes) {
    if (this.stored.access.write(bytes, { at: this.written }) !== bytes.length)
      throw new Error('short write');
    this.written += bytes.length;
  }

  // Puts the chunk being filled with the others; BlobSize of them make a piece.
  close() {
    if (this.chunk && this.used > 0) {
      this.chunks.push(this.chunk.subarray(0, this.used));
      this.chunked += this.used;
    }
    this.chunk = null;
    this.used = 0;
    if (this.chunked >= BlobSize)
      this.flush();
  }

  flush() {
    if (this.chunks.length)
      this.pieces.push(new Blob(this.chunks));
    for (const chunk of this.chunks)
      if (spareChunks.length < BlobSize / ChunkSize)
        spareChunks.push(new Uint8Array(chunk.buffer));
    this.chunks = [];
    this.chunked = 0;
  }

  // Reads the file's bytes from position into target (never past its end);
  // gives the count read. The apply task reads back the image it wrote to
  // check it again.
  readAt(target, position) {
    const count = Math.max(0, Math.min(target.length, this.size - position));
    let done = 0;
    // Each part of the file in order: [start, bytes or reader].
    const part = (start, length, read) => {
      const from = Math.max(position + done, start), to = Math.min(position + count, start + length);
      if (from < to) {
        read(target.subarray(from - position, to - position), from - start);
        done = to - position;
      }
      return start + length;
    };
    let at = 0;
    if (this.stored) {
      at = part(0, this.written, (into, offset) => {
        if (this.stored.access.read(into, { at: offset }) !== into.length)
          throw new Error('a stored file could not be read back');
      });
    } else {
      for (const piece of this.pieces)
        at = part(at, piece.size, (into, offset) =>
          into.set(new Uint8Array(new FileReaderSync().readAsArrayBuffer(piece.slice(offset, offset + into.length)))));
      for (const chunk of this.chunks)
        at = part(at, chunk.length, (into, offset) => into.set(chunk.subarray(offset, offset + into.length)));
    }
    if (this.chunk)
      part(at, this.used, (into, offset) => into.set(this.chunk.subarray(offset, offset + into.length)));
    return count;
  }

  // A stored file is written over from the start and cut to size when done.
  truncate() {
    this.pieces = [];
    this.chunks = [];
    this.chunked = 0;
    this.chunk = null;
    this.used = 0;
    this.size = 0;
    this.written = 0;
  }

  // The finished file's bytes (a stored file is done with first).
  async blob() {
    if (this.stored) {
      try {
        this.writeOut();
      } catch (e) {
        this.leaveStore(new Uint8Array(0));
        return this.blob();
      }
      if (this.chunk && spareChunks.length < BlobSize / ChunkSize)
        spareChunks.push(this.chunk);
      this.chunk = null;
      return new Blob([await this.stored.finish(this.written)], { type: 'application/octet-stream' });
    }
    this.close();
    this.flush();
    return new Blob(this.pieces, { type: 'application/octet-stream' });
  }
}

// The output files of the runs, written where the browser lets a worker
// write a file of the page's origin at once, as a console program writes
// to disk (its private file system, a folder of its own there), and the
// finished file is a Blob with no copy of its bytes at all, where a Blob
// made from memory costs one more copy of every byte. Where that file
// system is not to be had, outputs are gathered in memory instead (an
// OutputFile without a stored file).
//
// Writing over the bytes of a file costs far less than making a file
// longer (about 0.2 ms per MiB against 1.5), so the file of a run is
// written over by the next run: it stays while the page may download it,
// until the next run begins, which then writes over it from the start and
// cuts it to its new size at the end. A new file is made ready ahead for a
// run that has none to write over (opening one costs several
// milliseconds). Each tab has a folder of its own there; the folders of
// closed tabs go when a worker starts.
const StoreFolder = 'outputs';

// A file of the store and the handle that writes it while it is open.
class StoredFile {
  constructor(handle, access) {
    this.handle = handle;
    this.access = access;
  }

  // Opens the file again for a run that writes over it; false if it cannot.
  async reopen() {
    try {
      this.access = await this.handle.createSyncAccessHandle();
      return true;
    } catch (e) {
      return false;
    }
  }

  close() {
    if (this.access)
      this.access.close();
    this.access = null;
  }

  // The finished file, cut to size bytes, as a File.
  async finish(size) {
    this.access.truncate(size);
    this.close();
    return this.handle.getFile();
  }
}

class OutputStore {
  constructor() {
    this.folder = null;
    this.spare = null;    // a new file, ready
    this.reused = [];     // files of the run before, open again for this one
    this.taken = [];      // files of the run under way, or of the run before
    this.handed = [];     // files of the run before, handed out for download
    this.count = 0;
    this.ready = new Promise(resolve => { this.opened = resolve; });
  }

  // Opens the store of the tab named tab, which holds the lock lockPrefix +
  // tab while it lives (null: the browser has no locks). The folders of
  // tabs that no longer hold theirs are removed, and the files a worker of
  // this tab left before (one that failed).
  open(tab, lockPrefix) {
    this.opened(this.openFolder(tab, lockPrefix).catch(() => { this.folder = null; }));
  }

  async openFolder(tab, lockPrefix) {
    const root = await navigator.storage.getDirectory();
    const outputs = await root.getDirectoryHandle(StoreFolder, { create: true });
    if (tab === null) {
      this.folder = null;
      return;
    }
    const held = new Set((await navigator.locks.query()).held.map(lock => lock.name));
    const stale = [];
    for await (const name of outputs.keys())
      if (name === tab || !held.has(lockPrefix + name))
        stale.push(name);
    // A file still open in a worker that failed stays until later.
    await Promise.all(stale.map(name => outputs.removeEntry(name, { recursive: true }).catch(() => {})));
    this.folder = await outputs.getDirectoryHandle(tab, { create: true });
    await this.prepare();
  }

  async prepare() {
    if (!this.folder || this.spare)
      return;
    try {
      const handle = await this.folder.getFileHandle(Date.now().toString(36) + '-' + ++this.count, { create: true });
      this.spare = new StoredFile(handle, await handle.createSyncAccessHandle());
    } catch (e) {
      this.spare = null;
    }
  }

  // The files of the run before were handed out for download, which the
  // browser may still be reading when the next run starts: they are never
  // written over, only removed (a file being read stays readable).
  handOut() {
    this.handed.push(...this.taken);
    this.taken = [];
  }

  // Before a run: the files of the run before are opened again to be
  // written over (those that cannot be go), and a new file is ready.
  async beforeRun() {
    await this.ready;
    for (const stored of this.handed.splice(0))
      this.folder.removeEntry(stored.handle.name).catch(() => {});
    const old = this.taken;
    this.taken = [];
    this.reused = [];
    for (const stored of old) {
      stored.close();
      if (await stored.reopen())
        this.reused.push(stored);
      else
        this.folder.removeEntry(stored.handle.name).catch(() => {});
    }
    await this.prepare();
  }

  // A stored file for an output file of the run, or null (then the file is
  // kept in memory).
  take() {
    let stored = this.reused.shift();
    if (!stored) {
      stored = this.spare;
      this.spare = null;
    }
    if (stored)
      this.taken.push(stored);
    return stored || null;
  }

  // After a run, whatever way it ended: its files are closed, those of the
  // run before that it did not write over go, and a new file is made ready.
  afterRun() {
    for (const stored of this.taken)
      stored.close();
    for (const stored of this.reused) {
      stored.close();
      this.folder.removeEntry(stored.handle.name).catch(() => {});
    }
    this.reused = [];
    this.ready = this.ready.then(() => this.prepare());
  }
}
