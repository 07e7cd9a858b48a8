#!/usr/bin/python3
"""Generates the game's resource pack: every picture, sound, particle file and font the screens
name, drawn so that a person can play with them.

Usage: generate_resources.py --out DIR [--font TTF] [--jobs N]
       generate_resources.py --list        (prints every file name the pack holds)

The pictures are sized for the positions the screens give their children: a panel is drawn big
enough for what the screen places on it, and the marks printed on a panel (wells for labels,
empty tick circles, captions) sit exactly where the screen puts the matching sprite or label.
Design points have y up; PIL rows have y down, so every table below converts.
"""

import argparse
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import wave
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw as D  # noqa: E402
from draw import GOLD, INK, PLAYER_COLOURS, WHITE, Canvas, rgba, shade  # noqa: E402

# ---------------------------------------------------------------------------------------------
# Board geometry (design points, y up). The board picture is centred at (384, 512) and spans
# x 0..768, y 128..896, so image row = 896 - design y.
# ---------------------------------------------------------------------------------------------
TRACK_START = (334, 212)
# (first square index, last square index, dx, dy) of each run of equal steps.
TRACK_STEPS = [
    (0, 3, 0, 50), (4, 4, -50, 50), (5, 9, -50, 0), (10, 11, 0, 50), (12, 16, 50, 0),
    (17, 17, 50, 50), (18, 22, 0, 50), (23, 24, 50, 0), (25, 29, 0, -50), (30, 30, 50, -50),
    (31, 35, 50, 0), (36, 37, 0, -50), (38, 42, -50, 0), (43, 43, -50, -50), (44, 48, 0, -50),
    (49, 50, -50, 0),
]
HOME_COLUMNS = [((384, 212), (0, 50)), ((84, 512), (50, 0)), ((384, 812), (0, -50)),
                ((684, 512), (-50, 0))]
SAFE_SQUARES = [0, 8, 13, 21, 26, 34, 39, 47]
START_SQUARES = [0, 13, 26, 39]
# Yard slots per seat (design points), tokens 0-3.
YARD_SLOTS = [
    [(211.06, 238.122), (211.06, 340.489), (108.693, 340.489), (108.027, 237.456)],
    [(108.027, 685.374), (211.06, 686.04), (211.06, 788.407), (108.693, 788.407)],
    [(556.484, 788.407), (555.818, 685.374), (658.851, 686.04), (658.851, 788.407)],
    [(658.851, 340.489), (556.484, 340.489), (555.818, 237.456), (658.851, 238.122)],
]
# Seat corners of the unturned board: (x0, y0, x1, y1) in design points; seat s shows colour s.
YARD_BOXES = [(9, 137, 309, 437), (9, 587, 309, 887), (459, 587, 759, 887), (459, 137, 759, 437)]

# Seat panels: panel centre, avatar, name label, die (design points) for a left and a right seat.
SEAT_LEFT = dict(panel=(152.71, 55.974), avatar=(99.833, 81.24), name=(98.833, 32.9),
                 dice=(228.569, 64.773), ring=(99.833, 65.991))
SEAT_RIGHT = dict(panel=(613.179, 55.974), avatar=(663.858, 81.24), name=(662.858, 32.9),
                  dice=(537.286, 64.773), ring=(663.858, 65.991))

ENTRY_FEES = [0, 50, 100, 200, 500, 1000, 3000, 5000, 8000, 10000]
WHEEL_PRIZES = [600, 500, 400, 300, 200, 100, 1000, 900, 800, 700]  # per 36 degree step


def track_points():
    pts = [TRACK_START]
    for first, last, dx, dy in TRACK_STEPS:
        for _ in range(first, last + 1):
            x, y = pts[-1]
            pts.append((x + dx, y + dy))
    return pts[:52]


def home_points(seat):
    (x, y), (dx, dy) = HOME_COLUMNS[seat]
    return [(x + dx * i, y + dy * i) for i in range(6)]


class Place:
    """Maps design points onto a picture whose centre the screen puts at `centre`."""

    def __init__(self, c, centre):
        self.c = c
        self.x0 = centre[0] - c.w / 2
        self.y0 = centre[1] - c.h / 2

    def __call__(self, x, y):
        return (x - self.x0, self.c.h - (y - self.y0))


# ---------------------------------------------------------------------------------------------
# Shared pictures
# ---------------------------------------------------------------------------------------------
def blank(c):
    pass


def nearly_clear(c, alpha):
    c.rect((0, 0, c.w, c.h), fill=(255, 255, 255, alpha))


def overlay(c):
    c.rect((0, 0, c.w, c.h), fill=(0, 0, 0, 150))


def background(c):
    c.vgradient((0, 0, c.w, c.h), 0, (22, 96, 124), (8, 30, 58))
    rnd = random.Random(7)
    # Faint scattered pips: texture that never competes with the board.
    for _ in range(90):
        x, y, r = rnd.uniform(0, c.w), rnd.uniform(0, c.h), rnd.uniform(6, 22)
        c.circle(x, y, r, fill=(255, 255, 255, rnd.randint(6, 16)))


def title_word(c, cx, cy, size, letters="LUDO"):
    step = size * 0.78
    x = cx - step * (len(letters) - 1) / 2
    for i, ch in enumerate(letters):
        col = PLAYER_COLOURS[i % 4]
        c.text(x + i * step, cy, ch, size, fill=col, stroke=max(2, size * 0.08),
               stroke_fill=WHITE)


def splash(c):
    # Taller than the design space, centred on it: the tallest portrait windows show no bands.
    # The title and tokens keep their places around the centre.
    top = (c.h - 1024) / 2
    c.vgradient((0, 0, c.w, c.h), 0, (255, 244, 214), (250, 226, 170))
    title_word(c, c.w / 2, top + 1024 * 0.36, 150)
    for i in range(4):
        cx = c.w / 2 + (i - 1.5) * 110
        token_shape(c, cx, top + 1024 * 0.6, 2.0, PLAYER_COLOURS[i])
    # The start-up label is printed in black at y 200: keep that band plain and light.


def title_logo(c):
    # The plaque fills only the upper 80 points: on a 4:3 window the menu's top mode buttons
    # reach up to 30 points below the title's centre, and must not hide the lettering.
    bottom = 80
    c.rrect((4, 8, c.w - 4, bottom + 4), 30, fill=(0, 0, 0, 70))
    c.vgradient((4, 4, c.w - 4, bottom), 30, (255, 255, 255), (236, 226, 200))
    c.rrect((4, 4, c.w - 4, bottom), 30, outline=GOLD, width=4)
    title_word(c, c.w / 2, (bottom + 4) / 2, 56)


def back_button(c):
    c.circle(c.w / 2, c.h / 2 + 2, c.w / 2 - 2, fill=(0, 0, 0, 90))
    c.circle(c.w / 2, c.h / 2, c.w / 2 - 3, fill=(220, 70, 50), outline=WHITE, width=3)
    D.arrow_left(c, c.w / 2, c.h / 2, c.w * 0.62, WHITE, 5)


