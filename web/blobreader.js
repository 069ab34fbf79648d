// The reader of the user's files: a File (or the patch files one after the
// other) read at any offset through a bounded cache of large pieces.
'use strict';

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
  // cuts: offsets where the Blob may be cut for reading ahead in parallel
  // (where one of the patch files that make it up begins), beside those of
  // AheadPiece.
  constructor(blob, cuts = []) {
    this.blob = blob;
    this.cuts = cuts;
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
    const starts = new Set(this.cuts.filter(cut => cut > 0 && cut < size));
    for (let start = 0; start < size; start += AheadPiece)
      starts.add(start);
    const sorted = [...starts].sort((a, b) => a - b);
    this.ahead = Promise.all(sorted.map((start, i) => this.blob.slice(start, i + 1 < sorted.length ? sorted[i + 1] : size).arrayBuffer()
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
