#include "document/loaders/dxf_file_loader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include <dl_dxf.h>

#include "geometry/polygon_ops.h"
#include "geometry/spline.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/math/angles.h"

namespace qv {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Largest DXF file read into memory.
constexpr std::streamoff kMaxDxfFileBytes = 256LL * 1024 * 1024;
// dxflib allocates its vertex, control-point, knot and leader arrays from counts in the
// file; counts above this are lowered before the text reaches it.
constexpr long kMaxDxfCount = 1000000;
// dxflib reads lines of up to this length in one piece.
constexpr std::size_t kMaxDxfLine = 1000;

// Values from the file become single precision only when they fit (a double beyond the
// float range would not convert).
bool finite(double v) { return std::isfinite(v) && std::fabs(v) <= static_cast<double>(FLT_MAX); }

// Narrows a computed double, beyond the float range to an infinity.
float narrow(double v) {
    if (v > static_cast<double>(FLT_MAX)) return INFINITY;
    if (v < -static_cast<double>(FLT_MAX)) return -INFINITY;
    return static_cast<float>(v);
}

std::string_view strip(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The group codes whose value sizes one of dxflib's arrays, and the group code of the
// entries that fill that array: the vertex count of a light-weight polyline, the knot,
// control and fit point counts of a spline, the vertex count of a leader.
struct CountGroup {
    const char* entity;
    int countCode;
    int entryCode;
};
constexpr CountGroup kCountGroups[] = {
    {"LWPOLYLINE", 90, 10}, {"SPLINE", 72, 40}, {"SPLINE", 73, 10}, {"SPLINE", 74, 11}, {"LEADER", 76, 10},
};

const CountGroup* countGroupOf(std::string_view entity, int code) {
    for (const CountGroup& g : kCountGroups)
        if (g.countCode == code && entity == g.entity) return &g;
    return nullptr;
}

// Prepares DXF text for dxflib: lines are cut to a length dxflib reads in one piece and at
// a NUL byte (so that group code and value pairs stay as we see them). dxflib sets up a
// fresh array for every count group it meets, sized by the count: so each entity passes on
// only its first count group of each kind, lowered to the number of entries that follow
// it in the entity (a file cannot make dxflib allocate or clear more than it holds).
std::string boundedDxfText(const std::string& text) {
    struct Pair {
        std::string code;   // the code line as dxflib will read it
        std::string value;  // the value line (empty for a trailing lone code line)
        int number;
        bool hasValue;
    };
    std::vector<Pair> pairs;
    std::size_t pos = 0;
    auto nextLine = [&](std::string& line) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view v(text.data() + pos, end - pos);
        // dxflib reads a line as a C string: it ends at a NUL byte.
        v = v.substr(0, std::min(v.find('\0'), kMaxDxfLine));
        line.assign(v);
        pos = end + 1;
    };
    while (pos < text.size()) {
        Pair pr;
        nextLine(pr.code);
        pr.number = static_cast<int>(std::strtol(pr.code.c_str(), nullptr, 10));
        pr.hasValue = false;
        if (pos < text.size()) {
            nextLine(pr.value);
            pr.hasValue = true;
        }
        pairs.push_back(std::move(pr));
    }

    // dxflib ends a record and starts the next one at group code 0 and also at code 9 (a
    // header variable), and takes the record's kind from the value either way.
    auto startsRecord = [](int number) { return number == 0 || number == 9; };
    std::vector<bool> keep(pairs.size(), true);
    std::size_t entityStart = 0;
    while (entityStart < pairs.size()) {
        std::size_t entityEnd = entityStart + 1;
        while (entityEnd < pairs.size() && !startsRecord(pairs[entityEnd].number)) ++entityEnd;
        const std::string_view entity = strip(pairs[entityStart].value);
        if (startsRecord(pairs[entityStart].number)) {
            std::vector<int> seen;
            for (std::size_t k = entityStart + 1; k < entityEnd; ++k) {
                const CountGroup* g = countGroupOf(entity, pairs[k].number);
                if (!g || !pairs[k].hasValue) continue;
                if (std::find(seen.begin(), seen.end(), g->countCode) != seen.end()) {
                    keep[k] = false;
                    continue;
                }
                seen.push_back(g->countCode);
                long following = 0;
                for (std::size_t e = k + 1; e < entityEnd; ++e) following += pairs[e].number == g->entryCode;
                // What dxflib will see: the long truncated to int.
                const int count = static_cast<int>(std::strtol(pairs[k].value.c_str(), nullptr, 10));
                const long bounded = std::min<long>(following, kMaxDxfCount);
                if (count > bounded) pairs[k].value = std::to_string(bounded);
            }
        }
        entityStart = entityEnd;
    }

    std::string result;
    result.reserve(text.size() + 16);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!keep[k]) continue;
        result += pairs[k].code;
        if (pairs[k].hasValue) {
            result += '\n';
            result += pairs[k].value;
        }
        result += '\n';
    }
    return result;
}

}  // namespace

