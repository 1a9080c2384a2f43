#!/usr/bin/env python3
"""Reads the track window's inspector block out of a saved project, independently of the program.

    inspector_block.py PROJECT    prints one fact a line: version, lock, target, width, the bus
                                  strips' meter record, the first bus of the bus pane's strip list
                                  ("bus -1" when none), the module rows' states, the column of the
                                  mains shown and the three pane widths of the console's defaults

The track window's layout holds its record, the track pane's block, the bus pane's block (its tag
GUID, a length counting what follows it, the version, six settings, the strip list's length and
count, then per strip its id, length and bytes) and then the inspector's: a length counting what
follows it, version, lock, target and width mode as little-endian words; the console's defaults
(a console state: its tag GUID and a section length counting itself; three pane widths; four
meter records); the bus strips' meter record (tap, scale, display, range, enabled, class,
owner), the mains' record, the pane's settings after their length, the console state after its
length (its tag GUID, a section length, the reserved option, the EQ plot range, the module count
and the modules' states) and, from version 5, the column of the mains shown.
"""
import struct
import sys
import uuid

BUS_PANE = uuid.UUID("3A296F80-E8AC-11D4-9CD4-0050DAC9CAC1").bytes_le


def main():
    data = open(sys.argv[1], "rb").read()
    at = data.find(BUS_PANE)
    if at < 0:
        sys.exit("no bus pane block")
    (length,) = struct.unpack_from("<I", data, at + 16)
    count = struct.unpack_from("<I", data, at + 20 + 4 + 24 + 4)[0]
    bus = struct.unpack_from("<i", data, at + 20 + 4 + 24 + 8)[0] if count else -1
    inspector = at + 20 + length
    (size,) = struct.unpack_from("<I", data, inspector)
    if size < 16 + 28 or inspector + 4 + size > len(data):
        sys.exit("no inspector block")
    version, lock, target, width = struct.unpack_from("<4i", data, inspector + 4)
    print("version", version)
    print("lock", lock)
    print("target", target)
    print("width", width)
    defaults = inspector + 20
    (console_size,) = struct.unpack_from("<I", data, defaults + 16)
    widths = struct.unpack_from("<3i", data, defaults + 16 + console_size)
    records = defaults + 16 + console_size + 12 + 4 * 28
    meter = struct.unpack_from("<7i", data, records)
    print("busmeter class", meter[5], "range", meter[3])
    print("bus", bus)
    pane = records + 56
    (pane_size,) = struct.unpack_from("<I", data, pane)
    (state_size,) = struct.unpack_from("<I", data, pane + 4 + pane_size)
    state = pane + 4 + pane_size + 4
    (count,) = struct.unpack_from("<I", data, state + 16 + 12)
    print("modules", *struct.unpack_from("<%di" % count, data, state + 16 + 16))
    column = state + state_size
    print("output", struct.unpack_from("<i", data, column)[0] if version >= 5 else 0)
    print("defaults widths", *widths)


main()
