"""Drawing toolkit for the resource pack: a supersampled canvas and the widgets every screen
shares (buttons, panels, plates, icons).

Coordinates: a Canvas takes image coordinates (x right, y down, in output pixels). Panels whose
layout comes in "y up from the bottom" numbers convert with Canvas.up().
"""

import colorsys
import math

from PIL import Image, ImageDraw, ImageFont

# Drawing at twice the size and scaling down gives smooth edges on shapes that PIL draws aliased.
SUPERSAMPLE = 2

FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# Colour index -> token/yard/dice colour. Indices follow the board: 0 bottom-left yard, 1 top-left,
# 2 top-right, 3 bottom-right of the unturned picture.
PLAYER_COLOURS = [
    (214, 40, 40),  # 0 red
    (30, 150, 60),  # 1 green
    (245, 200, 20),  # 2 yellow
    (30, 100, 215),  # 3 blue
]
PLAYER_COLOUR_NAMES = ["RED", "GREEN", "YELLOW", "BLUE"]

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
INK = (28, 28, 36)
GOLD = (250, 196, 40)
GOLD_DARK = (170, 110, 10)
NAVY = (28, 38, 92)
NAVY_DARK = (16, 22, 58)
FIELD = (14, 18, 44)

_fonts = {}


def font(size):
    size = max(4, int(round(size)))
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT_PATH, size)
    return _fonts[size]


def shade(colour, factor):
    """factor < 1 darkens, > 1 lightens towards white."""
    r, g, b = colour[:3]
    if factor <= 1:
        return (int(r * factor), int(g * factor), int(b * factor))
    t = min(1.0, factor - 1)
    return (int(r + (255 - r) * t), int(g + (255 - g) * t), int(b + (255 - b) * t))


def hsv(h, s, v):
    r, g, b = colorsys.hsv_to_rgb(h % 1.0, s, v)
    return (int(r * 255), int(g * 255), int(b * 255))


def rgba(colour, alpha=255):
    return tuple(colour[:3]) + (alpha,)


