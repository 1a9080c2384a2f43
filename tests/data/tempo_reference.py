#!/usr/bin/env python3
"""Seconds of tick positions under a tempo map, by the MIDI library's tick2second.

Usage: tempo_reference.py TICKS_PER_BEAT TICK:MICROS_PER_BEAT[,...] TICK [TICK ...]
Prints one seconds value per tick position (repr of the float), or exits 3 when the library is
missing.
"""
import sys

try:
    import mido
except ImportError:
    print("no mido")
    sys.exit(3)


def main():
    tpb = int(sys.argv[1])
    changes = [tuple(int(x) for x in item.split(":")) for item in sys.argv[2].split(",")]
    changes.sort()
    for arg in sys.argv[3:]:
        tick = int(arg)
        seconds = 0.0
        for i, (start, tempo) in enumerate(changes):
            end = changes[i + 1][0] if i + 1 < len(changes) else None
            if tick <= start:
                break
            stop = tick if end is None or tick < end else end
            seconds += mido.tick2second(stop - start, tpb, tempo)
        print(repr(seconds))


main()
