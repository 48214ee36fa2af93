#!/usr/bin/env python3
"""Writes the fuzzers' seed files of costly icon files and PNG pictures.

    tools/make-icon-seeds.py

Into fuzz/corpus/iconfile: an icon whose 64 directory entries all point at one PNG of 5700 x 5700
pixels, a single entry of that PNG, an entry whose directory says 16 x 16 in front of it, a bitmap
entry whose header claims 5000 x 5000 pixels, and a good icon with a small and a large PNG. Into
fuzz/corpus/pngimage: the huge PNG alone. Each file stays under the fuzzers' 64 KiB input limit: a
picture of one grey compresses a thousand times.
"""
import os
import struct
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAX_SEED = 65536


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, grey=0x80):
    """An 8-bit greyscale PNG of one shade."""
    row = b'\0' + bytes([grey]) * width
    pixels = zlib.compress(row * height, 9)
    header = struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', pixels) + chunk(b'IEND', b'')


def claiming(picture, width, height):
    """A PNG whose header, checksum put right, claims another size."""
    header = struct.pack('>II', width, height) + picture[24:29]
    return picture[:8] + chunk(b'IHDR', header) + picture[33:]


def bitmap(side, claimed=None):
    """A 32-bit icon bitmap of side x side; its header may claim another size."""
    width, height = claimed or (side, side)
    header = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((side + 31) // 32) * 4
    return header + b'\x20\x40\x80\xff' * side * side + b'\0' * mask_row * side


def icon(entries, pictures):
    """entries: (directory side, picture index) pairs."""
    offsets = []
    at = 6 + 16 * len(entries)
    for picture in pictures:
        offsets.append(at)
        at += len(picture)
    out = struct.pack('<HHH', 0, 1, len(entries))
    for side, index in entries:
        byte = 0 if side >= 256 else side
        out += struct.pack('<BBBBHHII', byte, byte, 0, 0, 1, 32, len(pictures[index]), offsets[index])
    return out + b''.join(pictures)


def write(folder, name, data):
    assert len(data) < MAX_SEED, (name, len(data))
    path = os.path.join(TOP, 'fuzz', 'corpus', folder, name)
    with open(path, 'wb') as f:
        f.write(data)
    print(f'{path}: {len(data)} bytes')


def main():
    huge = png(5700, 5700)
    write('iconfile', 'many-entries-one-huge-png', icon([(16, 0)] * 64, [huge]))
    write('iconfile', 'one-huge-png', icon([(0, 0)], [huge]))
    write('iconfile', 'directory-says-16-png-is-huge', icon([(16, 0)], [huge]))
    write('iconfile', 'bitmap-header-says-5000', icon([(16, 0)], [bitmap(16, (5000, 5000))]))
    write('iconfile', 'png-header-of-the-largest-sides',
          icon([(16, 0)], [claiming(png(16, 16), 0xFFFFFFFF, 0xFFFFFFFF)]))
    write('iconfile', 'small-and-large-png', icon([(16, 0), (0, 1)], [png(16, 16), png(512, 512)]))
    write('pngimage', 'grey-5700x5700.png', huge)


if __name__ == '__main__':
    main()