def close_button(c):
    c.circle(c.w / 2, c.h / 2 + 2, c.w / 2 - 2, fill=(0, 0, 0, 90))
    c.circle(c.w / 2, c.h / 2, c.w / 2 - 3, fill=(200, 40, 40), outline=WHITE, width=3)
    D.cross(c, c.w / 2, c.h / 2, c.w * 0.36, WHITE, 6)


def tick_mark(c, ring=(30, 150, 60)):
    c.circle(c.w / 2, c.h / 2, c.w / 2 - 2, fill=ring, outline=WHITE, width=max(2, c.w / 16))
    D.tick(c, c.w / 2, c.h / 2, c.w * 0.55, WHITE, max(3, c.w / 9))


def small_tick(c):
    c.circle(c.w / 2, c.h / 2, c.w / 2 - 1, fill=WHITE, outline=INK, width=2)
    D.tick(c, c.w / 2, c.h / 2, c.w * 0.6, (20, 140, 50), max(3, c.w / 8))


# ---------------------------------------------------------------------------------------------
# Board, tokens, dice
# ---------------------------------------------------------------------------------------------
WOOD = (96, 62, 36)
LINE = (46, 46, 52)
SQUARE = (250, 250, 246)
SAFE_STAR = (150, 150, 150)


def board(c):
    def pt(x, y):
        return (x, 896 - y)

    def cell(x, y, fill):
        ix, iy = pt(x, y)
        c.rect((ix - 24, iy - 24, ix + 24, iy + 24), fill=fill)

    c.rect((0, 0, 768, 768), fill=WOOD)
    c.rect((9, 9, 759, 759), fill=LINE)
    for seat, (x0, y0, x1, y1) in enumerate(YARD_BOXES):
        colour = PLAYER_COLOURS[seat]
        ax, ay = pt(x0, y1)
        bx, by = pt(x1, y0)
        c.rect((ax + 1, ay + 1, bx - 1, by - 1), fill=colour)
        c.rrect((ax + 38, ay + 38, bx - 38, by - 38), 18, fill=SQUARE, outline=shade(colour, 0.6),
                width=3)
        for sx, sy in YARD_SLOTS[seat]:
            ix, iy = pt(sx, sy)
            c.circle(ix, iy, 30, fill=shade(colour, 1.55), outline=colour, width=4)
    track = track_points()
    for i, (x, y) in enumerate(track):
        start = i in START_SQUARES
        cell(x, y, PLAYER_COLOURS[START_SQUARES.index(i)] if start else SQUARE)
        ix, iy = pt(x, y)
        if start:
            # An outlined star keeps the tint readable under the token's foot.
            c.polygon(D.star_points(ix, iy, 19, 8), outline=WHITE, width=2.5)
        elif i in SAFE_SQUARES:
            c.polygon(D.star_points(ix, iy, 19, 8), fill=SAFE_STAR)
    for seat in range(4):
        for x, y in home_points(seat)[:5]:
            cell(x, y, PLAYER_COLOURS[seat])
    # Centre: four triangles, each in the colour of the column that runs into it.
    C = pt(384, 512)
    bl, br, tr, tl = pt(309, 437), pt(459, 437), pt(459, 587), pt(309, 587)
    for seat, (a, b) in enumerate([(bl, br), (tl, bl), (tr, tl), (br, tr)]):
        c.polygon([a, b, C], fill=PLAYER_COLOURS[seat])
    for corner in (bl, br, tr, tl):
        c.line([corner, C], LINE, 2)
    c.circle(C[0], C[1], 17, fill=GOLD, outline=shade(GOLD, 0.6), width=2)
    c.polygon(D.star_points(C[0], C[1], 11, 5), fill=WHITE)


def token_shape(c, cx, foot_y, k, colour):
    """A pin whose foot (middle of its base) is at (cx, foot_y); k scales the 46 x 64 design."""
    dark = shade(colour, 0.45)
    c.ellipse((cx - 18 * k, foot_y - 5 * k, cx + 18 * k, foot_y + 7 * k), fill=(0, 0, 0, 80))
    c.ellipse((cx - 16 * k, foot_y - 7 * k, cx + 16 * k, foot_y + 5 * k), fill=shade(colour, 0.8),
              outline=dark, width=2 * k)
    c.polygon([(cx - 11 * k, foot_y - 3 * k), (cx + 11 * k, foot_y - 3 * k),
               (cx + 5 * k, foot_y - 26 * k), (cx - 5 * k, foot_y - 26 * k)], fill=colour,
              outline=dark, width=2 * k)
    c.circle(cx, foot_y - 31 * k, 12 * k, fill=colour, outline=dark, width=2 * k)
    c.circle(cx - 4 * k, foot_y - 35 * k, 4 * k, fill=(255, 255, 255, 170))


def token(c, colour):
    # Anchor (0.5, 0.283): the foot stands 28.3 % of the height above the bottom edge.
    token_shape(c, c.w / 2, c.h - 0.283 * c.h, 1, PLAYER_COLOURS[colour])


def token_ring(c, colour):
    cx, cy, r = c.w / 2, c.h / 2, c.w / 2 - 4
    bright = shade(PLAYER_COLOURS[colour], 1.3)
    # A bold ring that reads at a glance on any square: a dark rim, then thick dashes that
    # alternate colour and white so that the spin is visible.
    c.circle(cx, cy, r, outline=(0, 0, 0, 170), width=9)
    for i in range(12):
        c.arc(cx, cy, r, i * 30, i * 30 + 22, WHITE if i % 2 else bright, 7)


