// Firmware files and patches made for the browser tests: seeded, so every
// run writes the same bytes.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

// A seeded byte stream (xorshift32).
function bytesOf(seed, count) {
  const out = Buffer.alloc(count);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < count; i += 4) {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    out[i] = x & 255;
    if (i + 1 < count) out[i + 1] = (x >>> 8) & 255;
    if (i + 2 < count) out[i + 2] = (x >>> 16) & 255;
    if (i + 3 < count) out[i + 3] = (x >>> 24) & 255;
  }
  return out;
}

// An SSW (BABE) file of version 3 with one hash byte per block; blocks are
// [address, bytes] in file order.
export function sswFile(blocks) {
  const header = Buffer.alloc(896);
  header[0] = 0xBA; header[1] = 0xBE;
  header[3] = 3;
  header[4] = 0x60;
  header.writeUInt32LE(0x21100000, 9);
  header[16] = 49;
  header.writeUInt32LE(blocks.length, 744);
  const parts = [header, bytesOf(77, blocks.length)];
  for (const [address, data] of blocks) {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(address, 0);
    head.writeUInt32LE(data.length, 4);
    parts.push(head, data);
  }
  return Buffer.concat(parts);
}

const hex = (bytes) => Buffer.from(bytes).toString('hex').toUpperCase();
const flip = (bytes) => Buffer.from(bytes).map(b => b ^ 0x5A);

function patchText(lines) {
  return Buffer.from(lines.join('\r\n') + '\r\n', 'latin1');
}

