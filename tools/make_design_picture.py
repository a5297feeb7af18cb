#!/usr/bin/env python3
"""Draws docs/design.png: the layers of src/ (with the four rooms of the
update layer) on the left, and the steps of one update run on the right,
each step tagged with the colour of the layer or room its code lives in.

    python3 tools/make_design_picture.py [output, default docs/design.png]

The picture is drawn from the tables below, not from the code: when a layer,
a room or a step changes, change it here and run the script again. The same
Debian release gives the same bytes on every run.

Needs python3-pil and fonts-dejavu-core; when one is missing the script
installs it with apt-get (as root, or through sudo) and restarts.
"""
import os
import sys

PACKAGES = ["python3-pil", "fonts-dejavu-core"]
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debian_python  # noqa: E402

debian_python.ensure("make_design_picture", PACKAGES, ["PIL"],
                     os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf"))

from PIL import Image, ImageDraw, ImageFont  # noqa: E402

W, H = 1600, 1040
INK = (38, 42, 52)
MUTED = (96, 102, 116)
PAPER = (250, 250, 247)
LINE = (140, 146, 160)

# One colour per layer, and one per room of update; the steps reuse them.
COLOURS = {
    "app": (214, 226, 240),
    "window": (208, 232, 226),
    "screen": (224, 236, 208),
    "draw": (240, 236, 204),
    "ui": (244, 222, 204),
    "update": (236, 230, 244),
    "release": (232, 212, 232),
    "transfer": (216, 214, 240),
    "install": (204, 222, 244),
    "run": (244, 210, 210),
    "platform": (226, 226, 226),
    "base": (212, 212, 212),
}

# Top to bottom: a layer includes only its own headers and those below it.
LAYERS = [
    ("app", "entry point, option parser, the command modes (--make-release, --check-release, ...)"),
    ("window", "the live window: start-up, message loop, input, frame timer, taskbar"),
    ("screen", "panels, dock, buttons: frame model, views, composition, preview image"),
    ("draw", "drawing toolkit: painter, buffers, text, canvas, artwork"),
    ("ui", "UI state, strings in seven languages, update worker, play task, error log"),
    ("update", None),
    ("platform", "one header per system facility: files, HTTP, processes, locks"),
    ("base", "errors and results, cancellation, UTF-8/UTF-16, codecs, build settings"),
]

ROOMS = [
    ("release", ["manifest records,", "JSON rules,", "signatures,", "URLs"]),
    ("transfer", ["downloads, resume,", "chunk indexes,", "patches, atomic", "files, hosts"]),
    ("install", ["store and state,", "the transaction,", "checks,", "self-update"]),
    ("run", ["start and watch", "the game, roll back,", "the headless", "probe"]),
]

# Play is a task of its own, beside the runs (ui/play_task.cpp, run/play.cpp).
PLAY = (["ui", "run"], "Play", [
    "check the active build, start the game, record it in game-process.json, watch it;",
    "a game that fails within 15 s of its start makes the previous build active again",
])

# The steps of one update run (ui/update_worker.cpp, install/install.cpp),
# each with where its code lives and what happens beside the main line.
STEPS = [
    (["window", "ui"], "Start the run", "window opens, Check, or a watched game has gone; one run at a time"),
    (["run"], "A game runs?", "then show it with the active build's version and stop: nothing read or written"),
    (["install"], "Check the installed build", "every file's SHA-256; a damaged active build falls back to the previous"),
    (["update", "release"], "Fetch the signed manifest", "every host at once; verify each; highest generation; no rollback"),
    (["install"], "A new launcher?", "stage it, start the helper, close; the helper swaps the .exe and restarts"),
    (["install", "transfer"], "Assemble in .install-<n>", "copy intact files, patch from chunks in ranges, download (resume) the rest"),
    (["install", "run"], "Staged check, headless probe", "the game once with --headless; a build that fails never becomes active"),
    (["install"], "Switch", "release.json in, rename to versions/<identity>, state.json: active and previous"),
    (["ui", "screen", "window"], "Ready, or the reason", "the frame model reads the UI state on the next tick and draws it"),
]


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


TITLE = font(26, True)
HEAD = font(19, True)
BODY = font(15)
SMALL = font(13)
TAG = font(12, True)


def box(d, xy, fill, outline=LINE, radius=8, width=1):
    d.rounded_rectangle(xy, radius=radius, fill=fill, outline=outline, width=width)


def arrow(d, x0, y0, x1, y1, colour=LINE, width=2, head=8):
    """A straight arrow; only vertical and horizontal ones are drawn."""
    d.line([(x0, y0), (x1, y1)], fill=colour, width=width)
    if x0 == x1:
        s = 1 if y1 > y0 else -1
        d.polygon([(x1, y1), (x1 - head, y1 - s * head * 1.4), (x1 + head, y1 - s * head * 1.4)],
                  fill=colour)
    else:
        s = 1 if x1 > x0 else -1
        d.polygon([(x1, y1), (x1 - s * head * 1.4, y1 - head), (x1 - s * head * 1.4, y1 + head)],
                  fill=colour)


def draw_layers(d, left, top, width):
    d.text((left, top), "Layers of src/", font=TITLE, fill=INK)
    d.text((left, top + 36), "a file includes only its own layer and those below it",
           font=BODY, fill=MUTED)
    y = top + 74
    gap = 12
    for name, text in LAYERS:
        if name != "update":
            box(d, (left, y, left + width, y + 62), COLOURS[name])
            d.text((left + 16, y + 9), name, font=HEAD, fill=INK)
            d.text((left + 16, y + 36), text, font=SMALL, fill=MUTED)
            y += 62 + gap
            continue
        height = 236
        box(d, (left, y, left + width, y + height), COLOURS[name])
        d.text((left + 16, y + 9), "update", font=HEAD, fill=INK)
        d.text((left + 104, y + 12), "updater.h: the one door the layers above use",
               font=SMALL, fill=MUTED)
        d.text((left + 16, y + 38),
               "four rooms, each a library that uses only the rooms to its left",
               font=SMALL, fill=MUTED)
        room_w = (width - 32 - 3 * 22) // 4
        ry = y + 68
        for i, (room, lines) in enumerate(ROOMS):
            rx = left + 16 + i * (room_w + 22)
            box(d, (rx, ry, rx + room_w, ry + 150), COLOURS[room], radius=6)
            d.text((rx + 12, ry + 10), room, font=HEAD, fill=INK)
            for k, line in enumerate(lines):
                d.text((rx + 12, ry + 40 + k * 24), line, font=SMALL, fill=MUTED)
            if i:
                arrow(d, rx - 2, ry + 75, rx - 20, ry + 75, colour=MUTED, width=2, head=5)
        y += height + gap
    return y


def tags(d, right, y, where):
    """Where a step's code lives, in the layers' colours, right-aligned."""
    tx = right
    for name in reversed(where):
        tw = d.textlength(name, font=TAG) + 16
        box(d, (tx - tw, y, tx, y + 22), COLOURS[name], outline=MUTED, radius=5)
        d.text((tx - tw + 8, y + 4), name, font=TAG, fill=INK)
        tx -= tw + 6


def draw_play(d, left, top, width):
    where, title, lines = PLAY
    height = 44 + 22 * len(lines)
    box(d, (left, top, left + width, top + height), (255, 255, 255))
    tags(d, left + width - 12, top + 10, where)
    d.ellipse((left + 12, top + 12, left + 42, top + 42), fill=INK)
    d.polygon([(left + 23, top + 19), (left + 23, top + 35), (left + 36, top + 27)], fill=PAPER)
    d.text((left + 56, top + 14), title, font=HEAD, fill=INK)
    for k, line in enumerate(lines):
        d.text((left + 56, top + 46 + k * 22), line, font=SMALL, fill=MUTED)


def draw_steps(d, left, top, width):
    d.text((left, top), "One update run", font=TITLE, fill=INK)
    d.text((left, top + 36), "a background thread of ui/, on its own copy of the Updater",
           font=BODY, fill=MUTED)
    y = top + 74
    step_h = 84
    gap = 18
    for n, (where, title, note) in enumerate(STEPS, start=1):
        box(d, (left, y, left + width, y + step_h), (255, 255, 255))
        tags(d, left + width - 12, y + 10, where)
        d.ellipse((left + 12, y + 12, left + 42, y + 42), fill=INK)
        label = str(n)
        lw = d.textlength(label, font=HEAD)
        d.text((left + 27 - lw / 2, y + 15), label, font=HEAD, fill=PAPER)
        d.text((left + 56, y + 14), title, font=HEAD, fill=INK)
        d.text((left + 56, y + 50), note, font=SMALL, fill=MUTED)
        if n < len(STEPS):
            arrow(d, left + 27, y + step_h, left + 27, y + step_h + gap, colour=MUTED, head=5)
        y += step_h + gap
    return y


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "docs", "design.png")
    image = Image.new("RGB", (W, H), PAPER)
    d = ImageDraw.Draw(image)
    bottom = draw_layers(d, 40, 36, 700)
    draw_play(d, 40, bottom + 30, 700)
    draw_steps(d, 800, 36, 760)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    image.save(out, optimize=True)
    print(out)


if __name__ == "__main__":
    main()
