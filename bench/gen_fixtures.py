#!/usr/bin/env python3
"""Writes the benchmark fixtures into a folder (standard library only, seeded).

Firmware cases, each as three files:
  NAME.ssw  the SSW container (version 3, CID 49: one hash byte per block, a
            rule on which tervik and durnel agree)
  NAME.elf  its ELF twin: ELF32 little-endian, one PT_LOAD segment and one
            allocated PROGBITS section per block at the block's address, so
            that `objcopy -O binary --gap-fill=0xff NAME.elf out` gives the image
  NAME.img  the expected RAW image: lowest block start to highest block end,
            0xFF where no block lies (also the file that the `cp` floor copies)

  fw32     32 MiB in 512 blocks of 64 KiB, back to back
  gappy    20,000 blocks of 256 bytes with 256-byte gaps between them
  first16  a first block of 16 bytes, then 64 KiB blocks covering 16 MiB
           (the checker's export takes its chunk size from the first block)

Patch folders against fw32: p300/ and p1000/ with 300 and 1,000 .vkp files of
300 records each: 1 to 8 bytes at spread addresses, each file not set, set or
with its data not found; a few percent of the files take some records over
from another file, so those pairs overlap. Apart from those, no two files
touch the same bytes.

Many conflicting pairs, against fw32:
  dense300/, dense1000/  300 and 1,000 files of 300 records in slots as above,
           about 3% of all pairs of files with one overlapping record pair
  collection/  4,000 patches of 1 to 6 records, a few dozen regions that 2 to
           9 patches each touch (hundreds of conflicting pairs)
  copies500/, copies1000/  K files that each hold the same K records of 2 bytes
  near500/, near1000/      the same with one record of its own in each file
  holes500/, holes1000/    K files over one table of K entries of 2 bytes, each
                           file leaving out an entry of its own
  shared350/, shared700/   K files that share one record, each with K of its own
  ends350/, ends700/       K files that share a record at each end of the image,
                           each with K records of its own between them
  large512/, large1024/    one record of 512 KiB or 1 MiB, and a file of 50,000
           or 100,000 records of 2 bytes over it

For --apply (every patch not set, no two sharing a byte):
  apply1000/  1,000 files of 30 records of 1 to 8 bytes against fw32, with
           apply1000.img, fw32's image with every patch applied
  big512   a RAW image of 512 MiB (big512.raw, base 44000000) and apply4000/,
           4,000 files of 1 to 3 records; big512.expect holds the SHA-256 of
           the image with every patch applied

For --make-patch (a modified firmware of 1,000 scattered changed runs of 1
to 4 bytes, at least 4 KiB apart; NAME.expect holds the count of changed
bytes):
  make32   mp32.raw, fw32's image changed (made against fw32.ssw)
  make512  mp512.raw, big512.raw changed, written piece by piece (needs big512)

Warnings on every line (against fw32; memory must not grow with them):
  warnmany oddhex.vkp, 2,000,000 records of odd hex digits (31 MB), and
           slashes.vkp, 2,000,000 data lines with a // comment (43 MB)

A million blocks (no ELF twin: too many sections for a plain ELF32 header):
  m1       1,000,000 blocks of 16 bytes, 16-byte gaps between them (a 32 MiB
           image from a 24 MB file), with m1.vkp, a patch of two records
           (not set), and m1.expect

Usage: gen_fixtures.py FOLDER [--seed N] [--only NAME,...]  (names as above, memory)
"""
import argparse
import os
import random
import struct
import sys

BASE = 0x44000000
MiB = 1 << 20


class Firmware:
    """Blocks as (address, bytes) in file order, with their image."""

    def __init__(self, blocks):
        self.blocks = blocks
        self.low = min(a for a, _ in blocks)
        self.high = max(a + len(d) for a, d in blocks)
        image = bytearray(b"\xFF") * (self.high - self.low)
        for a, d in blocks:
            image[a - self.low:a - self.low + len(d)] = d
        self.image = bytes(image)

    def read(self, address, n):
        return self.image[address - self.low:address - self.low + n]