bool DxfFileLoader::load(std::string path) {
    // dxflib could open the file itself, but it sizes arrays from counts in the file; the
    // text is read here first so that those counts can be bounded.
    std::ifstream in(FileUtils::getInstance()->getSuitableFOpen(path), std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxDxfFileBytes) return false;
    in.seekg(0, std::ios::beg);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !in.read(text.data(), size)) return false;
    return loadText(text);
}

bool DxfFileLoader::loadText(const std::string& text) {
    contours.clear();
    layerNames.clear();
    currentPoints.clear();
    totalPoints_ = 0;
    overBudget_ = false;
    polylineOpen_ = false;
    splineOpen_ = false;
    try {
        std::istringstream stream(boundedDxfText(text));
        DL_Dxf reader;
        const bool ok = reader.in(stream, this);
        closeOpenEntity();
        if (!ok || overBudget_) {
            contours.clear();
            layerNames.clear();
            currentPoints.clear();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        contours.clear();
        layerNames.clear();
        currentPoints.clear();
        return false;
    }
}

bool DxfFileLoader::appendPoint(const Vec2& p) {
    if (totalPoints_ >= kMaxLoaderPoints) {
        overBudget_ = true;
        return false;
    }
    ++totalPoints_;
    currentPoints.push_back(p);
    return true;
}

void DxfFileLoader::closeCurrent() {
    if (currentPoints.size() >= 2 && !dxfEndsMeet(currentPoints.front(), currentPoints.back()))
        appendPoint(currentPoints.front());
}

void DxfFileLoader::finishCurrent(const std::string& layer) {
    if (currentPoints.empty()) return;
    contours.push_back(std::move(currentPoints));
    layerNames.push_back(layer);
    currentPoints.clear();
}

void DxfFileLoader::closeOpenEntity() {
    if (polylineOpen_) finishPolyline();
    if (splineOpen_) finishSpline();
}

void DxfFileLoader::addLine(const DL_LineData& d) {
    closeOpenEntity();
    if (!finite(d.x1) || !finite(d.y1) || !finite(d.x2) || !finite(d.y2)) return;
    appendPoint(Vec2(static_cast<float>(d.x1), static_cast<float>(d.y1)));
    appendPoint(Vec2(static_cast<float>(d.x2), static_cast<float>(d.y2)));
}

void DxfFileLoader::addArc(const DL_ArcData& d) {
    closeOpenEntity();
    if (!finite(d.cx) || !finite(d.cy) || !finite(d.radius) || !finite(d.angle1) || !finite(d.angle2)) return;
    const float r = static_cast<float>(d.radius);
    const float step = narrow(0.5 / d.radius);
    const float a1 = static_cast<float>(d.angle1);
    float a2 = static_cast<float>(d.angle2);
    if (a1 > a2) a2 += 360.0f;
    const float start = a1 * kDegToRad;
    const float span = a2 * kDegToRad - start;
    const int n = arcSampleCount(curveSampleCount(std::fabs(span) / step, 6), span);
    const Vec2 c(static_cast<float>(d.cx), static_cast<float>(d.cy));
    for (int i = 0; i < n; ++i) {
        const float a = static_cast<float>(i) * span / static_cast<float>(n) + start;
        if (!appendPoint(Vec2(c.x + r * std::cos(a), c.y + r * std::sin(a)))) return;
    }
    // The arc ends on its end angle, where the next piece of the outline starts.
    const float end = a2 * kDegToRad;
    appendPoint(Vec2(c.x + r * std::cos(end), c.y + r * std::sin(end)));
}

void DxfFileLoader::addCircle(const DL_CircleData& d) {
    closeOpenEntity();
    if (!finite(d.cx) || !finite(d.cy) || !finite(d.radius)) return;
    const float r = static_cast<float>(d.radius);
    const float step = narrow(0.5 / d.radius);
    const int n = arcSampleCount(curveSampleCount(kTwoPi / step, 6), kTwoPi);
    const Vec2 c(static_cast<float>(d.cx), static_cast<float>(d.cy));
    for (int i = 0; i < n; ++i) {
        const float a = static_cast<float>(i) * 360.0f / static_cast<float>(n) * kDegToRad;
        if (!appendPoint(Vec2(c.x + r * std::cos(a), c.y + r * std::sin(a)))) return;
    }
    closeCurrent();
}

void DxfFileLoader::addEllipse(const DL_EllipseData& d) {
    closeOpenEntity();
    if (!finite(d.cx) || !finite(d.cy) || !finite(d.mx) || !finite(d.my) || !finite(d.ratio) ||
        !finite(d.angle1) || !finite(d.angle2))
        return;
    const float mx = static_cast<float>(d.mx);
    const float my = static_cast<float>(d.my);
    const float ratio = static_cast<float>(d.ratio);
    // Only axis-parallel ellipses are taken.
    if ((mx != 0.0f) == (my != 0.0f)) return;
    // Semi-axes along x and y.
    const float a = my == 0.0f ? mx : my * ratio;
    const float b = my == 0.0f ? mx * ratio : my;
    const float step = 0.5f / std::min(a, b);
    const float p1 = static_cast<float>(d.angle1);
    float p2 = static_cast<float>(d.angle2);
    // The parameter runs counter-clockwise from start to end, through 0 when end < start.
    if (p2 < p1) p2 += kTwoPi;
    const int n = arcSampleCount(curveSampleCount(std::fabs(p1 - p2) / std::fabs(step), 20), p2 - p1);
    const Vec2 c(static_cast<float>(d.cx), static_cast<float>(d.cy));
    // The parameter is measured from the major axis M; the minor axis is M turned by a
    // quarter turn counter-clockwise, scaled by the ratio: point = c + M cos t + m sin t.
    const Vec2 major(mx, my);
    const Vec2 minor(-my * ratio, mx * ratio);
    auto pointAt = [&](float t) {
        const float ct = std::cos(t);
        const float st = std::sin(t);
        return Vec2(c.x + major.x * ct + minor.x * st, c.y + major.y * ct + minor.y * st);
    };
    for (int i = 0; i < n; ++i) {
        if (!appendPoint(pointAt(static_cast<float>(i) * (p2 - p1) / static_cast<float>(n) + p1))) return;
    }
    // A partial ellipse ends on its end parameter; a whole one closes on its start.
    if (p2 - p1 < kTwoPi - 1e-5f) appendPoint(pointAt(p2));
    else closeCurrent();
}

void DxfFileLoader::addPolyline(const DL_PolylineData& d) {
    closeOpenEntity();
    polylineOpen_ = true;
    polylineClosed_ = (d.flags & 1) != 0;
    polylineLayer_ = getAttributes().getLayer();
    polylineVertices_ = 0;
    lastBulge_ = 0.0;
}

void DxfFileLoader::appendBulgeArc(const Vec2& a, const Vec2& b, double bulge) {
    if (!finite(bulge) || bulge == 0.0) return;
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double chord = std::sqrt(dx * dx + dy * dy);
    if (!(chord > 0.0)) return;
    // Included angle 4·atan(bulge), counter-clockwise for a positive bulge; the centre lies
    // on the chord's normal at (chord/2)/tan(angle/2) from its midpoint.
    const double sweep = 4.0 * std::atan(bulge);
    const double offset = 0.5 * chord / std::tan(0.5 * sweep);
    const double cx = 0.5 * (a.x + b.x) - dy / chord * offset;
    const double cy = 0.5 * (a.y + b.y) + dx / chord * offset;
    const double r = std::hypot(a.x - cx, a.y - cy);
    if (!finite(r) || !(r > 0.0)) return;
    const double start = std::atan2(a.y - cy, a.x - cx);
    const int n = arcSampleCount(curveSampleCount(narrow(std::fabs(sweep) / (0.5 / r)), 6), sweep);
    for (int i = 1; i < n; ++i) {
        const double t = start + sweep * i / n;
        if (!appendPoint(Vec2(narrow(cx + r * std::cos(t)), narrow(cy + r * std::sin(t)))))
            return;
    }
}

void DxfFileLoader::addVertex(const DL_VertexData& d) {
    if (!finite(d.x) || !finite(d.y)) return;
    const Vec2 p(static_cast<float>(d.x), static_cast<float>(d.y));
    if (!polylineOpen_) {
        appendPoint(p);
        return;
    }
    if (polylineVertices_ == 0) {
        polylineFirst_ = p;
    } else {
        // A vertex's bulge rounds the segment to the next vertex.
        appendBulgeArc(lastVertex_, p, lastBulge_);
    }
    appendPoint(p);
    lastVertex_ = p;
    lastBulge_ = finite(d.bulge) ? d.bulge : 0.0;
    ++polylineVertices_;
}

void DxfFileLoader::finishPolyline() {
    polylineOpen_ = false;
    // The closing segment of a closed polyline carries the last vertex's bulge.
    if (polylineClosed_ && polylineVertices_ > 1) {
        appendBulgeArc(lastVertex_, polylineFirst_, lastBulge_);
        closeCurrent();
    }
    finishCurrent(polylineLayer_);
}

void DxfFileLoader::addSpline(const DL_SplineData& d) {
    closeOpenEntity();
    splineOpen_ = true;
    splineBad_ = false;
    splineDegree_ = static_cast<int>(std::min<unsigned>(d.degree, 1000u));
    // Flag 1 closed, 2 periodic: either way the curve returns to its start.
    splineClosed_ = (d.flags & 3) != 0;
    splineLayer_ = getAttributes().getLayer();
    splineControl_.clear();
    splineWeights_.clear();
    splineKnots_.clear();
}

void DxfFileLoader::addControlPoint(const DL_ControlPointData& d) {
    if (!splineOpen_) return;
    if (!finite(d.x) || !finite(d.y) || !finite(d.w)) {
        splineBad_ = true;
        return;
    }
    splineControl_.emplace_back(static_cast<float>(d.x), static_cast<float>(d.y));
    splineWeights_.push_back(static_cast<float>(d.w));
}

void DxfFileLoader::addKnot(const DL_KnotData& d) {
    if (!splineOpen_) return;
    if (!finite(d.k)) {
        splineBad_ = true;
        return;
    }
    splineKnots_.push_back(static_cast<float>(d.k));
}

void DxfFileLoader::finishSpline() {
    splineOpen_ = false;
    if (splineBad_) return;
    BSplineCurve curve(splineDegree_, static_cast<int>(splineControl_.size()), static_cast<int>(splineKnots_.size()));
    curve.controlPoints = std::move(splineControl_);
    curve.weights = std::move(splineWeights_);
    curve.knots = std::move(splineKnots_);
    curve.closed = splineClosed_;
    splineControl_.clear();
    splineWeights_.clear();
    splineKnots_.clear();
    std::vector<Vec2> samples;
    // A malformed spline (knots that do not fit the control points, decreasing knots, ...)
    // fails this entity only.
    if (!sampleBSpline(curve, samples)) return;
    for (const Vec2& p : samples)
        if (!appendPoint(p)) break;
    finishCurrent(splineLayer_);
}

void DxfFileLoader::endEntity() {
    if (polylineOpen_) {
        finishPolyline();
        return;
    }
    if (splineOpen_) {
        finishSpline();
        return;
    }
    finishCurrent(getAttributes().getLayer());
}

void DxfFileLoader::endSection() {
    // dxflib ends every group-0 record this way, also between the vertices of an
    // old-style polyline: those stay together until the polyline's end.
    if (polylineOpen_) return;
    if (splineOpen_) {
        finishSpline();
        return;
    }
    finishCurrent(getAttributes().getLayer());
}

namespace {

// A cell of the grid that indexes contour ends: one join tolerance wide, so that ends
// within the tolerance of each other lie in the same or in neighbouring cells.
struct EndCell {
    std::size_t layer;
    std::int64_t x;
    std::int64_t y;
    bool operator==(const EndCell& o) const { return layer == o.layer && x == o.x && y == o.y; }
};

struct EndCellHash {
    std::size_t operator()(const EndCell& k) const {
        std::size_t h = std::hash<std::int64_t>()(k.x);
        h = h * 1000003u ^ std::hash<std::int64_t>()(k.y);
        return h * 1000003u ^ k.layer;
    }
};

std::int64_t cellIndex(float v) {
    const double c = std::floor(static_cast<double>(v) / static_cast<double>(kDxfJoinTolerance));
    if (std::isnan(c)) return 0;
    return static_cast<std::int64_t>(std::clamp(c, -1e15, 1e15));
}

}  // namespace

bool dxfEndsMeet(const Vec2& a, const Vec2& b) { return a.distance(b) <= kDxfJoinTolerance; }

void DxfFileLoader::joinContours() {
    openChainsClosed = 0;
    largestClosingGap = 0.0f;
    const std::size_t n = contours.size();
    // For each contour K in order that is open, the first later contour D of the same layer
    // with an end within the tolerance of one of K's ends is joined to it, and K is examined
    // again. Instead of scanning all later contours, every contour's two ends are indexed
    // by layer and grid cell; the candidates of K are the contours listed in the cells
    // around K's two ends, and the first of them after K that really meets K is D.
    // Contours keep their original index as identity.
    std::vector<std::size_t> layerOf(n);
    {
        std::unordered_map<std::string, std::size_t> layerIds;
        for (std::size_t i = 0; i < n; ++i) layerOf[i] = layerIds.emplace(layerNames[i], layerIds.size()).first->second;
    }
    auto cellOf = [&](std::size_t id, const Vec2& p) { return EndCell{layerOf[id], cellIndex(p.x), cellIndex(p.y)}; };
    std::unordered_map<EndCell, std::set<std::size_t>, EndCellHash> ends;
    auto index = [&](std::size_t id, bool add) {
        const Contour& c = contours[id];
        if (c.empty()) return;
        for (const Vec2* p : {&c.front(), &c.back()}) {
            auto& ids = ends[cellOf(id, *p)];
            if (add) ids.insert(id);
            else ids.erase(id);
        }
    };
    for (std::size_t i = 0; i < n; ++i) index(i, true);
    std::vector<bool> alive(n, true);
    std::vector<bool> closed(n, false);

    // The first contour after b with an end that meets p.
    auto firstMeeting = [&](std::size_t b, const Vec2& p) {
        std::size_t found = n;
        const EndCell centre = cellOf(b, p);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto it = ends.find(EndCell{centre.layer, centre.x + dx, centre.y + dy});
                if (it == ends.end()) continue;
                for (auto id = it->second.upper_bound(b); id != it->second.end() && *id < found; ++id) {
                    const Contour& d = contours[*id];
                    if (dxfEndsMeet(p, d.front()) || dxfEndsMeet(p, d.back())) {
                        found = *id;
                        break;
                    }
                }
            }
        }
        return found;
    };

    for (std::size_t b = 0; b < n; ++b) {
        if (!alive[b]) continue;
        while (true) {
            Contour& k = contours[b];
            if (k.empty()) break;
            if (k.size() >= 2 && dxfEndsMeet(k.front(), k.back())) {
                // Closed: the contour closes on its first point, which it keeps once.
                k.pop_back();
                closed[b] = true;
                break;
            }
            const std::size_t found = std::min(firstMeeting(b, k.front()), firstMeeting(b, k.back()));
            if (found == n) break;
            Contour& d = contours[found];
            index(b, false);
            index(found, false);
            const Vec2 s = k.front(), e = k.back(), s2 = d.front(), e2 = d.back();
            // The shared end point is kept once, from the piece that comes first.
            if (dxfEndsMeet(e, s2)) {
                k.insert(k.end(), d.begin() + 1, d.end());
            } else if (dxfEndsMeet(e, e2)) {
                k.insert(k.end(), d.rbegin() + 1, d.rend());
            } else if (dxfEndsMeet(s, e2)) {
                d.insert(d.end(), k.begin() + 1, k.end());
                k.swap(d);
            } else {
                std::reverse(d.begin(), d.end());
                d.insert(d.end(), k.begin() + 1, k.end());
                k.swap(d);
            }
            Contour().swap(d);
            alive[found] = false;
            index(b, true);
        }
    }

    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!alive[i]) continue;
        if (kept != i) {
            contours[kept] = std::move(contours[i]);
            layerNames[kept] = std::move(layerNames[i]);
        }
        // Chains that found no partner for an end are closed by the straight line between
        // their ends when they become outlines: say how many and how far the widest one is
        // open.
        const Contour& c = contours[kept];
        ++kept;
        if (closed[i] || c.size() < 3) continue;
        ++openChainsClosed;
        largestClosingGap = std::max(largestClosingGap, c.front().distance(c.back()));
    }
    contours.resize(kept);
    layerNames.resize(kept);
    if (openChainsClosed > 0)
        qvLog("DXF import: closed %zu open chain(s) with a straight line, largest gap %.3f mm", openChainsClosed,
              static_cast<double>(largestClosingGap));
}

bool DxfFileLoader::getOutlines(OutlineSet& out) {
    joinContours();
    out.clear();
    if (!currentPoints.empty()) finishCurrent(getAttributes().getLayer());
    if (contours.empty()) return false;

    const DrawingExtent extent = measureContours(contours, 3);
    width = extent.width;
    height = extent.height;
    centre = extent.centre;

    const std::string& referenceLayer = layerNames[0];
    LetterGroup group;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        Contour& c = contours[i];
        if (c.size() < 3) continue;
        IntPath path = centredPath(c, centre);
        cleanPath(path, 1.0f);
        if (i > 0 && layerNames[i] != referenceLayer) {
            out.push_back(std::move(group));
            group = LetterGroup();
        }
        group.push_back(std::move(path));
    }
    out.push_back(std::move(group));
    return true;
}

}  // namespace qv
