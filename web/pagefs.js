// The file systems and console devices of one program run in the worker.
//
// The programs are the console programs, built unchanged with their POSIX
// OS layers; what the browser lacks is supplied here, under the file system
// of the Emscripten runtime:
// - /in: the user's firmware file, mounted with WORKERFS, so a read at an
//   offset reads that slice of the File and the file is never copied whole;
// - /patches: the patch files, the same way (a chosen folder keeps its
//   sub-folders, which folder mode skips as the console program does);
// - /work, the working folder: the firmware appears there as a link to
//   /in, so the output file that a program writes next to its input lands
//   here. A file created in /work is write-only and sequential; its bytes go
//   straight from the program's memory into Blob pieces, and the finished
//   file is one Blob made of those pieces, handed to the page for download;
// - standard output and standard error: devices that pass every write on
//   as it is made (a terminal to the program, so it writes through at once);
//   standard input is at its end, so the wait for ENTER returns at once.
'use strict';

// Writes below this size are gathered before they become a Blob piece.
const GatherLimit = 4 << 20;

// A file of /work being written: its size and its pieces.
class OutputFile {
  constructor() {
    this.pieces = [];
    this.gather = null;
    this.gathered = 0;
    this.size = 0;
  }

  append(bytes) {
    if (bytes.length >= GatherLimit) {
      this.flush();
      this.pieces.push(new Blob([bytes]));
    } else {
      if (this.gathered + bytes.length > GatherLimit)
        this.flush();
      if (!this.gather)
        this.gather = new Uint8Array(GatherLimit);
      this.gather.set(bytes, this.gathered);
      this.gathered += bytes.length;
    }
    this.size += bytes.length;
  }

  flush() {
    if (this.gathered > 0)
      this.pieces.push(new Blob([this.gather.subarray(0, this.gathered)]));
    this.gathered = 0;
  }

  truncate() {
    this.pieces = [];
    this.gathered = 0;
    this.size = 0;
  }

  blob() {
    this.flush();
    this.gather = null;
    return new Blob(this.pieces, { type: 'application/octet-stream' });
  }
}

// The /work file system for the runtime's FS object.
function makeWorkFs(FS) {
  const S_IFMT = 0o170000, S_IFDIR = 0o040000, S_IFREG = 0o100000, S_IFLNK = 0o120000;
  const ENOENT = 44, EEXIST = 20, EINVAL = 28, ENOTEMPTY = 55, EPERM = 63, ESPIPE = 70;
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
    mkdir(parent, name, mode) { return fs.createNode(parent, name, (mode & 0o777) | S_IFDIR, 0); },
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
    rmdir(parent, name) {
      const node = FS.lookupNode(parent, name);
      if (Object.keys(node.contents).length)
        throw new FS.ErrnoError(ENOTEMPTY);
      delete parent.contents[name];
    },
    rename() { throw new FS.ErrnoError(EPERM); },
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
      file.append(buffer.subarray(offset, offset + length));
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
      node.file = new OutputFile();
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

// Sets up the file systems and the console of a fresh program instance.
// Console bytes go to onOutput(bytes) for standard output and to
// onError(bytes) for standard error, each write as it happens.
// Returns the list of the files the run creates in /work.
function preparePageFs(Module, run, onOutput, onError) {
  const FS = Module.FS;
  const WORKERFS = FS.filesystems.WORKERFS;

  FS.mkdir('/in');
  FS.mount(WORKERFS, { blobs: [{ name: run.firmware.name, data: run.firmware.file }] }, '/in');
  FS.mkdir('/patches');
  FS.mount(WORKERFS, { blobs: run.patches.map(p => ({ name: p.name, data: p.file })) }, '/patches');

  FS.mkdir('/work');
  FS.mount(makeWorkFs(FS), {}, '/work');
  FS.symlink('/in/' + run.firmware.name, '/work/' + run.firmware.name);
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
        write(buffer.slice(offset, offset + length));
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
  return () => {
    const root = FS.lookupPath('/work').node;
    return Object.values(root.contents)
      .filter(node => node.file)
      .map(node => ({ name: node.name, size: node.file.size, blob: node.file.blob() }));
  };
}