def ssw_bytes(blocks, rng):
    header = bytearray(896)
    header[0:2] = b"\xBA\xBE"
    header[3] = 3                                  # version
    header[4] = 0xFF                               # colour byte
    header[9:13] = struct.pack("<I", 0x21100000)   # platform id
    header[16] = 49                                # CID: one hash byte per block
    header[744:748] = struct.pack("<I", len(blocks))
    parts = [bytes(header), rng.randbytes(len(blocks))]
    for a, d in blocks:
        parts.append(struct.pack("<II", a, len(d)))
        parts.append(d)
    return b"".join(parts)


def elf_bytes(blocks):
    """ELF32 LE executable: header, program headers, block data, section
    names, section headers (null, one per block, .shstrtab)."""
    n = len(blocks)
    ehsize, phentsize, shentsize = 52, 32, 40
    phoff = ehsize
    data_off = phoff + n * phentsize
    offsets = []
    pos = data_off
    for _, d in blocks:
        offsets.append(pos)
        pos += len(d)
    names = bytearray(b"\0.shstrtab\0")
    name_offs = []
    for i in range(n):
        name_offs.append(len(names))
        names += b".b%d\0" % i
    strtab_off = pos
    pos += len(names)
    shoff = (pos + 3) & ~3
    shnum = n + 2
    if shnum >= 0xFF00 or n >= 0xFFFF:
        raise ValueError("too many blocks for a plain ELF32 header")
    ident = b"\x7fELF" + bytes([1, 1, 1, 0]) + bytes(8)  # ELF32, LE, version 1
    header = ident + struct.pack("<HHIIIIIHHHHHH",
                                 2, 3, 1,                # ET_EXEC, EM_386, version
                                 blocks[0][0], phoff, shoff, 0,
                                 ehsize, phentsize, n, shentsize, shnum, shnum - 1)
    parts = [header]
    for (a, d), off in zip(blocks, offsets):
        # PT_LOAD, offset, vaddr, paddr, filesz, memsz, flags R|W|X, align 1
        parts.append(struct.pack("<IIIIIIII", 1, off, a, a, len(d), len(d), 7, 1))
    parts.extend(d for _, d in blocks)
    parts.append(bytes(names))
    parts.append(bytes(shoff - pos))
    parts.append(bytes(shentsize))
    for (a, d), off, no in zip(blocks, offsets, name_offs):
        # SHT_PROGBITS, SHF_WRITE|SHF_ALLOC|SHF_EXECINSTR
        parts.append(struct.pack("<IIIIIIIIII", no, 1, 7, a, off, len(d), 0, 0, 1, 0))
    parts.append(struct.pack("<IIIIIIIIII", 1, 3, 0, 0, strtab_off, len(names), 0, 0, 1, 0))
    return b"".join(parts)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_firmware(folder, name, blocks, rng):
    fw = Firmware(blocks)
    write(os.path.join(folder, name + ".ssw"), ssw_bytes(blocks, rng))
    write(os.path.join(folder, name + ".elf"), elf_bytes(blocks))
    write(os.path.join(folder, name + ".img"), fw.image)
    print("%s: %d blocks, image %d bytes" % (name, len(blocks), len(fw.image)))
    return fw


def fw32_blocks(rng):
    data = rng.randbytes(32 * MiB)
    size = 64 * 1024
    return [(BASE + i, data[i:i + size]) for i in range(0, len(data), size)]


def gappy_blocks(rng):
    data = rng.randbytes(20000 * 256)
    return [(BASE + i * 512, data[i * 256:(i + 1) * 256]) for i in range(20000)]


def first16_blocks(rng):
    data = rng.randbytes(16 + 16 * MiB)
    blocks = [(BASE, data[:16])]
    size = 64 * 1024
    for i in range(16, len(data), size):
        blocks.append((BASE + i, data[i:i + size]))
    return blocks


# --- patches ---------------------------------------------------------------

def flip(b, rng):
    """Bytes that differ from b in every position."""
    return bytes(x ^ rng.randrange(1, 256) for x in b)


def clear_folder(folder):
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.endswith(".vkp"):
            os.remove(os.path.join(folder, old))


def spread_plan(fw, files, per_file, rng):
    """Records of 1 to 8 bytes, each in a slot of the image of its own:
    per file a list of [address, length]."""
    total = files * per_file
    slot = len(fw.image) // total
    assert slot >= 32
    slots = list(range(total))
    rng.shuffle(slots)
    plan = []
    for f in range(files):
        recs = []
        for s in slots[f * per_file:(f + 1) * per_file]:
            n = rng.choice((1, 2, 2, 2, 4, 4, 4, 4, 6, 8))
            recs.append([fw.low + s * slot + rng.randrange(slot - 15), n])
        plan.append(recs)
    return plan


