#!/usr/bin/env python3
"""Draws the program's interface images (resources/image/*.png): plain shapes in the
program's colours, written as PNG with the standard library only. Run from anywhere; the
files are rewritten whole."""
import math
import os
import struct
import zlib

BLUE = (52, 120, 200)
BLUE_DARK = (34, 90, 160)
GREY_LINE = (180, 184, 190)
WHITE = (255, 255, 255)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def blend(self, x, y, rgb, a):
        if not (0 <= x < self.w and 0 <= y < self.h) or a <= 0:
            return
        a = min(a, 1.0)
        r0, g0, b0, a0 = self.px[y][x]
        a0 /= 255.0
        out_a = a + a0 * (1 - a)
        if out_a <= 0:
            return
        mix = [(c * a + c0 * a0 * (1 - a)) / out_a for c, c0 in zip(rgb, (r0, g0, b0))]
        self.px[y][x] = (round(mix[0]), round(mix[1]), round(mix[2]), round(out_a * 255))

    def rounded(self, x0, y0, x1, y1, r, rgb, alpha=1.0):
        """Fills the rounded rectangle [x0, x1) x [y0, y1) with soft edges."""
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                cx = min(max(x + 0.5, x0 + r), x1 - r)
                cy = min(max(y + 0.5, y0 + r), y1 - r)
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                self.blend(x, y, rgb, alpha * min(1.0, max(0.0, r - d + 0.5)) if r > 0 else alpha)

    def frame(self, x0, y0, x1, y1, r, fill, line, width=1.0):
        self.rounded(x0, y0, x1, y1, r, line)
        self.rounded(x0 + width, y0 + width, x1 - width, y1 - width, max(0, r - width), fill)

    def circle(self, cx, cy, r, rgb, alpha=1.0):
        self.rounded(cx - r, cy - r, cx + r, cy + r, r, rgb, alpha)

    def line(self, xa, ya, xb, yb, width, rgb):
        """A thick segment with round ends."""
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                dx, dy = xb - xa, yb - ya
                t = max(0.0, min(1.0, ((px - xa) * dx + (py - ya) * dy) / (dx * dx + dy * dy)))
                d = math.hypot(px - (xa + t * dx), py - (ya + t * dy))
                self.blend(x, y, rgb, min(1.0, max(0.0, width / 2 - d + 0.5)))

    def png(self):
        raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def button(fill, line=None):
    c = Canvas(32, 32)
    c.frame(0, 0, 32, 32, 6, fill, line or fill)
    return c


def field(line):
    c = Canvas(24, 24)
    c.frame(0, 0, 24, 24, 4, WHITE, line)
    return c


def check_box(fill=WHITE, line=GREY_LINE):
    c = Canvas(28, 28)
    c.frame(1, 1, 27, 27, 4, fill, line, 2)
    return c


def tick(rgb=BLUE, size=28):
    c = Canvas(size, size)
    s = size / 28.0
    c.line(7 * s, 14 * s, 12 * s, 20 * s, 3.5 * s, rgb)
    c.line(12 * s, 20 * s, 21 * s, 8 * s, 3.5 * s, rgb)
    return c


def mixed_box():
    # Some rows checked, not all: a bar in the box.
    c = check_box()
    c.line(8, 14, 20, 14, 3.5, BLUE)
    return c


def stepper(sign, fill):
    c = Canvas(28, 28)
    c.frame(0, 0, 28, 28, 5, fill, BLUE_DARK)
    c.line(8, 14, 20, 14, 3, WHITE)
    if sign == "+":
        c.line(14, 8, 14, 20, 3, WHITE)
    return c


def arrow(direction, fill):
    """A direction button: a bar with an arrow pointing up or down."""
    c = Canvas(40, 30)
    c.frame(0, 0, 40, 30, 5, fill, BLUE_DARK)
    tip, base = (7, 23) if direction == "up" else (23, 7)
    c.line(20, base, 20, tip, 3, WHITE)
    c.line(20, tip, 13, (tip + base) / 2, 3, WHITE)
    c.line(20, tip, 27, (tip + base) / 2, 3, WHITE)
    return c


def radio(on):
    c = Canvas(24, 24)
    c.circle(12, 12, 11, GREY_LINE)
    c.circle(12, 12, 9.5, WHITE)
    if on:
        c.circle(12, 12, 5.5, BLUE)
    return c


