#!/usr/bin/env python3
"""Writes the sample firmware and patches of examples/ (run once; the outputs
are committed). The firmware is made up: a seeded byte ramp in SSW blocks."""
import os
import random
import struct

here = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(2006)

def block_bytes(n):
    return bytes(rng.randrange(256) for _ in range(n))

blocks = [(0x44140000, block_bytes(0x4000)), (0x44144000, block_bytes(0x4000)),
          (0x44150000, block_bytes(0x1000))]

header = bytearray(896)
header[0:2] = b"\xBA\xBE"
header[3] = 3              # version
header[4] = 0x60           # colour byte: brown
header[9:13] = struct.pack("<I", 0x21100000)
header[16] = 49            # CID: one hash byte per block
header[744:748] = struct.pack("<I", len(blocks))
body = bytearray(header) + bytes(rng.randrange(256) for _ in range(len(blocks)))
for address, data in blocks:
    body += struct.pack("<II", address, len(data)) + data
with open(os.path.join(here, "sample.ssw"), "wb") as f:
    f.write(body)

def fw(address, n):
    for start, data in blocks:
        if start <= address and address + n <= start + len(data):
            return data[address - start:address - start + n]
    raise ValueError(hex(address))

def hexs(b):
    return b.hex().upper()

def write_patch(name, lines):
    with open(os.path.join(here, name), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))

# Not set: the firmware holds the old bytes.
old = fw(0x44140100, 4)
write_patch("bigger-font.vkp", [
    ";Bigger font in the menus (sample patch)",
    "+44140000",
    "0100: %s 00000000" % hexs(old),
    "0200: %s %s" % (hexs(fw(0x44140200, 2)), "FFFF"),
])
# Set: the firmware holds the new bytes.
write_patch("no-beep.vkp", [
    ";No start-up beep (sample patch)",
    "44144010: 0102 %s" % hexs(fw(0x44144010, 2)),
])
# Not found: neither the old nor the new bytes.
write_patch("old-model.vkp", [
    ";Made for another firmware (sample patch)",
    "44150020: %s %s" % (hexs(bytes(b ^ 0x55 for b in fw(0x44150020, 3))), "000000"),
])
# Overlaps bigger-font.vkp at 0x44140102.
write_patch("menu-colors.vkp", [
    ";Menu colours (sample patch)",
    "44140102: %s 1234" % hexs(fw(0x44140102, 2)),
])