class Canvas:
    """An RGBA picture drawn at SUPERSAMPLE times its size; result() scales it down."""

    def __init__(self, w, h, fill=(0, 0, 0, 0), ss=SUPERSAMPLE):
        self.w, self.h, self.ss = w, h, ss
        self.img = Image.new("RGBA", (w * ss, h * ss), fill)
        self.draw = ImageDraw.Draw(self.img)

    # -- coordinates -----------------------------------------------------------------------
    def up(self, y):
        """Image row of a height measured up from the bottom edge."""
        return self.h - y

    def _p(self, pts):
        return [(x * self.ss, y * self.ss) for x, y in pts]

    def _b(self, box):
        x0, y0, x1, y1 = box
        return (x0 * self.ss, y0 * self.ss, x1 * self.ss - 1, y1 * self.ss - 1)

    # -- primitives ------------------------------------------------------------------------
    def _target(self, colour):
        """Semi-transparent fills are drawn on a layer and blended, opaque ones directly."""
        if colour is not None and len(colour) == 4 and colour[3] < 255:
            layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
            return layer, ImageDraw.Draw(layer)
        return None, self.draw

    def _finish(self, layer):
        if layer is not None:
            self.img.alpha_composite(layer)

    def rect(self, box, fill=None, outline=None, width=1):
        layer, d = self._target(fill or outline)
        d.rectangle(self._b(box), fill=fill, outline=outline, width=int(width * self.ss))
        self._finish(layer)

    def rrect(self, box, radius, fill=None, outline=None, width=1):
        layer, d = self._target(fill or outline)
        d.rounded_rectangle(self._b(box), radius=radius * self.ss, fill=fill, outline=outline,
                            width=int(width * self.ss))
        self._finish(layer)

    def ellipse(self, box, fill=None, outline=None, width=1):
        layer, d = self._target(fill or outline)
        d.ellipse(self._b(box), fill=fill, outline=outline, width=int(width * self.ss))
        self._finish(layer)

    def circle(self, cx, cy, r, fill=None, outline=None, width=1):
        self.ellipse((cx - r, cy - r, cx + r, cy + r), fill, outline, width)

    def polygon(self, pts, fill=None, outline=None, width=1):
        layer, d = self._target(fill or outline)
        d.polygon(self._p(pts), fill=fill)
        if outline is not None:
            ring = self._p(pts) + self._p(pts[:1])
            d.line(ring, fill=outline, width=int(width * self.ss), joint="curve")
        self._finish(layer)

    def line(self, pts, fill, width=1):
        layer, d = self._target(fill)
        d.line(self._p(pts), fill=fill, width=int(width * self.ss), joint="curve")
        self._finish(layer)

    def arc(self, cx, cy, r, start, end, fill, width):
        """Angles in degrees, 0 = 3 o'clock, clockwise on screen."""
        layer, d = self._target(fill)
        d.arc(self._b((cx - r, cy - r, cx + r, cy + r)), start, end, fill=fill,
              width=int(width * self.ss))
        self._finish(layer)

    def pieslice(self, cx, cy, r, start, end, fill, outline=None, width=1):
        layer, d = self._target(fill)
        d.pieslice(self._b((cx - r, cy - r, cx + r, cy + r)), start, end, fill=fill,
                   outline=outline, width=int(width * self.ss))
        self._finish(layer)

    def vgradient(self, box, radius, top, bottom):
        """A rounded rectangle filled with a vertical gradient."""
        x0, y0, x1, y1 = [int(v * self.ss) for v in box]
        w, h = max(1, x1 - x0), max(1, y1 - y0)
        grad = Image.new("RGBA", (1, h))
        for y in range(h):
            t = y / max(1, h - 1)
            grad.putpixel((0, y), tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
                          + (255,))
        grad = grad.resize((w, h))
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).rounded_rectangle((0, 0, w - 1, h - 1), radius=radius * self.ss,
                                               fill=255)
        self.img.paste(grad, (x0, y0), mask)

    def text(self, cx, cy, text, size, fill=WHITE, stroke=0, stroke_fill=INK, max_w=None,
             max_h=None, anchor="mm"):
        """Text centred on (cx, cy); shrinks until it fits max_w x max_h."""
        size = float(size)
        while True:
            f = font(size * self.ss)
            x0, y0, x1, y1 = self.draw.textbbox((0, 0), text, font=f, anchor=anchor,
                                                stroke_width=int(stroke * self.ss))
            fits_w = max_w is None or (x1 - x0) <= max_w * self.ss
            fits_h = max_h is None or (y1 - y0) <= max_h * self.ss
            if (fits_w and fits_h) or size <= 6:
                break
            size *= 0.92
        self.draw.text((cx * self.ss, cy * self.ss), text, font=f, fill=fill, anchor=anchor,
                       stroke_width=int(stroke * self.ss), stroke_fill=stroke_fill)
        return size

    def lines(self, cx, cy, rows, size, fill=WHITE, stroke=0, stroke_fill=INK, max_w=None,
              spacing=1.15):
        """Several centred lines of text as one block, all at the same (fitted) size."""
        if max_w is not None:
            for row in rows:
                f = font(size * self.ss)
                x0, _, x1, _ = self.draw.textbbox((0, 0), row, font=f, anchor="mm",
                                                  stroke_width=int(stroke * self.ss))
                while (x1 - x0) > max_w * self.ss and size > 6:
                    size *= 0.92
                    f = font(size * self.ss)
                    x0, _, x1, _ = self.draw.textbbox((0, 0), row, font=f, anchor="mm",
                                                      stroke_width=int(stroke * self.ss))
        step = size * spacing
        top = cy - step * (len(rows) - 1) / 2
        for i, row in enumerate(rows):
            self.text(cx, top + i * step, row, size, fill, stroke, stroke_fill)

    def paste(self, other, cx, cy):
        """Blends another Canvas (or PIL picture at output scale) centred on (cx, cy)."""
        pic = other.img if isinstance(other, Canvas) else other.resize(
            (other.width * self.ss, other.height * self.ss))
        self.img.alpha_composite(pic, (int(cx * self.ss - pic.width / 2),
                                       int(cy * self.ss - pic.height / 2)))

    def result(self):
        if self.ss == 1:
            return self.img
        return self.img.resize((self.w, self.h), Image.LANCZOS)