PIPS = {
    1: [(0, 0)], 2: [(1, -1), (-1, 1)], 3: [(1, -1), (0, 0), (-1, 1)],
    4: [(-1, -1), (1, -1), (-1, 1), (1, 1)], 5: [(-1, -1), (1, -1), (0, 0), (-1, 1), (1, 1)],
    6: [(-1, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (1, 1)],
}


def die_face(c, cx, cy, size, colour, value):
    body = PLAYER_COLOURS[colour]
    pip = INK if colour == 2 else WHITE
    h = size / 2
    c.rrect((cx - h, cy - h + 2, cx + h, cy + h + 2), size * 0.2, fill=(0, 0, 0, 90))
    c.vgradient((cx - h, cy - h, cx + h, cy + h), size * 0.2, shade(body, 1.25), shade(body, 0.8))
    c.rrect((cx - h, cy - h, cx + h, cy + h), size * 0.2, outline=shade(body, 0.45), width=2)
    for px, py in PIPS[value]:
        c.circle(cx + px * size * 0.26, cy + py * size * 0.26, size * 0.09, fill=pip)


def dice(c, colour, value):
    die_face(c, c.w / 2, c.h / 2 - 1, c.w - 8, colour, value)


def dice_tumble(c, colour, frame):
    # Each frame shows another face at another angle, so the roll reads as a tumble.
    value = (frame * 5 + colour) % 6 + 1
    size = 36 + (frame % 3) * 3
    angle = (frame * 37) % 90
    sub = Canvas(48, 48)
    die_face(sub, 24, 24, size, colour, value)
    rot = sub.img.rotate(angle, resample=3, expand=True)
    ox = (frame % 3 - 1) * 2
    oy = ((frame + 1) % 3 - 1) * 2
    x = int((c.w * c.ss - rot.width) / 2 + ox * c.ss)
    y = int((c.h * c.ss - rot.height) / 2 + oy * c.ss)
    for a in range(3):
        start = (frame * 40 + a * 120) % 360
        c.arc(c.w / 2, c.h / 2, 27, start, start + 40, (255, 255, 255, 110), 2)
    c.img.alpha_composite(rot, (max(0, x), max(0, y)))


# ---------------------------------------------------------------------------------------------
# Game screens: top bar, seat panels, timer ring
# ---------------------------------------------------------------------------------------------
def home_top(c):
    # The bar hangs from the window top; only its upper 120 points (y 96..216 from its bottom)
    # are painted. A short connector drops to the 60-point tab that the screen centres at
    # y 49.888 (its top edge at 80).
    top = 0
    bottom = c.up(96)
    c.rrect((40, bottom - 50, c.w - 40, bottom + 6), 24, fill=(0, 0, 0, 90))
    c.vgradient((0, top - 30, c.w, bottom), 26, (40, 54, 120), (18, 24, 64))
    c.rrect((0, top - 30, c.w, bottom), 26, outline=GOLD, width=4)
    # 24 points wide so that on the main menu (no tab) the picture frame hides it.
    c.rect((372, bottom, 396, c.up(78)), fill=(18, 24, 64))
    c.line([(372, bottom - 2), (372, c.up(78))], GOLD, 2)
    c.line([(396, bottom - 2), (396, c.up(78))], GOLD, 2)


def dropdown_tab(c):
    # Rounded at both ends: the screen flips it vertically while the bar is open, and only the
    # chevron should change direction.
    c.rrect((2, 2, c.w - 2, c.h - 2), 18, fill=(18, 24, 64), outline=GOLD, width=3)
    D.chevron_down(c, c.w / 2, c.h / 2, 26, WHITE, 5)


def board_title(c):
    c.rrect((40, 2, c.w - 40, c.h - 2), c.h / 2 - 2, fill=(10, 14, 40), outline=GOLD, width=2)
    title_word(c, c.w / 2, c.h / 2, c.h * 0.8)


def coin_bar(c):
    # The screens right-align the balance at x 120 (y 38): the coin sits right of that.
    c.rrect((2, 10, c.w - 2, c.h - 10), (c.h - 20) / 2, fill=(8, 12, 34), outline=GOLD, width=3)
    D.coin(c, c.w - 32, c.h / 2, 24)


def prize_badge(c, rank):
    metal = GOLD if rank == 1 else (200, 206, 216)
    c.rrect((2, 4, c.w - 2, c.h - 4), (c.h - 8) / 2, fill=(8, 12, 34), outline=metal, width=3)
    c.circle(28, c.h / 2, 22, fill=metal, outline=shade(metal, 0.5), width=2)
    c.text(28, c.h / 2, "1ST" if rank == 1 else "2ND", 13, fill=INK)


def seat_panel(c, side):
    seat = SEAT_LEFT if side == "left" else SEAT_RIGHT
    at = Place(c, seat["panel"])
    c.rrect((4, 6, c.w - 2, c.h), 22, fill=(0, 0, 0, 90))
    c.vgradient((2, 2, c.w - 4, c.h - 4), 22, (48, 62, 130), (20, 26, 70))
    c.rrect((2, 2, c.w - 4, c.h - 4), 22, outline=GOLD, width=3)
    ax, ay = at(*seat["avatar"])
    c.circle(ax, ay, 33, fill=(8, 12, 34), outline=(120, 140, 200), width=2)
    nx, ny = at(*seat["name"])
    c.rrect((nx - 52, ny - 11, nx + 52, ny + 11), 11, fill=(8, 12, 34))
    dx, dy = at(*seat["dice"])
    c.rrect((dx - 35, dy - 35, dx + 35, dy + 35), 14, fill=(8, 12, 34),
            outline=(120, 140, 200), width=2)


def turn_indicator(c, tint):
    for i, a in enumerate((40, 70, 120)):
        c.rrect((2 + i * 3, 2 + i * 3, c.w - 2 - i * 3, c.h - 2 - i * 3), 26,
                outline=rgba(tint, a), width=4)
    c.rrect((10, 10, c.w - 10, c.h - 10), 22, outline=tint, width=4)


def timer_ring(c):
    c.circle(c.w / 2, c.h / 2, c.w / 2 - 5, outline=(80, 235, 120), width=8)
    c.circle(c.w / 2, c.h / 2, c.w / 2 - 1, outline=(255, 255, 255, 120), width=2)


# ---------------------------------------------------------------------------------------------
# Avatars and their frames
# ---------------------------------------------------------------------------------------------
def avatar_colour(n):
    # Neutral tones: an avatar stands beside a seat of any colour, so none may look like one.
    if n == 0:
        return (130, 136, 150)
    return D.hsv((n - 1) * 0.618034, 0.16, (0.62, 0.5, 0.74)[n % 3])


def avatar(c, n):
    s = c.w
    col = avatar_colour(n)
    c.circle(s / 2, s / 2, s / 2 - 1, fill=shade(col, 0.7))
    c.circle(s / 2, s / 2, s / 2 - 4, fill=col, outline=WHITE, width=max(2, s / 40))
    D.person(c, s / 2, s * 0.52, s * 0.62, shade(col, 1.6))
    if n:
        r = s * 0.17
        c.circle(s - r - 2, s - r - 2, r, fill=INK, outline=WHITE, width=2)
        c.text(s - r - 2, s - r - 2, str(n), r * 1.1, max_w=r * 1.7)
    else:
        c.text(s / 2, s * 0.4, "?", s * 0.25, fill=INK)


def avatar_frame(c):
    c.rrect((2, 4, c.w - 1, c.h), c.w * 0.14, fill=(0, 0, 0, 90))
    c.rrect((1, 1, c.w - 3, c.h - 3), c.w * 0.14, fill=(20, 26, 70), outline=GOLD, width=4)
    inset = c.w * 0.09
    c.rrect((inset, inset, c.w - inset - 2, c.h - inset - 2), c.w * 0.1, fill=(8, 12, 34))


def picture_frame(c):
    c.circle(c.w / 2, c.h / 2, c.w / 2 - 1, fill=(8, 12, 34), outline=GOLD, width=5)


def waiting_frame(c, style, frame):
    """Three styles of 'looking for a player' loops, 16 frames each."""
    s, cx, cy = c.w, c.w / 2, c.h / 2
    c.circle(cx, cy, s / 2 - 2, fill=(14, 20, 56), outline=(90, 110, 170), width=3)
    t = (frame - 1) / 16
    if style == 1:
        for i in range(12):
            a = math.radians(i * 30 - 90)
            lit = (i - round(t * 12)) % 12
            alpha = 255 if lit == 0 else max(40, 220 - lit * 30)
            c.circle(cx + math.cos(a) * s * 0.36, cy + math.sin(a) * s * 0.36, s * 0.05,
                     fill=(255, 255, 255, alpha))
        c.text(cx, cy, "?", s * 0.4, fill=(200, 210, 240))
    elif style == 2:
        c.pieslice(cx, cy, s * 0.42, t * 360 - 90, t * 360 - 30, fill=(90, 230, 140, 150))
        for r in (0.14, 0.28, 0.42):
            c.circle(cx, cy, s * r, outline=(90, 230, 140, 160), width=2)
        D.person(c, cx, cy + s * 0.02, s * 0.42, (200, 210, 240))
    else:
        col = D.hsv(t, 0.6, 0.95)
        pulse = 1 + 0.12 * math.sin(t * 2 * math.pi)
        D.person(c, cx, cy - s * 0.02, s * 0.5 * pulse, col)
        for i in range(3):
            on = i <= (frame - 1) % 4 - 1
            c.circle(cx + (i - 1) * s * 0.12, cy + s * 0.34, s * 0.04,
                     fill=WHITE if on else (90, 100, 140))


# ---------------------------------------------------------------------------------------------
# Popups and panels (each knows where the screen puts its children)
# ---------------------------------------------------------------------------------------------
def player_count_panel(c):
    D.panel(c, "NUMBER OF PLAYERS")
    for y in (505, 398, 290):
        row = c.up(y)
        D.well(c, (105, row - 38, c.w - 40, row + 38), 22)
        c.circle(157, row, 27, fill=(8, 12, 34), outline=WHITE, width=3)


def colour_panel(c):
    D.panel(c, "CHOOSE YOUR COLOUR")
    for i, x in enumerate((183, 287, 390, 494)):
        y = c.up(274)
        col = PLAYER_COLOURS[i]
        c.circle(x, y + 3, 44, fill=(0, 0, 0, 90))
        c.circle(x, y, 42, fill=col, outline=WHITE, width=4)
        c.text(x, y + 62, D.PLAYER_COLOUR_NAMES[i], 17, stroke=2)


def local_setup_panel(c):
    D.panel(c, "PASS & PLAY")
    # A rule under the player-count buttons (y 546) separates them from the name rows.
    y = c.up(500)
    c.line([(50, y), (c.w - 56, y)], (120, 140, 200), 2)


def room_panel(c):
    D.panel(c, "CHOOSE A TABLE")


def entry_button(c, k):
    fee = ENTRY_FEES[k]
    tier = [(150, 96, 50), (150, 96, 50), (150, 96, 50), (120, 130, 150), (120, 130, 150),
            (120, 130, 150), (200, 150, 20), (200, 150, 20), (130, 60, 170), (130, 60, 170)][k]
    D.shadowed_body(c, (2, 2, c.w - 2, c.h - 2), 22, tier, border=GOLD)
    # The screen prints the pot (fee x players) at (85, 120), 60 wide: a dark pill holds it.
    y = c.up(120)
    c.rrect((78, y - 16, 156, y + 16), 16, fill=(8, 12, 34), outline=GOLD, width=2)
    c.text(44, y, "WIN", 20, stroke=2)
    c.text(c.w / 2, c.up(80), "ENTRY", 17, fill=(255, 240, 200), stroke=2)
    D.coin(c, 28, c.up(42), 15)
    c.text(90, c.up(42), str(fee), 30, stroke=2, max_w=100)


def count_button(c, players, selected):
    colour = (40, 170, 80) if selected else (70, 86, 140)
    D.shadowed_body(c, (2, 2, c.w - 2, c.h - 2), 16, colour,
                    border=GOLD if selected else shade(colour, 0.5))
    c.text(c.w / 2, c.h / 2 - 10, f"{players}", 30, stroke=2)
    c.text(c.w / 2, c.h / 2 + 18, "PLAYERS", 13, stroke=1)


def colour_strip(c):
    c.rrect((1, 1, c.w - 1, c.h - 1), c.h / 2 - 1, fill=(8, 12, 34), outline=(120, 140, 200),
            width=2)
    for i, dx in enumerate((-83, -28, 28, 83)):
        c.circle(c.w / 2 + dx, c.h / 2, 21, fill=PLAYER_COLOURS[i], outline=WHITE, width=2)


def result_vs_computer(c, won):
    D.panel(c, "YOU WIN!" if won else "YOU LOSE", colour=(30, 90, 50) if won else (110, 30, 40))
    at = Place(c, (384, 493.888))
    for x, word in ((285.038, "WINS"), (480, "LOSSES")):
        px, py = at(x, 515.56)
        c.text(px, py - 52, word, 22, stroke=2)
        D.well(c, (px - 70, py - 26, px + 70, py + 26), 14)


RESULT_NAME_SPOTS = {
    2: [(384, 559.103), (384, 424.77)],
    3: [(293.333, 559.103), (529, 559.103), (384, 424.77)],
    4: [(293.333, 559.103), (529, 559.103), (293.333, 424.77), (506.846, 424.77)],
}
RANK_WORDS = ["1ST", "2ND", "3RD", "4TH"]
RANK_METALS = [GOLD, (200, 206, 216), (205, 127, 50), (120, 130, 150)]


def result_local(c, players):
    D.panel(c, "GAME OVER")
    at = Place(c, (384.058, 493.523))
    for i, (x, y) in enumerate(RESULT_NAME_SPOTS[players]):
        px, py = at(x, y)
        D.well(c, (px - 100, py - 22, px + 100, py + 22), 14)
        c.rrect((px - 30, py - 50, px + 30, py - 26), 12, fill=RANK_METALS[i])
        c.text(px, py - 38, RANK_WORDS[i], 15, fill=INK)


def remove_list_panel(c):
    D.panel(c, "REMOVE A PLAYER", colour=(90, 30, 40))


def confirm_panel(c, title, question, centre, question_y):
    D.panel(c, title, colour=(90, 30, 40))
    if question:
        px, py = Place(c, centre)(384, question_y)
        c.text(px, py, question, 22, max_w=c.w - 60)


def colour_badge(c, colour):
    col = PLAYER_COLOURS[colour]
    c.rrect((1, 1, c.w - 1, c.h - 1), c.h / 2 - 1, fill=(8, 12, 34), outline=col, width=4)
    token_shape(c, 34, c.h - 12, 0.75, col)
    c.text(c.w / 2 + 20, c.h / 2, D.PLAYER_COLOUR_NAMES[colour], 22, fill=shade(col, 1.2),
           stroke=2, max_w=c.w - 76)


def waiting_panel(c):
    D.panel(c)
    at = Place(c, (384, 640.816))
    x, y = at(384, 930)
    c.rrect((x - 220, y - 28, x + 220, y + 28), 28, fill=shade(GOLD, 0.85),
            outline=shade(GOLD, 0.5), width=3)
    c.text(x, y, "WAITING FOR PLAYERS", 28, stroke=2, stroke_fill=shade(GOLD, 0.35))
    x, y = at(384, 496.718)
    c.circle(x, y, 44, fill=(200, 40, 40), outline=WHITE, width=4)
    c.text(x, y, "VS", 34, stroke=2)
    x, y = at(146.56, 600)
    c.text(x, y, "YOU", 24, fill=GOLD, stroke=2)


def countdown_plate(c):
    D.plate(c)
    cx, cy = 36, c.h / 2
    c.circle(cx, cy, 22, fill=WHITE, outline=GOLD, width=3)
    c.line([(cx, cy), (cx, cy - 14)], INK, 3)
    c.line([(cx, cy), (cx + 10, cy + 4)], INK, 3)
    c.circle(110, c.h / 2, 30, fill=(30, 40, 90), outline=(120, 140, 200), width=2)


def friends_panel(c):
    D.panel(c)


def private_room_panel(c):
    D.panel(c)
    at = Place(c, (384.058, 544.945))
    x, y = at(384, 782)
    c.text(x, y, "YOUR ROOM CODE", 24, fill=GOLD, stroke=2)
    x, y = at(384, 726.326)
    D.well(c, (x - 150, y - 28, x + 150, y + 28), 16, border=GOLD)
    x, y = at(384, 645)
    c.text(x, y, "Share it with your friends", 18)


def join_room_panel(c):
    D.panel(c)
    at = Place(c, (384.058, 544.945))
    x, y = at(384, 782)
    c.text(x, y, "ENTER ROOM CODE", 26, fill=GOLD, stroke=2)
    x, y = at(384, 410)
    c.text(x, y, "YOUR LAST ROOM - TAP IT TO PLAY", 17, max_w=c.w - 60)
    x, y = at(316.853, 320.716)
    D.well(c, (x - 120, y - 28, x + 120, y + 28), 16, border=GOLD)


def profile_panel(c):
    D.panel(c, "PROFILE")
    at = Place(c, (384.058, 545.565))
    x, y = at(387, 610)
    D.well(c, (x - 172, y - 138, x + 172, y + 138), 16)


def account_panel(c):
    D.panel(c, "CHOOSE ACCOUNT")
    at = Place(c, (384, 493.5))
    for x, caption, tick_x, coin_x in ((251.894, "ONLINE ACCOUNT", 246, 266.135),
                                        (529.894, "THIS DEVICE", 522, 544.135)):
        px, top = at(x, 600)
        _, bottom = at(x, 343)
        D.well(c, (px - 120, top, px + 120, bottom), 18)
        c.text(px, top + 22, caption, 18, fill=GOLD, stroke=2, max_w=220)
        cx, cy = at(coin_x - 72, 449.338)
        D.coin(c, cx, cy, 15)
        tx, ty = at(tick_x, 382.951)
        c.circle(tx, ty, 27, fill=(8, 12, 34), outline=WHITE, width=3)


def wheel_panel(c):
    D.panel(c, "TRY YOUR LUCK", colour=(70, 30, 110))
    at = Place(c, (384, 497))
    x, y = at(450, 239)
    D.well(c, (x - 90, y - 28, x + 90, y + 28), 16, border=GOLD)
    x, y = at(300, 239)
    c.text(x, y, "PRIZE", 24, fill=GOLD, stroke=2)


def wheel_base(c):
    cx, cy, r = c.w / 2, c.h / 2, c.w / 2 - 4
    c.circle(cx, cy + 4, r, fill=(0, 0, 0, 100))
    c.circle(cx, cy, r, fill=(120, 40, 150), outline=GOLD, width=6)
    for i in range(20):
        a = math.radians(i * 18)
        c.circle(cx + math.cos(a) * (r - 10), cy + math.sin(a) * (r - 10), 5,
                 fill=(255, 250, 200) if i % 2 else GOLD)


def wheel(c):
    cx, cy, r = c.w / 2, c.h / 2, c.w / 2 - 2
    # Segment i is centred i x 36 degrees counter-clockwise from the top: turning the wheel
    # clockwise by i x 36 degrees brings it under the pointer, which pays WHEEL_PRIZES[i].
    for i, prize in enumerate(WHEEL_PRIZES):
        centre = -90 - i * 36  # PIL angles run clockwise from 3 o'clock
        col = D.hsv(i / 10, 0.7, 0.95)
        c.pieslice(cx, cy, r, centre - 18, centre + 18, fill=col, outline=WHITE, width=2)
        a = math.radians(centre)
        tx, ty = cx + math.cos(a) * r * 0.7, cy + math.sin(a) * r * 0.7
        sub = Canvas(110, 44)
        sub.text(55, 22, str(prize), 30, fill=WHITE, stroke=3, stroke_fill=INK)
        rot = sub.img.rotate(-(centre + 90), resample=3, expand=True)
        c.img.alpha_composite(rot, (int(tx * c.ss - rot.width / 2),
                                    int(ty * c.ss - rot.height / 2)))
    c.circle(cx, cy, r, outline=GOLD, width=4)
    c.circle(cx, cy, 30, fill=GOLD, outline=WHITE, width=3)


def wheel_pointer(c):
    # Centred 89 points above the wheel's centre: a marker on the rim at the top points down
    # at the winning segment, and a hub covers the axle. Between them the picture is clear, so
    # the winning number stays readable.
    cx = c.w / 2
    hub_y = c.up(512 - (601 - c.h / 2))
    c.polygon([(cx - 24, 4), (cx + 24, 4), (cx, 52)], fill=(230, 30, 40), outline=WHITE, width=3)
    c.circle(cx, hub_y, 22, fill=(230, 30, 40), outline=WHITE, width=3)
    c.circle(cx, hub_y, 8, fill=WHITE)


def multiplayer_result(c):
    D.panel(c, "MATCH OVER")
    at = Place(c, (384.058, 493.523))
    x, y = at(384.12, 595.553)
    D.well(c, (x - 215, y - 22, x + 215, y + 22), 14, border=GOLD)
    x, y = at(414.6, 544.826)
    D.well(c, (x - 50, y - 22, x + 50, y + 22), 14)
    D.coin(c, x - 80, y, 18)
    for lx, word in ((286.687, "WINS"), (479.02, "LOSSES")):
        px, py = at(lx, 414.304)
        c.text(px, py - 44, word, 20, stroke=2)
        D.well(c, (px - 62, py - 24, px + 62, py + 24), 14)


# ---------------------------------------------------------------------------------------------
# Menus
# ---------------------------------------------------------------------------------------------
def or_divider(c):
    y = c.h / 2
    c.line([(10, y), (c.w / 2 - 34, y)], (255, 255, 255, 200), 3)
    c.line([(c.w / 2 + 34, y), (c.w - 10, y)], (255, 255, 255, 200), 3)
    c.circle(c.w / 2, y, c.h / 2 - 1, fill=(8, 12, 34), outline=WHITE, width=2)
    c.text(c.w / 2, y, "OR", c.h * 0.42)


def hint_strip(c, text):
    c.rrect((1, 1, c.w - 1, c.h - 1), c.h / 2 - 1, fill=(0, 0, 0, 120))
    c.text(c.w / 2, c.h / 2, text, c.h * 0.55, max_w=c.w - 24)


def mode_button(c, rows, colour, icon):
    D.button(c, None, colour, rows=rows, text_size=30, icon=icon)


def wheel_decoration(c):
    cx, cy, r = c.w / 2, c.h / 2, c.w / 2 - 2
    for i in range(10):
        c.pieslice(cx, cy, r, i * 36, i * 36 + 36, fill=D.hsv(i / 10, 0.7, 0.95))
    c.circle(cx, cy, r, outline=GOLD, width=4)


# The bonus badge and the sign that replaces it sit where popups put their back button just
# below: everything they show lies in the upper part of the picture, above that button.
BADGE_ROWS = 26


def bonus_entry(c):
    h = BADGE_ROWS
    D.coin(c, 16, h / 2 + 1, 12)
    c.rrect((30, 3, c.w - 4, h - 1), (h - 4) / 2, fill=(200, 40, 40), outline=GOLD, width=2)
    c.text((30 + c.w - 4) / 2, h / 2 + 1, "BONUS", 13, max_w=c.w - 40)


def come_tomorrow(c):
    h = BADGE_ROWS
    c.rrect((2, 2, c.w - 2, h), 10, fill=(8, 12, 34), outline=GOLD, width=2)
    c.text(c.w / 2, h / 2 + 1, "COME TOMORROW", 12, fill=GOLD, max_w=c.w - 12)


def avatar_option(c, selected):
    c.rrect((3, 5, c.w - 1, c.h - 1), 24, fill=(0, 0, 0, 90))
    c.rrect((1, 1, c.w - 3, c.h - 3), 24, fill=(40, 170, 80) if selected else (30, 40, 90),
            outline=GOLD if selected else (120, 140, 200), width=6 if selected else 3)


def particle_texture(c):
    """A soft white dot that the particle files tint."""
    for r in range(15, 0, -1):
        c.circle(16, 16, r, fill=(255, 255, 255, int(255 * (1 - r / 16) ** 1.5)))


# ---------------------------------------------------------------------------------------------
# The table of pictures, grouped by the screen that first shows them.
# Each entry: (name pattern, value ranges, (width, height), painter, keyword arguments).
# A pattern with "%d" is formatted with every combination of its ranges; the painter gets those
# values as positional arguments.
# ---------------------------------------------------------------------------------------------
COLOURS = range(4)
AVATARS = range(0, 31)  # 0 is the picture of a player who has not picked one

BLUE, GREEN, RED, ORANGE, PURPLE, TEAL = ((40, 100, 210), (40, 160, 70), (210, 50, 50),
                                          (230, 120, 20), (120, 60, 180), (20, 140, 150))

SCREENS = {
    "shared by every screen": [
        ("dummy.png", (), (768, 1024), blank, {}),
        ("bg.png", (), (768, 1024), background, {}),
        ("overlay2.png", (), (768, 1024), overlay, {}),
        ("btn_back.png", (), (56, 56), back_button, {}),
        ("btn_close.png", (), (60, 60), close_button, {}),
        ("btn_select_1.png", (), (56, 56), tick_mark, {}),
        ("title.png", (), (420, 110), title_logo, {}),
    ],
    "start-up and sign-in": [
        ("splash_screen_android.png", (), (768, 1664), splash, {}),
        ("bg_or.png", (), (340, 40), or_divider, {}),
        ("btn_play_as_guest.png", (), (340, 76), D.button,
         dict(text="PLAY AS GUEST", colour=GREEN)),
        ("btn_login_with_facebook.png", (), (340, 76), D.button,
         dict(text="SOCIAL SIGN-IN", colour=BLUE, icon=D.icon_person_key)),
        ("bg_msg_fb_login.png", (), (460, 30), hint_strip,
         dict(text="Sign in to keep your coins and play with friends")),
    ],
    "main menu": [
        ("home_top.png", (), (768, 216), home_top, {}),
        ("btn_wheel2.png", (), (84, 84), wheel_decoration, {}),
        ("currency.png", (), (100, 60), bonus_entry, {}),
        ("come_tomarrow.png", (), (130, 64), come_tomorrow, {}),
        ("coins.png", (), (180, 72), coin_bar, {}),
        ("btn_vs_comp.png", (), (300, 128), mode_button,
         dict(rows=["VS", "COMPUTER"], colour=ORANGE, icon=D.icon_computer)),
        ("btn_local_multi.png", (), (300, 128), mode_button,
         dict(rows=["PASS &", "PLAY"], colour=GREEN, icon=D.icon_people)),
        ("btn_online_multi.png", (), (300, 128), mode_button,
         dict(rows=["PLAY", "ONLINE"], colour=BLUE, icon=D.icon_globe)),
        ("btn_multi_with_frnd.png", (), (300, 128), mode_button,
         dict(rows=["PLAY WITH", "FRIENDS"], colour=PURPLE,
              icon=lambda c, x, y, s: D.icon_people(c, x, y, s, 3))),
        ("btn_sound_on.png", (), (100, 100), D.icon_button,
         dict(word="SOUND", colour=TEAL, icon=lambda c, x, y, s: D.icon_speaker(c, x, y, s, True))),
        ("btn_sound_off.png", (), (100, 100), D.icon_button,
         dict(word="MUTED", colour=(110, 110, 120),
              icon=lambda c, x, y, s: D.icon_speaker(c, x, y, s, False))),
        ("btn_share.png", (), (100, 100), D.icon_button,
         dict(word="SHARE", colour=BLUE, icon=D.icon_share)),
        ("btn_rate.png", (), (100, 100), D.icon_button,
         dict(word="RATE", colour=ORANGE, icon=D.icon_star)),
        ("btn_more_apps.png", (), (100, 100), D.icon_button,
         dict(word="MORE", colour=PURPLE, icon=D.icon_more)),
        ("player_pic.png", (), (86, 86), picture_frame, {}),
        ("white.png", (), (100, 100), D.mask, dict(shape="circle")),
        ("avtar_dp_%d.png", (AVATARS,), (80, 80), avatar, {}),
    ],
    "profile": [
        ("profile_screen_screen.png", (), (540, 620), profile_panel, {}),
        ("btn_continue.png", (), (260, 76), D.button, dict(text="CONTINUE", colour=GREEN)),
        ("btn_logout_fb.png", (), (340, 76), D.button,
         dict(text="SIGN OUT", colour=(110, 110, 120), icon=D.icon_person_key)),
        ("player_name_textbox_profile.png", (), (334, 61), D.text_field, {}),
        ("PROFILE_BG.png", (), (150, 150), avatar_option, dict(selected=False)),
        ("PROFILE_SELECT.png", (), (150, 150), avatar_option, dict(selected=True)),
        ("avtar_other_%d.png", (AVATARS,), (120, 120), avatar, {}),
        ("accoutSelectionPopup.png", (), (560, 540), account_panel, {}),
    ],
    "player count and pass-and-play set-up": [
        ("btn_vs_comp_screen.png", (), (560, 660), player_count_panel, {}),
        ("btn_play.png", (), (220, 80), D.button, dict(text="PLAY", colour=GREEN)),
        ("local_multiplayer_screen.png", (), (656, 700), local_setup_panel, {}),
        ("btn_2p.png", (), (100, 70), count_button, dict(players=2, selected=False)),
        ("btn_3p.png", (), (100, 70), count_button, dict(players=3, selected=False)),
        ("btn_4p.png", (), (100, 70), count_button, dict(players=4, selected=False)),
        ("btn_2p_select.png", (), (100, 70), count_button, dict(players=2, selected=True)),
        ("btn_3p_select.png", (), (100, 70), count_button, dict(players=3, selected=True)),
        ("btn_4p_select.png", (), (100, 70), count_button, dict(players=4, selected=True)),
        ("textBox.png", (), (216, 53), D.text_field, {}),
        ("colors.png", (), (224, 52), colour_strip, {}),
        ("btn_select_2.png", (), (32, 32), small_tick, {}),
    ],
    "colour and table choice": [
        ("select_colors_screen.png", (), (680, 500), colour_panel, {}),
        ("select_room_screen.png", (), (560, 620), room_panel, {}),
        ("btn_entry_%d.png", (range(1, 10),), (160, 150), entry_button, {}),
    ],
    "waiting room": [
        ("player_select_screen.png", (), (740, 940), waiting_panel, {}),
        ("timer.png", (), (220, 84), countdown_plate, {}),
        ("player_name.png", (), (220, 50), D.plate, {}),
        ("player_avtar.png", (), (150, 150), avatar_frame, {}),
        ("oponent_name_4p_3.png", (), (200, 44), D.plate, {}),
        ("oponent_avtar_4p_3.png", (), (112, 112), avatar_frame, {}),
        ("%d_avtar_anim_%d.png", (range(1, 4), range(1, 17)), (120, 120), waiting_frame, {}),
        ("PLAYER_AVTAR_WHITE.png", (), (124, 124), D.mask, dict(shape="rounded")),
        ("oponent_small_white.png", (), (92, 92), D.mask, dict(shape="rounded")),
    ],
    "private rooms": [
        ("play_with_frnds_screen.png", (), (480, 300), friends_panel, {}),
        ("btn_create_room.png", (), (300, 80), D.button, dict(text="CREATE ROOM", colour=ORANGE)),
        ("btn_join_room.png", (), (300, 80), D.button, dict(text="JOIN ROOM", colour=GREEN)),
        ("private_room_screen.png", (), (480, 540), private_room_panel, {}),
        ("share_room.png", (), (260, 80), D.button,
         dict(text="SHARE CODE", colour=BLUE, icon=D.icon_share)),
        ("join_room_screen.png", (), (500, 560), join_room_panel, {}),
        ("join_room_textbox.png", (), (299, 72), D.text_field, {}),
    ],
    "game board (local and online)": [
        ("board.png", (), (768, 768), board, {}),
        ("block.png", (), (48, 48), nearly_clear, dict(alpha=10)),
        ("token_%d.png", (COLOURS,), (46, 64), token, {}),
        ("token_%d_ani.png", (COLOURS,), (46, 46), token_ring, {}),
        ("dice_%d_%d.png", (COLOURS, range(1, 7)), (60, 60), dice, {}),
        ("diceAni_%d_%d.png", (COLOURS, range(1, 10)), (60, 60), dice_tumble, {}),
        ("dropdown_btn.png", (), (80, 60), dropdown_tab, {}),
        ("titile_board.png", (), (400, 48), board_title, {}),
        ("player_detail_1.png", (), (226, 116), seat_panel, dict(side="left")),
        ("player_detail_2.png", (), (226, 116), seat_panel, dict(side="right")),
        ("bg_indicator.png", (), (240, 130), turn_indicator, dict(tint=(255, 220, 60))),
        ("bg_indicator2.png", (), (240, 130), turn_indicator, dict(tint=(255, 250, 200))),
        ("timer_gameplay.png", (), (96, 96), timer_ring, {}),
        ("white2.png", (), (60, 60), D.mask, dict(shape="circle")),
        ("1st_winner.png", (), (140, 52), prize_badge, dict(rank=1)),
        ("2nd_winner.png", (), (140, 52), prize_badge, dict(rank=2)),
    ],
    "results": [
        ("game_over_vs_cpu_screen_win.png", (), (520, 440), result_vs_computer, dict(won=True)),
        ("game_over_vs_cpu_screen_lose.png", (), (520, 440), result_vs_computer,
         dict(won=False)),
        ("game_over_user_%d.png", (range(2, 5),), (560, 460), result_local, {}),
        ("game_over_multiplayer.png", (), (540, 490), multiplayer_result, {}),
        ("btn_menu.png", (), (100, 100), D.icon_button,
         dict(word="MENU", colour=BLUE, icon=D.icon_menu)),
        ("btn_retry.png", (), (100, 100), D.icon_button,
         dict(word="RETRY", colour=GREEN, icon=D.icon_retry)),
    ],
    "player removal and quitting": [
        ("4p_exit_screen.png", (), (520, 540), remove_list_panel, {}),
        ("textbox_remove_player.png", (), (300, 64), D.plate, {}),
        ("btn_back_big.png", (), (200, 80), D.button, dict(text="BACK", colour=BLUE)),
        ("remove_screen.png", (), (460, 420), confirm_panel,
         dict(title="REMOVE PLAYER?", question=None, centre=(384.058, 493.523), question_y=0)),
        ("quite_game_screen.png", (), (460, 420), confirm_panel,
         dict(title="QUIT GAME", question="Do you really want to leave?", centre=(384, 493.888),
              question_y=578)),
        ("btn_yes.png", (), (200, 80), D.button, dict(text="YES", colour=GREEN)),
        ("btn_no.png", (), (200, 80), D.button, dict(text="NO", colour=RED)),
        ("player_%d.png", (COLOURS,), (160, 64), colour_badge, {}),
    ],
    "bonus wheel": [
        ("try_luck_screen.png", (), (600, 660), wheel_panel, {}),
        ("magic_wheel_3.png", (), (400, 400), wheel_base, {}),
        ("magic_wheel_2.png", (), (380, 380), wheel, {}),
        ("magic_wheel_1.png", (), (60, 224), wheel_pointer, {}),
    ],
    "particle textures": [
        ("particle_texture.png", (), (32, 32), particle_texture, {}),
    ],
}

# Flat fills gain nothing from supersampling; these are large, so draw them at output size.
NO_SUPERSAMPLE = {"dummy.png", "overlay2.png", "block.png"}


def expand(pattern, ranges):
    if not ranges:
        return [(pattern, ())]
    combos = [()]
    for r in ranges:
        combos = [prev + (v,) for prev in combos for v in r]
    return [(pattern % combo, combo) for combo in combos]


def picture_jobs():
    jobs = []
    for entries in SCREENS.values():
        for pattern, ranges, size, painter, kwargs in entries:
            for name, values in expand(pattern, ranges):
                jobs.append((name, size, painter, values, kwargs))
    return jobs


PICTURE_JOBS = picture_jobs()


def render(index_and_out):
    index, out = index_and_out
    name, (w, h), painter, values, kwargs = PICTURE_JOBS[index]
    c = Canvas(w, h, ss=1 if name in NO_SUPERSAMPLE else D.SUPERSAMPLE)
    painter(c, *values, **kwargs)
    path = os.path.join(out, name)
    # Written under a temporary name first so an interrupted run leaves no half picture.
    c.result().save(path + ".tmp", "PNG", optimize=False)
    os.replace(path + ".tmp", path)
    return name


# ---------------------------------------------------------------------------------------------
# Sounds: short distinct effects, encoded as real MP3 files by the `lame` encoder from a
# temporary WAVE file.
# ---------------------------------------------------------------------------------------------
RATE = 22050


def tone(freqs, seconds, decay=6.0, noise=0.0, sweep=None, seed=1):
    rnd = random.Random(seed)
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        env = math.exp(-decay * t / seconds) * min(1.0, i / (RATE * 0.004))
        f_scale = 1.0 if sweep is None else sweep[0] + (sweep[1] - sweep[0]) * (t / seconds)
        v = sum(math.sin(2 * math.pi * f * f_scale * t) for f in freqs) / max(1, len(freqs))
        v = v * (1 - noise) + rnd.uniform(-1, 1) * noise
        out.append(v * env)
    return out


def sequence(parts):
    out = []
    for p in parts:
        out.extend(p)
    return out


SOUNDS = {
    "btn.mp3": lambda: tone([1200, 1800], 0.08, decay=8),
    "dice.mp3": lambda: sequence(tone([300 + 90 * k], 0.045, decay=5, noise=0.7, seed=k)
                                 for k in range(7)),
    "pack.mp3": lambda: tone([600], 0.3, decay=3, sweep=(1.0, 0.5)),
    "pawn_home.mp3": lambda: sequence(tone([f, f * 2], 0.13, decay=3) for f in (523, 659, 784)),
    "pawn_kill.mp3": lambda: tone([150, 95], 0.3, decay=5, noise=0.35, seed=3),
    "pawn_move.mp3": lambda: tone([800], 0.1, decay=9),
    "pawn_return.mp3": lambda: tone([900], 0.35, decay=2.5, sweep=(1.0, 0.22)),
    "pawn_safe.mp3": lambda: sequence([tone([880], 0.1, decay=2), tone([1320], 0.15, decay=3)]),
    "win.mp3": lambda: sequence([tone([523, 659], 0.1, decay=1.5),
                                 tone([659, 784], 0.1, decay=1.5),
                                 tone([784, 1047], 0.2, decay=2.5)]),
}


def write_sound(path, samples, lame):
    source = path + ".wav.tmp"
    with wave.open(source, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 26000))
                               for s in samples))
    try:
        subprocess.run([lame, "--quiet", "-m", "m", "-b", "64", source, path + ".tmp"],
                       check=True)
    finally:
        os.remove(source)
    os.replace(path + ".tmp", path)


