# The heard encoder computed a second way in plain Python integers, from its
# description: each bit's target is the mean of four conditioned values across
# the bit's span; a level sounds its DAC curve value less the part of the step
# the output's low-pass has not followed yet; the error goes through the
# output's DC high-pass, one update per bit, whose estimate each level's one
# survivor carries, its metric holding over the last 30 time constants a growing
# share of what the estimate will still cost as it decays; bits are final a
# delay after their target, along the best path then, and the paths that left
# it are dropped; the path ends within one step of the end level, and the last
# byte's fill walks there.
from engine_reference import CLOCKS, bit_step, conditioned_frames, dmc_period, mul_q16, one_pole

DELAY = 1024
UNREACHED = None

def dac(l, b):
    return (l + 2 if l <= 125 else l) if b else (l - 2 if l >= 2 else l)

def curve(i):
    a = min(i, 254)
    q = abs((a - 128) * 30448549888) // (50 * a + 22638)
    return q if a >= 128 else -q

def level_value(level):
    # The curve at level, in units of 2^9 conditioned units: the centre's slope is 2^8 a level.
    span = curve(130) - curve(126)
    scaled = curve(2 * level) * 512
    return (scaled + span // 2) // span if scaled >= 0 else -((-scaled + span // 2) // span)

def filters(p):
    units, bit = 3125, dmc_period(p['decode'], p.get('region', 0)) * 308  # NTSC: units of 1/308 cycle
    dc_coef = max(1, min(1 << 24, one_pole(212, 176400) * bit // units))
    r = (1 << 24) - one_pole(154000, 176400)
    power, total = r, 0
    for _ in range((bit + units // 2) // units):
        total += power
        power = (power * r) >> 24
    return dc_coef, (total * units // bit) >> 8

def targets(samples, channels, rate, p):
    frames = len(samples) // channels
    cond = conditioned_frames(samples, channels, rate, p)
    step, total_bits, _ = bit_step(frames, rate, p)
    def value_at(q30):
        j = min(q30 >> 30, frames - 1)
        va, vb = cond[j], cond[min(j + 1, frames - 1)]
        return va + mul_q16((q30 >> 14) & 0xFFFF, vb - va)
    e = step // 8
    return [(value_at(i * step + e) + value_at(i * step + 3 * e) + value_at(i * step + 5 * e) +
             value_at(i * step + 7 * e)) >> 2 for i in range(total_bits)]

def fades(total_bits, dc_coef):
    # Over the last 30 time constants of the high-pass, rising to 256 at the last bit.
    span = min(30 * (1 << 24) // dc_coef, total_bits)
    return [0 if i < total_bits - span else 256 * (i - (total_bits - span) + 1) // span for i in range(total_bits)]

def root_of(n):
    r = 0
    while (r + 1) * (r + 1) <= n: r += 1
    return r

def search(ts, start, end, dc_coef, lag, fs=None):
    dc_coef = max(1 << 12, dc_coef)
    fs = fs or [0] * len(ts)
    k = root_of((1 << 31) // dc_coef)  # 16 sqrt(2^23 / a): what a DC estimate still costs, its root in Q4
    def pending(d, kw):
        t = ((d >> 8) * kw) >> 4
        return t * t
    last_fade = 0
    parity = start & 1
    levels = list(range(parity, 128, 2))
    def sounded(frm, to):
        c = level_value(to)
        return c - (((c - level_value(frm)) * lag) >> 16)
    metric = {l: (0 if l == start else UNREACHED) for l in levels}
    dc = {l: 0 for l in levels}
    came = []  # per bit: level -> the level before
    decided = []  # final levels after each bit
    def trace(level, first, through):
        # The levels after bits first .. through on the survivor ending at level now.
        out = []
        for i in range(len(came) - 1, first - 1, -1):
            if i <= through: out.append(level)
            level = came[i][level]
        return out[::-1]
    for i, v in enumerate(ts):
        vq = (v + 256) >> 9
        k_before, k_after = (k * last_fade) >> 8, (k * fs[i]) >> 8
        last_fade = fs[i]
        new_metric, new_dc, back = {}, {}, {}
        for to in levels:
            best = None
            for frm in (to - 2 if to >= 2 else to, to + 2 if to <= 125 else to):  # from below first
                if metric[frm] is UNREACHED: continue
                x = (sounded(frm, to) - vq) * 256
                d = dc[frm] + (((x - dc[frm]) * dc_coef) >> 24)
                e = (x - d) >> 8
                total = metric[frm] + e * e + pending(d, k_after) - pending(dc[frm], k_before)
                if best is None or total < best[0]: best = (total, d, frm)
            if best is None:
                new_metric[to] = UNREACHED
            else:
                new_metric[to], new_dc[to], back[to] = best
        metric = new_metric
        dc.update(new_dc)
        came.append(back)
        if len(came) - len(decided) == 2 * DELAY:
            best = min((metric[l], l) for l in levels if metric[l] is not UNREACHED)[1]
            decided += trace(best, len(decided), len(decided) + DELAY - 1)
            last = len(decided) - 1
            for l in levels:
                if metric[l] is not UNREACHED and trace(l, last, last)[0] != decided[last]: metric[l] = UNREACHED
    # The end: within one step of the end level if the path can be, the better path, the lower of two as good.
    def key(l): return (max(0, abs(l - end) - 2), metric[l], l)
    last = min((key(l) for l in levels if metric[l] is not UNREACHED))[2]
    return decided + trace(last, len(decided), len(came) - 1)

def heard_dmc(samples, channels, rate, p, end_level=-1):
    start = p.get('start', 64)
    fill = 64 if end_level < 0 else end_level
    ts = targets(samples, channels, rate, p)
    dc_coef, lag = filters(p)
    path = search(ts, start, fill, dc_coef, lag, fades(len(ts), max(1 << 12, dc_coef)))
    bits, level = [], start
    for l in path:
        bits.append(1 if l > level or (l == level and l >= 126) else 0)
        level = l
    while len(bits) % 8:
        b = 1 if level < fill else 0
        bits.append(b)
        level = dac(level, b)
    return bytes(sum(bits[k + e] << e for e in range(8)) for k in range(0, len(bits), 8))
