#include "slicing/brim_loops.h"

#include <algorithm>
#include <cmath>

#include "geometry/body_mesh.h"
#include "geometry/polygon_ops.h"
#include "geometry/units.h"
#include "slicing/layer_files.h"
#include "slicing/print_params.h"

namespace qv {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kSharpAngle = 2.7925267f;  // 160 degrees
constexpr float kApexDistance = 0.2f;

Vec2 rotated(const Vec2& v, float angle) { return v.rotateByAngle(Vec2(), angle); }

// Unsigned angle between the vectors from p[k] to its two neighbours.
float cornerAngle(const Vec2& prev, const Vec2& c, const Vec2& next) {
    const Vec2 a = prev - c;
    const Vec2 b = next - c;
    const float la = a.length();
    const float lb = b.length();
    if (la == 0.0f || lb == 0.0f) return kPi;
    const float cosine = std::clamp(a.dot(b) / (la * lb), -1.0f, 1.0f);
    return std::acos(cosine);
}

float turn(const Vec2& prev, const Vec2& c, const Vec2& next) { return (c - prev).cross(next - c); }

}  // namespace

LayerPathBuilder::LayerPathBuilder(const IntPaths& paths) : paths_(paths) {
    contours_ = contoursFromPaths(paths_);
    // A closing point equal to the first adds nothing to the walk.
    for (Contour& c : contours_)
        while (c.size() > 1 && c.front() == c.back()) c.pop_back();
    orientation_.reserve(contours_.size());
    for (const Contour& c : contours_) orientation_.push_back(isHoleContour(c) ? -1 : 1);
    unionOffsetPaths(paths_, offsetPaths_, kWidth);
    markers_.resize(contours_.size());
    for (std::size_t i = 0; i < contours_.size(); ++i) processCorners(i);
}

LayerPathBuilder::Marker LayerPathBuilder::makeMarker(std::size_t contour, const Vec2& point, const Vec2& direction,
                                                      bool onEdge, float angle) const {
    Marker m;
    m.point = point;
    m.direction = direction;
    m.onEdge = onEdge;
    float fan = kFanAngle;
    if (orientation_[contour] < 0 && !onEdge && std::fabs(angle - kPi / 2.0f) <= 0.001f) fan = kFanAngle / 2.0f;
    Vec2 left = rotated(direction, -fan);
    Vec2 right = rotated(direction, fan);
    left.normalize();
    right.normalize();
    m.leftEnd = point + left * (5.0f * kWidth);
    m.middleEnd = point + direction * (5.0f * kWidth);
    m.rightEnd = point + right * (5.0f * kWidth);
    m.apex = point + direction * kApexDistance;
    return m;
}

