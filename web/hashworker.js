// The page's second worker: the checksums of the files, apart from the
// programs' worker, so that hashing a firmware never holds up a run.
//
// Messages in: { id, blob }; out: { id, sums: { crc32, md5, sha1, sha256 } }
// or { id, error }.
'use strict';

// The one-file form of the page puts hash-wasm before this script.
if (typeof self.hashwasm === 'undefined')
  importScripts('hashwasm.js');

// The checksums of a Blob, read in pieces of HashPiece: CRC32, MD5, SHA-1
// and SHA-256 (hash-wasm), as lowercase hex.
const HashPiece = 8 << 20;

async function checksums(blob) {
  const hashers = await Promise.all([hashwasm.createCRC32(), hashwasm.createMD5(), hashwasm.createSHA1(),
    hashwasm.createSHA256()]);
  for (const hasher of hashers)
    hasher.init();
  for (let at = 0; at < blob.size; at += HashPiece) {
    const bytes = new Uint8Array(await blob.slice(at, Math.min(at + HashPiece, blob.size)).arrayBuffer());
    for (const hasher of hashers)
      hasher.update(bytes);
  }
  const [crc32, md5, sha1, sha256] = hashers.map(hasher => hasher.digest('hex'));
  return { crc32, md5, sha1, sha256 };
}

onmessage = (event) => {
  const { id, blob } = event.data;
  checksums(blob).then(sums => postMessage({ id, sums }), (e) => postMessage({ id, error: String(e && e.message || e) }));
};
