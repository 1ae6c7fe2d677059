#!/usr/bin/env python3
# kiv-convert's shaping options against the Python reference: the span that
# --start, --end and --trim keep, the mean that --dc-block removes, the gain that
# --normalize chooses, the rate that --fit picks at the budget's boundary and the
# length and end level of --loop and the heard encoder's bytes, each compared
# with what the reference computes from the samples themselves. argv[1] =
# kiv-convert.
import atexit, math, os, re, shutil, struct, subprocess, sys, tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'engine', 'reference'))
from engine_reference import render, dmc_period
from shaping_reference import *
from heard_reference import heard_dmc

convert = sys.argv[1]
work = tempfile.mkdtemp(prefix='kiv-shaping.')
atexit.register(shutil.rmtree, work, True)
failures = 0
checks = 0

def check(name, ok, detail=''):
    global failures, checks
    checks += 1
    if not ok:
        failures += 1
        print('FAIL', name, detail)

def write_wav(path, samples, channels, rate):
    data = struct.pack('<%dh' % len(samples), *samples)
    header = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack(
        '<IHHIIHH', 16, 1, channels, rate, rate * channels * 2, channels * 2, 16) + b'data' + struct.pack('<I', len(data))
    open(path, 'wb').write(header + data)

def run(*args):
    p = subprocess.run([convert] + list(args), capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr

def info(*args):
    code, out, err = run('--info', *args)
    assert code == 0, (args, err)
    return out

def field(text, pattern):
    m = re.search(pattern, text, re.M)
    assert m, (pattern, text)
    return m.groups()

DEFAULTS = dict(amp=100, pitch=0, low=0, mid=0, high=0, encode=15, decode=15, bits=7, reverse=0)

def reference_dmc(samples, channels, rate, **changes):
    p = dict(DEFAULTS); p.update(changes)
    stream, _ = render(samples, channels, rate, p, False)
    return bytes(stream)

def dmc(path, *args):
    out = os.path.join(work, 'out.dmc')
    if os.path.exists(out): os.remove(out)
    code, _, err = run(*args, path, out)
    assert code == 0, (args, err)
    return open(out, 'rb').read()

# Signals whose loud part starts and ends at known frames, with an offset.
def burst(frames, channels, lead, tail, amplitude, offset, seed):
    out = []
    lcg = seed
    for n in range(frames):
        inside = lead <= n < frames - tail
        for c in range(channels):
            lcg = (lcg * 1664525 + 1013904223) & 0xFFFFFFFF
            hiss = (lcg >> 24) % 17 - 8  # a floor of noise far below the thresholds
            v = offset + hiss + (int(amplitude * math.sin(n * 0.05 * (c + 1))) if inside else 0)
            out.append(max(-32768, min(32767, v)))
    return out

signals = {
    'mono 44100': (burst(9000, 1, 1500, 2100, 9000, 0, 1), 1, 44100),
    'stereo 22050 offset': (burst(7000, 2, 800, 1300, 6000, 700, 2), 2, 22050),
    'mono 8000 quiet offset': (burst(3000, 1, 300, 200, 900, -400, 3), 1, 8000),
}

for name, (samples, ch, rate) in signals.items():
    path = os.path.join(work, name.replace(' ', '_') + '.wav')
    write_wav(path, samples, ch, rate)
    frames = len(samples) // ch

    # --trim at several thresholds: the span and the bytes of the cut source.
    for db in (-48, -30, -12):
        span = trimmed_span(samples, ch, 0, frames, db)
        if span is None:
            code, _, err = run('--info', '--trim=%d' % db, path)
            check('%s: --trim=%d on silence is exit 1' % (name, db), code == 1, err)
            continue
        got = tuple(map(int, field(info('--trim=%d' % db, path), r'^kept frames: (\d+)\.\.(\d+)')))
        check('%s: --trim=%d keeps the reference span' % (name, db), got == span, (got, span))
        cut = samples[span[0] * ch:span[1] * ch]
        check('%s: --trim=%d writes the cut source\'s bytes' % (name, db),
              dmc(path, '--trim=%d' % db) == reference_dmc(cut, ch, rate))

    # --start and --end in seconds and in frames.
    for start, end in (('0.05', '0.15'), ('100f', '2345f'), ('0.0', '%df' % (frames - 1))):
        def frame_of(t):
            return int(t[:-1]) if t.endswith('f') else (int(t.replace('.', '')) * rate + 10 ** (len(t.split('.')[1])) // 2) // 10 ** len(t.split('.')[1])
        a, b = frame_of(start), min(frame_of(end), frames)
        got = tuple(map(int, field(info('--start=' + start, '--end=' + end, path), r'^kept frames: (\d+)\.\.(\d+)')))
        check('%s: --start=%s --end=%s keeps frames %d..%d' % (name, start, end, a, b), got == (a, b), got)
        check('%s: --start=%s --end=%s writes the cut source\'s bytes' % (name, start, end),
              dmc(path, '--start=' + start, '--end=' + end) == reference_dmc(samples[a * ch:b * ch], ch, rate))

    # --dc-block: the mean of the kept span, then the bytes without it.
    span = trimmed_span(samples, ch, 0, frames, -30)
    cut = samples[span[0] * ch:span[1] * ch]
    mean = rounded_mean(samples, ch, span[0], span[1])
    got = int(field(info('--trim=-30', '--dc-block', path), r'^dc offset removed: (-?\d+)')[0])
    check('%s: --dc-block removes the span\'s mean %d' % (name, mean), got == mean, got)
    check('%s: --dc-block writes the bytes without it' % name,
          dmc(path, '--trim=-30', '--dc-block') == reference_dmc(cut, ch, rate, dc=mean))

    # --normalize, with and without the equaliser and the offset.
    for db, eq, dc in ((-1, {}, False), (-6, dict(low=6, high=-3), True), (0, dict(mid=9), False)):
        p = dict(DEFAULTS); p.update(eq)
        if dc: p['dc'] = mean
        values = conditioned(cut, ch, rate, p)
        gain = normalize_gain(values, db)
        target = db_level(db)
        check('%s: db_level(%d) is %d, 2^23 x 10^(%d/20) rounded' % (name, db, target, db),
              abs(target - FULL_SCALE * 10 ** (db / 20)) <= 1)
        args = ['--trim=-30', '--normalize=%d' % db] + ['--%s=%d' % kv for kv in eq.items()] + (['--dc-block'] if dc else [])
        got_gain, got_peak = map(int, field(info(*args, path), r'^normalize: peak \d+ \([^)]*\), gain (\d+)/65536 .*peak after (\d+)'))
        check('%s: --normalize=%d %s: the gain of the largest peak within %d' % (name, db, eq, target), got_gain == gain,
              (got_gain, gain))
        check('%s: --normalize=%d %s: the peak sits at the target' % (name, db, eq),
              got_peak == gained_peak(values, gain) and got_peak <= target and gained_peak(values, gain + 1) > target,
              got_peak)
        check('%s: --normalize=%d %s: the bytes with that gain' % (name, db, eq),
              dmc(path, *args) == reference_dmc(cut, ch, rate, gain=gain, **p))

    # --fit at the boundary: a budget of exactly a rate's size picks that rate, one
    # byte less the next rate down that fits.
    for pad in ([], ['--pad']):
        sizes = {}
        for r in range(16):
            n = (bit_count(frames, rate, r) + 7) // 8
            sizes[r] = padded(n) if pad else n
        for r in (15, 11, 6, 0):
            for budget in (sizes[r], sizes[r] - 1):
                fits = [x for x in range(15, -1, -1) if sizes[x] <= budget]
                code, out, err = run('--info', '--fit', '--max-bytes=%d' % budget, *pad, path)
                if budget < 17:
                    check('%s: --max-bytes=%d is a usage error' % (name, budget), code == 2, err)
                elif not fits:
                    want = min(sizes.values())
                    check('%s: --fit %s --max-bytes=%d fails naming %d' % (name, pad, budget, want),
                          code == 1 and ('smallest .dmc is %d bytes' % want) in err, err)
                else:
                    rate_got, size_got = map(int, field(out, r'^fit: rate (\d+), (\d+) of'))
                    check('%s: --fit %s --max-bytes=%d picks rate %d' % (name, pad, budget, fits[0]),
                          rate_got == fits[0] and size_got == sizes[fits[0]], (rate_got, size_got))
                    rates = field(out, r'^rates: (\d+)hz > (\d+)hz')
                    check('%s: --fit decodes at the rate it picks' % name, rates[0] == rates[1], rates)
        out = info('--fit', '--max-bytes=%d' % sizes[6], '--decode=2', path)
        check('%s: --fit keeps a given --decode' % name, int(field(out, r'^rates: \d+hz > (\d+)hz')[0]) == round(39375000 / 22 / dmc_period(2)), out)

    # --loop: the source's bits, then the shortest tail that ends on the start level.
    for extra, start in (([], 64), (['--encoder=trellis'], 64), (['--bit-reverse', '--amp=400'], 64),
                         (['--start-level=0'], 0), (['--start-level=37', '--amp=300'], 37),
                         (['--encoder=trellis', '--start-level=127'], 127), (['--encoder=heard'], 64),
                         (['--encoder=heard', '--start-level=1', '--end-level=1'], 1),
                         (['--encoder=trellis', '--end-level=64'], 64)):
        looped = dmc(path, '--loop', *extra)
        reverse = '--bit-reverse' in extra
        amp = int(next((e.split('=')[1] for e in extra if e.startswith('--amp=')), 100))
        source_bits = bit_count(frames, rate, 15)
        bits = list(played_bits(looped, reverse))
        end_level = level_after(bits[:source_bits], start)
        check('%s: --loop %s: 16n + 1 bytes' % (name, extra), len(looped) % 16 == 1, len(looped))
        check('%s: --loop %s: the counter ends where it started' % (name, extra), level_after(bits, start) == start,
              level_after(bits, start))
        want = shortest_loop_bytes(end_level, source_bits, start)
        check('%s: --loop %s: the shortest such length' % (name, extra), len(looped) == want, (len(looped), want))
        if not any(e.startswith('--encoder=') for e in extra):
            plain = reference_dmc(samples, ch, rate, amp=amp, reverse=int(reverse), start=start)
            check('%s: --loop %s: the source\'s bits unchanged' % (name, extra),
                  bits[:source_bits] == list(played_bits(plain, reverse))[:source_bits])

# A level exactly at the threshold is kept: only full scale's negative end reaches 0 dBFS.
edge = [0] * 500
edge[123] = -32768
edge[321] = 32767
path = os.path.join(work, 'edge.wav')
write_wav(path, edge, 1, 44100)
got = tuple(map(int, field(info('--trim=0', path), r'^kept frames: (\d+)\.\.(\d+)')))
check('--trim=0 keeps the one frame at full scale', got == (123, 124) == trimmed_span(edge, 1, 0, 500, 0), got)

# A stream whose counter is held back at the top an odd number of times cannot
# walk straight back to its start: the loop's tail goes by the end of the range.
for frames in range(1250, 1400):
    square = [32767 if (n // 200) % 2 == 0 else 0 for n in range(frames)]
    bits = bit_count(frames, 44100, 15)
    plain = reference_dmc(square, 1, 44100)
    held = 0
    l = 64
    for b in list(played_bits(plain, False))[:bits]:
        if dac(l, b) == l: held += 1
        l = dac(l, b)
    if held % 2 == 1: break
check('a square wave with an odd number of held bits is found', held % 2 == 1)
path = os.path.join(work, 'square.wav')
write_wav(path, square, 1, 44100)
looped = dmc(path, '--loop')
played = list(played_bits(looped, False))
check('--loop after odd held bits: the counter ends where it started', level_after(played) == 64, level_after(played))
check('--loop after odd held bits: the shortest length',
      len(looped) == shortest_loop_bytes(level_after(played[:bits]), bits), len(looped))

# --encoder=heard: the bytes of the search written again from its description,
# past the decision delay, at a slow rate, from and to other levels, louder.
song = [int(12000 * math.sin(n * 0.05) + 6000 * math.sin(n * 0.31) + ((n * 7919) % 2001 - 1000) * 3)
        for n in range(4000)]
path = os.path.join(work, 'song.wav')
write_wav(path, song, 1, 44100)
for args in ([], ['--encode=3', '--decode=3'], ['--start-level=127', '--end-level=30'],
             ['--amp=300', '--end-level=0'], ['--encode=15', '--decode=9', '--start-level=1']):
    p = dict(DEFAULTS)
    for a in args:
        key, value = a[2:].split('=')
        if key in ('encode', 'decode', 'amp'): p[key] = int(value)
        if key == 'start-level': p['start'] = int(value)
    end = next((int(a.split('=')[1]) for a in args if a.startswith('--end-level=')), -1)
    check('--encoder=heard %s: the reference\'s bytes' % args,
          dmc(path, '--encoder=heard', *args) == heard_dmc(song, 1, 44100, p, end))

print('shaping reference: %d checks, %d failed' % (checks, failures))
sys.exit(1 if failures else 0)
