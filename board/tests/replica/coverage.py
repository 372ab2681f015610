"""Single-precision replica of the coverage rasteriser, for the tests to compare with.

Reads case.json (plane size, start plane file, operations) from the folder given as the only
argument and writes the plane as plane.out: bytes, rows bottom-up with the plane's stride. Every
value is a numpy float32 and every operation is done in the rasteriser's order.
"""
import json
import math
import os
import sys

import numpy as np

F = np.float32


def ceil_int(v):
    c = np.ceil(F(v))
    if math.isnan(c):
        return 0
    return int(max(min(c, 2147483520.0), -2147483520.0))


def to_byte(v):
    if math.isnan(v) or v <= 0:
        return 0
    if v >= 255:
        return 255
    return int(v)


class Plane:
    def __init__(self, w, h, start):
        self.w, self.h = w, h
        self.p = start  # picture rows, top-down, uint8 (h, w)

    def fill_circle(self, cx, cy, r):
        cx, cy, r = F(cx), F(cy), F(r)
        for i in range(max(ceil_int(cy - r), 0), min(ceil_int(cy + r), self.h)):
            dy = F(i) - cy
            q = r * r - dy * dy
            if not q >= 0:
                continue
            h = np.sqrt(q)
            for j in range(max(ceil_int(cx - h), 0), min(ceil_int(cx + h), self.w)):
                self.p[i, j] = 255

    def fill_grad_circle(self, cx, cy, rin, rout):
        cx, cy, rin, rout = F(cx), F(cy), F(rin), F(rout)
        if not (rout - rin > 0):
            return
        k = F(255) / (rout - rin)
        rin2, rout2 = rin * rin, rout * rout
        for i in range(max(ceil_int(cy - rout), 0), min(ceil_int(cy + rout), self.h - 1) + 1):
            dy = F(i) - cy
            e = dy * dy
            qo = rout2 - e
            if not qo >= 0:
                continue
            ho = np.sqrt(qo)
            start = max(ceil_int(cx - ho), 0)
            end = min(ceil_int(cx + ho), self.w - 1)

            def grade(a, b):
                for j in range(a, b + 1):
                    dx = F(j) - cx
                    d2 = dx * dx + e
                    if d2 < rin2:
                        v = 255
                    elif d2 > rout2:
                        v = 0
                    else:
                        v = to_byte(F(255) - (np.sqrt(d2) - rin) * k)
                    if v > self.p[i, j]:
                        self.p[i, j] = v

            qi = rin2 - e
            if qi <= 0:
                grade(start, end)
            else:
                hi = np.sqrt(qi)
                grade(start, min(ceil_int(cx - hi), self.w - 1))
                grade(max(ceil_int(cx + hi), 0), end)

    def quad(self, pts, graded=False, width=0.0):
        xs = [F(p[0]) for p in pts]
        ys = [F(p[1]) for p in pts]
        width = F(width)
        if graded:
            if not width > 0:
                return
            gx, gy = xs[1] - xs[0], ys[1] - ys[0]
            length = np.sqrt(gx * gx + gy * gy)
            if not length > 0:
                return
            scale = F(255) / width
        first = min(range(4), key=lambda v: (ys[v], v))
        px = [xs[(first + v) % 4] for v in range(4)]
        py = [ys[(first + v) % 4] for v in range(4)]
        cy = [min(max(ceil_int(y), 0), self.h) for y in py]
        bottom = 1
        for v in (2, 3):
            if py[v] > py[bottom]:
                bottom = v
        left = [(v, v + 1) for v in range(bottom)]
        right = []
        v = 0
        while v != bottom:
            right.append((v, (v + 3) % 4))
            v = (v + 3) % 4

        def edge_for(chain, i):
            for a, b in chain:
                if cy[a] <= i < cy[b]:
                    return a, b
            return None

        def x_at(a, b, i):
            return (F(i) - py[a]) * (px[b] - px[a]) / (py[b] - py[a]) + px[a]

        for i in range(cy[0], cy[bottom]):
            le, re = edge_for(left, i), edge_for(right, i)
            if le is None or re is None:
                break
            for j in range(max(ceil_int(x_at(*le, i)), 0), min(ceil_int(x_at(*re, i)), self.w)):
                if not graded:
                    self.p[i, j] = 255
                    continue
                v = ((F(j) - xs[0]) * gy - (F(i) - ys[0]) * gx) / length * scale
                if v < 0:
                    value = 255
                elif v > 255:
                    value = 0
                else:
                    value = to_byte(F(255) - v)
                if value > self.p[i, j]:
                    self.p[i, j] = value

    def draw_line(self, x1, y1, w1, x2, y2, w2, f, continued):
        x1, y1, w1, x2, y2, w2, f = (F(v) for v in (x1, y1, w1, x2, y2, w2, f))
        dx, dy = x2 - x1, y2 - y1
        L = np.sqrt(dx * dx + dy * dy)
        r1, r2 = w1 / F(2), w2 / F(2)
        s1, s2 = r1 - F(0.5), r2 - F(0.5)
        ux = uy = F(0)
        if L > 0:
            ux, uy = dx / L, dy / L
        if r1 == r2:
            if L > 0:
                gx, gy = s1 * uy, -(s1 * ux)
                A = (x1 + gx, y1 + gy)
                B = (x1 - gx, y1 - gy)
                C = (x2 - gx, y2 - gy)
                D = (x2 + gx, y2 + gy)
                self.quad([A, B, C, D])
                ro = r1 + f
                ox, oy = ro * uy, -(ro * ux)
                self.quad([A, D, (x2 + ox, y2 + oy), (x1 + ox, y1 + oy)], True, f)
                self.quad([C, B, (x1 - ox, y1 - oy), (x2 - ox, y2 - oy)], True, f)
                self.fill_circle(x2, y2, s2)
                self.fill_grad_circle(x2, y2, s2, s2 + f)
            if not continued:
                self.fill_circle(x1, y1, s1)
                self.fill_grad_circle(x1, y1, s1, s1 + f)
            return
        dr = r1 - r2
        G = L * L - dr * dr
        if G > 0 and L > 0:
            a, b = dr / L, np.sqrt(G) / L
            n1 = (a * ux + b * uy, a * uy - b * ux)
            n2 = (a * ux - b * uy, a * uy + b * ux)

            def at(x, y, s, n):
                return (x + s * n[0], y + s * n[1])

            self.quad([at(x1, y1, s1, n1), at(x1, y1, s1, n2), at(x2, y2, s2, n2),
                       at(x2, y2, s2, n1)])
            o1, o2 = r1 + f, r2 + f
            self.quad([at(x1, y1, s1, n1), at(x2, y2, s2, n1), at(x2, y2, o2, n1),
                       at(x1, y1, o1, n1)], True, f)
            self.quad([at(x2, y2, s2, n2), at(x1, y1, s1, n2), at(x1, y1, o1, n2),
                       at(x2, y2, o2, n2)], True, f)
        if not continued:
            self.fill_circle(x1, y1, s1)
            self.fill_grad_circle(x1, y1, s1, s1 + f)
        self.fill_circle(x2, y2, s2)
        self.fill_grad_circle(x2, y2, s2, s2 + f)