def ring(rgb, width, size=80):
    c = Canvas(size, size)
    r = size / 2
    c.circle(r, r, r - 1, rgb)
    c.circle(r, r, r - 1 - width, (0, 0, 0), 0)  # keep the rim only
    for y in range(size):
        for x in range(size):
            if math.hypot(x + 0.5 - r, y + 0.5 - r) < r - 1 - width:
                c.px[y][x] = (0, 0, 0, 0)
    return c


def logo():
    """The program's mark: a blue rounded square with a white letter block "Q"."""
    c = Canvas(200, 200)
    c.rounded(0, 0, 200, 200, 36, BLUE)
    c.circle(100, 96, 58, WHITE)
    c.circle(100, 96, 38, BLUE)
    c.line(120, 118, 150, 152, 18, WHITE)
    return c


def panel(fill=WHITE, line=GREY_LINE, r=10, w=64, h=64):
    """A rounded panel. Backgrounds shown as plain sprites are drawn at the size they are
    shown at: a stretched small image blurs its border and distorts its corners."""
    c = Canvas(w, h)
    c.frame(0, 0, w, h, r, fill, line, 2)
    return c


def bar(fill, h=16, r=8):
    c = Canvas(32, h)
    c.rounded(0, 0, 32, h, r, fill)
    return c


def band_icon(tops, palette=3):
    """A letter's colour bands as a small vertical bar: tops are the band tops as fractions
    of the height, bottom first. The layer-colour dialog's mode buttons show them, so the
    five modes read the same in every language."""
    colours = [(255, 214, 0), (240, 70, 160), (90, 200, 250)]
    c = Canvas(20, 28)
    c.rounded(0, 0, 20, 28, 3, WHITE)
    inner_h = 24.0
    bottom = 0.0
    for i, top in enumerate(tops):
        y0 = 2 + inner_h * (1 - top)
        y1 = 2 + inner_h * (1 - bottom)
        c.rounded(2, y0, 18, y1, 0, colours[i % palette])
        bottom = top
    return c


def pattern_icon(kind):
    """The three platform mesh shapes, beside their check boxes in the print dialog."""
    c = Canvas(22, 22)
    col = (110, 110, 110)
    if kind == "tri":
        c.line(3, 18, 11, 4, 1.6, col)
        c.line(11, 4, 19, 18, 1.6, col)
        c.line(3, 18, 19, 18, 1.6, col)
    elif kind == "hex":
        pts = [(11 + 8 * math.cos(math.radians(60 * k + 30)), 11 + 8 * math.sin(math.radians(60 * k + 30)))
               for k in range(6)]
        for k in range(6):
            (xa, ya), (xb, yb) = pts[k], pts[(k + 1) % 6]
            c.line(xa, ya, xb, yb, 1.6, col)
    else:
        prev = None
        for i in range(17):
            x = 3 + i
            y = 11 - 5 * math.sin((x - 3) / 16 * 2 * math.pi)
            if prev:
                c.line(prev[0], prev[1], x, y, 1.6, col)
            prev = (x, y)
    return c


def trash(hover):
    c = Canvas(28, 28)
    col = BLUE if hover else (120, 120, 120)
    c.rounded(8, 9, 20, 24, 2, col)
    c.rounded(6, 5, 22, 8, 1, col)
    return c


def pin(hover):
    c = Canvas(28, 28)
    col = BLUE if hover else (120, 120, 120)
    c.line(14, 22, 14, 8, 3, col)
    c.line(14, 8, 8, 14, 3, col)
    c.line(14, 8, 20, 14, 3, col)
    c.line(7, 5, 21, 5, 2.5, col)
    return c


def dropdown(hover):
    """The drop-down button: its size is the button's (180 x 36), the arrow at the right."""
    c = Canvas(180, 36)
    c.frame(0, 0, 180, 36, 5, (235, 242, 252) if hover else WHITE, BLUE if hover else GREY_LINE, 1.5)
    c.line(160, 15, 165, 21, 2, (90, 90, 90))
    c.line(165, 21, 170, 15, 2, (90, 90, 90))
    return c


def drop_list():
    """The opened drop-down list: its size is the list's, five rows of 36 under a 180 wide
    button."""
    c = Canvas(180, 180)
    c.frame(0, 0, 180, 180, 4, WHITE, GREY_LINE, 1)
    return c


