#!/usr/bin/env python3
"""Paints the launcher's artwork procedurally and writes it into assets/.

    python3 tools/make_artwork.py                  # rewrites the four files
    python3 tools/make_artwork.py --preview build/artwork-preview

Outputs (the build embeds whatever lies in assets/, so the normal build never
runs this script):

    assets/merund.png   1672 x 941 RGB   night sky over a mountain ridge
    assets/hollow.png   1672 x 941 RGB   the same valley in autumn, at dusk
    assets/logo.png     2172 x 724 RGBA  the "TARRO MERUND" wordmark
    assets/icon.ico     PNG images of 16, 24, 32, 48, 64, 128 and 256 px

Every random choice comes from a fixed seed, so a run on the same Debian
release gives the same bytes. The launcher darkens the left side and the
bottom of the backdrop behind its hero text and status dock; the pictures keep
their interest in the upper middle and right, where it survives that grade.

--preview also writes the backdrops as the launcher shows them (cover crop,
grade, logo) at 980 x 620 and 1960 x 1240, with the screen's panels sketched
on top, so the art can be judged in place.

Needs python3-pil, python3-numpy and fonts-dejavu-core; when one is missing
the script installs it with apt-get (as root, or through sudo) and restarts.
"""
import argparse
import io
import os
import struct
import sys

PACKAGES = ["python3-pil", "python3-numpy", "fonts-dejavu-core"]
FONT_DIR = "/usr/share/fonts/truetype/dejavu"


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debian_python  # noqa: E402

debian_python.ensure("make_artwork", PACKAGES, ["numpy", "PIL"],
                     os.path.join(FONT_DIR, "DejaVuSerif-Bold.ttf"))

import numpy as np  # noqa: E402
from PIL import Image, ImageDraw, ImageFilter, ImageFont  # noqa: E402

W, H = 1672, 941
LOGO_W, LOGO_H = 2172, 724
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


# ---------------------------------------------------------------- noise


