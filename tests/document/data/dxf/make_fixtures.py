#!/usr/bin/python3
# Writes the small DXF fixtures of the DXF loader tests with Debian's python3-ezdxf.
# Run once by hand; the generated files are committed. bad_spline.dxf is then edited
# by this script (its knots made decreasing) to give the loader a malformed spline.
import math
import ezdxf


def save(doc, name):
    doc.saveas(name)


doc = ezdxf.new('R12')
doc.modelspace().add_polyline2d([(0, 0), (20, 0), (20, 20), (0, 20)], close=True)
save(doc, 'r12_polyline.dxf')

doc = ezdxf.new('R2000')
# A stadium: straight bottom and top, half circles bulging out at both ends (bulge 1).
doc.modelspace().add_lwpolyline([(0, 0, 0, 0, 0), (10, 0, 0, 0, 1), (10, 10, 0, 0, 0), (0, 10, 0, 0, 1)],
                                format='xyseb', close=True)
save(doc, 'lwpolyline_bulge.dxf')

doc = ezdxf.new('R2000')
doc.modelspace().add_open_spline([(0, 0), (10, 20), (20, -20), (30, 0)], degree=3)
save(doc, 'spline.dxf')

doc = ezdxf.new('R12')
msp = doc.modelspace()
msp.add_circle((0, 0), 10)
msp.add_circle((30, 0), 0.1)
save(doc, 'circles.dxf')

doc = ezdxf.new('R12')
msp = doc.modelspace()
for i, layer in enumerate(['A', 'A', 'B', 'A']):
    msp.add_circle((i * 30, 0), 5, dxfattribs={'layer': layer})
save(doc, 'layers.dxf')

doc = ezdxf.new('R12')
msp = doc.modelspace()
msp.add_line((0, 0), (40, 0))
msp.add_line((40, 0), (40, 20))
msp.add_line((40, 20), (0, 20))
msp.add_line((0, 0), (0, 20))  # reversed: ends where the rectangle starts
msp.add_line((100, 0), (110, 0), dxfattribs={'layer': 'P'})
msp.add_line((110, 0), (110, 10), dxfattribs={'layer': 'Q'})
save(doc, 'lines_rect.dxf')

doc = ezdxf.new('R12')
doc.modelspace().add_arc((0, 0), 10, 350, 10)
save(doc, 'arc.dxf')

doc = ezdxf.new('R2000')
msp = doc.modelspace()
msp.add_ellipse((0, 0), major_axis=(0, 10), ratio=0.5, start_param=0, end_param=math.pi / 2)
msp.add_ellipse((50, 0), major_axis=(6, 8), ratio=0.5)
msp.add_ellipse((100, 0), major_axis=(10, 0), ratio=0.5, start_param=1.5 * math.pi, end_param=0.5 * math.pi)
save(doc, 'ellipses.dxf')

doc = ezdxf.new('R2000')
msp = doc.modelspace()
msp.add_open_spline([(0, 0), (10, 20), (20, -20), (30, 0)], degree=3)
msp.add_lwpolyline([(0, 0), (10, 0), (5, 8)], close=True)
save(doc, 'bad_spline.dxf')
# Make the spline's knots decreasing (group code 40 inside the SPLINE entity).
lines = open('bad_spline.dxf').read().split('\n')
in_spline = False
knot = 9.0
for i in range(0, len(lines) - 1, 2):
    code, value = lines[i].strip(), lines[i + 1].strip()
    if code == '0':
        in_spline = value == 'SPLINE'
    elif in_spline and code == '40':
        lines[i + 1] = '%g' % knot
        knot -= 1.0
open('bad_spline.dxf', 'w').write('\n'.join(lines))

doc = ezdxf.new('R12')
save(doc, 'empty.dxf')
