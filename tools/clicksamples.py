#!/usr/bin/env python3
"""Writes the audio metronome's default click samples: "Ping Hi.wav" (first beat) and
"Ping Low.wav" (other beats), 16-bit mono at 44100 Hz, each a sine of a whole number of periods
(25 and 50 samples) fading linearly from half scale to silence over 2200 samples."""
import math
import os
import struct
import sys
import wave

RATE = 44100
LENGTH = 2200
PEAK = 0.5


def write(path, period):
    frames = bytearray()
    for n in range(LENGTH):
        v = PEAK * (1.0 - n / LENGTH) * math.sin(2.0 * math.pi * n / period)
        frames += struct.pack('<h', int(round(v * 32767)))
    tmp = path + '.tmp'
    with wave.open(tmp, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
    os.replace(tmp, path)


def main():
    for folder in sys.argv[1:]:
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, 'Ping Hi.wav'), 25)
        write(os.path.join(folder, 'Ping Low.wav'), 50)


if __name__ == '__main__':
    main()
