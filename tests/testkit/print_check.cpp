/*
 * Reads G-code text into layers of extruding moves and head moves, then checks those layers
 * against triangle bodies. readPrintedLayers follows the head position and a separate extrusion
 * counter per tool, splits purges (lines laid well above the layer's lowest line) from laid lines,
 * and hands the head moves of layers that lay nothing to the layer before them.
 * checkPrintAgainstBodies cuts each body at every layer's middle with sliceRegion, widens those
 * sections by half a path width plus slack, and samples every move along its length to count
 * points outside, plastic against the expected amount, purges landing on bodies, and travel
 * through what already stands. RegionIndex answers the point tests; Clipper offsets, unions and
 * differences build the regions, in mm here and in thousandths of a mm as Clipper integers.
 */
#include "print_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace qv::testkit {
namespace {

// The number after the word letter w on a G-code line (before any comment), or fallback.
double wordValue(const std::string& line, char w, double fallback) {
    // Text after the first ';' is ignored; when there is none, find returns npos and the whole
    // line is scanned.
    const std::size_t end = line.find(';');
    for (std::size_t i = 0; i < line.size() && i < end; ++i) {
        // The letter counts only at the start of the line or right after a space. With w = 'E',
        // "G1 X1 E0.5" yields 0.5.
        if (line[i] != w || (i > 0 && line[i - 1] != ' ')) continue;
        char* stop = nullptr;
        const double v = std::strtod(line.c_str() + i + 1, &stop);
        // When no number follows the letter, strtod leaves stop at its start and the search moves
        // on to the next occurrence; a line with no such word yields fallback.
        if (stop != line.c_str() + i + 1) return v;
    }
    return fallback;
}

// A region's edges, sorted into horizontal strips, for winding numbers and distances.
class RegionIndex {
public:
    // Clipper integers are divided by 1000 to give mm, and each loop closes from its last point
    // back to its first.
    explicit RegionIndex(const ClipperLib::Paths& region, double strip = 0.5) : strip_(strip) {
        for (const auto& p : region)
            for (std::size_t i = 0; i < p.size(); ++i) {
                const auto& a = p[i];
                const auto& b = p[(i + 1) % p.size()];
                edges_.push_back({a.X / 1000.0, a.Y / 1000.0, b.X / 1000.0, b.Y / 1000.0});
            }
        // An empty region leaves strips_ empty, so contains returns false for every point and
        // distance returns 1e300.
        if (edges_.empty()) return;
        lo_ = 1e300;
        double hi = -1e300;
        for (const Edge& e : edges_) {
            lo_ = std::min({lo_, e.ay, e.by});
            hi = std::max({hi, e.ay, e.by});
        }
        // One strip per strip_ of height above the lowest y: with y from 0 to 1.2 and strips of
        // 0.5, 1.2 / 0.5 = 2.4 truncates to 2, plus one gives 3 strips.
        strips_.resize(static_cast<std::size_t>((hi - lo_) / strip_) + 1);
        for (std::size_t k = 0; k < edges_.size(); ++k) {
            const Edge& e = edges_[k];
            // Each edge is listed in every strip its y range touches, so a query only has to scan
            // the edges of one strip.
            const std::size_t s0 = stripOf(std::min(e.ay, e.by)), s1 = stripOf(std::max(e.ay, e.by));
            for (std::size_t s = s0; s <= s1; ++s) strips_[s].push_back(k);
        }
    }

    // Non-zero winding of the region's (oriented) loops around the point.
    bool contains(double x, double y) const {
        // Points below the lowest edge or past the last strip cannot be inside any loop.
        if (strips_.empty() || y < lo_ || stripOf(y) >= strips_.size()) return false;
        int winding = 0;
        for (std::size_t k : strips_[stripOf(y)]) {
            const Edge& e = edges_[k];
            // Half-open crossing test: an edge counts only when y lies in [lower end, upper end),
            // so a vertex shared by two edges is counted once. An upward edge with the point on
            // its left adds one; a downward edge with the point on its right takes one away.
            if (e.ay <= y) {
                if (e.by > y && cross(e, x, y) > 0) ++winding;
            } else if (e.by <= y && cross(e, x, y) < 0) {
                --winding;
            }
        }
        // Non-zero rule: a hole wound against its outer loop cancels it, while two overlapping
        // loops wound the same way give 2 and still count as inside.
        return winding != 0;
    }