IMAGES = {
    "btn1.png": lambda: button(BLUE),
    "btn1_p.png": lambda: button(BLUE_DARK),
    "btn1_d.png": lambda: button((170, 176, 186)),
    "input1.png": lambda: field(GREY_LINE),
    "input2.png": lambda: field(GREY_LINE),
    "input2_h.png": lambda: field(BLUE),
    "input3.png": lambda: field(GREY_LINE),
    "input3_h.png": lambda: field(BLUE),
    "input5_h.png": lambda: field(BLUE),
    "check_box.png": check_box,
    "check_cross.png": tick,
    "listCheckNormal.png": lambda: check_box(),
    "listCheckPress.png": lambda: tick(),
    "listCheckDisable.png": lambda: check_box((230, 230, 230), (200, 200, 200)),
    "listCheckMixed.png": lambda: mixed_box(),
    "radio_button_off.png": lambda: radio(False),
    "radio_button_on.png": lambda: radio(True),
    "stepper-minus.png": lambda: stepper("-", BLUE),
    "stepper-plus.png": lambda: stepper("+", BLUE),
    "stepper-minus1.png": lambda: stepper("-", (170, 176, 186)),
    "stepper-plus1.png": lambda: stepper("+", (170, 176, 186)),
    "qingxie_1.png": lambda: arrow("up", BLUE),
    "qingxie_2.png": lambda: arrow("down", BLUE),
    "xiepo_1.png": lambda: arrow("up", (60, 150, 110)),
    "xiepo_2.png": lambda: arrow("down", (60, 150, 110)),
    "b_3_1.png": lambda: arrow("down", (200, 120, 50)),
    "b_3_2.png": lambda: arrow("up", (200, 120, 50)),
    "logo.png": logo,
    "loading_bg.png": lambda: bar((214, 218, 224), 28, 12),
    "loading_bar.png": lambda: bar(BLUE),
    "slider_bar.png": lambda: bar((214, 218, 224), 8, 4),
    "slider_progress.png": lambda: bar(BLUE, 8, 4),
    "slider_ball.png": lambda: ring(BLUE, 24, 24),
    "select_mark.png": lambda: tick(BLUE, 20),
    "finish.png": lambda: tick((60, 160, 90), 80),
    "tishikuang.png": lambda: panel(w=520, h=420),
    "bg_dayincanshu.png": lambda: panel(w=500, h=482),
    "bg_dayincanshu2.png": lambda: panel((244, 246, 250), w=500, h=760),
    "bg_quality.png": lambda: panel((244, 246, 250), w=290, h=44, r=8),
    "bg_select.9.png": lambda: panel((255, 255, 255), BLUE, 6),
    "xialakuang.png": drop_list,
    "transtext.png": lambda: panel((255, 255, 255), (220, 220, 220), 4),
    "ku_biaoti_bg.png": lambda: bar((226, 232, 240), 32, 0),
    "liebiao_bg.png": lambda: bar(WHITE, 32, 0),
    "liebiao_bg_h.png": lambda: bar((227, 242, 255), 32, 0),
    "dropdownlistbtn.png": lambda: dropdown(False),
    "dropdownlistbtn_h.png": lambda: dropdown(True),
    "fasongjindu.png": lambda: ring((214, 218, 224), 8),
    "fasongjindu_m.png": lambda: ring(BLUE, 8),
    "fasongjindu_z.png": lambda: ring(BLUE_DARK, 6, 16),
    "layer_mode_0.png": lambda: band_icon([1.0]),
    "layer_mode_1.png": lambda: band_icon([0.3, 1.0]),
    "layer_mode_2.png": lambda: band_icon([0.25, 0.6, 1.0]),
    "layer_mode_3.png": lambda: band_icon([0.2, 0.4, 0.6, 0.8, 1.0], 2),
    "layer_mode_4.png": lambda: band_icon([(k + 1) / 10 for k in range(10)]),
    "mesh_tri.png": lambda: pattern_icon("tri"),
    "mesh_hex.png": lambda: pattern_icon("hex"),
    "mesh_sin.png": lambda: pattern_icon("sin"),
    "rw_shanchu.png": lambda: trash(False),
    "rw_shanchu_h.png": lambda: trash(True),
    "rw_zhiding.png": lambda: pin(False),
    "rw_zhiding_h.png": lambda: pin(True),
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "image")
    os.makedirs(out, exist_ok=True)
    for name, draw in IMAGES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(draw().png())


if __name__ == "__main__":
    main()