def smoothstep(a, b, x):
    t = np.clip((x - a) / (b - a), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def value_noise_1d(rng, n, cell):
    """Smoothly interpolated random values, one per pixel, features ~cell px."""
    knots = rng.random(int(n / cell) + 3)
    x = np.arange(n) / cell
    i = np.floor(x).astype(int)
    f = x - i
    f = f * f * (3 - 2 * f)
    return knots[i] * (1 - f) + knots[i + 1] * f


def fbm_1d(rng, n, cell, octaves, gain=0.5, sharp=False):
    """Fractal sum of value noise in [-1, 1]; sharp folds it into ridges."""
    total = np.zeros(n)
    amp, norm = 1.0, 0.0
    for _ in range(octaves):
        v = value_noise_1d(rng, n, max(cell, 1.0)) * 2 - 1
        if sharp:
            v = 1 - 2 * np.abs(v)
        total += amp * v
        norm += amp
        amp *= gain
        cell /= 2.1
    return total / norm


def value_noise_2d(rng, h, w, cy, cx):
    gh, gw = int(h / cy) + 3, int(w / cx) + 3
    grid = rng.random((gh, gw))
    y = np.arange(h)[:, None] / cy
    x = np.arange(w)[None, :] / cx
    iy, ix = np.floor(y).astype(int), np.floor(x).astype(int)
    fy, fx = y - iy, x - ix
    fy = fy * fy * (3 - 2 * fy)
    fx = fx * fx * (3 - 2 * fx)
    a = grid[iy, ix] * (1 - fx) + grid[iy, ix + 1] * fx
    b = grid[iy + 1, ix] * (1 - fx) + grid[iy + 1, ix + 1] * fx
    return a * (1 - fy) + b * fy


def fbm_2d(rng, h, w, cy, cx, octaves, gain=0.5):
    """Fractal value noise in [0, 1]; cy and cx stretch it (mist, streaks)."""
    total = np.zeros((h, w))
    amp, norm = 1.0, 0.0
    for _ in range(octaves):
        total += amp * value_noise_2d(rng, h, w, max(cy, 1.0), max(cx, 1.0))
        norm += amp
        amp *= gain
        cy /= 2.0
        cx /= 2.0
    return total / norm


def rgb(c):
    return np.array(c, dtype=np.float64)


def lerp(a, b, t):
    return a + (b - a) * t


def gradient_rows(stops, h):
    """Per-row colours from (row, colour) stops, smooth between them."""
    ys = np.arange(h, dtype=np.float64)
    out = np.zeros((h, 3))
    rows = [s[0] for s in stops]
    for c in range(3):
        vals = [s[1][c] for s in stops]
        out[:, c] = np.interp(ys, rows, vals)
    return out


# ---------------------------------------------------------------- backdrop pieces


def add_stars(img, rng, count, top_fade, bottom, density=None, tint_warm=0.15, max_b=1.0):
    """Gaussian points with a steep brightness spread: a few bright, most faint."""
    h, w, _ = img.shape
    xs = rng.random(count * 3) * w
    ys = rng.random(count * 3) * bottom
    keep = np.ones(len(xs), bool)
    if density is not None:
        keep = rng.random(len(xs)) < density(xs, ys)
    xs, ys = xs[keep][:count], ys[keep][:count]
    n = len(xs)
    bright = np.minimum(max_b, 0.08 + 0.9 * rng.random(n) ** 5.0)
    sigma = 0.55 + 0.55 * bright
    warm = rng.random(n) < tint_warm
    cool = rng.random(n) < 0.35
    tint = np.ones((n, 3))
    tint[warm] = [1.0, 0.86, 0.7]
    tint[cool & ~warm] = [0.8, 0.9, 1.0]
    fade = smoothstep(bottom, bottom - top_fade, ys)
    light = np.zeros((h, w, 3))
    for dy in range(-3, 4):
        for dx in range(-3, 4):
            px = np.floor(xs).astype(int) + dx
            py = np.floor(ys).astype(int) + dy
            ok = (px >= 0) & (px < w) & (py >= 0) & (py < h)
            d2 = (px + 0.5 - xs) ** 2 + (py + 0.5 - ys) ** 2
            wgt = np.exp(-d2 / (2 * sigma**2)) * bright * fade * 255
            np.add.at(light, (py[ok], px[ok]), (tint * wgt[:, None])[ok])
    img += light


def add_moon(img, rng, cx, cy, r, body, glow, glow_r, halo, sea_depth=0.28):
    h, w, _ = img.shape
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    d = np.hypot(x - cx, y - cy)
    # Two glows: a tight bright corona and a wide veil lighting the sky.
    img += glow[None, None, :] * (
        0.55 * np.exp(-((d / glow_r) ** 1.25))[..., None]
        + 0.35 * np.exp(-(d / (glow_r * 3.2)))[..., None]
    )
    img += halo[None, None, :] * np.exp(-(((d - r * 2.6) / (r * 0.6)) ** 2))[..., None] * 0.6
    cover = np.clip(r + 0.5 - d, 0, 1)
    # Surface: broad dark seas and fine mottling, brightest towards the limb
    # that faces the light, a little darker on the far edge.
    seas = fbm_2d(rng, h, w, r * 0.9, r * 0.9, 4)
    mott = fbm_2d(rng, h, w, r * 0.18, r * 0.18, 3)
    inside = np.sqrt(np.clip(1 - (d / r) ** 2, 0, 1))
    shade = 0.78 + 0.22 * inside
    shade *= 1 - sea_depth * smoothstep(0.45, 0.7, seas) - 0.08 * mott
    shade *= 1 - 0.1 * np.clip((x - cx + (y - cy) * 0.4) / r, 0, 1)
    surface = body[None, None, :] * shade[..., None]
    img[:] = img * (1 - cover[..., None]) + surface * cover[..., None]


def ridge_profile(rng, layer):
    """Top edge (row per column, sampled 4x across) of one mountain layer."""
    n = W * 4
    x = (np.arange(n) + 0.5) / 4.0
    top = np.full(n, float(layer["base"]))
    top -= layer["amp"] * fbm_1d(rng, n, layer["cell"] * 4, 7, gain=layer.get("gain", 0.52))
    for px, height, half, power in layer.get("peaks", []):
        t = np.clip(1 - np.abs(x - px) / half, 0, 1)
        top -= height * t**power
    rough = layer.get("rough", 0)
    if rough:
        top -= rough * fbm_1d(rng, n, layer.get("rough_cell", 40) * 4.0, 5, gain=0.55, sharp=True)
    return top


def layer_coverage(top4):
    """Fraction of each pixel below the edge, averaged over 4 sub-columns."""
    rows = np.arange(H, dtype=np.float64)[:, None, None]
    t = top4.reshape(W, 4)[None, :, :]
    return np.clip(rows + 1.0 - t, 0.0, 1.0).mean(axis=2)


def paint_layer(img, rng, layer):
    top4 = ridge_profile(rng, layer)
    top = top4.reshape(W, 4).mean(axis=1)
    cover = layer_coverage(top4)
    rows = np.arange(H, dtype=np.float64)[:, None]
    depth = np.maximum(rows - top[None, :], 0)
    base = lerp(
        rgb(layer["top"])[None, None, :],
        rgb(layer["bottom"])[None, None, :],
        smoothstep(0, layer.get("fade", 220), depth)[..., None],
    )
    # Moonlight comes from the upper left: flanks that face left are lit,
    # broadly from the ridge's own slope and finely from ridged noise whose
    # crests read as ribs and couloirs running down the face.
    k = np.hanning(61)
    slope = np.gradient(np.convolve(np.pad(top, 30, mode="edge"), k / k.sum(), mode="valid"))
    broad = np.clip(-slope * layer.get("slope_gain", 0.9), -1, 1)[None, :]
    ribs = 1 - np.abs(2 * fbm_2d(rng, H, W, 46, 20, 4) - 1)
    fine = np.clip(np.gradient(ribs, axis=1) * 14, -1, 1)
    fall = np.exp(-depth / layer.get("light_depth", 90))
    face = (0.65 * broad + layer.get("fine", 0.45) * fine) * fall
    shade = rgb(layer.get("light", (0, 0, 0)))[None, None, :] * np.clip(face, -0.7, 1.2)[..., None]
    color = base + shade
    snow = layer.get("snow")
    if snow:
        line, depth_px, tone = snow
        high = smoothstep(line, line - 140, top)[None, :]
        cover_snow = ribs * 0.6 + 0.4 + 0.5 * broad - depth / depth_px
        amount = smoothstep(0.55, 0.75, cover_snow) * high
        glint = 0.55 + 0.45 * np.clip(face * 1.5 + 0.3, 0, 1)
        lit_snow = rgb(tone)[None, None, :] * glint[..., None]
        color = lerp(color, lit_snow, amount[..., None])
    rim = layer.get("rim")
    if rim:
        tone, width = rim
        edge = np.exp(-depth / width) * np.clip(0.45 + broad, 0, 1.2)
        color = color + rgb(tone)[None, None, :] * edge[..., None]
    img[:] = img * (1 - cover[..., None]) + color * cover[..., None]
    return top


def add_mist(img, rng, row, thick, tone, strength, cell=(18, 260)):
    """A bank of fog resting at a row, thinning upwards and torn sideways."""
    rows = np.arange(H, dtype=np.float64)[:, None]
    band = np.exp(-(((rows - row) / thick) ** 2))
    below = rows > row
    band = np.where(below, np.maximum(band, 0.85 * np.exp(-(rows - row) / (thick * 2.5))), band)
    torn = fbm_2d(rng, H, W, cell[0], cell[1], 5)
    amount = np.clip(band * strength * (0.35 + 1.1 * torn), 0, 0.95)
    img[:] = lerp(img, rgb(tone)[None, None, :], amount[..., None])


def pine_polygon(x, y, h, rng):
    """A spruce seen from afar: a narrow stack of ragged tiers on a stem."""
    pts_l, pts_r = [], []
    tiers = max(3, int(h / 7))
    half = h * 0.2
    for i in range(tiers + 1):
        t = i / tiers
        yy = y - h + t * h * 0.94
        wdt = half * (0.12 + 0.88 * t) * (0.75 + 0.5 * rng.random())
        pts_l.append((x - wdt, yy + h * 0.035))
        pts_l.append((x - wdt * 0.35, yy))
        pts_r.append((x + wdt * 0.35, yy))
        pts_r.append((x + wdt, yy + h * 0.035))
    poly = [(x, y - h * 1.02)] + pts_r + [(x + half * 0.1, y + 4), (x - half * 0.1, y + 4)]
    return poly + list(reversed(pts_l))


def broadleaf_blob(draw, x, y, h, rng, scale):
    """A round autumn crown: a few overlapping ellipses on a short trunk."""
    r = h * 0.33
    for _ in range(5):
        ox = (rng.random() - 0.5) * r * 1.2
        oy = -h * 0.55 + (rng.random() - 0.5) * r * 0.8
        rr = r * (0.6 + 0.5 * rng.random())
        draw.ellipse([(x + ox - rr) * scale, (y + oy - rr) * scale, (x + ox + rr) * scale,
                      (y + oy + rr) * scale], fill=255)
    draw.rectangle([(x - h * 0.04) * scale, (y - h * 0.4) * scale, (x + h * 0.04) * scale,
                    (y + 4) * scale], fill=255)


def paint_trees(img, rng, top, spacing, size, tone, kinds="pine", skip=None, jitter=3.0):
    """Trees standing on a layer's edge, drawn 4x larger and box-filtered."""
    scale = 4
    mask = Image.new("L", (W * scale, H * scale), 0)
    draw = ImageDraw.Draw(mask)
    x = rng.random() * spacing
    while x < W:
        if skip is None or not skip(x):
            xi = int(min(W - 1, max(0, x)))
            y = top[xi] + 2 + rng.random() * jitter
            h = size[0] + (size[1] - size[0]) * rng.random()
            if kinds == "pine" or (kinds == "mixed" and rng.random() < 0.45):
                poly = pine_polygon(x, y, h, rng)
                draw.polygon([(px * scale, py * scale) for px, py in poly], fill=255)
            else:
                broadleaf_blob(draw, x, y, h * 0.85, rng, scale)
        x += spacing * (0.35 + rng.random() * 1.1)
    cover = np.asarray(mask.reduce(scale), dtype=np.float64) / 255.0
    tone = np.asarray(tone, dtype=np.float64)
    if tone.ndim == 1:
        tone = tone[None, None, :]
    img[:] = img * (1 - cover[..., None]) + tone * cover[..., None]


def add_milky_way(img, rng, strength, tone):
    """A faint diagonal band of dust and light behind the stars."""
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    # Band axis from the upper left towards the right, sloping down.
    d = (y - (60 + 0.34 * x)) / 120.0
    band = np.exp(-(d**2))
    cloud = fbm_2d(rng, H, W, 70, 110, 6)
    dust = fbm_2d(rng, H, W, 22, 60, 4)
    glow = band * smoothstep(0.35, 0.8, cloud) * (1 - 0.7 * smoothstep(0.55, 0.75, dust))
    img += rgb(tone)[None, None, :] * (glow * strength)[..., None]  # strength: 0..1 of tone
    return band


def add_cloud_wisps(img, rng, row, thick, tone, strength, light_x, light_y):
    """Thin stretched clouds, lit where they pass near the moon."""
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    shape = fbm_2d(rng, H, W, 9, 190, 6)
    band = np.exp(-(((y - row) / thick) ** 2))
    amount = smoothstep(0.52, 0.78, shape) * band
    near = np.exp(-np.hypot(x - light_x, (y - light_y) * 1.6) / 360)
    img[:] = lerp(img, rgb(tone)[None, None, :] * (0.45 + 0.9 * near)[..., None],
                  (amount * strength)[..., None])


def finish(img, rng):
    """Soft vignette, then rounding to bytes."""
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    r = np.hypot((x - W * 0.58) / (W * 0.75), (y - H * 0.35) / (H * 0.95))
    img *= (1 - 0.28 * smoothstep(0.55, 1.25, r))[..., None]
    return Image.fromarray(np.clip(np.rint(img), 0, 255).astype(np.uint8), "RGB")


# ---------------------------------------------------------------- the two backdrops

# Where the launcher's screen lands on the picture at its design proportion
# (980 x 620 cut from the middle): column = 92 + 1.517 x, row = 1.518 y.
MOON_X, MOON_Y = 990, 176


def paint_night():
    rng = np.random.default_rng(20241103)
    img = np.zeros((H, W, 3)) + gradient_rows(
        [(0, (4, 8, 20)), (260, (9, 19, 40)), (520, (22, 42, 70)), (700, (44, 68, 96)),
         (941, (40, 60, 84))], H)[:, None, :]
    add_milky_way(img, rng, 0.16, (120, 140, 170))
    band_y = lambda xs: 60 + 0.34 * xs  # noqa: E731
    add_stars(img, rng, 1700, 260, 700,
              density=lambda xs, ys: 0.35 + 0.65 * np.exp(-(((ys - band_y(xs)) / 150) ** 2)))
    add_cloud_wisps(img, rng, 300, 50, (120, 140, 170), 0.3, MOON_X, MOON_Y)
    add_moon(img, rng, MOON_X, MOON_Y, 40, rgb((236, 238, 228)), rgb((70, 100, 130)), 130,
             rgb((14, 20, 26)))
    layers = [
        dict(base=560, amp=40, cell=170, peaks=[(1040, 240, 330, 1.35), (1290, 150, 220, 1.2),
                                                (760, 90, 200, 1.3), (1520, 110, 200, 1.3)],
             rough=12, top=(50, 68, 94), bottom=(36, 52, 74), fade=260, light=(40, 50, 62),
             light_depth=140, snow=(470, 130, (176, 196, 218)), rim=((60, 80, 100), 2.5)),
        dict(base=620, amp=36, cell=130, peaks=[(1300, 90, 260, 1.3), (560, 60, 260, 1.2)],
             rough=10, top=(34, 50, 72), bottom=(24, 36, 54), fade=200, light=(28, 34, 44),
             light_depth=80, fine=0.25, rim=((40, 54, 70), 2.5)),
        dict(base=690, amp=30, cell=120, peaks=[(1500, 60, 300, 1.1), (300, 40, 300, 1.1)],
             rough=6, top=(20, 30, 45), bottom=(14, 22, 34), fade=160, light=(16, 20, 26),
             light_depth=60, fine=0.0, rim=((28, 38, 52), 2)),
        dict(base=770, amp=26, cell=150, peaks=[(1650, 50, 260, 1.0)], rough=4,
             top=(11, 17, 27), bottom=(7, 11, 18), fade=140),
    ]
    mists = [(600, 34, (70, 92, 118), 0.55), (668, 30, (52, 70, 94), 0.5),
             (745, 28, (34, 48, 66), 0.45)]
    tops = []
    for i, layer in enumerate(layers):
        tops.append(paint_layer(img, rng, layer))
        if i < len(mists):
            add_mist(img, rng, *mists[i])
        if i == 2:
            paint_trees(img, rng, tops[-1], 9, (10, 22), (15, 23, 35))
    paint_trees(img, rng, tops[-1], 7, (22, 52), (6, 9, 15))
    return finish(img, rng)


def paint_autumn():
    rng = np.random.default_rng(20241031)
    moon_x, moon_y = 955, 262
    img = np.zeros((H, W, 3)) + gradient_rows(
        [(0, (12, 10, 30)), (200, (30, 20, 52)), (420, (86, 44, 66)), (580, (168, 86, 64)),
         (700, (206, 122, 70)), (941, (150, 80, 50))], H)[:, None, :]
    add_stars(img, rng, 420, 240, 420, tint_warm=0.3, max_b=0.8)
    add_cloud_wisps(img, rng, 250, 70, (170, 96, 90), 0.55, moon_x, moon_y)
    add_cloud_wisps(img, rng, 430, 50, (220, 130, 90), 0.45, moon_x, moon_y)
    add_moon(img, rng, moon_x, moon_y, 62, rgb((255, 186, 118)), rgb((120, 70, 40)), 170,
             rgb((0, 0, 0)), sea_depth=0.14)
    layers = [
        dict(base=580, amp=40, cell=170, peaks=[(985, 170, 320, 1.3), (1320, 120, 220, 1.2),
                                                (700, 70, 220, 1.3)],
             rough=12, top=(122, 70, 78), bottom=(96, 54, 66), fade=240, light=(60, 36, 20),
             light_depth=110, rim=((90, 50, 30), 3)),
        dict(base=640, amp=34, cell=130, peaks=[(1340, 70, 260, 1.3), (520, 50, 260, 1.2)],
             rough=8, top=(74, 40, 48), bottom=(56, 30, 40), fade=200, light=(40, 20, 10),
             light_depth=80, fine=0.25, rim=((80, 40, 20), 2.5)),
        dict(base=705, amp=28, cell=120, peaks=[(1480, 50, 300, 1.1), (280, 36, 300, 1.1)],
             rough=5, top=(42, 22, 28), bottom=(30, 16, 22), fade=160, light=(30, 14, 6),
             light_depth=60, fine=0.0, rim=((70, 34, 14), 2)),
        dict(base=780, amp=24, cell=150, peaks=[(1640, 46, 260, 1.0)], rough=4,
             top=(20, 11, 14), bottom=(12, 7, 10), fade=140),
    ]
    mists = [(615, 34, (190, 110, 84), 0.5), (682, 30, (130, 70, 60), 0.5),
             (752, 28, (80, 42, 38), 0.45)]
    tops = []
    for i, layer in enumerate(layers):
        tops.append(paint_layer(img, rng, layer))
        if i < len(mists):
            add_mist(img, rng, *mists[i])
        if i == 1:
            paint_trees(img, rng, tops[-1], 10, (8, 16), (66, 32, 28), kinds="mixed")
        if i == 2:
            paint_trees(img, rng, tops[-1], 8, (10, 22), (60, 24, 14), kinds="mixed")
    paint_trees(img, rng, tops[-1], 7, (22, 50), (14, 7, 8), kinds="mixed")
    return finish(img, rng)


# ---------------------------------------------------------------- logo


def font(name, size):
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def tracked_text(draw, x, y, text, fnt, tracking, fill):
    """Draws text letter by letter with extra space; returns the end x."""
    for ch in text:
        draw.text((x, y), ch, font=fnt, fill=fill)
        x += fnt.getlength(ch) + tracking
    return x - tracking


def tracked_width(text, fnt, tracking):
    return sum(fnt.getlength(ch) for ch in text) + tracking * (len(text) - 1)


def paint_logo():
    """Two stacked words on one left edge and of one width: a small tracked
    sans "TARRO" over a large serif "MERUND", pale silver with a cool sheen,
    under a soft dark shadow that keeps them readable over a bright sky.
    Drawn at twice the size, then box-filtered down."""
    s = 2
    w, h = LOGO_W * s, LOGO_H * s
    margin = 36 * s
    width = w - 2 * margin
    word1, word2 = "TARRO", "MERUND"
    # The big word fills the width with a little air between its letters.
    probe = font("DejaVuSerif-Bold.ttf", 400 * s)
    size2 = int(400 * s * width / (tracked_width(word2, probe, 0) * 1.06))
    big = font("DejaVuSerif-Bold.ttf", size2)
    track2 = (width - tracked_width(word2, big, 0)) / (len(word2) - 1)
    small = font("DejaVuSans-Bold.ttf", int(size2 * 0.42))
    track1 = small.size * 0.45
    box1, box2 = small.getbbox("T"), big.getbbox("M")
    cap1, cap2 = box1[3] - box1[1], box2[3] - box2[1]
    gap = cap1 * 0.9
    top = (h - (cap1 + gap + cap2)) / 2
    y2 = top + cap1 + gap
    mask = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(mask)
    end1 = tracked_text(d, margin, top - box1[1], word1, small, track1, 255)
    # A hairline runs from the small word to the right edge and ends in a
    # diamond, so the two lines lock up into one block.
    ry = top + cap1 / 2
    dm = cap1 * 0.32
    x0, x1 = end1 + track1 * 1.2, margin + width - dm
    d.rectangle([x0, ry - cap1 * 0.045, x1 - dm * 0.6, ry + cap1 * 0.045], fill=255)
    d.polygon([(x1, ry - dm), (x1 + dm, ry), (x1, ry + dm), (x1 - dm, ry)], fill=255)
    tracked_text(d, margin, y2 - box2[1], word2, big, track2, 255)
    letters = np.asarray(mask, dtype=np.float64) / 255.0
    # Metal: bright at the top of each word, cooler and deeper at its foot.
    rows = np.arange(h, dtype=np.float64)[:, None]
    t1 = np.clip((rows - top) / cap1, 0, 1)
    t2 = np.clip((rows - y2) / cap2, 0, 1)
    t = np.where(rows < top + cap1 + gap / 2, t1 * 0.5, t2)
    hi, lo = rgb((250, 252, 255)), rgb((150, 196, 226))
    color = lerp(hi[None, None, :], lo[None, None, :], (t**1.3)[..., None])
    color = np.broadcast_to(color, (h, w, 3))
    shadow = Image.fromarray((letters * 255).astype(np.uint8)).filter(
        ImageFilter.GaussianBlur(18 * s))
    shadow = np.asarray(shadow, dtype=np.float64) / 255.0
    shadow = np.roll(shadow, 8 * s, axis=0)
    sh_a = np.clip(shadow * 0.75, 0, 1)
    # Letters over shadow (straight alpha result).
    out_a = letters + sh_a * (1 - letters)
    out_rgb = color * letters[..., None] + rgb((2, 6, 12))[None, None, :] * (sh_a * (1 - letters))[
        ..., None]
    out_rgb = np.where(out_a[..., None] > 0, out_rgb / np.maximum(out_a, 1e-6)[..., None], 0)
    arr = np.dstack([np.clip(np.rint(out_rgb), 0, 255), np.clip(np.rint(out_a * 255), 0, 255)])
    img = Image.fromarray(arr.astype(np.uint8), "RGBA")
    img = img.resize((LOGO_W, LOGO_H), Image.BOX)
    # Fully transparent pixels carry no colour, which keeps the file small.
    a = np.asarray(img).copy()
    a[a[..., 3] == 0] = 0
    return Image.fromarray(a, "RGBA")


# ---------------------------------------------------------------- icon


def paint_icon(size):
    """A moonlit peak on a night tile; few enough shapes to read at 16 px."""
    s = 8
    n = size * s
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    pad = 0.04 * n if size >= 32 else 0.0
    radius = 0.2 * n
    # Tile with a vertical night gradient.
    tile = Image.new("L", (n, n), 0)
    ImageDraw.Draw(tile).rounded_rectangle([pad, pad, n - pad - 1, n - pad - 1], radius, fill=255)
    grad = np.zeros((n, n, 4))
    rows = np.linspace(0, 1, n)[:, None]
    top, bottom = rgb((20, 44, 78)), rgb((6, 12, 24))
    grad[..., :3] = lerp(top, bottom, rows[..., None])
    grad[..., 3] = np.asarray(tile, dtype=np.float64)
    img = Image.fromarray(np.clip(np.rint(grad), 0, 255).astype(np.uint8), "RGBA")
    d = ImageDraw.Draw(img)
    u = n / 32.0
    # Moon.
    d.ellipse([19.5 * u, 5.5 * u, 26.5 * u, 12.5 * u], fill=(236, 240, 230, 255))
    # Back ridge, then the main peak with its snow cap, then the foreground.
    d.polygon([(pad + 0, 24 * u), (7 * u, 17 * u), (11 * u, 20 * u), (15 * u, 16 * u),
               (n - pad, 23 * u), (n - pad, n - pad), (pad, n - pad)], fill=(46, 82, 120, 255))
    d.polygon([(4 * u, 28 * u), (14 * u, 9 * u), (25 * u, 28 * u)], fill=(127, 215, 255, 255))
    d.polygon([(10.8 * u, 15 * u), (14 * u, 9 * u), (17.4 * u, 15 * u), (15.4 * u, 14 * u),
               (14 * u, 15.6 * u), (12.4 * u, 14 * u)], fill=(239, 246, 252, 255))
    d.polygon([(14 * u, 9 * u), (25 * u, 28 * u), (18 * u, 28 * u)], fill=(79, 160, 210, 255))
    d.polygon([(pad, 26 * u), (9 * u, 23 * u), (20 * u, 27 * u), (n - pad, 24 * u),
               (n - pad, n - pad), (pad, n - pad)], fill=(8, 16, 28, 255))
    # Keep the tile's rounded corners: cut everything to the tile mask.
    alpha = np.minimum(np.asarray(img)[..., 3], np.asarray(tile))
    arr = np.asarray(img).copy()
    arr[..., 3] = alpha
    img = Image.fromarray(arr, "RGBA").resize((size, size), Image.BOX)
    a = np.asarray(img).copy()
    a[a[..., 3] == 0] = 0
    return Image.fromarray(a, "RGBA")


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    return buf.getvalue()


def icon_file(images):
    """An ICO whose entries are PNG streams (Vista and later read those)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        b = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", b, b, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


# ---------------------------------------------------------------- preview


def cover_crop(aw, ah, w, h):
    if aw / ah > w / h:
        cw = int(ah * w / h)
        left = (aw - cw) // 2
        return left, 0, left + cw, ah
    ch = int(h * aw / w)
    top = (ah - ch) // 2
    return 0, top, aw, top + ch


def resample(src, x0, y0, x1, y1, w, h):
    """Box filter when shrinking, bilinear otherwise, clamped to the region;
    separable, which is exact for both filters since weights factor by axis."""
    sx, sy = (x1 - x0) / w, (y1 - y0) / h
    shrink = sx > 1 or sy > 1

    def axis_weights(n, lo, hi, step):
        m = np.zeros((n, src_len[lo, hi]))
        for j in range(n):
            f = lo + j * step
            if shrink:
                a = int(f)
                b = max(a + 1, int(np.ceil(f + step)))
                for k in range(a, b):
                    m[j, min(max(k, lo), hi - 1) - lo] += 1.0 / (b - a)
            else:
                g = f + 0.5 * step - 0.5
                base = int(np.floor(g))
                frac = g - base
                m[j, min(max(base, lo), hi - 1) - lo] += 1 - frac
                m[j, min(max(base + 1, lo), hi - 1) - lo] += frac
        return m

    src_len = {(x0, x1): x1 - x0, (y0, y1): y1 - y0}
    region = src[y0:y1, x0:x1].astype(np.float64)
    my = axis_weights(h, y0, y1, sy)
    mx = axis_weights(w, x0, x1, sx)
    out = np.matmul(mx, (my @ region.reshape(y1 - y0, -1)).reshape(h, x1 - x0, -1))
    return np.sign(out) * np.floor(np.abs(out) + 0.5)


def grade(img, w):
    h = img.shape[0]
    u = w / 980.0
    v = np.clip((np.arange(h) / u - 360) / 260, 0, 1)[:, None, None]
    c = np.arange(w) / w
    t = np.where(c < 0.45, (1 - c / 0.45) * 0.31 + 0.55, (1 - c) * 0.4 / 0.55 + 0.15)
    t = t[None, :, None]
    q = rgb((8, 11, 16))[None, None, :]
    p = img[..., :3] + (q - img[..., :3]) * t
    out = img.copy()
    out[..., :3] = np.trunc(p + 0.95 * v * (q - p))
    return out


def launcher_view(backdrop, logo, w, h):
    src = np.asarray(backdrop.convert("RGBA"), dtype=np.float64)
    x0, y0, x1, y1 = cover_crop(src.shape[1], src.shape[0], w, h)
    out = grade(resample(src, x0, y0, x1, y1, w, h), w)
    u = w / 980.0
    lh = int(44 * u)
    la = np.asarray(logo, dtype=np.float64)
    lw = la.shape[1] * lh // la.shape[0]
    pre = la.copy()
    pre[..., :3] = np.rint(la[..., :3] * la[..., 3:4] / 255.0)
    small = resample(pre, 0, 0, la.shape[1], la.shape[0], lw, lh)
    lx, ly = int(32 * u), int(24 * u)
    a = small[..., 3:4] / 255.0
    region = out[ly:ly + lh, lx:lx + lw, :3]
    out[ly:ly + lh, lx:lx + lw, :3] = np.rint(small[..., :3] + region * (1 - a))
    return Image.fromarray(np.clip(out[..., :3], 0, 255).astype(np.uint8), "RGB")


def sketch_screen(img):
    """Rough panels and texts where the launcher draws them, to judge the
    art in place; not the real rendering."""
    w = img.width
    u = w / 980.0
    over = Image.new("RGBA", img.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(over)

    def box(x0, y0, x1, y1, r, fill, outline=(42, 53, 66, 255)):
        d.rounded_rectangle([x0 * u, y0 * u, x1 * u, y1 * u], r * u, fill=fill, outline=outline,
                            width=max(1, int(u)))

    night = (14, 19, 26, 183)
    box(730, 30, 850, 62, 16, night)
    box(858, 30, 948, 62, 16, night)
    box(648, 108, 948, 257, 16, night)
    box(32, 466, 948, 570, 16, night)
    box(712, 488, 932, 548, 12, (79, 208, 255, 255), None)
    box(640, 492, 692, 544, 12, night)
    box(32, 289, 200, 341, 12, (0, 0, 0, 255), (91, 100, 112, 255))
    box(212, 289, 392, 341, 12, (0, 0, 0, 255), (91, 100, 112, 255))
    head = font("DejaVuSans-Bold.ttf", int(52 * u))
    body = font("DejaVuSans.ttf", int(16 * u))
    label = font("DejaVuSans-Bold.ttf", int(14 * u))
    d.text((32 * u, 108 * u), "OPEN BETA  ·  SEASON 3", font=label, fill=(127, 215, 255, 255))
    d.text((32 * u, 128 * u), "The Long Night", font=head, fill=(232, 237, 243, 255))
    d.text((32 * u, 201 * u), "Hold the passes through the long night.", font=body,
           fill=(182, 193, 206, 255))
    news = font("DejaVuSans.ttf", int(14 * u))
    for i, t in enumerate(["Winter patch notes", "New valley map", "Server maintenance"]):
        d.text((684 * u, (156 + 31.6 * i) * u), t, font=news, fill=(232, 237, 243, 255))
    d.text((52 * u, 490 * u), "Downloading update  62 %", font=body, fill=(232, 237, 243, 255))
    box(52, 528, 620, 534, 3, (42, 53, 66, 255), None)
    box(52, 528, 404, 534, 3, (79, 208, 255, 255), None)
    return Image.alpha_composite(img.convert("RGBA"), over).convert("RGB")


def write_previews(out_dir, backdrops, logo):
    os.makedirs(out_dir, exist_ok=True)
    for name, art in backdrops.items():
        for w, h in [(980, 620), (1960, 1240)]:
            view = launcher_view(art, logo, w, h)
            view.save(os.path.join(out_dir, f"{name}-{w}x{h}.png"))
            sketch_screen(view).save(os.path.join(out_dir, f"{name}-{w}x{h}-screen.png"))
    for size in ICON_SIZES:
        paint_icon(size).resize((size * 4, size * 4), Image.NEAREST).save(
            os.path.join(out_dir, f"icon-{size}.png"))


# ---------------------------------------------------------------- main


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap.add_argument("--assets", default=os.path.join(root, "assets"))
    ap.add_argument("--preview", metavar="DIR", help="also write launcher-view previews")
    ap.add_argument("--only", choices=["merund", "hollow", "logo", "icon"], action="append")
    args = ap.parse_args()
    only = set(args.only or ["merund", "hollow", "logo", "icon"])
    os.makedirs(args.assets, exist_ok=True)
    made = {}
    if "merund" in only:
        made["merund"] = paint_night()
    if "hollow" in only:
        made["hollow"] = paint_autumn()
    for name, art in made.items():
        with open(os.path.join(args.assets, name + ".png"), "wb") as f:
            f.write(png_bytes(art))
    logo_path = os.path.join(args.assets, "logo.png")
    if "logo" in only:
        logo = paint_logo()
        with open(logo_path, "wb") as f:
            f.write(png_bytes(logo))
    if "icon" in only:
        data = icon_file([(s, png_bytes(paint_icon(s))) for s in ICON_SIZES])
        with open(os.path.join(args.assets, "icon.ico"), "wb") as f:
            f.write(data)
    for name in ["merund.png", "hollow.png", "logo.png", "icon.ico"]:
        p = os.path.join(args.assets, name)
        if os.path.exists(p):
            print(f"{name:11} {os.path.getsize(p):9,d} bytes")
    if args.preview:
        logo = Image.open(logo_path).convert("RGBA")
        write_previews(args.preview, made, logo)


if __name__ == "__main__":
    main()