void LayerPathBuilder::processCorners(std::size_t ci) {
    const Contour& p = contours_[ci];
    const std::size_t f = p.size();
    std::vector<Marker>& out = markers_[ci];
    if (f < 3) return;
    auto at = [&](std::size_t k) -> const Vec2& { return p[k % f]; };

    auto edgeDirection = [&](const Vec2& a, const Vec2& b) {
        Vec2 d = rotated(b - a, -kPi / 2.0f);
        d.normalize();
        return d;
    };
    auto cornerDirection = [&](std::size_t k) {
        const Vec2& prev = at(k + f - 1);
        const Vec2& c = at(k);
        const Vec2& next = at(k + 1);
        const float lo_x = std::min(prev.x, next.x) - 1e-4f, hi_x = std::max(prev.x, next.x) + 1e-4f;
        const float lo_y = std::min(prev.y, next.y) - 1e-4f, hi_y = std::max(prev.y, next.y) + 1e-4f;
        const Vec2 pn = next - prev;
        const Vec2 pc = c - prev;
        if (c.x >= lo_x && c.x <= hi_x && c.y >= lo_y && c.y <= hi_y && std::fabs(pn.x * pc.y - pn.y * pc.x) < 1e-4f)
            return edgeDirection(prev, next);
        Vec2 a = c - prev;
        Vec2 b = c - next;
        a.normalize();
        b.normalize();
        Vec2 d = (a + b) * 0.5f;
        d.normalize();
        return d;
    };
    auto cornerMarker = [&](std::size_t k) {
        const std::size_t kk = k % f;
        return makeMarker(ci, p[kk], cornerDirection(kk), false, cornerAngle(at(kk + f - 1), p[kk], at(kk + 1)));
    };
    // The angle the walk sees: concave corners never count as sharp.
    auto walkAngle = [&](std::size_t k) {
        const std::size_t kk = k % f;
        float a = cornerAngle(at(kk + f - 1), p[kk], at(kk + 1));
        if (turn(at(kk + f - 1), p[kk], at(kk + 1)) < 0.0f) a += kPi;
        return a;
    };

    // 1-2: the start.
    std::size_t startCorner = f;  // f: start on the first edge
    for (std::size_t k = 1; k <= f; ++k) {
        const std::size_t kk = k % f;
        if (turn(at(kk + f - 1), p[kk], at(kk + 1)) > 0.0f && cornerAngle(at(kk + f - 1), p[kk], at(kk + 1)) < kSharpAngle) {
            startCorner = kk;
            break;
        }
    }
    Vec2 cur;
    std::size_t next = 0;      // index of the corner walked towards
    std::size_t remaining = 0; // corners still to reach
    float curFraction = 0.0f;  // position of cur along the edge ending at `next`
    if (startCorner < f) {
        cur = p[startCorner];
        out.push_back(cornerMarker(startCorner));
        next = (startCorner + 1) % f;
        remaining = f;  // back to the start corner
    } else {
        const float len = p[0].distance(p[1]);
        const float s = std::min(3.0f * kWidth, 0.9f * len);
        const float t = len > 0.0f ? s / len : 0.0f;
        cur = p[0] + (p[1] - p[0]) * t;
        curFraction = t;
        out.push_back(makeMarker(ci, cur, edgeDirection(p[0], p[1]), true, 0.0f));
        next = 1;
        remaining = f;  // corners 1..f-1 and 0, then the piece of the first edge up to the start
    }
    const Vec2 startPoint = cur;

    // 3: the walk.
    float walked = 0.0f;
    bool finalStretch = false;  // walking the first edge's piece back to an edge start
    while (true) {
        const std::size_t prevIndex = (next + f - 1) % f;
        const Vec2& a = p[prevIndex];
        const Vec2 target = finalStretch ? startPoint : p[next];
        const float edgeLen = p[prevIndex].distance(p[next]);
        const float total = walked + cur.distance(target);
        const bool sharp = !finalStretch && walkAngle(next) < kSharpAngle;
        if (sharp && total > 5.0f && total < kSpacing + 5.0f) {
            out.push_back(cornerMarker(next));
            walked = 0.0f;
        } else if (total > kSpacing && edgeLen > 0.0f) {
            float fraction = std::clamp((curFraction * edgeLen + (kSpacing - walked)) / edgeLen, 0.05f, 0.95f);
            const float limit = finalStretch ? std::min(0.95f, (startPoint - a).length() / edgeLen) : 0.95f;
            fraction = std::min(fraction, limit);
            // The clamp must still move forward along the edge, or the walk would stall.
            if (fraction > curFraction + 1e-6f) {
                cur = a + (p[next] - a) * fraction;
                curFraction = fraction;
                out.push_back(makeMarker(ci, cur, edgeDirection(a, p[next]), true, 0.0f));
                walked = 0.0f;
                continue;  // on to the same corner again
            }
            walked = total;
        } else {
            walked = total;
        }
        cur = target;
        curFraction = 0.0f;
        if (finalStretch) break;
        if (--remaining == 0) {
            if (startCorner < f) break;
            // Edge start: the last piece runs from p[0] to the start point on the first edge.
            finalStretch = true;
            next = 1;
            continue;
        }
        next = (next + 1) % f;
    }

    // 4: no marker on top of the first, nor one crowding it.
    if (out.size() > 1 && out.back().point == out.front().point) out.pop_back();
    if (out.size() > 3 && out.back().point.distance(out.front().point) < 3.0f * kWidth) out.pop_back();
}

bool LayerPathBuilder::crossesOutline(const Vec2& a, const Vec2& b) const {
    for (const Contour& c : contours_)
        for (std::size_t k = 0; k < c.size(); ++k)
            if (Vec2::getSegmentPoint(a, b, c[k], c[(k + 1) % c.size()], nullptr)) return true;
    return false;
}

