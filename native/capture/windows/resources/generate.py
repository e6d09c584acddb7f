#!/usr/bin/env python3
"""Writes the library's resource files: the tray icons, the fallback arrow
cursor and the three sounds. Deterministic: running it again gives the same
bytes. Standard library only; the build uses the committed output."""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Blink order of the two tray icon lists: an icon's phase is its place in
# its list, so consecutive icons differ and blinking shows.
NORMAL_ICON_IDS = [110, 111, 112, 113, 119, 120, 121]
QUIZ_ICON_IDS = [114, 116, 117, 118]

# The 16 colours of the VGA palette, used by the 4-bit images.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

SIZE = 16


def icon_picture(phase, count, quiz):
    """16x16 RGB rows (None = transparent): a camera with a lens and a
    record dot. The lens has a bright segment that walks around it with the
    phase, and the record dot pulses; quiz icons have a blue body and a
    question-mark badge."""
    body = (40, 70, 160) if quiz else (60, 60, 60)
    rim = (20, 20, 20)
    px = [[None] * SIZE for _ in range(SIZE)]
    for y in range(4, 14):
        for x in range(1, 15):
            edge = y in (4, 13) or x in (1, 14)
            px[y][x] = rim if edge else body
    for x in range(4, 8):  # viewfinder bump
        px[3][x] = rim
    # Lens: a ring of eight segments around (7.5, 8.5).
    segments = [(0, -3), (2, -2), (3, 0), (2, 2), (0, 3), (-2, 2), (-3, 0), (-2, -2)]
    lit = (phase * 8 // count) % 8
    for i, (dx, dy) in enumerate(segments):
        colour = (250, 250, 120) if i == lit else (170, 170, 190)
        for ox in (0, 1):
            px[8 + dy][7 + dx + ox] = colour
    px[8][7] = px[8][8] = (30, 30, 60)
    px[9][7] = px[9][8] = (30, 30, 60)
    # Record dot, pulsing with the phase.
    level = 255 - (phase * 150 // max(1, count - 1))
    for y in range(0, 3):
        for x in range(12, 15):
            px[y][x] = (level, 0, 0)
    if quiz:
        for (x, y) in [(1, 0), (2, 0), (3, 1), (2, 2), (2, 4)]:
            px[y][x] = (255, 255, 255)
    return px


def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(colour, palette[i])))


def stride(width, bpp):
    return (width * bpp + 31) // 32 * 4


def and_mask(px, width, height):
    """AND mask rows bottom-up: 1 where transparent."""
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride(width, 1))
        for x in range(width):
            if px[y][x] is None:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def dib_header(width, height, bpp, image_size, colours):
    return struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, bpp, 0, image_size, 0, 0,
                       colours, 0)