    // Shortest distance from the point to any edge, scanning every edge; t clamps the projection
    // onto the segment, and a zero-length edge is measured from its end.
    double distance(double x, double y) const {
        double best = 1e300;
        for (const Edge& e : edges_) {
            const double dx = e.bx - e.ax, dy = e.by - e.ay, len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp(((x - e.ax) * dx + (y - e.ay) * dy) / len2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(x - e.ax - t * dx, y - e.ay - t * dy));
        }
        return best;
    }

private:
    struct Edge {
        double ax, ay, bx, by;
    };
    // Positive when the point lies to the left of the edge running from a to b.
    static double cross(const Edge& e, double x, double y) { return (e.bx - e.ax) * (y - e.ay) - (x - e.ax) * (e.by - e.ay); }
    // Values below lo_ clamp to strip 0; callers check the upper end themselves.
    std::size_t stripOf(double y) const { return static_cast<std::size_t>(std::max(0.0, (y - lo_) / strip_)); }

    double strip_;
    double lo_ = 0.0;
    std::vector<Edge> edges_;
    std::vector<std::vector<std::size_t>> strips_;
};

// Offsets by mm, scaled by 1000 into Clipper units, with round joins; ArcTolerance 5 keeps arcs
// within 0.005 mm. A negative mm shrinks the region, and grown(region, 0.2) widens it by 200
// units.
ClipperLib::Paths grown(const ClipperLib::Paths& region, double mm) {
    ClipperLib::ClipperOffset o;
    o.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    o.ArcTolerance = 5;
    ClipperLib::Paths out;
    o.Execute(out, mm * 1000.0);
    return out;
}

// The first nudge for which sliceRegion succeeds wins; the nudges are tenths of a micrometre
// either side. When all four fail, error keeps the message of the last try.
bool sectionAt(const TriangleSoup& body, double z, ClipperLib::Paths& region, std::string& error) {
    // The plane must miss the vertices: the layer's middle, nudged when a vertex lies on it.
    for (double nudge : {1.7e-4, -2.3e-4, 3.1e-4, -4.1e-4}) {
        if (sliceRegion(body, static_cast<float>(z + nudge), region, &error)) return true;
    }
    return false;
}

// The holes of a body's cross-section that hold one of the points: where the hole fill is
// wanted (the hollow of a body open at the bed; a counter holds no such point).
ClipperLib::Paths fillPlace(const ClipperLib::Paths& section, const std::vector<Vec2>& points) {
    // The first union normalises the section; its positively oriented loops are outer loops, and
    // their union is the section with its holes filled. Taking away the material leaves just the
    // holes as regions, with any islands inside them as children.
    ClipperLib::Paths material, outer, filled, place;
    ClipperLib::Clipper u;
    u.AddPaths(section, ClipperLib::ptSubject, true);
    u.Execute(ClipperLib::ctUnion, material, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    for (const ClipperLib::Path& p : material)
        if (ClipperLib::Orientation(p)) outer.push_back(p);
    ClipperLib::Clipper f;
    f.AddPaths(outer, ClipperLib::ptSubject, true);
    f.Execute(ClipperLib::ctUnion, filled, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::Clipper d;
    d.AddPaths(filled, ClipperLib::ptSubject, true);
    d.AddPaths(material, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    d.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    // Holes of the difference are islands of material within a hollow; only the hollow regions
    // themselves are tested.
    for (ClipperLib::PolyNode* n = tree.GetFirst(); n; n = n->GetNext()) {
        if (n->IsHole()) continue;
        for (const Vec2& v : points) {
            const ClipperLib::IntPoint q(std::llround(v.x * 1000.0), std::llround(v.y * 1000.0));
            // PointInPolygon returns 1 strictly inside, 0 outside and -1 on the boundary, so a
            // point on a contour does not select the hollow, while a point on an island's edge is
            // not treated as within the island.
            bool inside = ClipperLib::PointInPolygon(q, n->Contour) == 1;
            for (const ClipperLib::PolyNode* h : n->Childs)
                inside = inside && ClipperLib::PointInPolygon(q, h->Contour) == 0;
            if (!inside) continue;
            place.push_back(n->Contour);
            // The islands go along with the hollow so that the fill region leaves them out; one
            // matching point is enough, hence the break.
            for (const ClipperLib::PolyNode* h : n->Childs) place.push_back(h->Contour);
            break;
        }
    }
    return place;
}

}  // namespace

// A layer begins at a ";layer:" line; moves read before the first one are dropped by the
// layers.empty() checks. Position and counters carry over from layer to layer.
std::vector<PrintedLayer> readPrintedLayers(const std::string& gcode) {
    std::vector<PrintedLayer> layers;
    std::istringstream in(gcode);
    std::string line;
    double x = 0, y = 0, z = 0, e[2] = {0, 0};
    int tool = 0;
    std::vector<std::vector<double>> heights;  // of each layer's extruding moves
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(";layer:", 0) == 0) {
            layers.emplace_back();
            // The number after the seven characters of ";layer:" is the layer thickness; text that
            // does not parse gives 0.
            layers.back().thickness = std::strtod(line.c_str() + 7, nullptr);
            continue;
        }
        if (line.rfind("M108", 0) == 0) {
            const std::size_t t = line.find('T');
            // A T followed by '1' selects tool 1, anything else tool 0; each tool keeps its own
            // counter in e[].
            tool = t != std::string::npos && t + 1 < line.size() && line[t + 1] == '1' ? 1 : 0;
            continue;
        }
        // G92 only resets the counters: after "G92 E0" the current tool's next E values are
        // compared against 0.
        if (line.rfind("G92", 0) == 0) {
            e[tool] = wordValue(line, 'E', e[tool]);
            x = wordValue(line, 'X', x);
            y = wordValue(line, 'Y', y);
            z = wordValue(line, 'Z', z);
            continue;
        }
        // The trailing space keeps commands such as G10 or G28 out; arcs are recorded as straight
        // chords from their start to their end.
        const bool move = line.rfind("G0 ", 0) == 0 || line.rfind("G1 ", 0) == 0 || line.rfind("G2 ", 0) == 0 ||
                          line.rfind("G3 ", 0) == 0;
        if (!move) continue;
        const double nx = wordValue(line, 'X', x), ny = wordValue(line, 'Y', y), nz = wordValue(line, 'Z', z);
        const double ne = wordValue(line, 'E', e[tool]);
        // Every move that changes x or y is a head move, placed at the lower of its start and end
        // z.
        if ((nx != x || ny != y) && !layers.empty()) layers.back().headMoves.push_back({x, y, nx, ny, std::min(z, nz)});
        // Only moves that raise the counter and change x or y lay plastic; retractions and priming
        // in place are not recorded. heights is resized so its rows follow the layers and each row
        // runs parallel to that layer's moves.
        if (ne > e[tool] && (nx != x || ny != y) && !layers.empty()) {
            layers.back().moves.push_back({x, y, nx, ny, ne - e[tool]});
            heights.resize(layers.size());
            heights.back().push_back(nz);
        }
        x = nx;
        y = ny;
        z = nz;
        e[tool] = ne;
    }
    // The lines laid well above the layer's lowest are a purge in the air.
    for (std::size_t k = 0; k < heights.size(); ++k) {
        if (heights[k].empty()) continue;
        PrintedLayer& l = layers[k];
        const double low = *std::min_element(heights[k].begin(), heights[k].end());
        std::vector<PrintedMove> laid;
        for (std::size_t m = 0; m < l.moves.size(); ++m) {
            const bool purge = heights[k][m] > low + kPurgeLift;
            (purge ? l.purges : laid).push_back(l.moves[m]);
            if (purge) {
                // purgeCount counts runs of purge moves: heights low, high, high, low, high give
                // two purges.
                if (m == 0 || heights[k][m - 1] <= low + kPurgeLift) ++l.purgeCount;
                l.purgeTop = std::max(l.purgeTop, heights[k][m]);
            } else {
                l.filament += l.moves[m].filament;
                l.top = std::max(l.top, heights[k][m]);
            }
        }
        l.moves = std::move(laid);
    }
    // Walking down from the last layer lets a run of empty layers pass their travel down: if
    // layers 5 and 4 lay nothing, 5's head moves join 4's, then all of them join 3's.
    for (std::size_t k = layers.size(); k-- > 1;)
        if (layers[k].moves.empty()) {
            std::vector<HeadMove>& into = layers[k - 1].headMoves;
            into.insert(into.end(), layers[k].headMoves.begin(), layers[k].headMoves.end());
        }
    layers.erase(std::remove_if(layers.begin(), layers.end(), [](const PrintedLayer& l) { return l.moves.empty(); }),
                 layers.end());
    return layers;
}

// Every triangle is projected onto xy and turned to positive orientation, so the non-zero union
// covers the whole shadow whether a face points up or down.
ClipperLib::Paths footprintOf(const std::vector<TriangleSoup>& bodies) {
    ClipperLib::Clipper faces;
    for (const TriangleSoup& soup : bodies)
        for (const auto& t : soup.triangles) {
            ClipperLib::Path face;
            for (int k : t)
                face.push_back({std::llround(soup.positions[k].x * 1000.0), std::llround(soup.positions[k].y * 1000.0)});
            // Under one square Clipper unit, that is 1e-6 mm^2.
            if (std::fabs(ClipperLib::Area(face)) < 1.0) continue;  // a wall seen edge on
            if (!ClipperLib::Orientation(face)) ClipperLib::ReversePath(face);
            faces.AddPath(face, ClipperLib::ptSubject, true);
        }
    ClipperLib::Paths footprint;
    faces.Execute(ClipperLib::ctUnion, footprint, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return footprint;
}

PrintCheck checkPrintAgainstBodies(const std::vector<PrintedLayer>& layers, const std::vector<TriangleSoup>& bodies,
                                   const PrintCheckOptions& o) {
    PrintCheck check;
    // Cross-section of the filament: extrusion lengths times this give mm^3; a 1.75 mm filament
    // gives about 2.405 mm^2.
    const double filamentArea = M_PI * o.filamentDiameter * o.filamentDiameter / 4.0;
    std::vector<std::pair<float, float>> spans;
    for (const TriangleSoup& b : bodies) {
        check.meshVolume += signedVolume(b);
        float lo = 1e30f, hi = -1e30f;
        for (const Vec3& p : b.positions) {
            lo = std::min(lo, p.z);
            hi = std::max(hi, p.z);
        }
        spans.push_back({lo, hi});
    }
    // A line's centre may lie this far outside a section, leaving its edge within slack of the
    // material.
    const double reach = o.pathWidth / 2.0 + o.slack;
    ClipperLib::Paths outlines;
    for (const ClipperLib::Paths& p : o.brimOutlines) outlines.insert(outlines.end(), p.begin(), p.end());
    // A purge falls from where it is laid: none of it may come down on a body.
    std::unique_ptr<RegionIndex> purgeBan, footprint;
    for (const PrintedLayer& layer : layers) {
        if (layer.purges.empty()) continue;
        // Built only when some purge exists. purgeBan is the shadow widened by half a path width,
        // so a sample counts when any part of its line would land on a body; purgeClearance is the
        // gap from the line's edge to the shadow, 0 when the centre lies within it.
        if (!purgeBan) {
            const ClipperLib::Paths shadow = footprintOf(bodies);
            purgeBan = std::make_unique<RegionIndex>(grown(shadow, o.pathWidth / 2.0));
            footprint = std::make_unique<RegionIndex>(shadow);
        }
        check.purges += layer.purgeCount;
        for (const PrintedMove& m : layer.purges) {
            const double len = std::hypot(m.x1 - m.x0, m.y1 - m.y0);
            check.purgeLength += len;
            // Samples include both ends: a 1 mm move with a 0.25 mm step is tested at 5 points.
            const int steps = std::max(1, static_cast<int>(std::ceil(len / o.sampleStep)));
            for (int k = 0; k <= steps; ++k) {
                const double t = static_cast<double>(k) / steps;
                ++check.purgePoints;
                const double px = m.x0 + (m.x1 - m.x0) * t, py = m.y0 + (m.y1 - m.y0) * t;
                if (purgeBan->contains(px, py)) ++check.purgeOnBodies;
                check.purgeClearance = std::min(check.purgeClearance,
                                                footprint->contains(px, py)
                                                    ? 0.0
                                                    : std::max(0.0, footprint->distance(px, py) - o.pathWidth / 2.0));
            }
        }
    }
    // What stands on the bed, body by body, and where (built when a move first passes lower).
    std::vector<double> standing(bodies.size(), 0.0);
    std::vector<std::unique_ptr<RegionIndex>> places(bodies.size());
    std::vector<std::array<double, 4>> boxes(bodies.size());
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        boxes[b] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (const Vec3& p : bodies[b].positions)
            boxes[b] = {std::min<double>(boxes[b][0], p.x), std::min<double>(boxes[b][1], p.y),
                        std::max<double>(boxes[b][2], p.x), std::max<double>(boxes[b][3], p.y)};
    }
    // standing still holds the heights reached by earlier layers, since this runs before the
    // layer's own reach is counted. The xy box rejects distant moves before a body's widened
    // footprint is built; each move counts at most once per body, and only the first 5 are
    // described.
    auto headThroughBodies = [&](const PrintedLayer& layer) {
        const double tallest = bodies.empty() ? 0.0 : *std::max_element(standing.begin(), standing.end());
        for (const HeadMove& m : layer.headMoves) {
            if (m.z >= tallest - 1e-2) continue;
            for (std::size_t b = 0; b < bodies.size(); ++b) {
                if (standing[b] <= m.z + 1e-2) continue;
                const double r = o.pathWidth / 2.0;
                if (std::max(m.x0, m.x1) < boxes[b][0] - r || std::min(m.x0, m.x1) > boxes[b][2] + r ||
                    std::max(m.y0, m.y1) < boxes[b][1] - r || std::min(m.y0, m.y1) > boxes[b][3] + r)
                    continue;
                if (!places[b]) places[b] = std::make_unique<RegionIndex>(grown(footprintOf({bodies[b]}), r));
                const double len = std::hypot(m.x1 - m.x0, m.y1 - m.y0);
                const int steps = std::max(1, static_cast<int>(std::ceil(len / o.sampleStep)));
                for (int k = 0; k <= steps; ++k) {
                    const double t = static_cast<double>(k) / steps;
                    if (!places[b]->contains(m.x0 + (m.x1 - m.x0) * t, m.y0 + (m.y1 - m.y0) * t)) continue;
                    if (++check.movesThroughBodies <= 5) {
                        char text[200];
                        std::snprintf(text, sizeof text,
                                      "from %.2f, %.2f to %.2f, %.2f at z %.2f through body %zu standing %.2f\n", m.x0,
                                      m.y0, m.x1, m.y1, m.z, b, standing[b]);
                        check.throughBodies += text;
                    }
                    break;
                }
            }
        }
    };
    bool firstLayer = true;
    for (const PrintedLayer& layer : layers) {
        headThroughBodies(layer);
        LayerCheck lc;
        lc.top = layer.top;
        lc.thickness = layer.thickness;
        lc.printed = layer.filament * filamentArea;
        check.printed += lc.printed;
        // The middle is measured down from the top of the layer's laid lines, not from the
        // ";layer:" value.
        const double middle = layer.top - layer.thickness / 2.0;
        // Each body's material here, and the band within reach of it.
        std::vector<ClipperLib::Paths> sections(bodies.size());
        std::vector<RegionIndex> material, allowed;
        ClipperLib::Paths fill;
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            // Only bodies whose z span strictly contains the middle are cut; the others keep empty
            // sections, so their regions hold no point. A failed cut ends the check with the z put
            // in front of the message.
            if (middle > spans[b].first && middle < spans[b].second &&
                !sectionAt(bodies[b], middle, sections[b], check.error)) {
                check.error = "z " + std::to_string(middle) + ": " + check.error;
                return check;
            }
            // material and allowed gain one entry per body, empty or not, so they index like
            // bodies.
            material.emplace_back(sections[b]);
            allowed.emplace_back(grown(sections[b], reach));
            // Hole-fill points are matched to bodies by index; plastic inside these places is kept
            // apart from the bodies' figures.
            if (b < o.holeFillPoints.size() && !o.holeFillPoints[b].empty()) {
                const ClipperLib::Paths place = fillPlace(sections[b], o.holeFillPoints[b]);
                lc.fillArea += regionArea(place);
                fill.insert(fill.end(), place.begin(), place.end());
            }
        }
        const RegionIndex fillIndex(fill);
        std::vector<bool> reached(bodies.size(), false);
        // Only the first layer read can carry the brim, and only when outlines are given.
        const bool brimHere = firstLayer && !outlines.empty();
        firstLayer = false;
        // The brim's place: outside what the first layer stands on (the outlines, and the
        // material where it reaches beyond them, as a widened bottom does), within the
        // brim's distance and half a path width.
        ClipperLib::Paths brimBand;
        double brimRing = 0.0;
        if (brimHere) {
            // Outlines as a font gives them: a counter inside its letter, whichever way it runs.
            ClipperLib::Paths letters, footing;
            ClipperLib::Clipper l;
            l.AddPaths(outlines, ClipperLib::ptSubject, true);
            l.Execute(ClipperLib::ctUnion, letters, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
            ClipperLib::Clipper u;
            u.AddPaths(letters, ClipperLib::ptSubject, true);
            for (const ClipperLib::Paths& section : sections) u.AddPaths(section, ClipperLib::ptSubject, true);
            u.Execute(ClipperLib::ctUnion, footing, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            ClipperLib::Clipper c;
            // A whole path width beyond the loop: where a loop inside a narrow counter closes
            // to a sliver, the engine lays its line along the sliver's middle.
            c.AddPaths(grown(footing, o.brimDistance + o.pathWidth + o.slack), ClipperLib::ptSubject, true);
            c.AddPaths(footing, ClipperLib::ptClip, true);
            // The band runs from the footing out to the brim distance plus a full path width plus
            // slack.
            c.Execute(ClipperLib::ctDifference, brimBand, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            // The expected brim area is the ring centred at the brim distance, one path width
            // wide: with distance 3 and width 0.4, the footing grown by 3.2 minus the footing
            // grown by 2.8.
            brimRing = regionArea(grown(footing, o.brimDistance + o.pathWidth / 2.0)) -
                       regionArea(grown(footing, o.brimDistance - o.pathWidth / 2.0));
        }
        const RegionIndex brimIndex(brimBand);
        // Checks run in order: fill, then each body's widened section (the first match marks that
        // body reached), then the brim band. A point that passes none counts as outside, at its
        // distance from the nearest section, which stays 1e300 when no body has one.
        auto test = [&](double px, double py) {
            ++lc.points;
            if (fillIndex.contains(px, py)) return;
            for (std::size_t b = 0; b < bodies.size(); ++b)
                if (allowed[b].contains(px, py)) {
                    reached[b] = true;
                    return;
                }
            if (brimHere && brimIndex.contains(px, py)) return;
            ++lc.outside;
            double d = 1e300;
            for (std::size_t b = 0; b < bodies.size(); ++b)
                if (!sections[b].empty()) d = std::min(d, material[b].distance(px, py));
            lc.worstOutside = std::max(lc.worstOutside, d);
        };
        for (const PrintedMove& m : layer.moves) {
            // A move whose midpoint lies in the fill has its whole plastic moved from printed to
            // fillPrinted, for the layer and the total alike; its points still pass through test,
            // where the fill returns early.
            if (fillIndex.contains((m.x0 + m.x1) / 2.0, (m.y0 + m.y1) / 2.0)) {
                const double plastic = m.filament * filamentArea;
                lc.fillPrinted += plastic;
                lc.printed -= plastic;
                check.printed -= plastic;
                check.fillPrinted += plastic;
            }
            const double len = std::hypot(m.x1 - m.x0, m.y1 - m.y0);
            const int steps = std::max(1, static_cast<int>(std::ceil(len / o.sampleStep)));
            for (int k = 0; k <= steps; ++k) {
                const double t = static_cast<double>(k) / steps;
                test(m.x0 + (m.x1 - m.x0) * t, m.y0 + (m.y1 - m.y0) * t);
            }
        }
        // Only bodies that this layer's lines reached add their section area to the expected
        // amount and stand taller.
        for (std::size_t b = 0; b < bodies.size(); ++b)
            if (reached[b]) {
                lc.area += regionArea(sections[b]);
                standing[b] = std::max(standing[b], layer.top);
            }
        if (brimHere) lc.brimArea = brimRing;
        // With 100 mm^2 at 0.2 mm thick and ratio 1, 20 mm^3 is expected, and 21 mm^3 printed
        // gives 1.05.
        const double expected = (lc.area + lc.brimArea) * lc.thickness * o.extrusionRatio;
        // Plastic where no body has material is never a good layer, however little.
        lc.ratio = expected > 0 ? lc.printed / expected : lc.printed > 0 ? HUGE_VAL : 0.0;
        check.points += lc.points;
        check.outside += lc.outside;
        check.layers.push_back(lc);
    }
    return check;
}

// The cut error comes first, then only layers with points outside or a ratio outside [minRatio,
// maxRatio]; nothing to report gives an empty string.
std::string PrintCheck::describe(double minRatio, double maxRatio) const {
    std::ostringstream s;
    if (!error.empty()) s << "cross-section: " << error << "\n";
    for (const LayerCheck& l : layers) {
        if (l.outside == 0 && l.ratio >= minRatio && l.ratio <= maxRatio) continue;
        char text[200];
        std::snprintf(text, sizeof text, "layer at z %.3f: %zu of %zu points outside (worst %.2f mm), plastic %.2f of the section (%.1f mm^2)\n",
                      l.top, l.outside, l.points, l.worstOutside, l.ratio, l.area);
        s << text;
    }
    return s.str();
}

}  // namespace qv::testkit