void LayerPathBuilder::buildLayerPaths(IntPaths& out) {
    out.clear();
    // Markers numbered over all contours.
    std::vector<Marker*> all;
    for (auto& list : markers_)
        for (Marker& m : list) all.push_back(&m);

    std::vector<Contour> offsetContours = contoursFromPaths(offsetPaths_);
    for (Contour& q : offsetContours) {
        while (q.size() > 1 && q.front() == q.back()) q.pop_back();
        const std::size_t n = q.size();
        if (n < 2) continue;
        std::vector<PathItem> items;
        items.push_back({-1, -1, q[0], Vec2()});
        for (std::size_t j = 0; j < n; ++j) {
            const Vec2& qa = q[j];
            const Vec2& qb = q[(j + 1) % n];
            struct Crossing {
                float t;
                int marker;
                Vec2 point;
            };
            std::vector<Crossing> crossings;
            for (std::size_t mi = 0; mi < all.size(); ++mi) {
                Marker& m = *all[mi];
                if (m.hits >= 2) continue;
                const Vec2 s = qa - m.apex;
                const Vec2 e = qb - m.apex;
                if (s.cross(e) < 0.0f) continue;
                for (const Vec2* end : {&m.leftEnd, &m.rightEnd}) {
                    float t = 0.0f;
                    if (!Vec2::getSegmentPoint(qa, qb, m.apex, *end, &t)) continue;
                    const Vec2 point = qa + (qb - qa) * t;
                    // A tie's arm runs in the open from its apex to the loop: a crossing
                    // across the body (a tie of another outline, or the far side of a narrow
                    // counter) is no crossing of this tie.
                    if (point.distance(m.apex) > 2.5f * kWidth || crossesOutline(m.apex, point)) continue;
                    ++m.hits;
                    crossings.push_back({t, static_cast<int>(mi), point});
                }
            }
            std::stable_sort(crossings.begin(), crossings.end(),
                             [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
            bool any = false;
            for (const Crossing& c : crossings) {
                PathItem item{c.marker, -1, c.point, all[static_cast<std::size_t>(c.marker)]->apex};
                if (!any && !items.empty() && items.back().point == c.point) items.back() = item;
                else items.push_back(item);
                any = true;
            }
            if (!any) {
                items.push_back({-1, -1, qb, Vec2()});
            } else if (items.back().point.distance(qb) > 0.01f) {
                items.push_back({-1, -1, qb, Vec2()});
            }
        }
        // The path is closed: the last plain vertex at q[0] repeats the first item.
        if (items.size() > 1 && items.back().marker < 0 && items.back().point == items.front().point) items.pop_back();

        // 5: a marker crossed once gets a second item beside the first.
        for (std::size_t idx = 0; idx < items.size(); ++idx) {
            const int mk = items[idx].marker;
            if (mk < 0) continue;
            const auto count = std::count_if(items.begin(), items.end(), [&](const PathItem& it) { return it.marker == mk; });
            if (count != 1) continue;
            const std::size_t m = items.size();
            const Vec2& prev = items[(idx + m - 1) % m].point;
            const Vec2& next = items[(idx + 1) % m].point;
            const Vec2& c = items[idx].point;
            const bool towardNext = c.distance(next) >= c.distance(prev);
            const Vec2& far = towardNext ? next : prev;
            const float d = c.distance(far);
            Vec2 dir = far - c;
            dir.normalize();
            const Vec2 p = d <= 2.0f ? c.getMidpoint(far) : c + dir * 1.0f;
            PathItem extra{mk, -1, p, items[idx].apex};
            if (towardNext) items.insert(items.begin() + static_cast<std::ptrdiff_t>(idx) + 1, extra);
            else items.insert(items.begin() + static_cast<std::ptrdiff_t>(idx), extra);
            ++idx;
        }

        // 6: the ties. A tie is two crossings of one marker that follow each other along the
        // loop with no other crossing between them; the first opens the V, the second closes
        // it. The loop's own start may lie inside a V, so the pairs are found around the
        // loop, and the loop is walked from a tie's opening crossing: otherwise a closing
        // crossing would be taken for an opening one and the loop would run straight from its
        // apex to the next tie, across the body. A crossing left without its partner stays a
        // plain point of the loop.
        std::vector<std::size_t> crossingAt;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].marker >= 0) crossingAt.push_back(i);
        const std::size_t cn = crossingAt.size();
        std::vector<int> role(items.size(), 0);  // 1 opens a tie, 2 closes it
        std::size_t from = 0;                     // a crossing whose predecessor is no partner
        for (std::size_t k = 0; k < cn; ++k)
            if (cn < 2 || items[crossingAt[(k + cn - 1) % cn]].marker != items[crossingAt[k]].marker) {
                from = k;
                break;
            }
        // The loop's length from item a forward to item b.
        auto along = [&](std::size_t a, std::size_t b) {
            float length = 0.0f;
            for (std::size_t i = a; i != b; i = (i + 1) % items.size())
                length += items[i].point.distance(items[(i + 1) % items.size()].point);
            return length;
        };
        const float loopLength = along(0, items.size() - 1) + items.back().point.distance(items.front().point);
        for (std::size_t j = 0; cn >= 2 && j < cn; ++j) {
            const std::size_t a = crossingAt[(from + j) % cn];
            const std::size_t b = crossingAt[(from + j + 1) % cn];
            if (role[a] != 0 || role[b] != 0 || items[a].marker != items[b].marker) continue;
            // A V takes the short way between its crossings (a loop with only this one tie
            // has two ways round).
            if (along(a, b) > loopLength / 2.0f) continue;
            role[a] = 1;
            role[b] = 2;
        }
        std::size_t first = items.size();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (role[i] == 1) {
                first = i;
                break;
            }
        if (first == items.size()) continue;
        std::vector<Vec2> loop;
        auto put = [&](const Vec2& v) {
            if (loop.empty() || !(loop.back() == v)) loop.push_back(v);
        };
        // Between a marker's two crossings the loop is at the apex: the offset path's own
        // vertices there (a rounded corner) are left out, or the loop would leave the apex
        // and come back to it.
        bool open = false;
        for (std::size_t k = 0; k < items.size(); ++k) {
            const std::size_t i = (first + k) % items.size();
            const PathItem& it = items[i];
            if (role[i] == 1) {
                put(it.point);
                put(it.apex);
                open = true;
            } else if (role[i] == 2) {
                put(it.apex);
                put(it.point);
                open = false;
            } else if (!open) {
                put(it.point);
            }
        }
        if (loop.size() > 1 && loop.front() == loop.back()) loop.pop_back();
        IntPath path;
        path.reserve(loop.size());
        for (const Vec2& v : loop) path.emplace_back(mmToPathUnits(v.x), mmToPathUnits(v.y));
        out.push_back(std::move(path));
    }
}

