#!/usr/bin/env python3
"""Prints the musical content of a MIDI file as midicsv reads it, one event a line, sorted:
notes (a note-on of velocity 0 is a note-off), controllers, programs and tempos, each with its
time in quarter notes (rounded to 1/960) so files of different resolutions compare. A file
without a tempo at its start plays at the default 500000 microseconds a quarter, so that tempo is
listed for it. With "starts" only the note-ons, programs and tempos (in beats a minute) are listed.
With "kept" what a file holds whatever its resolution and track layout: each note (channel, key,
velocity, start and end: a note-off ends the oldest open note of its key, a note still open at its
track's end ends there), controller, program, pitch bend and tempo (beats a minute to a
hundredth; of two tempos at one time the later), and the names and copyright texts the file carries (an empty name is none).
With "tempos" the tempos alone, each in microseconds a quarter as the file holds it."""
import subprocess
import sys

rows = subprocess.run(["midicsv", sys.argv[1]], capture_output=True, text=True, errors="replace", check=True).stdout
mode = sys.argv[2] if len(sys.argv) > 2 else "all"
division = None
out = []
open_notes = {}
track_end = {}
for line in rows.splitlines():
    f = [x.strip() for x in line.split(",")]
    if len(f) < 3:
        continue
    kind = f[2]
    if kind == "Header":
        division = int(f[5])
        continue
    t = round(int(f[1]) * 960 / division)
    if mode == "kept":
        if kind in ("Note_on_c", "Note_off_c"):
            queue = open_notes.setdefault((f[0], f[3], f[4]), [])
            if kind == "Note_on_c" and int(f[5]) > 0:
                queue.append((t, f[5]))
            elif queue:
                start, vel = queue.pop(0)
                out.append(f"{start} note {f[3]} {f[4]} {vel} to {t}")
        elif kind == "Pitch_bend_c":
            out.append(f"{t} bend {f[3]} {f[4]}")
        elif kind in ("Title_t", "Copyright_t"):
            text = line.split(",", 3)[3].strip()
            if text != '""':
                out.append(f"text {kind} {text}")
        elif kind == "End_track":
            track_end[f[0]] = t
        if kind not in ("Control_c", "Program_c", "Tempo"):
            continue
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
for (track, ch, key), queue in open_notes.items():
    for start, vel in queue:
        out.append(f"{start} note {ch} {key} {vel} to {track_end.get(track, start)}")
if not any(l.startswith("0 tempo ") for l in out):
    out.append("0 tempo 500000")
if mode == "kept":
    # One tempo holds at a time: of two at the same time the later one plays.
    tempos = {}
    for l in out:
        if " tempo " in l:
            tempos[l.split()[0]] = f"{l.split()[0]} tempo {60e6 / int(l.split()[2]):.2f}"
    out = [l for l in out if " tempo " not in l] + list(tempos.values())
if mode == "tempos":
    out = [l for l in out if " tempo " in l]
if mode == "starts":
    # Tempos as beats a minute to a thousandth: a tempo kept as beats a minute comes back within a
    # microsecond a quarter.
    def bpm(l):
        t, _, us = l.split()
        return f"{t} tempo {60e6 / int(us):.3f}"
    out = [bpm(l) if " tempo " in l else l for l in out if " note_on " in l or " program " in l or " tempo " in l]
for l in sorted(out):
    print(l)