def make_patches(folder, fw, files, per_file, rng):
    clear_folder(folder)
    plan = spread_plan(fw, files, per_file, rng)
    # A few percent of the files take over 1 to 3 records of another file,
    # at the same address or shifted by a byte, so that the two overlap.
    sharing = max(1, files * 3 // 100)
    for f in rng.sample(range(files), sharing):
        other = rng.choice([g for g in range(files) if g != f])
        for _ in range(rng.randint(1, 3)):
            a, n = rng.choice(plan[other])
            a += rng.choice((0, 0, 1)) if n > 1 else 0
            plan[f][rng.randrange(per_file)] = [a, rng.choice((2, 4))]
    pairs = conflict_pairs(plan)
    write_patches(folder, fw, plan, rng, len(pairs))
    print("%s: %d files of %d records, %d files share records with another,"
          " %d conflicting pairs"
          % (os.path.basename(folder), files, per_file, sharing, len(pairs)))


def write_patches(folder, fw, plan, rng, pairs, kinds=None, details=None, name="patch%04d.vkp"):
    """Writes one .vkp file per entry of plan, each not set, set or with its
    data not found (kinds, when given, picks from those), and FOLDER.expect
    with what the checker should find: status marks per kind, the number of
    conflicting file pairs (file names sort in load order only by accident,
    so pairs are counted) and, when given, of overlapping record pairs."""
    counts = {"not set": 0, "set": 0, "not found": 0}
    for f, recs in enumerate(plan):
        recs.sort()
        kind = rng.choice(kinds or ("not set", "not set", "set", "set", "not found"))
        counts[kind] += 1
        relative = f % 2 == 0
        lines = ["; Benchmark patch %d of %d (%s)" % (f + 1, len(plan), kind),
                 ";by the fixture generator"]
        if relative:
            lines.append("+%X" % fw.low)
        bad = rng.randrange(len(recs)) if kind == "not found" else -1
        for j, (a, n) in enumerate(recs):
            here = fw.read(a, n)
            if kind == "set":
                old, new = flip(here, rng), here
            elif j == bad:
                old, new = flip(here, rng), flip(here, rng)
            else:
                old, new = here, flip(here, rng)
            addr = "%X" % (a - fw.low) if relative else "%08X" % a
            line = "%s: %s %s" % (addr, old.hex().upper(), new.hex().upper())
            if j % 50 == 7:
                line += " ;record %d" % j
            lines.append(line)
        write(os.path.join(folder, name % f), ("\r\n".join(lines) + "\r\n").encode("ascii"))
    with open(folder + ".expect", "w") as f:
        f.write("files %d\nrecords %d\n" % (len(plan), sum(len(r) for r in plan)))
        f.write("set %d\nnot-set %d\nnot-found %d\npairs %d\n"
                % (counts["set"], counts["not set"], counts["not found"], pairs))
        if details is not None:
            f.write("details %d\n" % details)


# --- the conflict search on many conflicting pairs --------------------------

def make_dense(folder, fw, files, per_file, share, rng):
    """Records as in make_patches; then about share of all pairs of files get
    one overlapping record pair each: a record of the second file moves onto
    the address of a record of the first (each record takes part once)."""
    clear_folder(folder)
    plan = spread_plan(fw, files, per_file, rng)
    free = [list(range(per_file)) for _ in range(files)]
    for recs in free:
        rng.shuffle(recs)
    wanted = round(share * files * (files - 1) / 2)
    chosen = set()
    while len(chosen) < wanted:
        f, g = rng.sample(range(files), 2)
        if (f, g) in chosen or (g, f) in chosen or not free[f] or not free[g]:
            continue
        chosen.add((f, g))
        a, _ = plan[f][free[f].pop()]
        plan[g][free[g].pop()] = [a, rng.choice((1, 2, 4))]
    pairs = conflict_pairs(plan)
    write_patches(folder, fw, plan, rng, len(pairs), details=len(pairs))
    print("%s: %d files of %d records, %d conflicting pairs"
          % (os.path.basename(folder), files, per_file, len(pairs)))


def make_collection(folder, fw, files, regions, rng):
    """Patches of 1 to 6 records, in the shape of a real collection: most
    records at addresses of their own, and a few dozen regions of the
    firmware (a menu table, a font pointer) that 2 to 9 patches each touch,
    each with a record over the region's middle byte."""
    clear_folder(folder)
    sizes = [rng.choice((1, 1, 2, 2, 2, 3, 3, 4, 5, 6)) for _ in range(files)]
    total = sum(sizes) + regions
    slot = len(fw.image) // total
    slots = list(range(total))
    rng.shuffle(slots)
    plan, k = [], 0
    for n in sizes:
        recs = []
        for s in slots[k:k + n]:
            recs.append([fw.low + s * slot + rng.randrange(slot - 40), rng.choice((1, 2, 4, 4, 8))])
        k += n
        plan.append(recs)
    for r in range(regions):
        middle = fw.low + slots[k + r] * slot + 20
        for f in rng.sample(range(files), rng.randint(2, 9)):
            start = middle - rng.randrange(8)
            plan[f][rng.randrange(len(plan[f]))] = [start, middle - start + 1 + rng.randrange(8)]
    pairs = conflict_pairs(plan)
    write_patches(folder, fw, plan, rng, len(pairs))
    print("%s: %d files, %d records, %d regions, %d conflicting pairs"
          % (os.path.basename(folder), files, sum(sizes), regions, len(pairs)))


# Hostile shapes, each in a small and a large size. All patches are not set,
# so the full report holds the conflicts only.

def make_copies(folder, fw, k, n, rng):
    """K files that each hold the same N records of 2 bytes: K(K-1)/2 pairs."""
    clear_folder(folder)
    recs = [[fw.low + 16 * j, 2] for j in range(n)]
    write_patches(folder, fw, [[list(r) for r in recs] for _ in range(k)], rng, k * (k - 1) // 2,
                  kinds=("not set",))


def make_near_copies(folder, fw, k, n, rng):
    """K files that each hold the same N records of 2 bytes and one record of
    their own: no two of them are copies, and still K(K-1)/2 pairs."""
    clear_folder(folder)
    plan = [[[fw.low + 16 * j, 2] for j in range(n)] + [[fw.low + 16 * n + 64 * f, 4]]
            for f in range(k)]
    write_patches(folder, fw, plan, rng, k * (k - 1) // 2, kinds=("not set",))


def make_holes(folder, fw, k, n, rng):
    """K files over one table of N entries of 2 bytes, 16 bytes apart, each
    file leaving out an entry of its own (file f entry f mod N): no two files
    have the same records, and still K(K-1)/2 pairs."""
    clear_folder(folder)
    plan = [[[fw.low + 16 * j, 2] for j in range(n) if j != f % n] for f in range(k)]
    write_patches(folder, fw, plan, rng, k * (k - 1) // 2, kinds=("not set",))


def make_ends(folder, fw, k, n, rng):
    """K files that share a record of 4 bytes at each end of the image, each
    with N records of its own between them: K(K-1)/2 pairs of two detail
    lines each."""
    clear_folder(folder)
    plan = spread_plan(fw, k, n, rng)
    slot = len(fw.image) // (k * n)
    low, high = fw.low, fw.low + k * n * slot - 4
    for recs in plan:
        for r in recs:
            if r[0] < low + 4:
                r[0] += 4
        recs[:0] = [[low, 4]]
        recs.append([high, 4])
    pairs = k * (k - 1) // 2
    write_patches(folder, fw, plan, rng, pairs, kinds=("not set",), details=2 * pairs)


def make_shared(folder, fw, k, n, rng):
    """K files that share one record of 4 bytes, each with N records of its own."""
    clear_folder(folder)
    plan = spread_plan(fw, k, n + 1, rng)
    shared = plan[0][0]
    for recs in plan:
        recs[0] = [shared[0], 4]
    pairs = k * (k - 1) // 2
    write_patches(folder, fw, plan, rng, pairs, kinds=("not set",), details=pairs)


def make_large(folder, fw, size, m, rng):
    """One record of SIZE bytes, and a second file of M records of 2 bytes
    spread over it: one pair, M detail lines."""
    clear_folder(folder)
    step = size // m
    plan = [[[fw.low, size]], [[fw.low + step * j + 1, 2] for j in range(m)]]
    write_patches(folder, fw, plan, rng, 1, kinds=("not set",), details=m)


def conflict_pairs(plan):
    """Pairs of files with at least one overlapping record: a sweep over all
    records sorted by start (records of one file never count)."""
    spans = sorted((a, a + n - 1, f) for f, recs in enumerate(plan) for a, n in recs)
    pairs = set()
    active = []  # (end, file) of records that may still overlap
    for start, end, f in spans:
        active = [(e, g) for e, g in active if e >= start]
        for _, g in active:
            if g != f:
                pairs.add((min(f, g), max(f, g)))
        active.append((end, f))
    return pairs


# --- memory shapes of the conflict report and the patch parser ----------------
# Reports that grow with the square of the records, and a patch text of only
# line ends: each must run in memory in proportion to the records and to the
# patch file, not to the report or to the number of lines.

def make_memory_shapes(folder):
    line = b"100: 00 01\r\n"  # 12 bytes: one record of one byte at 100
    for name, files, per_file in (("twofull", 2, 6000), ("manyfiles", 6000, 1)):
        sub = os.path.join(folder, name)
        os.makedirs(sub, exist_ok=True)
        for f in range(files):
            write(os.path.join(sub, "p%04d.vkp" % f), line * per_file)
        with open(sub + ".expect", "w") as out:
            out.write("files %d\npairs %d\ndetails %d\n"
                      % (files, files * (files - 1) // 2,
                         per_file * per_file * files * (files - 1) // 2))
    write(os.path.join(folder, "emptylines.vkp"), b"\n" * 100000000)
    # Faulty lines: ":" alone gives "Error in patch!" (one message repeated);
    # ":" and "g:" in turn give it and "Patch address is invalid!" (a new
    # message on every line). The .expect file counts each message.
    size = 100000000
    for name, lines in (("faultylines", [b":"]), ("alternating", [b":", b"g:"])):
        pair = b"".join(l + b"\n" for l in lines)
        write(os.path.join(folder, name + ".vkp"), pair * (size // len(pair)))
        counts = {}
        for l in lines:
            message = "Error in patch!" if l == b":" else "Patch address is invalid!"
            counts[message] = counts.get(message, 0) + size // len(pair)
        with open(os.path.join(folder, name + ".expect"), "w") as out:
            out.write("".join("%s %d\n" % item for item in counts.items()))
    # Records of no data bytes: 5 bytes of text give 4 bytes of record.
    write(os.path.join(folder, "records.vkp"), b":0 0\n" * (size // 5))
    print("memory shapes: 2 files of 6,000 records on one address, 6,000 files of one,"
          " 100 MB of empty lines, of faulty lines (one message, two in turn), of records")


# --- warnings on every line -------------------------------------------------

def make_warn_many(folder):
    lines = 2000000
    write(os.path.join(folder, "oddhex.vkp"),
          "".join("%X: 112 223\n" % (i * 2) for i in range(lines)).encode())
    write(os.path.join(folder, "slashes.vkp"),
          "".join("%X: 11 22 // note\n" % (i * 2) for i in range(lines)).encode())
    with open(os.path.join(folder, "warnmany.expect"), "w") as out:
        out.write("lines %d\n" % lines)
    print("warnings: 2,000,000 records of odd hex digits, 2,000,000 lines with a // comment")


# --- alternatives to one byte -----------------------------------------------

def make_alt_pairs(folder):
    sub = os.path.join(folder, "alt3000")
    os.makedirs(sub, exist_ok=True)
    write(os.path.join(folder, "zero4k.raw"), bytes(4096))
    for i in range(3000):
        write(os.path.join(sub, "p%04d.vkp" % i), ("00000010: 00 %02X\n" % (1 + i % 255)).encode())
    with open(os.path.join(folder, "alt3000.expect"), "w") as out:
        out.write("pairs 4482330\n")
    print("alternatives: 3,000 patches that write one byte, 4,482,330 conflicting pairs")


# --- a million blocks ------------------------------------------------------

def make_million(folder, rng):
    count, size = 1000000, 16
    data = rng.randbytes(count * size)
    header = bytearray(896)
    header[0:2] = b"\xBA\xBE"
    header[3] = 3
    header[4] = 0xFF
    header[9:13] = struct.pack("<I", 0x21100000)
    header[16] = 49
    header[744:748] = struct.pack("<I", count)
    parts = [bytes(header), rng.randbytes(count)]
    image = bytearray(b"\xFF") * (count * 2 * size - size)
    for i in range(count):
        d = data[i * size:(i + 1) * size]
        parts.append(struct.pack("<II", BASE + 2 * size * i, size))
        parts.append(d)
        image[2 * size * i:2 * size * i + size] = d
    write(os.path.join(folder, "m1.ssw"), b"".join(parts))
    write(os.path.join(folder, "m1.img"), bytes(image))
    # Two records in blocks far apart, each with the bytes the block holds
    # as its old bytes: the patch is not set.
    lines = ["; two records against a million blocks"]
    for i in (1234, 987654):
        a = BASE + 2 * size * i + 4
        old = bytes(image[a - BASE:a - BASE + 4])
        lines.append("%08X: %s %s" % (a, old.hex().upper(), flip(old, rng).hex().upper()))
    write(os.path.join(folder, "m1.vkp"), ("\r\n".join(lines) + "\r\n").encode("ascii"))
    print("m1: %d blocks, image %d bytes, m1.vkp of 2 records" % (count, len(image)))


def write_apply_patch(folder, index, records):
    """One not-set patch file of records (address, old bytes, new bytes)."""
    lines = ["; apply fixture %d" % index]
    lines += ["%08X: %s %s" % (a, o.hex().upper(), n.hex().upper()) for a, o, n in records]
    write(os.path.join(folder, "patch%04d.vkp" % index), ("\r\n".join(lines) + "\r\n").encode("ascii"))


def make_apply1000(folder, fw, rng):
    target = os.path.join(folder, "apply1000")
    clear_folder(target)
    image = bytearray(fw.image)
    for f, recs in enumerate(spread_plan(fw, 1000, 30, rng)):
        records = []
        for a, n in recs:
            old = fw.read(a, n)
            new = flip(old, rng)
            image[a - fw.low:a - fw.low + n] = new
            records.append((a, old, new))
        write_apply_patch(target, f, records)
    write(os.path.join(folder, "apply1000.img"), bytes(image))
    write(os.path.join(folder, "apply1000.expect"), b"")
    print("apply1000: 1000 files of 30 records, not set, no shared byte")


def make_big512(folder, rng):
    """512 MiB written piece by piece: the patches' records are chosen per
    piece, so that neither the image nor the patched image is held whole."""
    import hashlib
    target = os.path.join(folder, "apply4000")
    clear_folder(target)
    piece, pieces, files = 16 * MiB, 32, 4000
    digest = hashlib.sha256()
    plans = [[] for _ in range(files)]
    with open(os.path.join(folder, "big512.raw"), "wb") as out:
        for p in range(pieces):
            data = rng.randbytes(piece)
            patched = bytearray(data)
            # Slots of 4 KiB in this piece, one record in each chosen slot.
            for f in range(p * files // pieces, (p + 1) * files // pieces):
                for _ in range(rng.randint(1, 3)):
                    plans[f].append(None)
            count = sum(1 for f in range(p * files // pieces, (p + 1) * files // pieces)
                        for r in plans[f] if r is None)
            slots = rng.sample(range(piece // 4096), count)
            k = 0
            for f in range(p * files // pieces, (p + 1) * files // pieces):
                for i, r in enumerate(plans[f]):
                    if r is not None:
                        continue
                    off = slots[k] * 4096 + rng.randrange(4096 - 8)
                    k += 1
                    n = rng.randint(1, 8)
                    old = data[off:off + n]
                    new = flip(old, rng)
                    patched[off:off + n] = new
                    plans[f][i] = (BASE + p * piece + off, old, new)
            out.write(data)
            digest.update(patched)
    for f, records in enumerate(plans):
        write_apply_patch(target, f, records)
    write(os.path.join(folder, "big512.expect"), digest.hexdigest().encode("ascii") + b"\n")
    print("big512: 512 MiB RAW, apply4000: 4000 files of 1 to 3 records")


def changed_runs(size, count, rng):
    """count runs (offset, length 1 to 4) in slots of size // count bytes."""
    slot = size // count
    return [(i * slot + rng.randrange(slot - 4), rng.randint(1, 4)) for i in range(count)]


def make_changed(folder, name, source, rng, count=1000):
    """NAME.raw: the file source with count changed runs, written in pieces
    of 16 MiB; NAME.expect the count of changed bytes."""
    size = os.path.getsize(source)
    runs = changed_runs(size, count, rng)
    changed, k, at = 0, 0, 0
    with open(source, "rb") as src, open(os.path.join(folder, name + ".raw"), "wb") as out:
        for data in iter(lambda: src.read(16 * MiB), b""):
            piece = bytearray(data)
            while k < len(runs) and runs[k][0] < at + len(piece):
                off, n = runs[k]
                piece[off - at:off - at + n] = flip(piece[off - at:off - at + n], rng)
                changed += n
                k += 1
            out.write(piece)
            at += len(piece)
    write(os.path.join(folder, name + ".expect"), b"%d\n" % changed)
    print("%s: %d changed runs, %d bytes, of %s" % (name, count, changed, os.path.basename(source)))


# The hostile shapes of the conflict search: name, maker, its two sizes.
SHAPES = [("copies500", make_copies, 500, 500), ("copies1000", make_copies, 1000, 1000),
          ("near500", make_near_copies, 500, 500), ("near1000", make_near_copies, 1000, 1000),
          ("holes500", make_holes, 500, 500), ("holes1000", make_holes, 1000, 1000),
          ("shared350", make_shared, 350, 350), ("shared700", make_shared, 700, 700),
          ("ends350", make_ends, 350, 350), ("ends700", make_ends, 700, 700),
          ("large512", make_large, 512 * 1024, 50000),
          ("large1024", make_large, 1024 * 1024, 100000)]
ALL = (["fw32", "gappy", "first16", "p300", "p1000", "dense300", "dense1000", "collection"]
       + [name for name, _, _, _ in SHAPES] + ["memory", "m1", "apply1000", "big512", "make32", "make512", "warnmany", "alt3000"])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("folder")
    ap.add_argument("--seed", type=int, default=2006)
    ap.add_argument("--only", default=",".join(ALL))
    args = ap.parse_args()
    want = set(args.only.split(","))
    os.makedirs(args.folder, exist_ok=True)
    fw32 = None
    if want - {"gappy", "first16", "memory", "m1", "big512", "make512", "warnmany", "alt3000"}:
        fw32 = make_firmware(args.folder, "fw32", fw32_blocks(random.Random(args.seed)),
                             random.Random(args.seed + 1))
    if "gappy" in want:
        make_firmware(args.folder, "gappy", gappy_blocks(random.Random(args.seed + 2)),
                      random.Random(args.seed + 3))
    if "first16" in want:
        make_firmware(args.folder, "first16", first16_blocks(random.Random(args.seed + 4)),
                      random.Random(args.seed + 5))
    if "p300" in want:
        make_patches(os.path.join(args.folder, "p300"), fw32, 300, 300,
                     random.Random(args.seed + 6))
    if "p1000" in want:
        make_patches(os.path.join(args.folder, "p1000"), fw32, 1000, 300,
                     random.Random(args.seed + 7))
    for name, files in (("dense300", 300), ("dense1000", 1000)):
        if name in want:
            make_dense(os.path.join(args.folder, name), fw32, files, 300, 0.03,
                       random.Random(args.seed + 9 + files))
    if "collection" in want:
        make_collection(os.path.join(args.folder, "collection"), fw32, 4000, 40,
                        random.Random(args.seed + 10))
    for name, make, a, b in SHAPES:
        if name in want:
            make(os.path.join(args.folder, name), fw32, a, b, random.Random(args.seed + 11))
            print("%s: %s %d, %d" % (name, make.__name__, a, b))
    if "memory" in want:
        make_memory_shapes(args.folder)
    if "m1" in want:
        make_million(args.folder, random.Random(args.seed + 8))
    if "apply1000" in want:
        make_apply1000(args.folder, fw32, random.Random(args.seed + 12))
    if "big512" in want:
        make_big512(args.folder, random.Random(args.seed + 13))
    if "warnmany" in want:
        make_warn_many(args.folder)
    if "alt3000" in want:
        make_alt_pairs(args.folder)
    if "make32" in want:
        make_changed(args.folder, "mp32", os.path.join(args.folder, "fw32.img"),
                     random.Random(args.seed + 14))
    if "make512" in want:
        make_changed(args.folder, "mp512", os.path.join(args.folder, "big512.raw"),
                     random.Random(args.seed + 15))
    return 0


if __name__ == "__main__":
    sys.exit(main())