namespace {

// Vertices closer than 0.05 mm to their neighbours' line dropped: the corners and edge
// points the brim's ties are placed at are the outline's own, not a union's seams.
IntPaths cleaned(IntPaths paths) {
    IntPaths out;
    for (IntPath& p : paths) {
        cleanPath(p, 0.05f * kPathUnitsPerMm);
        if (p.size() >= 3) out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

IntPaths nestedOrientation(IntPaths paths) {
    auto inside = [](const IntPoint& q, const IntPath& p) {
        bool in = false;
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const IntPoint& a = p[i];
            const IntPoint& b = p[j];
            if ((a.Y > q.Y) != (b.Y > q.Y)) {
                const double x = static_cast<double>(a.X) + static_cast<double>(q.Y - a.Y) *
                                                              static_cast<double>(b.X - a.X) / static_cast<double>(b.Y - a.Y);
                if (static_cast<double>(q.X) < x) in = !in;
            }
        }
        return in;
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].size() < 3) continue;
        int depth = 0;
        for (std::size_t j = 0; j < paths.size(); ++j)
            if (j != i && paths[j].size() >= 3 && inside(paths[i].front(), paths[j])) ++depth;
        const bool hole = depth % 2 == 1;
        if (isHolePath(paths[i]) != hole) std::reverse(paths[i].begin(), paths[i].end());
    }
    return paths;
}

IntPaths brimOutline(const IntPaths& record, const IntPaths& letter) {
    if (letter.empty() || record.empty()) return record;
    const IntPaths region = unitePaths(record, FillRule::Positive);
    IntPaths enclosed;
    for (const IntPath& p : region)
        if (!isHolePath(p)) enclosed.push_back(p);
    const IntPaths hollow = intersectPaths(unitePaths(enclosed, FillRule::NonZero), unitePaths(letter, FillRule::EvenOdd));
    IntPaths both = region;
    both.insert(both.end(), hollow.begin(), hollow.end());
    // Closed a little and opened again: the seams where the region and the filled hollow
    // meet leave no slits for a brim loop.
    return cleaned(offsetPathsMm(offsetPathsMm(unitePaths(both, FillRule::NonZero), 0.3f, 0.0f), -0.3f, 0.0f));
}

