#!/usr/bin/python3
"""Draws the program's four pictures: application icon, brand logo, hero
picture and brand emblem.

usage: make-artwork.py MICHROMA_TTF OUTDIR

Everything is drawn from signed distance fields with numpy, so edges are
anti-aliased at any size and glows are smooth falloffs rather than blurred
8-bit masks (which would band on the dark backgrounds). Random elements use
fixed seeds, so the output is the same on every run.
"""

import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

# Brand palette.
GRAD_FROM = "#9b4dff"
GRAD_TO = "#6a22e0"
ACCENT = "#8a3dff"
ACCENT_HI = "#b57bff"
BACKGROUND = "#0a0a0b"
WHITE = "#ffffff"


def rgb(hexcode):
    h = hexcode.lstrip("#")
    return np.array([int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4)], dtype=np.float32)


def mix(a, b, t):
    return a + (b - a) * t


# ---------------------------------------------------------------- geometry

class Grid:
    """Pixel-centre coordinates of a picture."""

    def __init__(self, w, h, x0=0, y0=0):
        self.w, self.h = w, h
        ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)
        self.x = xs + (x0 + 0.5)
        self.y = ys + (y0 + 0.5)


def sd_circle(g, cx, cy, r):
    return np.hypot(g.x - cx, g.y - cy) - r


