#!/usr/bin/python3
# Writes the two text fixtures of the DXF loader tests with Debian's python3-ezdxf (the DXF
# writer) and python3-fonttools (the glyph outlines of DejaVu Sans): the same line of
# text once with its curves as SPLINE entities chained with polylines, once flattened
# into light-weight polylines. Run once by hand; the generated files are committed.
import ezdxf
from ezdxf import path as ezpath
from ezdxf.math import Vec3
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

TEXT = 'QUR g\u00e4u'
FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
EM_MM = 30.0  # the em square in millimetres


class PathPen(BasePen):
    """Glyph outline into ezdxf paths, in millimetres, moved by an x offset."""

    def __init__(self, glyphs, scale, dx):
        super().__init__(glyphs)
        self.scale, self.dx, self.paths, self.current = scale, dx, [], None

    def pt(self, p):
        return Vec3((p[0] + self.dx) * self.scale, p[1] * self.scale, 0)

    def _moveTo(self, p):
        self.current = ezpath.Path(self.pt(p))

    def _lineTo(self, p):
        self.current.line_to(self.pt(p))

    def _qCurveToOne(self, c, p):
        self.current.curve3_to(self.pt(p), self.pt(c))

    def _curveToOne(self, c1, c2, p):
        self.current.curve4_to(self.pt(p), self.pt(c1), self.pt(c2))

    def _closePath(self):
        self.current.close()
        self.paths.append(self.current)
        self.current = None


font = TTFont(FONT)
glyphs = font.getGlyphSet()
cmap = font.getBestCmap()
scale = EM_MM / font['head'].unitsPerEm
paths, x = [], 0
for ch in TEXT:
    name = cmap[ord(ch)]
    pen = PathPen(glyphs, scale, x)
    glyphs[name].draw(pen)
    paths += pen.paths
    x += font['hmtx'][name][0]

doc = ezdxf.new('R2000')
ezpath.render_splines_and_polylines(doc.modelspace(), paths)
doc.saveas('text_splines.dxf')

doc = ezdxf.new('R2000')
ezpath.render_lwpolylines(doc.modelspace(), paths, distance=0.002)
doc.saveas('text_lwpolylines.dxf')
