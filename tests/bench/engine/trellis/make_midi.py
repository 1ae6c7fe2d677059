#!/usr/bin/env python3
# Writes the MIDI files the heard benchmark renders with fluidsynth: a bass line,
# piano chords, and a band (bass, piano, strings, drums), eight bars at 100 bpm.
#   make_midi.py OUT_DIR
import struct, sys

TICKS = 480  # per quarter note

def var(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)

def track(events):
    # events: (tick, bytes); sorted, written with delta times
    data, now = b'', 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        data += var(tick - now) + message
        now = tick
    data += var(0) + b'\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(data)) + data

def note(events, channel, start, length, key, velocity):
    events.append((start, bytes([0x90 | channel, key, velocity])))
    events.append((start + length, bytes([0x80 | channel, key, 0])))

def song(parts):
    events = [(0, b'\xff\x51\x03' + (600000).to_bytes(3, 'big'))]  # 100 bpm
    chords = [(36, [60, 64, 67]), (45, [57, 60, 64]), (41, [57, 60, 65]), (43, [59, 62, 67])]
    programs = {'bass': (0, 33), 'piano': (1, 0), 'strings': (2, 48)}
    for name, (channel, program) in programs.items():
        if name in parts:
            events.append((0, bytes([0xC0 | channel, program])))
    for bar in range(8):
        root, triad = chords[bar % 4]
        t = bar * 4 * TICKS
        if 'bass' in parts:
            for beat, offset in enumerate([0, 12, 7, 12]):
                note(events, 0, t + beat * TICKS, TICKS - 40, root + offset, 100)
        if 'piano' in parts:
            for half in range(2):
                for key in triad:
                    note(events, 1, t + half * 2 * TICKS, 2 * TICKS - 60, key, 80)
            for i, key in enumerate([triad[2] + 12, triad[1] + 12, triad[0] + 12, triad[1] + 12]):
                note(events, 1, t + i * TICKS, TICKS // 2, key, 70)
        if 'strings' in parts:
            for key in triad:
                note(events, 2, t, 4 * TICKS - 10, key - 12, 60)
        if 'drums' in parts:
            for eighth in range(8):
                note(events, 9, t + eighth * TICKS // 2, 100, 42, 70)  # closed hat
            for beat in (0, 2):
                note(events, 9, t + beat * TICKS, 200, 36, 110)  # kick
            for beat in (1, 3):
                note(events, 9, t + beat * TICKS, 200, 38, 100)  # snare
    header = b'MThd' + struct.pack('>IHHH', 6, 0, 1, TICKS)
    return header + track(events)

out = sys.argv[1]
for name, parts in [('bass', {'bass'}), ('piano', {'piano'}), ('band', {'bass', 'piano', 'strings', 'drums'})]:
    with open('%s/%s.mid' % (out, name), 'wb') as f:
        f.write(song(parts))
