"""Integer replica of how each drawable turns coverage into ink over the board.

Reads case.json from the folder given as the only argument: plane size, the coverage plane file
(bytes, rows bottom-up, the plane's stride), the board file (32-bit words, rows bottom-up, or none),
the family and its colours. Writes out.bin: the composited words, rows bottom-up.
"""
import json
import os
import sys

import numpy as np


def table(colour):
    a, r, g, b = colour >> 24, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF
    i = np.arange(256, dtype=np.int64)
    return (((i * a // 255) & 0xFF) << 24) | (((i * (r * a // 255) // 255) & 0xFF) << 16) | \
        (((i * (g * a // 255) // 255) & 0xFF) << 8) | ((i * (b * a // 255) // 255) & 0xFF)


def levels(colour):
    a = colour >> 24
    e = np.arange(128, dtype=np.int64)
    g = (e * 255 + 64) // 127
    out = ((g * a // 255) & 0xFF) << 24
    for shift in (16, 8, 0):
        c = (colour >> shift) & 0xFF
        out |= (((c * a // 255) * g // 255) & 0xFF) << shift
    return out


def ch(v, shift):
    return (v >> shift) & 0xFF


def over(S, D):
    sa, da = S >> 24, D >> 24
    out = np.zeros_like(S)
    for shift in (0, 8, 16):
        out |= ((ch(S, shift) + ch(D, shift) * (255 - sa) // 255) & 0xFF) << shift
    return out | ((255 - ((255 - da) * (255 - sa) + 254) // 255) << 24)


def main(folder):
    with open(os.path.join(folder, "case.json")) as f:
        case = json.load(f)
    w, h = case["w"], case["h"]
    stride = (w + 3) & ~3
    c = np.fromfile(os.path.join(folder, case["coverage"]), dtype=np.uint8).reshape(h, stride)
    c = c[:, :w].astype(np.int64)
    D = None
    if case.get("board"):
        D = np.fromfile(os.path.join(folder, case["board"]), dtype="<u4").reshape(h, w)
        D = D.astype(np.int64)
    family = case["family"]
    k = np.minimum(c * 256 // 252, 255)
    if family == "eraser":
        a = D >> 24
        na = a * (255 - k) // 255
        safe = np.maximum(a, 1)
        out = na << 24
        for shift in (0, 8, 16):
            out |= (((ch(D, shift) * 255 // safe) * na // 255) & 0xFF) << shift
        out = np.where((k == 255) | (a == 0), 0, out)
        out = np.where(k == 0, D, out)
    elif family in ("pen", "brush"):
        t = table(case["colour"])
        idx = k if family == "pen" else c
        S = t[idx]
        if D is None:
            out = np.where(c == 0, 0, S)
        else:
            threshold = 255 if case.get("mode") == 1 else 0xFFFF
            da = D >> 24
            out = over(S, D)
            out = np.where(da == 0, S, out)
            out = np.where(da >= threshold, D, out)
            out = np.where((S >> 24) == 255, S, out)
            out = np.where(idx == 0, D, out)
    elif family == "shape":
        joined = np.concatenate([levels(case["colour"]), levels(case["fill"])])
        S = joined[c]
        if D is None:
            out = np.where(c == 0, 0, S)
        else:
            out = over(S, D)
            out = np.where(((S >> 24) == 255) | ((D >> 24) == 0), S, out)
            out = np.where(c == 0, D, out)
    else:
        raise SystemExit("unknown family " + family)
    out.astype("<u4").tofile(os.path.join(folder, "out.bin"))


if __name__ == "__main__":
    main(sys.argv[1])