def icon_image(px, bpp):
    """One RT_ICON image: header, palette, XOR rows and AND rows."""
    width = height = SIZE
    palette = []
    if bpp == 4:
        palette = VGA
    elif bpp == 8:
        used = sorted({c for row in px for c in row if c is not None})
        palette = used + [(0, 0, 0)] * (256 - len(used))
    rows = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride(width, bpp))
        for x in range(width):
            c = px[y][x]
            if bpp == 32:
                if c is None:
                    row[4 * x:4 * x + 4] = bytes((0, 0, 0, 0))
                else:
                    row[4 * x:4 * x + 4] = bytes((c[2], c[1], c[0], 255))
            else:
                index = 0 if c is None else nearest(c, palette)
                if bpp == 8:
                    row[x] = index
                else:
                    row[x // 2] |= index << (0 if x % 2 else 4)
        rows += row
    mask = and_mask(px, width, height)
    table = b''.join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    header = dib_header(width, height, bpp, len(rows) + len(mask), 0)
    return header + table + bytes(rows) + mask


def ico_file(images):
    """.ico: ICONDIR, one 16-byte ICONDIRENTRY per image, the images."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b''
    for bpp, image in images:
        colour_count = 16 if bpp == 4 else 0
        out += struct.pack('<BBBBHHII', SIZE, SIZE, colour_count, 0, 1, bpp, len(image), offset)
        offset += len(image)
        data += image
    return out + data


# The fallback arrow: 32x32 monochrome, tip at the hot spot (1, 1).
ARROW = [
    "#",
    "##",
    "#o#",
    "#oo#",
    "#ooo#",
    "#oooo#",
    "#ooooo#",
    "#oooooo#",
    "#ooooooo#",
    "#oooooooo#",
    "#ooooooooo#",
    "#oooooo#####",
    "#ooo#oo#",
    "#oo# #oo#",
    "#o#  #oo#",
    "##    #oo#",
    "#     #oo#",
    "       #oo#",
    "       #oo#",
    "        ##",
]
HOTSPOT = (1, 1)


def cur_file():
    width = height = 32
    xor_rows = bytearray()
    and_rows = bytearray()
    for y in reversed(range(height)):
        xrow = bytearray(stride(width, 1))
        arow = bytearray(b'\xff' * stride(width, 1))
        art_y = y - HOTSPOT[1]
        line = ARROW[art_y] if 0 <= art_y < len(ARROW) else ""
        for x in range(width):
            art_x = x - HOTSPOT[0]
            ch = line[art_x] if 0 <= art_x < len(line) else ' '
            if ch in '#o':
                arow[x // 8] &= ~(0x80 >> (x % 8)) & 0xFF
            if ch == 'o':
                xrow[x // 8] |= 0x80 >> (x % 8)
        xor_rows += xrow
        and_rows += arow
    table = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = dib_header(width, height, 1, len(xor_rows) + len(and_rows), 2) + table + \
        bytes(xor_rows) + bytes(and_rows)
    entry = struct.pack('<BBBBHHII', width, height, 2, 0, HOTSPOT[0], HOTSPOT[1], len(image), 6 + 16)
    return struct.pack('<HHH', 0, 2, 1) + entry + image


class Noise:
    """A fixed linear congruential generator, so the clicks never change."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state / 0x3FFFFFFF - 1.0


def wav_file(rate, samples):
    data = b''.join(struct.pack('<h', max(-32767, min(32767, int(round(s * 32767)))))
                    for s in samples)
    fmt = struct.pack('<HHIIHH', 1, 1, rate, rate * 2, 2, 16)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + \
        b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body


def shutter(rate=22050, seconds=0.29):
    """Two clacks of a shutter: noise bursts with a low thump, decaying."""
    noise = Noise(106)
    out = []
    for i in range(int(rate * seconds)):
        t = i / rate
        s = 0.0
        for start, gain in ((0.0, 0.8), (0.12, 0.55)):
            u = t - start
            if u >= 0:
                env = math.exp(-u * 60)
                s += gain * env * (0.7 * noise.next() + 0.3 * math.sin(2 * math.pi * 180 * u))
        out.append(s * 0.9)
    return wav_file(rate, out)


def blip(rate=8000, seconds=0.2):
    """A short falling tone for an animation frame."""
    out = []
    phase = 0.0
    for i in range(int(rate * seconds)):
        t = i / rate
        freq = 1400 - 2000 * t
        phase += 2 * math.pi * freq / rate
        env = min(1.0, t * 400) * math.exp(-t * 18)
        out.append(0.6 * env * math.sin(phase))
    return wav_file(rate, out)


def key_click(rate=44100, seconds=0.17):
    """A key click: a sharp tick and a short rattle of the key going down."""
    noise = Noise(109)
    out = []
    for i in range(int(rate * seconds)):
        t = i / rate
        tick = math.exp(-t * 900) * noise.next()
        rattle = 0.25 * math.exp(-(t - 0.03) * 120) * noise.next() if t >= 0.03 else 0.0
        out.append(0.85 * tick + rattle)
    return wav_file(rate, out)


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def main():
    for ids, quiz in ((NORMAL_ICON_IDS, False), (QUIZ_ICON_IDS, True)):
        for phase, icon_id in enumerate(ids):
            px = icon_picture(phase, len(ids), quiz)
            images = [(bpp, icon_image(px, bpp)) for bpp in (4, 8, 32)]
            write('icon%d.ico' % icon_id, ico_file(images))
    write('cursor101.cur', cur_file())
    write('sound106.wav', shutter())
    write('sound108.wav', blip())
    write('sound109.wav', key_click())


if __name__ == '__main__':
    main()
