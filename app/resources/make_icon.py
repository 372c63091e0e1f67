#!/usr/bin/env python3
"""Writes lazarix.ico, the program's icon, from the pixel art below.

Two images, 32x32 and 16x16, each a classic 16-colour (4 bits per pixel)
device-independent bitmap with an AND mask, as the icon group needs them.
Edit the art and run this script again: python3 make_icon.py [output.ico]
"""

import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00),
    (0x80, 0x80, 0x00), (0x00, 0x00, 0x80), (0x80, 0x00, 0x80),
    (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0), (0x80, 0x80, 0x80),
    (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF),
    (0xFF, 0xFF, 0xFF),
]

# Art letters to palette indices; '.' is transparent.
COLOURS = {'K': 0, 'B': 4, 'b': 12, 'G': 10, 'W': 15}

# A circular arrow around a start triangle: the old instance goes round and
# comes back.
ART_32 = [
    "................................",
    "..................BBB...........",
    "..................BbBB..........",
    "...........BBBBBBBBbbbB.........",
    ".........BBBBbbbbbBbbbbB........",
    ".......BBBbbbbbbbbBbbbbbB.......",
    "......BBBbbbbbbbbbBbbbbB........",
    ".....BBbbbbbBBBBBBBbbbB.........",
    "....BBbbbbBBBB....BbbB..........",
    "....BBbbbBBB......BbB...........",
    "...BBbbbBB........BB............",
    "...BbbbBB...KK....B.............",
    "..BBbbbBB...KGK.................",
    "..BBbbBB....KGGKK...............",
    "..BbbbBB....KGGGGK..............",
    "..BbbbB.....KGGGGGKK.....BbbbB..",
    "..BbbbB.....KGGGGGGGKK...BbbbB..",
    "..BbbbB.....KGGGGGGGKK...BbbbB..",
    "..BbbbB.....KGGGGGKK.....BbbbB..",
    "..BbbbBB....KGGGGK......BBbbbB..",
    "..BBbbBB....KGGKK.......BBbbBB..",
    "..BBbbbBB...KGK........BBbbbBB..",
    "...BbbbBB...KK.........BBbbbB...",
    "...BBbbbBB............BBbbbBB...",
    "....BBbbbBBB........BBBbbbBB....",
    "....BBbbbbBBBB....BBBBbbbbBB....",
    ".....BBbbbbbBBBBBBBBbbbbbBB.....",
    "......BBBbbbbbbbbbbbbbbBBB......",
    ".......BBBbbbbbbbbbbbbBBB.......",
    ".........BBBBbbbbbbBBBB.........",
    "...........BBBBBBBBBB...........",
    "................................",
]

ART_16 = [
    "................",
    ".....BBBBBB.B...",
    "...BBbbbbbbBbB..",
    "..BbbBBBBBBbbbB.",
    ".BbBB......BbB..",
    ".BbB..G.....B...",
    "BbB...GG........",
    "BbB...GGG....BbB",
    "BbB...GGG....BbB",
    "BbB...GG.....BbB",
    ".BbB..G.....BbB.",
    ".BbBB......BBbB.",
    "..BbbBBBBBBbbB..",
    "...BBbbbbbbBB...",
    ".....BBBBBB.....",
    "................",
]


def padded(row_bytes):
    """Pads one bitmap row to a multiple of four bytes."""
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def image(art):
    """One icon image: header, palette, XOR bits and AND mask, bottom-up."""
    size = len(art)
    assert all(len(row) == size for row in art), "art must be square"
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0,
                         0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor_rows, and_rows = [], []
    for row in reversed(art):
        indices = [COLOURS.get(ch, 0) for ch in row]
        xor_rows.append(padded(bytes(
            (indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))))
        mask = 0
        for ch in row:
            mask = (mask << 1) | (ch == ".")
        and_rows.append(padded(mask.to_bytes(size // 8, "big")))
    return header + palette + b"".join(xor_rows) + b"".join(and_rows)


def icon(arts):
    """The .ico file: directory, then the images in the same order."""
    images = [image(art) for art in arts]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for art, data in zip(arts, images):
        size = len(art)
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data),
                           offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "lazarix.ico"
    with open(path, "wb") as f:
        f.write(icon([ART_32, ART_16]))


if __name__ == "__main__":
    main()