def main(folder):
    with open(os.path.join(folder, "case.json")) as f:
        case = json.load(f)
    w, h = case["w"], case["h"]
    stride = (w + 3) & ~3
    raw = np.fromfile(os.path.join(folder, case["file"]), dtype=np.uint8).reshape(h, stride)
    plane = Plane(w, h, raw[::-1, :w].copy())
    for op in case["ops"]:
        name, a = op["op"], op["args"]
        if name == "DrawLine":
            plane.draw_line(*a)
        elif name == "FillCircle":
            plane.fill_circle(*a)
        elif name == "FillGradationalCircle":
            plane.fill_grad_circle(*a)
        elif name == "FillQuadrilateral":
            plane.quad([(a[0], a[1]), (a[2], a[3]), (a[4], a[5]), (a[6], a[7])])
        elif name == "FillGradationalQuadrilateral":
            plane.quad([(a[0], a[1]), (a[2], a[3]), (a[4], a[5]), (a[6], a[7])], True, a[8])
        else:
            raise SystemExit("unknown operation " + name)
    out = np.zeros((h, stride), dtype=np.uint8)
    out[:, :w] = plane.p[::-1]
    out.tofile(os.path.join(folder, "plane.out"))


if __name__ == "__main__":
    main(sys.argv[1])