void buildLayerPathItems(LayerRecord& firstLayer, const PrintParams& params, const IntPaths& letter) {
    if (params.slicerMode != 0 || !params.brim) return;
    const std::size_t count = firstLayer.outlines.size();
    for (std::size_t i = 0; i < count; ++i) {
        BodySection copy = firstLayer.outlines[i];
        // A filled record is the letter's outline itself; a ring's hollow is filled first.
        if (copy.kind != BodySection::kFilled) copy.paths = brimOutline(copy.paths, letter);
        copy.paths = nestedOrientation(std::move(copy.paths));
        LayerPathBuilder builder(copy.paths);
        IntPaths brim;
        builder.buildLayerPaths(brim);
        copy.paths = std::move(brim);
        copy.pathCount = static_cast<std::int32_t>(copy.paths.size());
        copy.pathPieces.clear();
        firstLayer.loopCount += copy.pathCount;
        firstLayer.outlines.push_back(std::move(copy));
    }
}

IntPaths meshFootprint(const BodyMesh& mesh) {
    // United in batches and the batches united in turn: one union over tens of thousands
    // of small triangles costs more than the tree of smaller ones.
    constexpr std::size_t kBatch = 2048;
    std::vector<IntPaths> level;
    IntPaths batch;
    auto flush = [&] {
        if (batch.empty()) return;
        level.push_back(unitePaths(batch, FillRule::NonZero));
        batch.clear();
    };
    for (const MeshFace& f : mesh.faces) {
        if (f.vertices[0] < 0 || f.vertices[1] < 0 || f.vertices[2] < 0) continue;
        const Vec3& a = mesh.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const Vec3& b = mesh.vertices[static_cast<std::size_t>(f.vertices[1])].position;
        const Vec3& c = mesh.vertices[static_cast<std::size_t>(f.vertices[2])].position;
        // Twice the area of the face's shadow, positive for a face that looks up; a face on
        // edge throws none.
        const double up = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                          (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
        if (std::fabs(up) <= 1e-6) continue;
        const IntPoint pa(mmToPathUnits(a.x), mmToPathUnits(a.y)), pb(mmToPathUnits(b.x), mmToPathUnits(b.y)),
            pc(mmToPathUnits(c.x), mmToPathUnits(c.y));
        batch.push_back(up > 0 ? IntPath{pa, pb, pc} : IntPath{pa, pc, pb});
        if (batch.size() == kBatch) flush();
    }
    flush();
    while (level.size() > 1) {
        std::vector<IntPaths> next;
        for (std::size_t i = 0; i < level.size(); i += 2) {
            if (i + 1 == level.size()) {
                next.push_back(std::move(level[i]));
                continue;
            }
            IntPaths both = std::move(level[i]);
            both.insert(both.end(), level[i + 1].begin(), level[i + 1].end());
            next.push_back(unitePaths(both, FillRule::NonZero));
        }
        level = std::move(next);
    }
    if (level.empty()) return IntPaths();
    // Closed a little and opened again: faces that meet at a seam leave no slits.
    return cleaned(offsetPathsMm(offsetPathsMm(level.front(), 0.3f, 0.0f), -0.3f, 0.0f));
}

namespace {

// Whether the letter outline lies under the body: nearly all of its area within the body's
// footprint with its holes filled (a hollow seen from above is still under the body).
bool liesUnder(const IntPaths& letter, const IntPaths& footprint) {
    if (letter.empty() || footprint.empty()) return false;
    const IntPaths area = unitePaths(letter, FillRule::EvenOdd);
    IntPaths outer;
    for (const IntPath& p : footprint)
        if (!isHolePath(p)) outer.push_back(p);
    const IntPaths within = offsetPathsMm(unitePaths(outer, FillRule::NonZero), 0.2f, 0.0f);
    double whole = 0.0, inside = 0.0;
    for (const IntPath& p : area) whole += pathArea(p);
    for (const IntPath& p : intersectPaths(area, within)) inside += pathArea(p);
    return whole > 0.0 && inside >= 0.98 * whole;
}

}  // namespace

IntPaths standingBodyBrimOutline(const BodyMesh& mesh, const IntPaths& leading, const std::vector<Contour>& bottomOutline) {
    const IntPaths footprint = meshFootprint(mesh);
    if (liesUnder(leading, footprint)) return brimOutline(footprint, leading);
    const IntPaths recorded = pathsFromContours(bottomOutline);
    if (liesUnder(recorded, footprint)) return brimOutline(footprint, recorded);
    return footprint;
}

}  // namespace qv
