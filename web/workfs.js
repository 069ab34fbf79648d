// The file systems and console devices of one program run in the worker.
//
// The programs are the console programs, built unchanged with their POSIX
// OS layers; what the browser lacks is supplied here, under the file system
// of the Emscripten runtime:
// - /in: the user's firmware file, mounted with WORKERFS; its reads go to
//   the File at their offset through a bounded cache of large pieces
//   (BlobReader), so the file is never copied whole; /modified: the same
//   for the second firmware of a run that compares two (making a patch);
// - /patches: the patch files, the same way (a chosen folder keeps its
//   sub-folders, which folder mode skips as the console program does); the
//   files that folder mode reads are read as one Blob;
// - /work, the working folder: the firmware appears there as a link to
//   /in, so the output file that a program writes next to its input lands
//   here. A file created in /work is written in order (and may be read back); its bytes go
//   from the program's memory straight into a file of the origin's private
//   file system (OutputStore), or where there is none into chunks that
//   become Blob pieces, and the finished file is one Blob, handed to the
//   page for download;
// - /report: the same, in memory, for the report for programs that a check
//   writes (tervik --json=FILE);
// - standard output and standard error: devices that pass every write on
//   as it is made (a terminal to the program, so it writes through at once);
//   standard input is at its end, so the wait for ENTER returns at once.
'use strict';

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
const S_IFMT = 0o170000, S_IFDIR = 0o040000, S_IFREG = 0o100000, S_IFLNK = 0o120000;
const ENOENT = 44, EEXIST = 20, EINVAL = 28, EPERM = 63, ESPIPE = 70, ENOSPC = 51, EIO = 29;

function makeWorkFs(FS, store, onWritten) {
  const fs = {};
  const nodeOps = workNodeOps(FS, fs);
  const fileOps = workFileOps(FS, onWritten);
  fs.createNode = (parent, name, mode, dev) => {
    if (parent && parent.contents[name])
      throw new FS.ErrnoError(EEXIST);
    const node = FS.createNode(parent, name, mode, dev);
    node.node_ops = nodeOps;
    if ((mode & S_IFMT) === S_IFDIR)
      node.contents = {};
    else if ((mode & S_IFMT) === S_IFREG) {
      node.file = new OutputFile(store.take());
      node.stream_ops = fileOps;
    } else if ((mode & S_IFMT) !== S_IFLNK)
      throw new FS.ErrnoError(EPERM);
    if (parent)
      parent.contents[name] = node;
    return node;
  };
  fs.mount = () => fs.createNode(null, '/', 0o777 | S_IFDIR, 0);
  return fs;
}

// The operations on the nodes of /work (fs: the file system, for new nodes).
function workNodeOps(FS, fs) {
  const now = new Date();
  return {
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
}

// The stream operations of a file of /work: written in order, read anywhere;
// onWritten(size) is told the file's size after each write.
function workFileOps(FS, onWritten) {
  return {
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
    // Read back at any place (the apply task checks the image it wrote).
    read(stream, buffer, offset, length, position) {
      return stream.node.file.readAt(unsigned(buffer).subarray(offset, offset + length), position);
    },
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
      onWritten(file.size);
      return length;
    },
  };
}

// The patch files that folder mode reads (PatchFolder.checks). They are
// read as one Blob, so a few reads bring them all; but the browser opens
// the files of one read one after the other, at about 0.1 ms a file, so
// the Blob is read ahead in up to AheadReads parts at once (2,020 files in
// about half the time of one read, or less).
const AheadReads = 128;

function listedPatches(patches) {
  const listed = patches.filter(p => PatchFolder.checks(p.name));
  const cuts = [];
  let offset = 0;
  listed.forEach((patch, i) => {
    if (i % Math.ceil(listed.length / AheadReads) === 0)
      cuts.push(offset);
    offset += patch.file.size;
  });
  return { listed, reader: new BlobReader(new Blob(listed.map(p => p.file)), cuts) };
}

// Sets up the file systems and the console of a fresh program instance for
// the files (firmware: { name, file, reader } with a BlobReader of the
// file, modified: the same or none, patches: [{ name, file }], listed:
// listedPatches of them). Console
// bytes go to onOutput(bytes) for standard output and to onError(bytes) for
// standard error, each write as it happens; onWritten(size) is told the
// size of an output file after each write to it. Returns a function that
// gives the files the run created in /work.
function preparePageFs(Module, files, store, { onOutput, onError, onWritten }) {
  const FS = Module.FS;
  mountInputs(FS, files);
  FS.mkdir('/work');
  FS.mount(makeWorkFs(FS, store, onWritten), {}, '/work');
  // With no firmware (the lint of the patch files) the run is in the root,
  // where the patch folder is "patches", as it is beside a native run.
  if (files.firmware) {
    FS.symlink('/in/' + files.firmware.name, '/work/' + files.firmware.name);
    // The second firmware beside it, where its name is another (else the
    // run names it in /modified).
    if (files.modified && files.modified.name !== files.firmware.name)
      FS.symlink('/modified/' + files.modified.name, '/work/' + files.modified.name);
    FS.chdir('/work');
  } else
    FS.chdir('/');
  // /report: where the check writes its report for programs (--json=FILE),
  // in memory, apart from the files a run makes next to the firmware.
  FS.mkdir('/report');
  FS.mount(makeWorkFs(FS, { take: () => null }, () => {}), {}, '/report');
  openConsole(FS, onOutput, onError);

  // The files the run writes: every regular file of /work and of /report
  // when it ends, with the folder it is in.
  return async () => {
    const made = [];
    for (const folder of ['work', 'report'])
      for (const node of Object.values(FS.lookupPath('/' + folder).node.contents))
        if (node.file)
          made.push({ folder, name: node.name, size: node.file.size, blob: await node.file.blob() });
    return made;
  };
}

// /in holds the firmware, /modified the second one, /patches the patch
// files, all read through their readers; a file that no longer reads fails
// as a disk read would.
function mountInputs(FS, files) {
  const WORKERFS = FS.filesystems.WORKERFS;
  const ioError = () => new FS.ErrnoError(EIO);
  for (const [folder, firmware] of [['/in', files.firmware], ['/modified', files.modified]]) {
    FS.mkdir(folder);
    if (firmware) {
      FS.mount(WORKERFS, { blobs: [{ name: firmware.name, data: firmware.file }] }, folder);
      firmware.reader.failed = ioError;
      readThrough(FS.lookupPath(folder + '/' + firmware.name).node, firmware.reader, 0);
    }
  }

  FS.mkdir('/patches');
  FS.mount(WORKERFS, { blobs: files.patches.map(p => ({ name: p.name, data: p.file })) }, '/patches');
  const patchReader = files.listed.reader;
  patchReader.failed = ioError;
  let base = 0;
  for (const patch of files.listed.listed) {
    readThrough(FS.lookupPath('/patches/' + patch.name).node, patchReader, base);
    base += patch.file.size;
  }
}

// Standard input at its end; standard output and error as terminals.
function openConsole(FS, onOutput, onError) {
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
}
