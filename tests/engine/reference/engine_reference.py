# A second, independent implementation of the engine in plain Python integers,
# written from the algorithm's description rather than from the C++ code. It
# produces the digests that golden_test.cpp checks:
#   python3 engine_reference.py goldens
# Or, for one WAV file: engine_reference.py file.wav channels rate amp pitch low
#   mid high encode decode bits reverse model  -> .dmc bytes (hex), model samples
import sys, struct, math

PERIODS = [428,380,340,320,286,254,226,214,190,160,142,128,106,84,72,54]
PAL_PERIODS = [398,354,316,298,276,236,210,198,176,148,132,118,98,78,66,50]
# CPU clock as (numerator, denominator) Hz: NTSC 39375000/22, PAL 26601712.5/16.
CLOCKS = [(39375000, 22), (53203425, 32)]
def dmc_period(i, region=0):
    t = PAL_PERIODS if region == 1 else PERIODS
    return t[0] if i < 0 else (t[15] if i > 15 else t[i])
def tdiv(a, b):  # truncating division
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q
def pitch_factor(p):
    p = max(-240, min(240, p)); a = p + 240; v = 1 << 28
    for _ in range(a % 120): v = (v * 1079961947 + (1 << 29)) >> 30
    return v << (a // 120)
def db_to_gain(db):
    v = 1 << 30; k = 1204758142 if db > 0 else 956973408
    for _ in range(abs(db)): v = (v * k + (1 << 29)) >> 30
    return (v + 8192) >> 14
def amp_to_gain(a): return tdiv(a * 65536 + 50, 100)
def one_pole(f, rate):
    w = tdiv(f * 674651910 + rate // 2, rate)
    if w >= 6 * (1 << 32): return 1 << 24
    i = 0
    while w > (1 << 27): w >>= 1; i += 1
    d = ((w * w) >> 30) + 6 * (w + (1 << 31))
    o = tdiv(w * 3 * (1 << 32) + d // 2, d)
    r = (1 << 30) - o
    for _ in range(i): r = (r * r + (1 << 29)) >> 30
    return ((1 << 30) + 32 - r) >> 6
def wrap32(x): x &= 0xFFFFFFFF; return x - (1 << 32) if x >= 1 << 31 else x
def mul_q16(g, x): return wrap32((g * x) >> 16)

def mixed(samples, channels, n):
    return 256 * samples[n] if channels == 1 else 128 * (samples[2*n] + samples[2*n+1])

def bit_step(frames, rate, p):
    # The Q30 source frames per bit, the source's bits and the 44100 Hz samples they play for.
    region = p.get('region', 0)
    num, den = CLOCKS[region]
    step = (dmc_period(p['encode'], region) * pitch_factor(p['pitch']) * rate * den + num // 2) // num
    total = 0 if step == 0 else (frames * (1 << 30) + step - 1) // step
    too_long = total > 10**9
    total_bits = total_out = 0
    if total > 0 and not too_long:
        out = (dmc_period(p['decode'], region) * total * den * 44100 + num - 1) // num
        too_long = out > 10**9
        if not too_long: total_bits, total_out = total, out
    return step, total_bits, total_out

def conditioned_frames(samples, channels, rate, p):
    frames = len(samples) // channels
    eq = p['low'] != 0 or p['mid'] != 0 or p['high'] != 0
    c300, c3000 = one_pole(3000, rate), one_pole(30000, rate)
    gl, gm, gh = db_to_gain(p['low']), db_to_gain(p['mid']), db_to_gain(p['high'])
    ga = p['gain'] if 'gain' in p else amp_to_gain(p['amp'])
    # conditioned values of all frames (each exactly once, in order)
    cond = []
    lp300 = lp3000 = 0
    for n in range(frames):
        x = mixed(samples, channels, n) - p.get('dc', 0)
        if eq:
            lp300 = lp300 + tdiv((x - lp300) * c300, 1 << 24)
            lp3000 = lp3000 + tdiv((x - lp3000) * c3000, 1 << 24)
            x = wrap32(mul_q16(gl, lp300) + mul_q16(gm, lp3000 - lp300) + mul_q16(gh, x - lp3000))
        x = mul_q16(ga, x)
        x = max(-(1 << 28), min(1 << 28, x))
        cond.append(x)
    return cond

def render(samples, channels, rate, p, model):
    frames = len(samples) // channels
    region = p.get('region', 0); start = p.get('start', 64)
    num, den = CLOCKS[region]
    step, total_bits, total_out = bit_step(frames, rate, p)
    cond = conditioned_frames(samples, channels, rate, p)
    def cframe(n): return cond[min(n, frames - 1)]
    def dac(l, b): return (l + 2 if l <= 125 else l) if b else (l - 2 if l >= 2 else l)
    pos = 0; lev = start; bits = []
    nbytes = (total_bits + 7) // 8
    stream = []
    for _ in range(nbytes):
        byte = 0
        for i in range(8):
            if len(bits) < total_bits:
                j = pos >> 30; va = cframe(j); vb = cframe(j + 1); g = (pos >> 14) & 0xFFFF
                v = va + mul_q16(g, vb - va)
                b = 1 if v >= (lev - 64) * (1 << 17) else 0
            else:
                b = 1 if lev < 64 else 0
            bits.append(b); byte |= b << i; lev = dac(lev, b); pos += step
        if p['reverse']: byte = int('{:08b}'.format(byte)[::-1], 2)
        stream.append(byte)
    # model
    def quant(L, nb):
        h = 1 << (nb - 1); d = (h * (L - 64) + 32) >> 6
        d = min(d, h - 1); d = max(d, -h); return (32768 // h) * d
    curve = [tdiv((min(i, 254) - 128) * 30448549888, 50 * min(i, 254) + 22638) for i in range(256)]
    levels = []; l = start
    for byte in stream:
        for e in range(8):
            l = dac(l, (byte >> e) & 1); levels.append(quant(l, p['bits']))
    # Time in units of a sub-sample's fraction of a cycle: a bit lasts
    # period x 4 x den x 44100 / gcd, a sub-sample num / gcd of them.
    from math import gcd
    g = gcd(num, 4 * den * 44100)
    bl = dmc_period(p['decode'], region) * (4 * den * 44100 // g)
    sub = num // g
    dcc, lpc = one_pole(212, 176400), one_pole(154000, 176400)
    # The model starts settled at the start level: its DC filter holds the curve value there.
    outs = []; play_bit = 0; phase = 0; dc = curve[(quant(start, p['bits']) + 32768) >> 8]; lp = 0
    def level_at(): return levels[min(play_bit, total_bits - 1)]
    for _ in range(total_out):
        if model:
            s = 0
            for k in range(4):
                y = curve[(level_at() + 32768) >> 8]
                dc = dc + tdiv((y - dc) * dcc, 1 << 24)
                lp = lp + tdiv((y - dc - lp) * lpc, 1 << 24)
                s += lp
                phase += sub
                if phase >= bl: phase -= bl; play_bit += 1
            outs.append(max(-32768, min(32767, (s + 8192) // 16384)))
        else:
            outs.append(level_at())
            phase += 4 * sub
            if phase >= bl: phase -= bl; play_bit += 1
    return stream, outs

def golden_signal(frames, channels, seed):
    # Integer only, so that every platform builds the same samples: a ramp, a
    # square and noise from a 32-bit LCG. Kept in step with golden_signal in
    # golden_test.cpp.
    out = []
    lcg = seed
    for i in range(frames * channels):
        lcg = (lcg * 1664525 + 1013904223) & 0xFFFFFFFF
        v = ((i * 37) % 200 - 100) * 150 + (5000 if (i // 47) % 2 else -5000) + ((lcg >> 20) % 4096) - 2048
        v = v * (seed % 5 + 1)
        out.append(max(-32768, min(32767, v)))
    return out

def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h

# name, channels, rate, frames, seed, amp, pitch, low, mid, high, encode, decode, bits, reverse
GOLDEN_CASES = [
    ("defaults", 1, 44100, 3000, 1, 100, 0, 0, 0, 0, 15, 15, 7, 0),
    ("stereo equaliser", 2, 44100, 3000, 2, 130, 37, 6, -3, 9, 15, 15, 8, 0),
    ("loud slow", 2, 22050, 2000, 3, 400, -150, 24, 24, 24, 12, 3, 5, 1),
    ("two bits pitch up", 1, 48000, 2500, 4, 60, 240, -24, 12, -6, 9, 15, 2, 0),
    ("wide steps", 2, 96000, 60000, 5, 100, 200, 3, 0, 0, 0, 15, 6, 1),
    ("low rate pitch down", 1, 8000, 1000, 6, 250, -240, 0, 0, 18, 15, 0, 7, 0),
    ("quiet", 1, 11025, 1500, 7, 7, -1, -12, 0, 1, 4, 7, 8, 0),
    ("rate thirteen", 1, 44100, 2000, 8, 90, 0, 0, 0, 0, 13, 13, 7, 0),
]
# name, channels, rate, frames, seed, the nine parameters above, start level, region
LEVEL_REGION_CASES = [
    ("pal", 1, 44100, 3000, 9, 100, 0, 0, 0, 0, 15, 15, 7, 0, 64, 1),
    ("pal slow decode", 2, 22050, 1500, 10, 120, 30, 0, 4, 0, 13, 2, 8, 0, 64, 1),
    ("start at zero", 1, 44100, 2000, 11, 100, 0, 0, 0, 0, 15, 15, 7, 0, 0, 0),
    ("odd start pal", 1, 32000, 2000, 12, 300, -20, 0, 0, 0, 9, 11, 6, 1, 127, 1),
    ("odd start low bits", 1, 11025, 1200, 13, 80, 0, 0, 0, 0, 4, 4, 3, 0, 37, 0),
]

if __name__ == '__main__':
    if sys.argv[1:] == ['goldens']:
        keys = ['amp','pitch','low','mid','high','encode','decode','bits','reverse','start','region']
        for c in GOLDEN_CASES + LEVEL_REGION_CASES:
            name, ch, rate, frames, seed = c[:5]
            p = dict(zip(keys, c[5:]))
            samples = golden_signal(frames, ch, seed)
            stream, plain = render(samples, ch, rate, p, False)
            _, modelled = render(samples, ch, rate, p, True)
            pack = lambda xs: struct.pack('<%dh' % len(xs), *xs)
            extra = ', %d, %d' % tuple(c[14:16]) if len(c) > 14 else ''
            print('      {"%s", %d, %d, %d, %d, {%s}, %d, 0x%08Xu, %d, 0x%08Xu, 0x%08Xu%s},' % (
                name, ch, rate, frames, seed, ', '.join(str(int(x)) for x in c[5:14]), len(stream),
                fnv1a(stream), len(plain), fnv1a(pack(plain)), fnv1a(pack(modelled)), extra))
        sys.exit(0)
    wav, ch, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    keys = ['amp','pitch','low','mid','high','encode','decode','bits','reverse']
    p = dict(zip(keys, map(int, sys.argv[4:13]))); model = int(sys.argv[13])
    data = open(wav, 'rb').read()[44:]
    samples = list(struct.unpack('<%dh' % (len(data) // 2), data))
    stream, outs = render(samples, ch, rate, p, model)
    sys.stdout.write(bytes(stream).hex() + '\n' + ','.join(map(str, outs)) + '\n')