# -- shapes ----------------------------------------------------------------------------------
def star_points(cx, cy, r_out, r_in, points=5, rotation=-90):
    pts = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rotation + i * 180 / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def arrow_left(c, cx, cy, size, fill, width):
    s = size / 2
    c.line([(cx + s * 0.6, cy), (cx - s * 0.6, cy)], fill, width)
    c.line([(cx - s * 0.05, cy - s * 0.6), (cx - s * 0.65, cy), (cx - s * 0.05, cy + s * 0.6)],
           fill, width)


def chevron_down(c, cx, cy, size, fill, width):
    s = size / 2
    c.line([(cx - s, cy - s * 0.5), (cx, cy + s * 0.5), (cx + s, cy - s * 0.5)], fill, width)


def tick(c, cx, cy, size, fill, width):
    s = size / 2
    c.line([(cx - s * 0.75, cy + s * 0.05), (cx - s * 0.2, cy + s * 0.6),
            (cx + s * 0.8, cy - s * 0.55)], fill, width)


def cross(c, cx, cy, size, fill, width):
    s = size / 2
    c.line([(cx - s, cy - s), (cx + s, cy + s)], fill, width)
    c.line([(cx - s, cy + s), (cx + s, cy - s)], fill, width)


def coin(c, cx, cy, r):
    c.circle(cx, cy + r * 0.12, r, fill=GOLD_DARK)
    c.circle(cx, cy, r, fill=GOLD, outline=GOLD_DARK, width=max(1, r * 0.12))
    c.polygon(star_points(cx, cy, r * 0.55, r * 0.24), fill=shade(GOLD, 1.35))


def person(c, cx, cy, size, fill):
    """Head and shoulders, centred on (cx, cy), size = total height."""
    head = size * 0.22
    c.circle(cx, cy - size * 0.18, head, fill=fill)
    c.pieslice(cx, cy + size * 0.42, size * 0.38, 180, 360, fill=fill)


# -- widgets ---------------------------------------------------------------------------------
def shadowed_body(c, box, radius, colour, border=None, border_w=3, shadow=4):
    x0, y0, x1, y1 = box
    if shadow:
        c.rrect((x0, y0 + shadow, x1, y1), radius, fill=(0, 0, 0, 90))
        y1 -= shadow
    c.vgradient((x0, y0, x1, y1), radius, shade(colour, 1.35), shade(colour, 0.78))
    c.rrect((x0, y0, x1, y1), radius, outline=border or shade(colour, 0.5), width=border_w)
    # A soft shine on the upper half reads as a pressable surface.
    c.rrect((x0 + border_w + 2, y0 + border_w + 2, x1 - border_w - 2, y0 + (y1 - y0) * 0.45),
            max(2, radius - 4), fill=(255, 255, 255, 40))
    return (x0, y0, x1, y1)


def button(c, text, colour, text_size=None, rows=None, icon=None):
    """A labelled push button that fills the whole canvas."""
    x0, y0, x1, y1 = shadowed_body(c, (1, 1, c.w - 1, c.h - 1), min(c.h * 0.35, 26), colour)
    h = y1 - y0
    left = x0 + 12
    if icon is not None:
        icon(c, x0 + h * 0.62, (y0 + y1) / 2, h * 0.62)
        left = x0 + h * 1.15
    cx = (left + x1 - 12) / 2
    max_w = x1 - 12 - left
    if rows:
        c.lines(cx, (y0 + y1) / 2, rows, text_size or h * 0.3, stroke=2, max_w=max_w)
    else:
        c.text(cx, (y0 + y1) / 2, text, text_size or h * 0.46, stroke=2, max_w=max_w,
               max_h=h * 0.7)


