#!/usr/bin/python3
# Writes the seed fonts of the text outline fuzz target (corpus/text_outline/) with Debian's
# python3-fonttools: tiny fonts of our own glyphs, one with quadratic outlines (a contour
# that starts with two off-curve points among them) and one with cubic outlines. Run once
# by hand; the generated files are committed.
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

NAMES = ['.notdef', 'A', 'Q', 'g', 'space']
CMAP = {ord('A'): 'A', ord('Q'): 'Q', ord('g'): 'g', ord(' '): 'space',
        0xE4: 'A', 0x238: 'Q', ord('8'): 'g'}


def draw_box(pen):
    pen.moveTo((50, 0)); pen.lineTo((50, 700)); pen.lineTo((450, 700)); pen.lineTo((450, 0)); pen.closePath()


def draw_a(pen):
    pen.moveTo((0, 0)); pen.lineTo((250, 700)); pen.lineTo((500, 0)); pen.closePath()
    pen.moveTo((180, 200)); pen.lineTo((320, 200)); pen.lineTo((250, 420)); pen.closePath()


def draw_q(pen):
    # Quadratic contour whose first two points are off the curve.
    pen.qCurveTo((0, 350), (0, 700), (300, 700), (600, 700), (600, 350), (600, 0), (300, 0), (0, 0), None)
    pen.closePath()
    pen.moveTo((400, 50)); pen.lineTo((650, -150)); pen.lineTo((700, -100)); pen.lineTo((450, 100)); pen.closePath()


def draw_g(pen):
    pen.moveTo((100, 300))
    pen.curveTo((100, 500), (400, 500), (400, 300))
    pen.curveTo((400, -100), (100, -250), (50, -200))
    pen.lineTo((60, -150))
    pen.curveTo((300, -150), (350, 100), (300, 200))
    pen.curveTo((250, 100), (150, 100), (100, 300))
    pen.closePath()


DRAW = {'.notdef': draw_box, 'A': draw_a, 'Q': draw_q, 'g': draw_g, 'space': None}


def base(cff):
    fb = FontBuilder(1000, isTTF=not cff)
    fb.setupGlyphOrder(NAMES)
    fb.setupCharacterMap(CMAP)
    return fb


def finish(fb, path):
    fb.setupHorizontalMetrics({n: (700, 0) for n in NAMES})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Seed', 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.save(path)


fb = base(False)
glyphs = {}
for n in NAMES:
    pen = TTGlyphPen(None)
    if DRAW[n]:
        DRAW[n](Cu2QuPen(pen, 1.0) if n == 'g' else pen)
    glyphs[n] = pen.glyph()
fb.setupGlyf(glyphs)
finish(fb, 'corpus/text_outline/quadratic.ttf')

fb = base(True)
charstrings = {}
for n in NAMES:
    pen = T2CharStringPen(700, None)
    if DRAW[n]:
        DRAW[n](pen)
    charstrings[n] = pen.getCharString()
fb.setupCFF('SeedCubic', {}, charstrings, {})
finish(fb, 'corpus/text_outline/cubic.otf')
