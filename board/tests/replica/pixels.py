"""Integer replica of the board's pixel operations, for the tests to compare with.

Reads case.json and the raw bitmaps it names from the folder given as the only argument, and
writes each target bitmap back as <name>.out. Bitmaps are 32-bit words 0xAARRGGBB, little endian,
rows bottom-up; the arrays here are picture rows top-down.
"""
import json
import os
import sys

import numpy as np


def load(folder, b):
    a = np.fromfile(os.path.join(folder, b["file"]), dtype="<u4").reshape(b["h"], b["w"])
    return a[::-1].astype(np.int64).copy()


def save(folder, name, a):
    a[::-1].astype("<u4").tofile(os.path.join(folder, name + ".out"))


def channels(a):
    return [(a >> s) & 0xFF for s in (0, 8, 16, 24)]  # b, g, r, a


def pack(b, g, r, a):
    return (b & 0xFF) | ((g & 0xFF) << 8) | ((r & 0xFF) << 16) | ((a & 0xFF) << 24)


def clip(l, t, r, b, w, h):
    return max(l, 0), max(t, 0), min(r, w), min(b, h)


def normalise(l, t, r, b):
    return min(l, r), min(t, b), max(l, r), max(t, b)


def premul(colour, a):
    R, G, B = colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF
    return B * a // 255, G * a // 255, R * a // 255


def fill_solid(d, op):
    l, t, r, b = clip(*normalise(*op["rect"]), d.shape[1], d.shape[0])
    if r <= l or b <= t:
        return
    a = op["alpha"]
    if op["colour"] == 0xFFFFFFFF:
        d[t:b, l:r] = (d[t:b, l:r] & 0xFFFFFF) | (a << 24)
    else:
        sb, sg, sr = premul(op["colour"], a)
        d[t:b, l:r] = pack(sb, sg, sr, a)


def draw_solid(d, op):
    a = op["alpha"]
    if a == 0:
        return
    l, t, r, b = clip(*normalise(*op["rect"]), d.shape[1], d.shape[0])
    if r <= l or b <= t:
        return
    s = premul(op["colour"], a)
    region = d[t:b, l:r]
    db, dg, dr, da = channels(region)
    if a == 255:
        out = np.full(region.shape, pack(s[0], s[1], s[2], 255), dtype=np.int64)
    elif op["combine"]:
        m = np.maximum(a, da)
        den = a + da
        ch = [(sc + dc) * 255 // den * m // 255 for sc, dc in zip(s, (db, dg, dr))]
        out = pack(ch[0], ch[1], ch[2], m)
        out = np.where(da == 0, pack(s[0], s[1], s[2], a), out)
    else:
        ch = [(sc + dc) * 255 // (a + 255) for sc, dc in zip(s, (db, dg, dr))]
        out = pack(ch[0], ch[1], ch[2], 255)
    d[t:b, l:r] = out


def alpha_bitmap(d, s, op, fill):
    l, t, r, b = op["rect"]  # used as given: reversed draws nothing
    ox, oy = op["origin"]
    if r <= l or b <= t:
        return
    dx = max(0, -l, -ox)
    dy = max(0, -t, -oy)
    l, ox, t, oy = l + dx, ox + dx, t + dy, oy + dy
    r = min(r, d.shape[1], l + s.shape[1] - ox)
    b = min(b, d.shape[0], t + s.shape[0] - oy)
    if r <= l or b <= t:
        return
    g = op["alpha"]
    src = s[oy:oy + b - t, ox:ox + r - l]
    dst = d[t:b, l:r]
    sb, sg, sr, S = channels(src)
    db, dg, dr, D = channels(dst)
    if fill:
        ch = [np.minimum(c, S) * g // 255 for c in (sb, sg, sr)]
        A = S * g // 255 if op["write_alpha"] else D
    else:
        e = 255 - S * g // 255
        ch = [dc * e // 255 + np.minimum(sc, S) * g // 255
              for sc, dc in zip((sb, sg, sr), (db, dg, dr))]
        A = 255 - (255 - D) * e // 255 if op["write_alpha"] else D
    d[t:b, l:r] = np.where(S == 0, dst, pack(ch[0], ch[1], ch[2], A))


def span(bitmaps, op):
    kind = op["kind"]
    px = np.array(op["pixels"], dtype=np.int64)
    x, y = op["x"], op["y"]
    xs = np.arange(x, x + len(px))

    def copy(target):
        if 0 <= y < target.shape[0]:
            keep = (xs >= 0) & (xs < target.shape[1])
            target[y, xs[keep]] = px[keep]

    def over(target, with_alpha):
        if not (0 <= y < target.shape[0]):
            return
        keep = (xs >= 0) & (xs < target.shape[1])
        s = px[keep]
        d = target[y, xs[keep]]
        A = s >> 24
        k = 255 - A
        sb, sg, sr, _ = channels(s)
        db, dg, dr, D = channels(d)
        ch = [(sc + dc * k // 255) & 0xFF for sc, dc in zip((sb, sg, sr), (db, dg, dr))]
        alpha = 255 - (255 - D) * k // 255 if with_alpha else D
        target[y, xs[keep]] = np.where(A == 0, d, pack(ch[0], ch[1], ch[2], alpha))

    if kind in ("AlphaSrc", "AlphaSrcSolidDst"):
        copy(bitmaps["src"])
    if kind in ("SolidDst", "AlphaSrcSolidDst"):
        over(bitmaps["dst"], False)
    if kind == "AlphaDst":
        over(bitmaps["dst"], True)


def main(folder):
    with open(os.path.join(folder, "case.json")) as f:
        case = json.load(f)
    bitmaps = {name: load(folder, b) for name, b in case["bitmaps"].items()}
    for op in case["ops"]:
        name = op["op"]
        if name == "FillSolidRect":
            fill_solid(bitmaps["dst"], op)
        elif name == "DrawSolidRect":
            draw_solid(bitmaps["dst"], op)
        elif name == "DrawAlphaBitmap":
            alpha_bitmap(bitmaps["dst"], bitmaps["src"], op, False)
        elif name == "FillAlphaBitmap":
            alpha_bitmap(bitmaps["dst"], bitmaps["src"], op, True)
        elif name == "Span":
            span(bitmaps, op)
        else:
            raise SystemExit("unknown operation " + name)
    for name, a in bitmaps.items():
        save(folder, name, a)


if __name__ == "__main__":
    main(sys.argv[1])