def icon_button(c, word, colour, icon):
    """A square button with a symbol above a short word (bottom rows of screens)."""
    x0, y0, x1, y1 = shadowed_body(c, (2, 2, c.w - 2, c.h - 2), c.w * 0.22, colour)
    w = x1 - x0
    icon(c, (x0 + x1) / 2, y0 + (y1 - y0) * 0.42, w * 0.46)
    c.text((x0 + x1) / 2, y1 - (y1 - y0) * 0.17, word, w * 0.16, stroke=2, max_w=w * 0.86)


def panel(c, title=None, colour=NAVY, border=GOLD, title_h=56):
    """A popup panel filling the canvas, with an optional title ribbon at the top."""
    c.rrect((6, 10, c.w - 2, c.h), 28, fill=(0, 0, 0, 110))
    c.vgradient((2, 2, c.w - 6, c.h - 8), 26, shade(colour, 1.15), shade(colour, 0.7))
    c.rrect((2, 2, c.w - 6, c.h - 8), 26, outline=border, width=5)
    c.rrect((12, 12, c.w - 16, c.h - 18), 20, outline=shade(border, 0.6), width=2)
    if title:
        rw = min(c.w - 60, max(260, len(title) * 26))
        cx = (c.w - 4) / 2
        c.rrect((cx - rw / 2, 16, cx + rw / 2, 16 + title_h), title_h / 2, fill=shade(border, 0.85),
                outline=shade(border, 0.5), width=3)
        c.text(cx, 16 + title_h / 2, title, title_h * 0.5, fill=WHITE, stroke=2,
               stroke_fill=shade(border, 0.35), max_w=rw - 30)


def well(c, box, radius=12, fill=FIELD, border=(90, 110, 170)):
    """A recessed dark field where the game prints text or places a picture."""
    c.rrect(box, radius, fill=fill, outline=border, width=2)


def plate(c, fill=FIELD, border=GOLD):
    """A name plate filling the canvas: dark, bordered, for white text."""
    c.rrect((1, 1, c.w - 1, c.h - 1), c.h * 0.45, fill=fill, outline=border, width=3)


def text_field(c, border=(150, 170, 220)):
    c.rrect((1, 1, c.w - 1, c.h - 1), 12, fill=(10, 14, 36), outline=border, width=3)
    c.rrect((5, 5, c.w - 5, c.h * 0.35), 8, fill=(255, 255, 255, 18))


def mask(c, shape):
    """An opaque white shape on transparent ground, for clipping pictures."""
    if shape == "circle":
        c.ellipse((0, 0, c.w, c.h), fill=WHITE)
    else:
        c.rrect((0, 0, c.w, c.h), c.w * 0.16, fill=WHITE)


# -- icons (drawn into a box centred on cx, cy of the given size) ----------------------------
def icon_menu(c, cx, cy, s):
    # A house: the way back to the main menu.
    c.polygon([(cx - s * 0.5, cy), (cx, cy - s * 0.45), (cx + s * 0.5, cy)], fill=WHITE)
    c.rect((cx - s * 0.34, cy - 1, cx + s * 0.34, cy + s * 0.42), fill=WHITE)
    c.rect((cx - s * 0.1, cy + s * 0.12, cx + s * 0.1, cy + s * 0.42), fill=INK)


