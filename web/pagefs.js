// The file systems and console devices of one program run in the worker.
//
// The programs are the console programs, built unchanged with their POSIX
// OS layers; what the browser lacks is supplied here, under the file system
// of the Emscripten runtime:
// - /in: the user's firmware file, mounted with WORKERFS; its reads go to
//   the File at their offset through a bounded cache of large pieces
//   (BlobReader), so the file is never copied whole;
// - /patches: the patch files, the same way (a chosen folder keeps its
//   sub-folders, which folder mode skips as the console program does); the
//   files that folder mode reads are read as one Blob;
// - /work, the working folder: the firmware appears there as a link to
//   /in, so the output file that a program writes next to its input lands
//   here. A file created in /work is write-only and sequential; its bytes go
//   from the program's memory straight into a file of the origin's private
//   file system (OutputStore), or where there is none into chunks that
//   become Blob pieces, and the finished file is one Blob, handed to the
//   page for download;
// - standard output and standard error: devices that pass every write on
//   as it is made (a terminal to the program, so it writes through at once);
//   standard input is at its end, so the wait for ENTER returns at once.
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
// milliseconds). The files of earlier visits go when the worker starts.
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
    this.count = 0;
    this.ready = this.open();
  }

  async open() {
    try {
      const root = await navigator.storage.getDirectory();
      this.folder = await root.getDirectoryHandle(StoreFolder, { create: true });
      const names = [];
      for await (const name of this.folder.keys())
        names.push(name);
      // A file still open in a worker that failed stays until later.
      await Promise.all(names.map(name => this.folder.removeEntry(name).catch(() => {})));
      await this.prepare();
    } catch (e) {
      this.folder = null;
    }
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

  // Before a run: the files of the run before are opened again to be
  // written over (those that cannot be go), and a new file is ready.
  async beforeRun() {
    await this.ready;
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

// Reads a Blob (a File, or the patch files one after the other) at any
// offset through cached pieces: a read of a File costs about 2 ms plus
// 2 ms per MiB here, so the programs' many small reads are served from
// pieces, fetched as large as the reads make worth while: a piece that
// follows on from the last one fetched is MaxPiece, any other is MinPiece
// (a header read costs little, a read through the file few fetches). Up to
// CacheLimit bytes of pieces are kept (the least recently used go first),
// so a firmware of up to 64 MiB is read once however often the program goes
// over it, and a larger one never takes more than that. A read of MaxPiece
// or more that the pieces do not hold goes straight to the Blob.
//
// A reader lives as long as its Blob is the chosen one, so its pieces serve
// every run on the same files; a Blob that fits the cache is read ahead
// whole (readAhead) while the user is still choosing.
const MinPiece = 1 << 20;
const MaxPiece = 32 << 20;
const CacheLimit = 64 << 20;
// Pieces read ahead at once: two streams of the File read faster than one.
const AheadPiece = 16 << 20;

class BlobReader {
  constructor(blob) {
    this.blob = blob;
    this.pieces = [];      // { start, bytes }, the most recently used last
    this.cached = 0;
    this.lastEnd = -1;
    this.reader = new FileReaderSync();
    this.ahead = Promise.resolve();
    // The error to throw when the Blob cannot be read (set for each run).
    this.failed = () => new Error('the file cannot be read');
  }

  // Reads the whole Blob into pieces, when it fits the cache; a Blob that
  // cannot be read is left to the program's reads, which then fail.
  readAhead() {
    const size = this.blob.size;
    if (size === 0 || size > CacheLimit)
      return this.ahead;
    const starts = [];
    for (let start = 0; start < size; start += AheadPiece)
      starts.push(start);
    this.ahead = Promise.all(starts.map(start => this.blob.slice(start, Math.min(start + AheadPiece, size)).arrayBuffer()
      .then(buffer => ({ start, bytes: new Uint8Array(buffer) }))))
      .then(pieces => {
        this.pieces = pieces;
        this.cached = size;
      }, () => {});
    return this.ahead;
  }

  // Before a run: a File that was removed or changed since it was chosen
  // no longer reads, and its pieces go, so the run sees its reads fail as
  // they would without them. One byte tells.
  stillReadable() {
    if (!this.pieces.length)
      return;
    try {
      this.reader.readAsArrayBuffer(this.blob.slice(0, 1));
    } catch (e) {
      this.pieces = [];
      this.cached = 0;
    }
  }

  // A File that was removed or changed since it was chosen cannot be read:
  // the program sees a failed read, as from a disk.
  fetch(from, to) {
    try {
      return new Uint8Array(this.reader.readAsArrayBuffer(this.blob.slice(from, to)));
    } catch (e) {
      throw this.failed();
    }
  }

  // The cached piece that holds the byte at, if one does.
  cachedPiece(at) {
    for (let i = this.pieces.length - 1; i >= 0; --i) {
      const piece = this.pieces[i];
      if (at >= piece.start && at < piece.start + piece.bytes.length) {
        this.pieces.splice(i, 1);
        this.pieces.push(piece);
        return piece;
      }
    }
    return null;
  }

  // The piece that holds the byte at, fetched if need be.
  piece(at) {
    const cached = this.cachedPiece(at);
    if (cached)
      return cached;
    const start = at - at % MinPiece;
    const size = start === this.lastEnd ? MaxPiece : MinPiece;
    const piece = { start, bytes: this.fetch(start, Math.min(start + size, this.blob.size)) };
    this.lastEnd = start + size;
    this.pieces.push(piece);
    this.cached += piece.bytes.length;
    while (this.cached > CacheLimit && this.pieces.length > 1)
      this.cached -= this.pieces.shift().bytes.length;
    return piece;
  }

  // Copies length bytes from position on into buffer at offset; gives the
  // number copied (fewer at the end of the Blob).
  read(buffer, offset, position, length) {
    length = Math.max(0, Math.min(length, this.blob.size - position));
    if (length >= MaxPiece && !this.cachedPiece(position)) {
      const bytes = this.fetch(position, position + length);
      buffer.set(bytes, offset);
      return bytes.length;
    }
    let done = 0;
    while (done < length) {
      const at = position + done;
      const piece = this.piece(at);
      const from = at - piece.start;
      const count = Math.min(length - done, piece.bytes.length - from);
      if (count <= 0)
        break;
      buffer.set(piece.bytes.subarray(from, from + count), offset + done);
      done += count;
    }
    return done;
  }
}

// The runtime hands the file systems its memory as signed bytes; copies
// between arrays of one type are plain memory copies, so the bytes are seen
// as unsigned.
const unsigned = (buffer) => buffer instanceof Uint8Array ? buffer
  : new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.length);

// Makes the reads of a WORKERFS file node go through reader, the file's
// bytes lying in the reader's Blob from base on.
function readThrough(node, reader, base) {
  node.stream_ops = Object.assign({}, node.stream_ops, {
    read(stream, buffer, offset, length, position) {
      if (position >= node.size)
        return 0;
      return reader.read(unsigned(buffer), offset, base + position, Math.min(length, node.size - position));
    },
  });
}

// The /work file system for the runtime's FS object: the folder itself,
// links, and files that are written from the start to the end (emptied at
// most), which is how both programs write their RAW file.
function makeWorkFs(FS, store) {
  const S_IFMT = 0o170000, S_IFDIR = 0o040000, S_IFREG = 0o100000, S_IFLNK = 0o120000;
  const ENOENT = 44, EEXIST = 20, EINVAL = 28, EPERM = 63, ESPIPE = 70, ENOSPC = 51;
  const now = new Date();
  const fs = {};

  const node_ops = {
    getattr(node) {
      const size = FS.isDir(node.mode) ? 4096 : node.link !== undefined ? node.link.length
        : node.file ? node.file.size : 0;
      return {
        dev: 0x5757, ino: node.id, mode: node.mode, nlink: 1, uid: 0, gid: 0, rdev: 0,
        size, atime: now, mtime: now, ctime: now, blksize: 4096, blocks: Math.ceil(size / 4096),
      };
    },
    setattr(node, attr) {
      if (attr.mode !== undefined)
        node.mode = attr.mode;
      if (attr.size !== undefined) {
        if (!node.file || attr.size !== 0)
          throw new FS.ErrnoError(EINVAL);
        node.file.truncate();
      }
    },
    lookup() { throw FS.genericErrors[ENOENT]; },
    mknod(parent, name, mode, dev) { return fs.createNode(parent, name, mode, dev); },
    symlink(parent, name, target) {
      const node = fs.createNode(parent, name, 0o777 | S_IFLNK, 0);
      node.link = target;
      return node;
    },
    readlink(node) {
      if (node.link === undefined)
        throw new FS.ErrnoError(EINVAL);
      return node.link;
    },
    readdir(node) { return ['.', '..'].concat(Object.keys(node.contents)); },
    unlink(parent, name) { delete parent.contents[name]; },
    // A file or link takes the place of whatever had its new name.
    rename(node, dir, name) {
      if (FS.isDir(node.mode))
        throw new FS.ErrnoError(EPERM);
      delete node.parent.contents[node.name];
      dir.contents[name] = node;
      node.name = name;
      node.parent = dir;
    },
  };

  const file_ops = {
    llseek(stream, offset, whence) {
      let position = offset;
      if (whence === 1)
        position += stream.position;
      else if (whence === 2)
        position += stream.node.file.size;
      if (position < 0)
        throw new FS.ErrnoError(EINVAL);
      return position;
    },
    read() { throw new FS.ErrnoError(EPERM); },
    write(stream, buffer, offset, length, position) {
      const file = stream.node.file;
      if (position !== file.size)
        throw new FS.ErrnoError(ESPIPE);
      try {
        file.append(unsigned(buffer).subarray(offset, offset + length));
      } catch (e) {
        // A stored file refused (its quota spent): as a full disk.
        if (!file.stored)
          throw e;
        throw new FS.ErrnoError(ENOSPC);
      }
      return length;
    },
  };

  fs.createNode = (parent, name, mode, dev) => {
    if (parent && parent.contents[name])
      throw new FS.ErrnoError(EEXIST);
    const node = FS.createNode(parent, name, mode, dev);
    node.node_ops = node_ops;
    if ((mode & S_IFMT) === S_IFDIR)
      node.contents = {};
    else if ((mode & S_IFMT) === S_IFREG) {
      node.file = new OutputFile(store.take());
      node.stream_ops = file_ops;
    } else if ((mode & S_IFMT) !== S_IFLNK)
      throw new FS.ErrnoError(EPERM);
    if (parent)
      parent.contents[name] = node;
    return node;
  };
  fs.mount = () => fs.createNode(null, '/', 0o777 | S_IFDIR, 0);
  return fs;
}

// The patch files that folder mode reads: *.vkp of the folder itself, not
// hidden. They are read as one Blob, so a few reads bring them all.
function listedPatches(patches) {
  const listed = patches.filter(p => !p.name.includes('/') && !p.name.startsWith('.') && /\.vkp$/i.test(p.name));
  return { listed, reader: new BlobReader(new Blob(listed.map(p => p.file))) };
}

// Sets up the file systems and the console of a fresh program instance for
// the files (firmware: { name, file, reader } with a BlobReader of the
// file, patches: [{ name, file }], listed: listedPatches of them). Console bytes go to onOutput(bytes) for standard
// output and to onError(bytes) for standard error, each write as it
// happens. Returns a function that gives the files the run created in /work.
function preparePageFs(Module, files, store, onOutput, onError) {
  const FS = Module.FS;
  const WORKERFS = FS.filesystems.WORKERFS;

  const firmware = files.firmware;
  FS.mkdir('/in');
  FS.mount(WORKERFS, { blobs: [{ name: firmware.name, data: firmware.file }] }, '/in');
  const ioError = () => new FS.ErrnoError(29);  // EIO
  firmware.reader.failed = ioError;
  readThrough(FS.lookupPath('/in/' + firmware.name).node, firmware.reader, 0);

  FS.mkdir('/patches');
  FS.mount(WORKERFS, { blobs: files.patches.map(p => ({ name: p.name, data: p.file })) }, '/patches');
  const patchReader = files.listed.reader;
  patchReader.failed = ioError;
  let base = 0;
  for (const patch of files.listed.listed) {
    readThrough(FS.lookupPath('/patches/' + patch.name).node, patchReader, base);
    base += patch.file.size;
  }

  FS.mkdir('/work');
  FS.mount(makeWorkFs(FS, store), {}, '/work');
  FS.symlink('/in/' + firmware.name, '/work/' + firmware.name);
  FS.chdir('/work');

  // Standard input at its end; standard output and error as terminals.
  let major = 64;
  const device = (write) => {
    const dev = FS.makedev(major++, 0);
    FS.registerDevice(dev, {
      open(stream) { stream.tty = {}; stream.seekable = false; },
      close() {},
      read() { return 0; },
      write(stream, buffer, offset, length) {
        write(unsigned(buffer).slice(offset, offset + length));
        return length;
      },
    });
    return dev;
  };
  FS.mkdev('/dev/page-out', 0o666, device(onOutput));
  FS.mkdev('/dev/page-err', 0o666, device(onError));
  for (let fd = 0; fd <= 2; ++fd) {
    const stream = FS.getStream(fd);
    if (stream)
      FS.close(stream);
  }
  FS.open('/dev/page-out', 0);  // fd 0: reads give the end of the input
  FS.open('/dev/page-out', 1);  // fd 1
  FS.open('/dev/page-err', 1);  // fd 2

  // The files the run writes: every regular file of /work when it ends.
  return async () => {
    const root = FS.lookupPath('/work').node;
    return Promise.all(Object.values(root.contents)
      .filter(node => node.file)
      .map(async node => ({ name: node.name, size: node.file.size, blob: await node.file.blob() })));
  };
}