def sd_segment(g, ax, ay, bx, by, halfwidth):
    px, py = g.x - ax, g.y - ay
    dx, dy = bx - ax, by - ay
    t = np.clip((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0)
    return np.hypot(px - dx * t, py - dy * t) - halfwidth


def sd_polygon(g, pts):
    """Exact signed distance to a convex polygon (negative inside)."""
    d = np.full(g.x.shape, np.inf, dtype=np.float32)
    inside = np.ones(g.x.shape, dtype=bool)
    n = len(pts)
    area = sum(pts[i][0] * pts[(i + 1) % n][1] - pts[(i + 1) % n][0] * pts[i][1] for i in range(n))
    orient = 1.0 if area > 0 else -1.0
    for i in range(n):
        ax, ay = pts[i]
        bx, by = pts[(i + 1) % n]
        d = np.minimum(d, sd_segment(g, ax, ay, bx, by, 0.0))
        cross = (bx - ax) * (g.y - ay) - (by - ay) * (g.x - ax)
        inside &= cross * orient >= 0
    return np.where(inside, -d, d)


def sd_rounded_box(g, cx, cy, hw, hh, r):
    qx = np.abs(g.x - cx) - (hw - r)
    qy = np.abs(g.y - cy) - (hh - r)
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    return outside + np.minimum(np.maximum(qx, qy), 0) - r


def pentagon(cx, cy, R):
    """Regular pentagon with its point at the bottom and a flat top edge."""
    return [(cx + R * math.cos(math.radians(90 + 72 * k)),
             cy + R * math.sin(math.radians(90 + 72 * k))) for k in range(5)]


def coverage(d):
    """Anti-aliased fill from a signed distance in pixels."""
    return np.clip(0.5 - d, 0.0, 1.0)


def glow(d, sigma):
    """Soft light spreading outward from a shape."""
    o = np.maximum(d, 0.0)
    return np.exp(-(o * o) / (2.0 * sigma * sigma))


def linear_t(g, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    return np.clip(((g.x - x0) * dx + (g.y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0)


def gradient(g, x0, y0, x1, y1, c0, c1):
    t = linear_t(g, x0, y0, x1, y1)[..., None]
    return mix(rgb(c0), rgb(c1), t)


# ---------------------------------------------------------------- canvas

class Canvas:
    """Premultiplied RGBA float picture with 'over' and additive light."""

    def __init__(self, w, h, fill=None):
        self.g = Grid(w, h)
        self.rgb = np.zeros((h, w, 3), dtype=np.float32)
        self.a = np.zeros((h, w), dtype=np.float32)
        if fill is not None:
            self.rgb[:] = rgb(fill)
            self.a[:] = 1.0

    def over(self, colour, alpha):
        colour = rgb(colour) if isinstance(colour, str) else colour
        alpha = np.clip(alpha, 0.0, 1.0).astype(np.float32)
        self.rgb = colour * alpha[..., None] + self.rgb * (1.0 - alpha[..., None])
        self.a = alpha + self.a * (1.0 - alpha)

    def light(self, colour, amount):
        """Adds light, as a glow does on a dark surface (screen blend)."""
        colour = rgb(colour) if isinstance(colour, str) else colour
        src = colour * np.clip(amount, 0.0, 1.0)[..., None]
        self.rgb = 1.0 - (1.0 - self.rgb) * (1.0 - src)

    def light_region(self, x0, y0, x1, y1, shade):
        """Adds light only inside a box; shade(grid) gives (colour, amount)."""
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.g.w, int(math.ceil(x1))), min(self.g.h, int(math.ceil(y1)))
        if x1 <= x0 or y1 <= y0:
            return
        colour, amount = shade(Grid(x1 - x0, y1 - y0, x0, y0))
        colour = rgb(colour) if isinstance(colour, str) else colour
        src = colour * np.clip(amount, 0.0, 1.0)[..., None]
        region = self.rgb[y0:y1, x0:x1]
        self.rgb[y0:y1, x0:x1] = 1.0 - (1.0 - region) * (1.0 - src)

    def paste(self, other, alpha=1.0):
        a = other.a * alpha
        self.rgb = other.rgb * alpha + self.rgb * (1.0 - a[..., None])
        self.a = a + self.a * (1.0 - a)

    def image(self, seed, with_alpha=True):
        # Half-a-step dither keeps the slow dark gradients free of bands.
        rng = np.random.default_rng(seed)
        noise = rng.uniform(-0.5, 0.5, self.rgb.shape).astype(np.float32)
        a = self.a[..., None]
        straight = np.where(a > 1e-6, self.rgb / np.maximum(a, 1e-6), 0.0)
        out = np.clip(straight * 255.0 + noise, 0, 255).round().astype(np.uint8)
        if not with_alpha:
            return Image.fromarray(out, "RGB")
        alpha = np.clip(self.a * 255.0, 0, 255).round().astype(np.uint8)
        out[alpha == 0] = 0
        return Image.fromarray(np.dstack([out, alpha]), "RGBA")


# ---------------------------------------------------------------- lettering

def tracked_width(font, text, tracking):
    return sum(font.getlength(c) for c in text) + tracking * (len(text) - 1)


def fitting_size(font_path, text, tracking_em, max_width, largest):
    """Largest font size, at most `largest`, whose tracked line fits max_width."""
    size = largest
    while size > 8:
        font = ImageFont.truetype(font_path, size)
        if tracked_width(font, text, tracking_em * size) <= max_width:
            break
        size -= 1
    return size


def text_mask(w, h, text, font_path, size, tracking, cx, baseline):
    """Coverage mask of a tracked line of capitals centred on cx."""
    font = ImageFont.truetype(font_path, size)
    advances = [font.getlength(c) for c in text]
    total = tracked_width(font, text, tracking)
    img = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(img)
    x = cx - total / 2.0
    for c, adv in zip(text, advances):
        draw.text((x, baseline), c, font=font, fill=255, anchor="ls")
        x += adv + tracking
    return np.asarray(img, dtype=np.float32) / 255.0


# ---------------------------------------------------------------- the mark

def draw_emblem(cv, cx, cy, R, corner, shadow=True):
    """The brand mark: a rounded violet pentagon, point down, carrying a bold
    white V with a short pulse of waveform bars in its opening."""
    g = cv.g
    inner_R = R - corner / math.cos(math.radians(36))
    body = sd_polygon(g, pentagon(cx, cy, inner_R)) - corner
    scale = R / 100.0

    if shadow:
        cv.over("#000000", 0.45 * glow(sd_polygon(g, pentagon(cx, cy + 6 * scale, inner_R)) - corner, 9 * scale)
                * (1.0 - coverage(body)))
        cv.over(GRAD_TO, 0.35 * glow(body, 14 * scale) * (1.0 - coverage(body)))

    fill = gradient(g, cx - R, cy - R, cx + 0.7 * R, cy + R, GRAD_FROM, GRAD_TO)
    face = Canvas(g.w, g.h)
    face.over(fill, coverage(body))
    # A sheen on the upper half and a thin light rim give the face some depth.
    sheen = linear_t(g, cx, cy - 0.9 * R, cx, cy + 0.2 * R)
    face.light(ACCENT_HI, 0.22 * (1.0 - sheen) * coverage(body))
    rim = coverage(np.abs(body + 1.4 * scale) - 0.9 * scale)
    face.light(ACCENT_HI, 0.55 * rim * (1.0 - linear_t(g, cx, cy - R, cx, cy + R)) * coverage(body))
    cv.paste(face)

    # The V: two bold arms meeting low in the face.
    half = 10.5 * scale
    tip_x, tip_y = cx, cy + 0.50 * R
    left = (cx - 0.50 * R, cy - 0.40 * R)
    right = (cx + 0.50 * R, cy - 0.40 * R)
    v = np.minimum(sd_segment(g, tip_x, tip_y, left[0], left[1], half),
                   sd_segment(g, tip_x, tip_y, right[0], right[1], half))
    cv.over("#000000", 0.28 * glow(v - 0.5 * scale, 4 * scale) * coverage(body) * (1.0 - coverage(v)))
    v_fill = gradient(g, cx, cy - 0.6 * R, cx, tip_y + half, WHITE, "#e9dbff")
    cv.over(v_fill, coverage(v))

    # A short pulse of waveform bars between the arms, lighter than the V.
    bars = [0.35, 0.65, 1.0, 0.65, 0.35]
    pitch = 7.5 * scale
    bar_half = 2.2 * scale
    mid_y = cy - 0.27 * R
    for i, hgt in enumerate(bars):
        bx = cx + (i - 2) * pitch
        span = hgt * 13 * scale
        d = sd_segment(g, bx, mid_y - span, bx, mid_y + span, bar_half)
        cv.over("#f4ecff", 0.92 * coverage(d))


# ---------------------------------------------------------------- pictures

def make_emblem(path):
    w, h = 256, 243
    cv = Canvas(w, h)
    corner = 22.0
    R = 134.0
    inner_R = R - corner / math.cos(math.radians(36))
    # The rounded pentagon spans 1.809 R' + 2 r high; centre it in the picture.
    top = (h - (1.809 * inner_R + 2 * corner)) / 2.0
    cy = top + corner + 0.809 * inner_R
    draw_emblem(cv, w / 2.0, cy, R, corner, shadow=False)
    cv.image(seed=11).save(path, optimize=True)


def make_icon(path):
    w = h = 512
    cv = Canvas(w, h)
    g = cv.g
    tile = sd_rounded_box(g, 256, 256, 232, 232, 96)
    tile_fill = gradient(g, 256, 24, 256, 488, "#1b1327", "#0b0a0e")
    cv.over(tile_fill, coverage(tile))
    inside = coverage(tile)
    # Violet light pooling behind the mark, clipped to the tile.
    cv.light(GRAD_TO, 0.75 * np.exp(-((g.x - 256) ** 2 + (g.y - 270) ** 2) / (2 * 140.0 ** 2)) * inside)
    cv.light(ACCENT_HI, 0.18 * np.exp(-((g.x - 256) ** 2 + (g.y - 120) ** 2) / (2 * 90.0 ** 2)) * inside)
    # Gradient hairline around the tile.
    ring = coverage(np.abs(tile + 1.5) - 1.25)
    cv.light(gradient(g, 24, 24, 488, 488, GRAD_FROM, GRAD_TO), 0.9 * ring)
    draw_emblem(cv, 256, 262, 168, 30)
    cv.image(seed=12).save(path, optimize=True)


def make_logo(path, font_path):
    w, h = 760, 529
    cv = Canvas(w, h)
    g = cv.g
    # Mark on top, the maker's name below, the product's name under a rule.
    draw_emblem(cv, w / 2.0, 162, 130, 21)
    size = fitting_size(font_path, "ZELVOR LABS", 0.12, 690, 72)
    name = text_mask(w, h, "ZELVOR LABS", font_path, size, 0.12 * size, w / 2.0, 402)
    cv.over(gradient(g, 60, 340, 700, 410, WHITE, "#e6d6ff"), name)
    rule_y = 436.5
    rule = coverage(np.abs(g.y - rule_y) - 1.0) * ((g.x > 150) & (g.x < 610))
    fade = 1.0 - np.abs((g.x - w / 2.0) / 230.0) ** 2
    cv.over(gradient(g, 150, 0, 610, 0, GRAD_FROM, GRAD_TO), rule * np.clip(fade, 0, 1))
    product = text_mask(w, h, "VESSA", font_path, 46, 24, w / 2.0, 502)
    cv.over(ACCENT_HI, product)
    cv.image(seed=13).save(path, optimize=True)


def wave(x, cy, amp, freqs, phase):
    y = np.zeros_like(x)
    dy = np.zeros_like(x)
    for f, a, p in freqs:
        y += a * np.sin(f * x + p + phase)
        dy += a * f * np.cos(f * x + p + phase)
    return cy + amp * y, amp * dy


def make_hero(path):
    w, h = 1600, 900
    cv = Canvas(w, h, fill=BACKGROUND)
    g = cv.g
    rng = np.random.default_rng(2024)
    # Where the light gathers: left of centre, which the login card's dark
    # gradient on the right leaves visible.
    fx, fy = 520, 470

    cv.over(gradient(g, 0, 0, 0, h, "#0d0a14", "#060508"), np.ones((h, w)))
    for x, y, s, colour, amount in [
        (fx, fy, 340, GRAD_TO, 0.40),
        (fx - 60, fy + 10, 150, ACCENT, 0.16),
        (260, 780, 260, GRAD_FROM, 0.10),
        (960, 210, 230, ACCENT, 0.08),
        (1320, 660, 380, "#2a0f5e", 0.20),
    ]:
        cv.light(colour, amount * np.exp(-((g.x - x) ** 2 + (g.y - y) ** 2) / (2.0 * s * s)))

    # A bundle of waveform ribbons sweeping through the picture, over a soft
    # glow that follows their centre line.
    env = np.exp(-((g.x - fx) / 620.0) ** 2)
    strands = 24
    for i in range(strands):
        t = i / (strands - 1)
        cy = fy + 40 - 40 * math.sin(t * math.pi)
        y, dy = wave(g.x, cy, 1.0,
                     [(0.0042, 95, 0.3), (0.0091, 38, 1.7 + 1.1 * t), (0.0173, 14, 0.4 + 2.0 * t)],
                     2.2 * t)
        squash = 0.35 + 0.65 * env
        y = cy + (y - cy) * squash + (t - 0.5) * 70 * env
        dist = np.abs(g.y - y) / np.sqrt(1.0 + (dy * squash) ** 2)
        if i == strands // 2:
            cv.light(GRAD_TO, 0.22 * env * np.exp(-(dist ** 2) / (2 * 55.0 ** 2)))
        colour = mix(rgb(ACCENT_HI), rgb(GRAD_TO), t)
        core = coverage(dist - 0.5) * (0.26 + 0.5 * (1 - abs(t - 0.5) * 2))
        halo = np.exp(-(dist ** 2) / (2 * 6.0 ** 2)) * 0.07
        cv.light(colour, (core + halo) * (0.15 + 0.85 * env))

    # A soft horizontal streak of light along the wave, as a wide lens flares.
    cv.light(ACCENT, 0.10 * np.exp(-((g.y - fy - 20) / 18.0) ** 2) * np.exp(-((g.x - fx) / 560.0) ** 2))

    # Out-of-focus lights, gathered around the wave: large and faint, small
    # and brighter, each with a slightly brighter rim as a lens draws them.
    palette = [GRAD_FROM, ACCENT_HI, ACCENT, GRAD_TO, "#d9c2ff"]
    for n, rmin, rmax, amin, amax, soft in [(16, 45, 110, 0.05, 0.10, 0.5),
                                             (38, 12, 36, 0.08, 0.20, 0.25),
                                             (70, 1.5, 5, 0.25, 0.65, 0.6)]:
        for _ in range(n):
            bx = rng.uniform(-60, w * 0.85) if rng.random() < 0.7 else rng.uniform(-60, w + 60)
            by = fy + rng.normal(0.0, 230.0)
            r = rng.uniform(rmin, rmax)
            near = math.exp(-((bx - fx) ** 2 + (by - fy) ** 2) / (2 * 520.0 ** 2))
            a = rng.uniform(amin, amax) * (0.35 + 0.65 * near)
            colour = palette[rng.integers(0, len(palette))]
            edge = max(1.0, soft * r)

            def shade(sub, bx=bx, by=by, r=r, a=a, edge=edge, colour=colour):
                d = np.hypot(sub.x - bx, sub.y - by) - r
                disc = np.clip(0.5 - d / edge, 0, 1)
                rim = np.exp(-((d + 0.12 * r) ** 2) / (2 * (0.08 * r + 0.6) ** 2)) * (d < 0)
                return colour, a * (0.75 * disc + 0.5 * rim)

            cv.light_region(bx - r - 2, by - r - 2, bx + r + 2, by + r + 2, shade)

    # Vignette and a fine grain, as a photograph has.
    vx = (g.x - w * 0.40) / (w * 0.70)
    vy = (g.y - h * 0.52) / (h * 0.70)
    cv.rgb *= (1.0 - 0.7 * np.clip(vx * vx + vy * vy, 0, 1) ** 1.2)[..., None]
    grain = rng.normal(0.0, 0.010, (h, w)).astype(np.float32)
    cv.rgb = np.clip(cv.rgb + grain[..., None], 0.0, 1.0)
    cv.image(seed=14, with_alpha=False).save(path, quality=90, optimize=True, progressive=False)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-artwork.py MICHROMA_TTF OUTDIR")
    font_path, out = sys.argv[1], sys.argv[2]
    if not os.path.isfile(font_path):
        sys.exit("make-artwork: font not found: " + font_path)
    os.makedirs(out, exist_ok=True)
    # Write under temporary names and rename, so a failed run leaves nothing half-made.
    # The screens lay these out by their pixel sizes, so those are checked.
    jobs = [("emblem.png", (256, 243), make_emblem),
            ("appicon.png", (512, 512), make_icon),
            ("logo.png", (760, 529), lambda p: make_logo(p, font_path)),
            ("hero.jpg", (1600, 900), make_hero)]
    for name, size, job in jobs:
        tmp = os.path.join(out, ".tmp-" + name)
        job(tmp)
        with Image.open(tmp) as im:
            if im.size != size:
                sys.exit("make-artwork: %s came out %dx%d" % ((name,) + im.size))
        os.replace(tmp, os.path.join(out, name))


if __name__ == "__main__":
    main()