# ---------------------------------------------------------------------------------------------
# Particle files: XML property lists of a gravity emitter that runs for a finite time.
# ---------------------------------------------------------------------------------------------
PARTICLE_BASE = dict(
    emitterType=0, angle=90.0, angleVariance=360.0, gravityx=0.0, gravityy=0.0,
    sourcePositionx=0.0, sourcePositiony=0.0, sourcePositionVariancex=0.0,
    sourcePositionVariancey=0.0, speedVariance=40.0, particleLifespanVariance=0.2,
    startParticleSizeVariance=6.0, finishParticleSize=4.0, finishParticleSizeVariance=2.0,
    radialAcceleration=0.0, radialAccelVariance=0.0, tangentialAcceleration=0.0,
    tangentialAccelVariance=0.0, rotationStart=0.0, rotationStartVariance=180.0,
    rotationEnd=0.0, rotationEndVariance=180.0, maxRadius=0.0, maxRadiusVariance=0.0,
    minRadius=0.0, rotatePerSecond=0.0, rotatePerSecondVariance=0.0,
    startColorVarianceRed=0.0, startColorVarianceGreen=0.0, startColorVarianceBlue=0.0,
    startColorVarianceAlpha=0.0, finishColorRed=1.0, finishColorGreen=1.0, finishColorBlue=1.0,
    finishColorAlpha=0.0, finishColorVarianceRed=0.0, finishColorVarianceGreen=0.0,
    finishColorVarianceBlue=0.0, finishColorVarianceAlpha=0.0, blendFuncSource=770,
    blendFuncDestination=1, textureFileName="particle_texture.png",
)

