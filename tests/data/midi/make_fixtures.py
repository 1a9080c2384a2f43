#!/usr/bin/python3
# Writes the MIDI fixtures of the file reader tests with an independent library (python3-mido).
# Run from this folder: /usr/bin/python3 make_fixtures.py
import mido

def song():
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    c = mido.MidiTrack()
    c.append(mido.MetaMessage('track_name', name='Mido Song', time=0))
    c.append(mido.MetaMessage('set_tempo', tempo=400000, time=0))
    c.append(mido.MetaMessage('time_signature', numerator=3, denominator=4, time=0))
    c.append(mido.MetaMessage('key_signature', key='Eb', time=0))
    c.append(mido.MetaMessage('marker', text='Intro', time=480))
    c.append(mido.MetaMessage('set_tempo', tempo=600000, time=960))
    c.append(mido.MetaMessage('end_of_track', time=0))
    f.tracks.append(c)
    p = mido.MidiTrack()
    p.append(mido.MetaMessage('track_name', name='Piano', time=0))
    p.append(mido.Message('program_change', channel=0, program=10, time=0))
    p.append(mido.Message('control_change', channel=0, control=7, value=90, time=0))
    for i, key in enumerate([60, 62, 64, 65, 67, 69, 71, 72]):
        p.append(mido.Message('note_on', channel=0, note=key, velocity=80 + i, time=0 if i == 0 else 0))
        if i == 2:
            p.append(mido.MetaMessage('lyrics', text='La', time=0))
        p.append(mido.Message('note_off', channel=0, note=key, velocity=0, time=240))
    p.append(mido.Message('control_change', channel=0, control=64, value=127, time=0))
    p.append(mido.Message('pitchwheel', channel=0, pitch=4096, time=120))
    p.append(mido.MetaMessage('end_of_track', time=0))
    f.tracks.append(p)
    d = mido.MidiTrack()
    for i in range(4):
        d.append(mido.Message('note_on', channel=9, note=36 + (i % 2) * 2, velocity=100, time=0 if i == 0 else 360))
        d.append(mido.Message('note_on', channel=9, note=36 + (i % 2) * 2, velocity=0, time=120))
    d.append(mido.MetaMessage('end_of_track', time=0))
    f.tracks.append(d)
    f.save('mido_song.mid')

def format0():
    f = mido.MidiFile(type=0, ticks_per_beat=96)
    t = mido.MidiTrack()
    t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    t.append(mido.Message('note_on', channel=0, note=60, velocity=100, time=0))
    t.append(mido.Message('note_on', channel=3, note=64, velocity=100, time=0))
    t.append(mido.Message('note_on', channel=0, note=60, velocity=0, time=96))
    t.append(mido.Message('note_on', channel=3, note=64, velocity=0, time=96))
    t.append(mido.Message('sysex', data=[0x43, 0x10, 0x4C, 0, 0, 0x7E, 0], time=0))
    t.append(mido.MetaMessage('end_of_track', time=0))
    f.tracks.append(t)
    f.save('mido_format0.mid')

song()
format0()
