# The shaping of a sample before and after the engine, computed a second way in
# plain Python integers: the span kept by a level threshold, the mean, the
# normalising gain by a search rather than a formula, the stream sizes per rate,
# and the shortest looping length by a search over the counter's reachable levels.
from engine_reference import PERIODS, dmc_period, pitch_factor, render, mixed, tdiv, mul_q16, db_to_gain, one_pole

FULL_SCALE = 1 << 23

def db_level(db):
    # 10^(db/20) in Q30 by repeated steps of -1 dB, then scaled to full scale.
    v = 1 << 30
    for _ in range(-db):
        v = (v * 956973408 + (1 << 29)) >> 30
    return (v * FULL_SCALE + (1 << 29)) >> 30

def trimmed_span(samples, channels, first, end, db):
    t = db_level(db)
    loud = [n for n in range(first, end) if abs(mixed(samples, channels, n)) >= t]
    return (loud[0], loud[-1] + 1) if loud else None

def rounded_mean(samples, channels, first, end):
    n = end - first
    return (sum(mixed(samples, channels, f) for f in range(first, end)) + n // 2) // n

def conditioned(samples, channels, rate, p):
    # The conditioned frames at unity gain: the render's conditioning, stopped
    # before the encoder.
    eq = p['low'] != 0 or p['mid'] != 0 or p['high'] != 0
    c300, c3000 = one_pole(3000, rate), one_pole(30000, rate)
    gl, gm, gh = db_to_gain(p['low']), db_to_gain(p['mid']), db_to_gain(p['high'])
    lp300 = lp3000 = 0
    out = []
    for n in range(len(samples) // channels):
        x = mixed(samples, channels, n) - p.get('dc', 0)
        if eq:
            lp300 = lp300 + tdiv((x - lp300) * c300, 1 << 24)
            lp3000 = lp3000 + tdiv((x - lp3000) * c3000, 1 << 24)
            x = mul_q16(gl, lp300) + mul_q16(gm, lp3000 - lp300) + mul_q16(gh, x - lp3000)
        out.append(max(-(1 << 28), min(1 << 28, x)))
    return out

def gained_peak(values, g):
    return max(max(abs((g * v) >> 16) for v in values), 0)

def normalize_gain(values, db):
    # The largest gain whose peak stays at or below the target, by bisection.
    target = db_level(db)
    lo, hi = 0, 1 << 31
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if gained_peak(values, mid) <= target: lo = mid
        else: hi = mid
    return min(lo, (1 << 31) - 1)

def bit_count(frames, rate, encode, pitch=0):
    step = (dmc_period(encode) * pitch_factor(pitch) * rate * 22 + 19687500) // 39375000
    return (frames * (1 << 30) + step - 1) // step

def padded(n):
    return 1 if n <= 1 else (n - 1 + 15) // 16 * 16 + 1

def dac(l, b):
    return (l + 2 if l <= 125 else l) if b else (l - 2 if l >= 2 else l)

def played_bits(stream, reverse):
    for byte in stream:
        if reverse: byte = int('{:08b}'.format(byte)[::-1], 2)
        for e in range(8):
            yield (byte >> e) & 1

def level_after(bits, start=64):
    l = start
    for b in bits: l = dac(l, b)
    return l

def shortest_loop_bytes(level, source_bits, start=64):
    # The levels the counter can reach after k more bits, grown one bit at a time,
    # until a 16n + 1 length's tail can end on the start level.
    reach = {level}
    k = 0
    while True:
        total = source_bits + k
        if total % 8 == 0 and (total // 8) % 16 == 1 and start in reach:
            return total // 8
        reach = {dac(l, b) for l in reach for b in (0, 1)}
        k += 1
