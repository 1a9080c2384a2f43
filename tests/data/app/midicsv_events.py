#!/usr/bin/env python3
"""Prints the musical content of a MIDI file as midicsv reads it, one event a line, sorted:
notes (a note-on of velocity 0 is a note-off), controllers, programs and tempos, each with its
time in quarter notes (rounded to 1/960) so files of different resolutions compare. A file
without a tempo at its start plays at the default 500000 microseconds a quarter, so that tempo is
listed for it. With "starts" only the note-ons, programs and tempos (in beats a minute) are listed."""
import subprocess
import sys

rows = subprocess.run(["midicsv", sys.argv[1]], capture_output=True, text=True, errors="replace", check=True).stdout
division = None
out = []
for line in rows.splitlines():
    f = [x.strip() for x in line.split(",")]
    if len(f) < 3:
        continue
    kind = f[2]
    if kind == "Header":
        division = int(f[5])
        continue
    t = round(int(f[1]) * 960 / division)
    if kind == "Note_on_c":
        ch, note, vel = f[3], f[4], int(f[5])
        out.append(f"{t} note_{'on' if vel else 'off'} {ch} {note}" + (f" {vel}" if vel else ""))
    elif kind == "Note_off_c":
        out.append(f"{t} note_off {f[3]} {f[4]}")
    elif kind == "Control_c":
        out.append(f"{t} control {f[3]} {f[4]} {f[5]}")
    elif kind == "Program_c":
        out.append(f"{t} program {f[3]} {f[4]}")
    elif kind == "Tempo":
        out.append(f"{t} tempo {f[3]}")
if not any(l.startswith("0 tempo ") for l in out):
    out.append("0 tempo 500000")
if len(sys.argv) > 2 and sys.argv[2] == "starts":
    # Tempos as beats a minute to a thousandth: a tempo kept as beats a minute comes back within a
    # microsecond a quarter.
    def bpm(l):
        t, _, us = l.split()
        return f"{t} tempo {60e6 / int(us):.3f}"
    out = [bpm(l) if " tempo " in l else l for l in out if " note_on " in l or " program " in l or " tempo " in l]
for l in sorted(out):
    print(l)
