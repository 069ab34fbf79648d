// A .zip of patches read as a folder of its own: the archive's entries as
// files under their paths in it. The archive's central directory is read
// here, and each entry's bytes are inflated by fflate (inflateSync, into a
// buffer of the size the directory declares, so an entry never grows past
// it) and checked against its CRC-32.
//
// What is read is bounded: at most MaxEntries entries, each of at most
// MaxEntrySize bytes unpacked, MaxTotalSize in all. An entry whose name
// holds a ".." part or is absolute (a leading "/" or "\", a drive letter)
// is ignored, and so are folders; an encrypted entry, one packed in a way
// other than stored or deflated, or one that does not unpack to its size
// and CRC-32 is refused. Names are UTF-8 where the entry's flag says so,
// and CP866 (the code page of the archivers of DOS and of Russian Windows)
// where it does not.
'use strict';

const ZipLimits = { MaxEntries: 10000, MaxEntrySize: 16 << 20, MaxTotalSize: 256 << 20 };

const ZipCrcTable = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k)
      c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

function zipCrc32(bytes) {
  let c = -1;
  for (let i = 0; i < bytes.length; ++i)
    c = ZipCrcTable[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

// Why an archive as a whole cannot be read: { key, args } of a text.
class ZipError extends Error {
  constructor(key, ...args) {
    super(key);
    this.key = key;
    this.args = args;
  }
}

const readSlice = async (file, from, to) => new Uint8Array(await file.slice(from, to).arrayBuffer());

// The end of central directory record: within the last 64 KiB + 22 bytes.
async function zipDirectoryEnd(file) {
  const tailStart = Math.max(0, file.size - (0xFFFF + 22));
  const tail = await readSlice(file, tailStart, file.size);
  const view = new DataView(tail.buffer, tail.byteOffset, tail.length);
  for (let at = tail.length - 22; at >= 0; --at) {
    if (view.getUint32(at, true) !== 0x06054B50)
      continue;
    const count = view.getUint16(at + 10, true), size = view.getUint32(at + 12, true), offset = view.getUint32(at + 16, true);
    if (count === 0xFFFF || size === 0xFFFFFFFF || offset === 0xFFFFFFFF)
      throw new ZipError('zipLarge');
    if (offset + size > tailStart + at)
      throw new ZipError('zipDamaged');
    return { count, size, offset };
  }
  throw new ZipError('zipNotZip');
}

// Why an entry's name is ignored ('' when it is not): a ".." part, or an
// absolute path.
function zipNameIgnored(path) {
  if (/^[\\/]/.test(path) || /^[A-Za-z]:/.test(path))
    return 'absolute';
  if (path.split(/[\\/]/).includes('..'))
    return 'dotdot';
  return '';
}

// Reads the archive file: { files: [{ path, file }], ignored: [{ name,
// reason }] }, reason 'absolute', 'dotdot', 'encrypted', 'method', 'size',
// 'damaged', 'tooMany' or 'tooLarge'; onCount(n) is told of the entries
// read so far. Throws a ZipError when the archive cannot be read at all.
async function readZipFolder(file, onCount = () => {}) {
  const end = await zipDirectoryEnd(file);
  const directory = await readSlice(file, end.offset, end.offset + end.size);
  const files = [], ignored = [];
  let total = 0;
  let at = 0;
  for (let n = 0; n < end.count; ++n) {
    const entry = zipDirectoryEntry(directory, at);
    at = entry.next;
    if (/[\\/]$/.test(entry.name))
      continue;
    let why = zipEntryRefused(entry, files.length, total);
    const bytes = !why && await zipEntryBytes(file, entry.local, entry.method, entry.packed, entry.size);
    if (!why && (!bytes || zipCrc32(bytes) !== entry.crc))
      why = 'damaged';
    if (why) {
      ignored.push({ name: entry.name, reason: why });
      continue;
    }
    total += entry.size;
    const path = entry.name.split('\\').join('/');
    files.push({ path, file: new File([bytes], path.slice(path.lastIndexOf('/') + 1)) });
    onCount(files.length);
  }
  return { files, ignored };
}

// The central directory's entry at offset at: its fields, its name, and
// the offset of the next entry.
function zipDirectoryEntry(directory, at) {
  const view = new DataView(directory.buffer, directory.byteOffset, directory.length);
  if (at + 46 > directory.length || view.getUint32(at, true) !== 0x02014B50)
    throw new ZipError('zipDamaged');
  const flags = view.getUint16(at + 8, true), method = view.getUint16(at + 10, true);
  const crc = view.getUint32(at + 16, true), packed = view.getUint32(at + 20, true), size = view.getUint32(at + 24, true);
  const nameLength = view.getUint16(at + 28, true), extraLength = view.getUint16(at + 30, true);
  const commentLength = view.getUint16(at + 32, true), local = view.getUint32(at + 42, true);
  const nameBytes = directory.subarray(at + 46, at + 46 + nameLength);
  const next = at + 46 + nameLength + extraLength + commentLength;
  if (next > directory.length)
    throw new ZipError('zipDamaged');
  const name = new TextDecoder(flags & 0x800 ? 'utf-8' : 'ibm866').decode(nameBytes);
  return { flags, method, crc, packed, size, local, name, next };
}

// Why an entry is left out before its bytes are read ('' for none), with
// count files and total bytes taken before it.
function zipEntryRefused({ name, flags, method, packed, size }, count, total) {
  const why = zipNameIgnored(name);
  if (why)
    return why;
  if (flags & 1)
    return 'encrypted';
  if (method !== 0 && method !== 8)
    return 'method';
  if (count >= ZipLimits.MaxEntries)
    return 'tooMany';
  if (size > ZipLimits.MaxEntrySize || (method === 0 && packed !== size))
    return 'size';
  if (total + size > ZipLimits.MaxTotalSize)
    return 'tooLarge';
  return '';
}

// An entry's bytes, unpacked into exactly size bytes; null when its local
// header or its packed bytes are not where the directory says.
async function zipEntryBytes(file, local, method, packed, size) {
  const head = await readSlice(file, local, local + 30);
  const view = new DataView(head.buffer, head.byteOffset, head.length);
  if (head.length < 30 || view.getUint32(0, true) !== 0x04034B50)
    return null;
  const start = local + 30 + view.getUint16(26, true) + view.getUint16(28, true);
  if (start + packed > file.size)
    return null;
  const data = await readSlice(file, start, start + packed);
  if (method === 0)
    return data;
  try {
    const out = fflate.inflateSync(data, { out: new Uint8Array(size) });
    return out.length === size ? out : null;
  } catch (e) {
    return null;
  }
}

const isZipName = (name) => /\.zip$/i.test(name);