PARTICLES = {
    # A token reaches home: a short golden burst at the board's centre.
    "coockeReachPartical.plist": dict(
        duration=0.6, maxParticles=60, particleLifespan=0.7, speed=160.0, startParticleSize=22.0,
        startColorRed=1.0, startColorGreen=0.85, startColorBlue=0.2, startColorAlpha=1.0),
    # A game ends: confetti in every colour, falling.
    "winParical.plist": dict(
        duration=1.5, maxParticles=220, particleLifespan=1.4, speed=320.0, speedVariance=120.0,
        gravityy=-260.0, startParticleSize=18.0, startColorRed=0.8, startColorGreen=0.6,
        startColorBlue=0.6, startColorAlpha=1.0, startColorVarianceRed=0.2,
        startColorVarianceGreen=0.4, startColorVarianceBlue=0.4,
        sourcePositionVariancex=200.0, sourcePositionVariancey=40.0),
    # The bonus is paid: sparkles rising from the prize.
    "BonusParticle.plist": dict(
        duration=0.8, maxParticles=80, particleLifespan=0.9, speed=140.0, angleVariance=60.0,
        gravityy=120.0, startParticleSize=20.0, startColorRed=1.0, startColorGreen=0.9,
        startColorBlue=0.4, startColorAlpha=1.0),
}


