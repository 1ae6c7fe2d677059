#!/usr/bin/env python3
"""capture_match.py CAPTURE REFERENCE_WAV: the capture (raw S16_LE from the session's
sound device) holds the reference's samples at half volume, whole and in order, with
only silence around them. Exit 0 when it does."""
import struct
import sys

capture = open(sys.argv[1], "rb").read()
reference = open(sys.argv[2], "rb").read()[44:]
count = len(reference) // 2
samples = struct.unpack("<%dh" % count, reference)
expected = struct.pack("<%dh" % count, *[s >> 1 for s in samples])  # volume 128 of 256
offset = capture.find(expected)
while offset >= 0 and offset % 2:
    offset = capture.find(expected, offset + 1)
if offset < 0:
    print("capture of %d samples does not hold the %d rendered ones" % (len(capture) // 2, count))
    sys.exit(1)
rest = capture[:offset] + capture[offset + len(expected):]
if rest.strip(b"\0"):
    print("the capture holds sound besides the preview")
    sys.exit(1)
