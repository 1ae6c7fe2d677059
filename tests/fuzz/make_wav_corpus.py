#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz_wav_source: small valid WAV files of every
accepted layout and files with each damage the parser repairs or refuses. The
fuzz-* files beside them are inputs that fuzzing runs found (merged, minimal)."""
import math
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "wav_source")
os.makedirs(out, exist_ok=True)
GUID_TAIL = bytes([0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def chunk(cid, data, pad=True, size=None):
    b = cid + struct.pack("<I", len(data) if size is None else size) + data
    if len(data) % 2 and pad:
        b += b"\0"
    return b


def riff(*chunks, length=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if length is None else length) + body


def fmt(tag, ch, rate, bits, align=None, extra=None):
    align = ch * bits // 8 if align is None else align
    b = struct.pack("<HHIIHH", tag, ch, rate, rate * align, align, bits)
    if extra is not None:
        b += struct.pack("<H", len(extra)) + extra
    return b


def ext(ch, rate, bits, valid, sub):
    extra = struct.pack("<HII", valid, 3 if ch == 2 else 4, sub) + GUID_TAIL
    return fmt(0xFFFE, ch, rate, bits, extra=extra)


def samples(bits, n, floaty=False):
    vals = [math.sin(i * 0.3) * 0.9 for i in range(n)]
    if floaty:
        return b"".join(struct.pack("<f", v) for v in vals)
    if bits == 8:
        return bytes(int(128 + v * 127) for v in vals)
    scale = (1 << (bits - 1)) - 1
    return b"".join(int(v * scale).to_bytes(bits // 8, "little", signed=True) for v in vals)


files = {}
for bits in (8, 16, 24, 32):
    for ch in (1, 2):
        files[f"pcm{bits}_{ch}ch"] = riff(chunk(b"fmt ", fmt(1, ch, 22050, bits)), chunk(b"data", samples(bits, 40 * ch)))
for ch in (1, 2):
    files[f"float_{ch}ch"] = riff(chunk(b"fmt ", fmt(3, ch, 48000, 32)), chunk(b"data", samples(32, 30 * ch, True)))
files["ext_float"] = riff(chunk(b"fmt ", ext(2, 44100, 32, 32, 3)), chunk(b"data", samples(32, 20, True)))
files["ext_pcm24"] = riff(chunk(b"fmt ", ext(2, 96000, 24, 24, 1)), chunk(b"data", samples(24, 20)))
files["ext_valid24_in32"] = riff(chunk(b"fmt ", ext(1, 44100, 32, 24, 1)), chunk(b"data", samples(32, 8)))
files["odd_list_no_pad"] = riff(chunk(b"fmt ", fmt(1, 1, 8000, 16)), chunk(b"LIST", b"x" * 25, pad=False),
                                chunk(b"data", samples(16, 16)))
files["odd_list_pad"] = riff(chunk(b"fmt ", fmt(1, 1, 8000, 16)), chunk(b"LIST", b"x" * 25),
                             chunk(b"data", samples(16, 16)))
files["streaming_zero_data"] = riff(chunk(b"fmt ", fmt(1, 2, 44100, 16)), chunk(b"data", samples(16, 24), size=0), length=0)
# What streaming writers put on a pipe, and streams cut short (kiv-convert's "-").
files["streaming_ffmpeg"] = riff(chunk(b"fmt ", fmt(1, 1, 44100, 16)), chunk(b"LIST", b"INFOISFT\x0e\0\0\0Lavf59.27.100\0"),
                                 chunk(b"data", samples(16, 20), size=0xFFFFFFFF), length=0xFFFFFFFF)
files["streaming_sox"] = riff(chunk(b"fmt ", fmt(1, 2, 22050, 16)), chunk(b"data", samples(16, 24), size=0x7FFFF000),
                              length=0x7FFFF024)
files["cut_in_data"] = riff(chunk(b"fmt ", fmt(1, 1, 8000, 16)), chunk(b"data", samples(16, 30), size=600))
files["cut_in_header"] = riff(chunk(b"fmt ", fmt(1, 1, 8000, 16)))[:30]
files["oversize_data"] = riff(chunk(b"fmt ", fmt(1, 2, 44100, 16)), chunk(b"data", samples(16, 23) + b"\1", size=1 << 30))
files["list_past_end"] = riff(chunk(b"fmt ", fmt(1, 1, 44100, 16)), chunk(b"LIST", b"abc", size=99999),
                              chunk(b"data", samples(16, 10)))
files["bad_id"] = riff(chunk(b"fmt ", fmt(1, 1, 44100, 16)), chunk(b"\x01bad", b"zz"), chunk(b"data", samples(16, 10)))
files["fact_fmt_data"] = riff(chunk(b"fact", struct.pack("<I", 10)), chunk(b"fmt ", fmt(1, 1, 1, 8)),
                              chunk(b"data", samples(8, 10)))
files["three_channels"] = riff(chunk(b"fmt ", fmt(1, 3, 44100, 16)), chunk(b"data", samples(16, 12)))
files["zero_hz"] = riff(chunk(b"fmt ", fmt(1, 1, 0, 16)), chunk(b"data", samples(16, 12)))
files["twelve_bit"] = riff(chunk(b"fmt ", fmt(1, 1, 44100, 12, align=2)), chunk(b"data", samples(16, 12)))
files["text"] = b"This is a plain text file, not a wave file.\n"
files["riff12"] = b"RIFF\0\0\0\0WAVE"
files["ima_adpcm_mono"] = riff(chunk(b"fmt ", fmt(17, 1, 8000, 4, align=256, extra=struct.pack("<H", 505))),
                               chunk(b"fact", struct.pack("<I", 600)),
                               chunk(b"data", (b"\0\0\x10\0" + bytes(range(252))) * 2))
for name, data in files.items():
    with open(os.path.join(out, name + ".wav"), "wb") as f:
        f.write(data)
print(len(files), "files in", out)