def icon_retry(c, cx, cy, s):
    c.arc(cx, cy, s * 0.38, 40, 330, WHITE, s * 0.12)
    a = math.radians(330)
    tip = (cx + s * 0.38 * math.cos(a), cy + s * 0.38 * math.sin(a))
    c.polygon([(tip[0] - s * 0.2, tip[1] - s * 0.05), (tip[0] + s * 0.14, tip[1] - s * 0.2),
               (tip[0] + s * 0.08, tip[1] + s * 0.18)], fill=WHITE)


def icon_share(c, cx, cy, s):
    a, b, d = (cx + s * 0.3, cy - s * 0.32), (cx - s * 0.3, cy), (cx + s * 0.3, cy + s * 0.32)
    c.line([a, b, d], WHITE, s * 0.08)
    for p in (a, b, d):
        c.circle(p[0], p[1], s * 0.14, fill=WHITE)


def icon_speaker(c, cx, cy, s, on):
    c.polygon([(cx - s * 0.45, cy - s * 0.15), (cx - s * 0.25, cy - s * 0.15),
               (cx + s * 0.02, cy - s * 0.4), (cx + s * 0.02, cy + s * 0.4),
               (cx - s * 0.25, cy + s * 0.15), (cx - s * 0.45, cy + s * 0.15)], fill=WHITE)
    if on:
        c.arc(cx + s * 0.02, cy, s * 0.22, -50, 50, WHITE, s * 0.07)
        c.arc(cx + s * 0.02, cy, s * 0.4, -50, 50, WHITE, s * 0.07)
    else:
        cross(c, cx + s * 0.3, cy, s * 0.32, (255, 90, 90), s * 0.1)


def icon_star(c, cx, cy, s):
    c.polygon(star_points(cx, cy, s * 0.48, s * 0.2), fill=GOLD, outline=WHITE, width=s * 0.05)


def icon_more(c, cx, cy, s):
    q = s * 0.2
    for dx in (-1, 1):
        for dy in (-1, 1):
            c.rrect((cx + dx * q * 1.15 - q, cy + dy * q * 1.15 - q, cx + dx * q * 1.15 + q,
                     cy + dy * q * 1.15 + q), q * 0.35, fill=WHITE)


def icon_computer(c, cx, cy, s):
    c.rrect((cx - s * 0.45, cy - s * 0.38, cx + s * 0.45, cy + s * 0.2), s * 0.06, fill=WHITE)
    c.rect((cx - s * 0.37, cy - s * 0.3, cx + s * 0.37, cy + s * 0.12), fill=(60, 160, 230))
    c.rect((cx - s * 0.06, cy + s * 0.2, cx + s * 0.06, cy + s * 0.34), fill=WHITE)
    c.rrect((cx - s * 0.26, cy + s * 0.32, cx + s * 0.26, cy + s * 0.42), s * 0.04, fill=WHITE)


def icon_people(c, cx, cy, s, count=2):
    offs = [-0.22, 0.22] if count == 2 else [-0.3, 0, 0.3]
    for i, o in enumerate(offs):
        person(c, cx + o * s, cy + (0.06 if i % 2 else 0) * s, s * 0.7, WHITE)


def icon_globe(c, cx, cy, s):
    r = s * 0.42
    c.circle(cx, cy, r, fill=(60, 160, 230), outline=WHITE, width=s * 0.06)
    c.ellipse((cx - r * 0.45, cy - r, cx + r * 0.45, cy + r), outline=WHITE, width=s * 0.05)
    c.line([(cx - r, cy), (cx + r, cy)], WHITE, s * 0.05)
    c.line([(cx, cy - r), (cx, cy + r)], WHITE, s * 0.05)


def icon_person_key(c, cx, cy, s):
    person(c, cx - s * 0.12, cy, s * 0.8, WHITE)
    c.circle(cx + s * 0.28, cy + s * 0.12, s * 0.12, outline=GOLD, width=s * 0.06)
    c.line([(cx + s * 0.28, cy + s * 0.24), (cx + s * 0.28, cy + s * 0.45)], GOLD, s * 0.06)