def plist_text(values):
    rows = ['<?xml version="1.0" encoding="UTF-8"?>', '<plist version="1.0">', "<dict>"]
    for key in sorted(values):
        v = values[key]
        rows.append(f"\t<key>{key}</key>")
        if isinstance(v, str):
            rows.append(f"\t<string>{v}</string>")
        elif isinstance(v, int):
            rows.append(f"\t<integer>{v}</integer>")
        else:
            rows.append(f"\t<real>{v:g}</real>")
    rows += ["</dict>", "</plist>", ""]
    return "\n".join(rows)


# ---------------------------------------------------------------------------------------------
FONT_NAMES = ["phagspab_4.ttf"]


def all_names():
    return ([job[0] for job in PICTURE_JOBS] + list(SOUNDS) + list(PARTICLES) + FONT_NAMES)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", help="output folder (flat)")
    ap.add_argument("--font", default=D.FONT_PATH, help="TrueType font to ship as the game font")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--list", action="store_true", help="print the file names and stop")
    args = ap.parse_args()
    names = all_names()
    if len(names) != len(set(names)):
        sys.exit("generate_resources: a file name is listed twice")
    if args.list:
        print("\n".join(sorted(names)))
        return
    if not args.out:
        ap.error("--out is required")
    D.FONT_PATH = args.font
    lame = shutil.which("lame")
    if not lame:
        sys.exit("generate_resources: the MP3 encoder 'lame' is missing (./ludo setup installs it)")
    os.makedirs(args.out, exist_ok=True)

    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        list(pool.map(render, [(i, args.out) for i in range(len(PICTURE_JOBS))], chunksize=4))
    for name, make in SOUNDS.items():
        write_sound(os.path.join(args.out, name), make(), lame)
    for name, values in PARTICLES.items():
        merged = dict(PARTICLE_BASE, **values)
        path = os.path.join(args.out, name)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(plist_text(merged))
        os.replace(path + ".tmp", path)
    for name in FONT_NAMES:
        shutil.copyfile(args.font, os.path.join(args.out, name + ".tmp"))
        os.replace(os.path.join(args.out, name + ".tmp"), os.path.join(args.out, name))

    # The folder is the pack: anything left from an older generator would end up in the archive.
    keep = set(names)
    for entry in os.listdir(args.out):
        path = os.path.join(args.out, entry)
        if entry not in keep and os.path.isfile(path):
            os.remove(path)


if __name__ == "__main__":
    main()