// Writes the fixtures into dir and tells what is where.
export function writeFixtures(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const put = (name, bytes) => {
    const file = path.join(dir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
    return file;
  };

  // Several blocks with gaps between them, not in address order.
  const blocks = [
    [0x44140000, bytesOf(1, 0x4000)],
    [0x44148000, bytesOf(2, 0x2000)],
    [0x44144000, bytesOf(3, 0x1000)],
    [0x44160000, bytesOf(4, 0x800)],
  ];
  const at = (address, n) => {
    for (const [start, data] of blocks)
      if (start <= address && address + n <= start + data.length)
        return data.subarray(address - start, address - start + n);
    throw new Error('no block at ' + address.toString(16));
  };
  const blocksSsw = put('blocks.ssw', sswFile(blocks));

  // The patch folder: one patch of each status, a conflicting pair, entries
  // that folder mode skips, and a sub-folder.
  const folder = path.join(dir, 'patches');
  const patches = {
    'set.vkp': ['; set', `44140010: ${hex(flip(at(0x44140010, 4)))} ${hex(at(0x44140010, 4))}`],
    'not-set.vkp': ['; not set', '+44148000', `0020: ${hex(at(0x44148020, 2))} 0000`,
      `0030: ${hex(at(0x44148030, 3))} 112233`],
    'not-found.vkp': ['; not found', `44144100: ${hex(flip(at(0x44144100, 2)))} 0000`],
    'Faulty.vkp': ['; faulty', '44140000: 123 456', 'zz: 00 11'],
    'conflict-a.vkp': ['; overlaps conflict-b', `44160000: ${hex(at(0x44160000, 8))} 0011223344556677`],
    'conflict-b.vkp': ['; overlaps conflict-a', `44160004: ${hex(at(0x44160004, 2))} AAAA`],
    'OUTSIDE.VKP': ['; half outside every block', `44144FFE: ${hex(at(0x44144FFE, 2))}FFFF 00000000`],
  };
  for (const [name, lines] of Object.entries(patches))
    put(path.join('patches', name), patchText(lines));
  put('patches/.hidden.vkp', patchText(['44140000: 00 01']));
  put('patches/readme.txt', Buffer.from('not a patch\r\n'));
  put('patches/older/sub.vkp', patchText(['44140000: 00 01']));
  const patchNames = Object.keys(patches);

  // Names that read like report lines, in a conflicting pair.
  put('tricky/[ +] one.vkp', patchText([`44140100: ${hex(at(0x44140100, 4))} 00000000`]));
  put('tricky/Patches: 1.vkp', patchText([`44140102: ${hex(at(0x44140102, 2))} 1111`]));

  // A RAW image with its base address.
  const raw = put('image.raw', bytesOf(5, 0x6000));
  const rawPatch = put('raw-patch.vkp', patchText([`44141000: ${hex(bytesOf(5, 0x6000).subarray(0x1000, 0x1004))} 01020304`]));

  // Not firmware: an SSW head with an unknown version.
  const notFirmware = Buffer.alloc(1000);
  notFirmware[0] = 0xBA; notFirmware[1] = 0xBE; notFirmware[3] = 9;
  const noFirmware = put('v9.ssw', notFirmware);

  // Too short for a block record after the header and its hash section.
  const shortSsw = Buffer.alloc(900);
  shortSsw[0] = 0xBA; shortSsw[1] = 0xBE; shortSsw[3] = 3;
  const short = put('short.ssw', shortSsw);

  // 32 MiB in 512 blocks of 64 KiB.
  const big = [];
  for (let i = 0; i < 512; ++i)
    big.push([0x44000000 + i * 0x10000, bytesOf(1000 + i, 0x10000)]);
  const bigSsw = put('big32.ssw', sswFile(big));
  const bigPatches = [];
  for (let i = 0; i < 24; ++i) {
    const address = 0x44000000 + ((i * 0x151357) % 0x1FFFFF0);
    const [start, data] = big[Math.floor((address - 0x44000000) / 0x10000)];
    const old = data.subarray(address - start, address - start + 4);
    const name = `big-${String(i).padStart(2, '0')}.vkp`;
    const lines = i % 3 === 0 ? [`${address.toString(16).toUpperCase()}: ${hex(flip(old))} ${hex(old)}`]
      : i % 3 === 1 ? [`${address.toString(16).toUpperCase()}: ${hex(old)} CAFEBABE`]
        : [`${address.toString(16).toUpperCase()}: ${hex(flip(old))} 00000000`];
    put(path.join('big-patches', name), patchText([`; patch ${i}`, ...lines]));
    bigPatches.push(name);
  }

  // Two blocks 511 MiB apart: the whole 512 MiB image of durnel's header
  // type "512" is written.
  const wideSsw = put('wide.ssw', sswFile([[0x40000000, bytesOf(6, 0x1000)], [0x5FF00000, bytesOf(7, 0x1000)]]));

  return {
    dir, blocksSsw, wideSsw, short, folder, tricky: path.join(dir, 'tricky'), patchNames, raw, rawBase: '44140000', rawPatch, noFirmware,
    bigSsw, bigFolder: path.join(dir, 'big-patches'), bigPatches,
    sample: path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../examples/sample.ssw'),
    samplePatches: ['bigger-font.vkp', 'menu-colors.vkp', 'no-beep.vkp', 'old-model.vkp'],
  };
}

// A .zip archive of entries [{ name, bytes, nameBytes, utf8, encrypted,
// deflate, size }]: the name's bytes as given (nameBytes) or as UTF-8 with
// the UTF-8 flag (utf8 true by default), stored or deflated, size the
// unpacked size the archive declares (the real one unless given).
export function zipFile(entries) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k)
      c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xFFFFFFFF;
    for (const b of bytes)
      c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  };
  const locals = [], central = [];
  let offset = 0;
  for (const entry of entries) {
    const bytes = Buffer.from(entry.bytes || '');
    const name = entry.nameBytes || Buffer.from(entry.name, 'utf8');
    const utf8 = entry.nameBytes ? false : entry.utf8 !== false;
    const flags = (utf8 ? 0x800 : 0) | (entry.encrypted ? 1 : 0);
    const data = entry.deflate ? zlib.deflateRawSync(bytes) : bytes;
    const fields = (head) => {
      head.writeUInt16LE(flags, 6 + head.shift);
      head.writeUInt16LE(entry.deflate ? 8 : 0, 8 + head.shift);
      head.writeUInt32LE(crc(bytes), 14 + head.shift);
      head.writeUInt32LE(data.length, 18 + head.shift);
      head.writeUInt32LE(entry.size ?? bytes.length, 22 + head.shift);
      head.writeUInt16LE(name.length, 26 + head.shift);
    };
    const local = Buffer.alloc(30);
    local.shift = 0;
    local.writeUInt32LE(0x04034B50, 0);
    local.writeUInt16LE(20, 4);
    fields(local);
    const dir = Buffer.alloc(46);
    dir.shift = 2;
    dir.writeUInt32LE(0x02014B50, 0);
    dir.writeUInt16LE(20, 4);
    dir.writeUInt16LE(20, 6);
    fields(dir);
    dir.writeUInt32LE(offset, 42);
    locals.push(local, name, data);
    central.push(dir, name);
    offset += local.length + name.length + data.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054B50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
