#!/usr/bin/env python3
"""Makes the driver's new-mail sound and window pictures.

Run once after changing it; the outputs are kept in the repository:
  MyWave.wav       a two-note chime, 16-bit PCM, one channel, 22050 Hz, 1.4 s
  title_tab.png    the small blue tab behind the window's title
  decoration.png   the picture at the right of the status area
"""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050


def chime():
    length = int(RATE * 1.4)
    # Two bell-like notes a fifth apart, the second entering as the first fades.
    notes = [(0.00, 783.99, 0.55), (0.16, 1174.66, 0.45)]
    samples = []
    for i in range(length):
        t = i / RATE
        value = 0.0
        for start, freq, gain in notes:
            if t < start:
                continue
            u = t - start
            attack = min(1.0, u / 0.006)
            decay = math.exp(-u * 3.2)
            value += gain * attack * decay * (
                math.sin(2 * math.pi * freq * u)
                + 0.35 * math.sin(2 * math.pi * 2 * freq * u) * math.exp(-u * 4)
                + 0.12 * math.sin(2 * math.pi * 3.01 * freq * u) * math.exp(-u * 6))
        # A short fade at the end keeps the last sample from clicking.
        tail = min(1.0, (length - i) / (RATE * 0.05))
        samples.append(int(max(-1.0, min(1.0, 0.5 * value * tail)) * 32767))
    with wave.open(os.path.join(HERE, 'MyWave.wav'), 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack('<%dh' % len(samples), *samples))


def png(name, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    data = (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(bytes(rows), 9))
            + chunk(b'IEND', b''))
    with open(os.path.join(HERE, name), 'wb') as out:
        out.write(data)


def mix(a, b, f):
    return tuple(int(round(a[i] + (b[i] - a[i]) * f)) for i in range(len(a)))


def title_tab(x, y):
    width, height = 72, 18
    # Rounded on the right, a vertical gradient from light to deep blue.
    r = 6
    if x > width - r - 1:
        dx, dy = x - (width - r - 1), 0
        if y < r:
            dy = r - y
        elif y > height - r - 1:
            dy = y - (height - r - 1)
        if dx * dx + dy * dy > r * r:
            return (0, 0, 0, 0)
    return mix((74, 128, 214), (16, 54, 140), y / (height - 1)) + (255,)


def decoration(x, y):
    width, height = 223, 213
    base = mix((255, 255, 255), (214, 228, 248), (x / width) * 0.6 + (y / height) * 0.4)
    # An envelope: body outline and the two flap lines.
    left, top, right, bottom = 48, 62, 196, 158
    cx = (left + right) / 2
    colour = (58, 104, 190)
    inside = left <= x <= right and top <= y <= bottom
    if inside:
        base = mix(base, (255, 255, 255), 0.85)
        edge = min(x - left, right - x, y - top, bottom - y) < 2
        flap_y = top + (bottom - top) * 0.55 * (1 - abs(x - cx) / (cx - left))
        if edge or abs(y - flap_y) < 1.4:
            base = colour
    # A soft blue arc behind it.
    d = math.hypot(x - 180, y - 40)
    if 70 < d < 74:
        base = mix(base, (120, 160, 230), 0.6)
    return base + (255,)


if __name__ == '__main__':
    chime()
    png("title_tab.png", 72, 18, title_tab)
    png('decoration.png', 223, 213, decoration)
