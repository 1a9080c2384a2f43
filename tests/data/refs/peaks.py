#!/usr/bin/env python3
"""Waveform peaks worked out apart from the engine's code, for its tests.

peaks.py wov WAV Z            the overview data: 2N frames of per-channel minima, then maxima
peaks.py direct WAV FIRST END COUNT      COUNT cells straight from frames [FIRST, END)
peaks.py level WAV Z FIRST END FPC COUNT COUNT cells through a zoom level of FPC frames per cell
Output: the bytes as hexadecimal. Only overviews of one chunk (N <= 16384) for "level".
"""
import struct
import sys

FLT = 3.4028234663852886e38


def read_wave(path):
    data = open(path, 'rb').read()
    assert data[0:4] == b'RIFF' and data[8:12] == b'WAVE'
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if cid == b'fmt ':
            fmt = body
        elif cid == b'data':
            samples = body
        at += 8 + size + (size & 1)
    tag, ch, rate, _, align, bits = struct.unpack('<HHIIHH', fmt[:16])
    if tag == 0xFFFE:
        tag = struct.unpack('<H', fmt[24:26])[0]
    width = align // ch
    frames = len(samples) // align
    rows = []
    for i in range(frames):
        row = []
        for c in range(ch):
            b = samples[i * align + c * width:i * align + (c + 1) * width]
            if tag == 3:
                row.append(struct.unpack('<f', b)[0])
            else:
                v = int.from_bytes(b, 'little', signed=True)
                row.append(v << (32 - 8 * width))  # left-justified in 32 bits
        rows.append(row)
    return tag == 3, ch, width, rows


def scan(rows, total, peaks, cells, channels, reset_lo, reset_hi):
    """The countdown rule: cells is a list of [mins, maxs] updated in place from cell 0."""
    cursor = [0] * channels
    left = [total] * channels
    lo = [cells[0][0][c] for c in range(channels)]
    hi = [cells[0][1][c] for c in range(channels)]
    for row in rows:
        for c in range(channels):
            v = row[c]
            hi[c] = max(hi[c], v)
            lo[c] = min(lo[c], v)
            left[c] -= peaks
            if left[c] <= 0:
                while len(cells) <= cursor[c]:
                    cells.append([[reset_lo] * channels, [reset_hi] * channels])
                cells[cursor[c]][0][c], cells[cursor[c]][1][c] = lo[c], hi[c]
                cursor[c] += 1
                lo[c], hi[c] = reset_lo, reset_hi
                left[c] += total
    for c in range(channels):
        while len(cells) <= cursor[c]:
            cells.append([[reset_lo] * channels, [reset_hi] * channels])
        cells[cursor[c]][0][c], cells[cursor[c]][1][c] = lo[c], hi[c]
    return cells


def resets(is_float):
    return (FLT, -FLT) if is_float else (0x7FFFFFFF, -0x80000000)


def pack(values, is_float, nbytes):
    out = b''
    for v in values:
        if is_float:
            out += struct.pack('<f', v)
        elif nbytes == 2:
            out += struct.pack('<h', v >> 16)
        else:
            out += struct.pack('<i', v)
    return out


def peak_bytes(is_float, ch, width):
    return 4 if is_float or (ch == 1 and width > 2) else 2


def wov_cells(is_float, ch, width, rows, zoom):
    f = len(rows)
    n = max(1, f // zoom)
    lo, hi = resets(is_float)
    cells = scan(rows, f, n, [[[lo] * ch, [hi] * ch]], ch, lo, hi)
    return n, cells[:n]


def cell_bytes(cell, is_float, ch, nbytes):
    return pack(cell[0], is_float, nbytes) + pack(cell[1], is_float, nbytes)


def caller_cells(count, ch, lo, hi):
    # As the tests prepare them: the first cell started, the others zero.
    return [[[lo] * ch, [hi] * ch]] + [[[0] * ch, [0] * ch] for _ in range(count - 1)]


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    is_float, ch, width, rows = read_wave(path)
    lo, hi = resets(is_float)
    if cmd == 'wov':
        zoom = int(sys.argv[3])
        n, cells = wov_cells(is_float, ch, width, rows, zoom)
        b = peak_bytes(is_float, ch, width)
        sys.stdout.write(b''.join(cell_bytes(c, is_float, ch, b) for c in cells).hex())
        return
    # Caller cells: 32-bit for mono integer, 16-bit for stereo integer.
    caller_bytes = 2 if (not is_float and ch == 2) else 4
    if cmd == 'direct':
        first, end, count = map(int, sys.argv[3:6])
        cells = scan(rows[first:end], end - first, count, caller_cells(count, ch, lo, hi), ch, lo, hi)
    else:
        zoom, first, end = map(int, sys.argv[3:6])
        fpc, count = float(sys.argv[6]), int(sys.argv[7])
        n, wov = wov_cells(is_float, ch, width, rows, zoom)
        b = peak_bytes(is_float, ch, width)
        # The overview rows as stored (16-bit rows keep only their top halves).
        if not is_float and b == 2:
            wov = [[[v >> 16 << 16 for v in c[0]], [v >> 16 << 16 for v in c[1]]] for c in wov]
        wov_rows = []
        for c in wov:
            wov_rows += [c[0], c[1]]
        f = len(rows)
        a_cells = int(f / fpc) + 1
        level = [[[0] * ch, [0] * ch] for _ in range(a_cells + 1)]
        level[0] = [[lo] * ch, [hi] * ch]
        part = scan(wov_rows, 2 * n, a_cells, [level[0]], ch, lo, hi)
        for i, c in enumerate(part):
            level[i] = c
        if caller_bytes == 2:
            level = [[[v >> 16 << 16 for v in c[0]], [v >> 16 << 16 for v in c[1]]] for c in level]
        a = first * a_cells // f
        bb = end * a_cells // f
        if bb - a < count:
            bb = min(a + count, a_cells + 1)
        level_rows = []
        for c in level[a:bb]:
            level_rows += [c[0], c[1]]
        cells = scan(level_rows, 2 * (bb - a), count, caller_cells(count, ch, lo, hi), ch, lo, hi)
    sys.stdout.write(b''.join(cell_bytes(c, is_float, ch, caller_bytes) for c in cells[:count]).hex())


main()
