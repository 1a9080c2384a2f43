#!/usr/bin/python3
# Prints what python3-mido reads from a MIDI file, one line per event, times in ticks of 960 per
# quarter note: "track tick kind fields". Notes are paired oldest first per channel and key and
# printed as "note channel key velocity duration"; an off without an open note is no note (it never
# sounded), and a note still open at the track's end ends there. Meta events the comparison does not need
# (end of track, sequencer specific, time signature clocks) are left out.
import sys
import mido

f = mido.MidiFile(sys.argv[1], clip=True)
div = f.ticks_per_beat
def model(t):
    return t * 960 // div

for n, track in enumerate(f.tracks):
    t = 0
    open_notes = {}
    lines = []
    for m in track:
        t += m.time
        if m.type == 'note_on' and m.velocity > 0:
            open_notes.setdefault((m.channel, m.note), []).append((t, m.velocity, len(lines)))
            lines.append(None)
        elif m.type in ('note_on', 'note_off'):
            q = open_notes.get((m.channel, m.note))
            if q:
                start, vel, at = q.pop(0)
                lines[at] = (model(start), 'note %d %d %d %d' % (m.channel, m.note, vel, model(t) - model(start)))
        elif m.type == 'control_change':
            lines.append((model(t), 'cc %d %d %d' % (m.channel, m.control, m.value)))
        elif m.type == 'program_change':
            lines.append((model(t), 'program %d %d' % (m.channel, m.program)))
        elif m.type == 'pitchwheel':
            lines.append((model(t), 'wheel %d %d' % (m.channel, m.pitch)))
        elif m.type == 'aftertouch':
            lines.append((model(t), 'chanaft %d %d' % (m.channel, m.value)))
        elif m.type == 'polytouch':
            lines.append((model(t), 'keyaft %d %d %d' % (m.channel, m.note, m.value)))
        elif m.type == 'set_tempo':
            lines.append((model(t), 'tempo %d' % m.tempo))
        elif m.type == 'time_signature':
            lines.append((model(t), 'meter %d/%d' % (m.numerator, m.denominator)))
        elif m.type == 'key_signature':
            lines.append((model(t), 'key %s' % m.key))
        elif m.type in ('marker', 'cue_marker', 'lyrics'):
            lines.append((model(t), '%s %s' % (m.type, m.text)))
    for (channel, key), q in open_notes.items():
        for start, vel, at in q:
            lines[at] = (model(start), 'note %d %d %d %d' % (channel, key, vel, model(t) - model(start)))
    for l in sorted(x for x in lines if x is not None):
        print('%d %d %s' % (n, l[0], l[1]))
