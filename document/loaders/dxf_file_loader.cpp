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
#include "geometry/units.h"
#include "platform/file_utils.h"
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

// Ends of a contour compare by their integer path position.
bool sameEnd(const Vec2& a, const Vec2& b) {
    return mmToPathUnits(a.x) == mmToPathUnits(b.x) && mmToPathUnits(a.y) == mmToPathUnits(b.y);
}

std::string_view strip(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Prepares DXF text for dxflib: lines are cut to a length dxflib reads in one piece and at
// a NUL byte (so that group code and value pairs stay as we see them), and the counts from which dxflib
// sizes its arrays (vertex count of a light-weight polyline, knot, control and fit point
// counts of a spline, vertex count of a leader) are lowered to kMaxDxfCount.
std::string boundedDxfText(const std::string& text) {
    std::string result;
    result.reserve(text.size() + 16);
    std::string entity;
    std::size_t pos = 0;
    long lineNo = 0;
    int code = -1;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        // dxflib reads a line as a C string: it ends at a NUL byte.
        line = line.substr(0, std::min(line.find('\0'), kMaxDxfLine));
        const bool isCodeLine = (lineNo % 2) == 0;
        std::string value(line);
        if (isCodeLine) {
            code = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        } else {
            const std::string_view v = strip(line);
            if (code == 0) {
                entity.assign(v);
            } else if ((code == 90 && entity == "LWPOLYLINE") ||
                       ((code == 72 || code == 73 || code == 74) && entity == "SPLINE") ||
                       (code == 76 && entity == "LEADER")) {
                // What dxflib will see: the long truncated to int.
                const int count = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
                if (count > kMaxDxfCount) value = std::to_string(kMaxDxfCount);
            }
        }
        result += value;
        if (end < text.size()) result += '\n';
        pos = end + 1;
        ++lineNo;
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
    const int n = curveSampleCount(std::fabs(span) / step, 6);
    const Vec2 c(static_cast<float>(d.cx), static_cast<float>(d.cy));
    for (int i = 0; i < n; ++i) {
        const float a = static_cast<float>(i) * span / static_cast<float>(n) + start;
        if (!appendPoint(Vec2(c.x + r * std::cos(a), c.y + r * std::sin(a)))) return;
    }
}

void DxfFileLoader::addCircle(const DL_CircleData& d) {
    closeOpenEntity();
    if (!finite(d.cx) || !finite(d.cy) || !finite(d.radius)) return;
    const float r = static_cast<float>(d.radius);
    const float step = narrow(0.5 / d.radius);
    const int n = curveSampleCount(kTwoPi / step, 6);
    const Vec2 c(static_cast<float>(d.cx), static_cast<float>(d.cy));
    for (int i = 0; i < n; ++i) {
        const float a = static_cast<float>(i) * 360.0f / static_cast<float>(n) * kDegToRad;
        if (!appendPoint(Vec2(c.x + r * std::cos(a), c.y + r * std::sin(a)))) return;
    }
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
    const int n = curveSampleCount(std::fabs(p1 - p2) / std::fabs(step), 20);
    const Vec2 c(static_cast<float>(d.cx), static_cast<float>(d.cy));
    // The parameter is measured from the major axis M; the minor axis is M turned by a
    // quarter turn counter-clockwise, scaled by the ratio: point = c + M cos t + m sin t.
    const Vec2 major(mx, my);
    const Vec2 minor(-my * ratio, mx * ratio);
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) * (p2 - p1) / static_cast<float>(n) + p1;
        const float ct = std::cos(t);
        const float st = std::sin(t);
        if (!appendPoint(Vec2(c.x + major.x * ct + minor.x * st, c.y + major.y * ct + minor.y * st))) return;
    }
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
    const int n = curveSampleCount(narrow(std::fabs(sweep) / (0.5 / r)), 6);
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
    if (polylineClosed_ && polylineVertices_ > 1) appendBulgeArc(lastVertex_, polylineFirst_, lastBulge_);
    finishCurrent(polylineLayer_);
}

void DxfFileLoader::addSpline(const DL_SplineData& d) {
    closeOpenEntity();
    splineOpen_ = true;
    splineBad_ = false;
    splineDegree_ = static_cast<int>(std::min<unsigned>(d.degree, 1000u));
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

// An end point of a contour on its layer, as the join compares them.
struct EndKey {
    std::size_t layer;
    std::int64_t x;
    std::int64_t y;
    bool operator==(const EndKey& o) const { return layer == o.layer && x == o.x && y == o.y; }
};

struct EndKeyHash {
    std::size_t operator()(const EndKey& k) const {
        std::size_t h = std::hash<std::int64_t>()(k.x);
        h = h * 1000003u ^ std::hash<std::int64_t>()(k.y);
        return h * 1000003u ^ k.layer;
    }
};

}  // namespace

void DxfFileLoader::joinContours() {
    const std::size_t n = contours.size();
    if (n < 2) return;
    // The rule: for each contour K in order that is open, the first later contour D of the
    // same layer with an end on one of K's ends is joined to it, and K is examined again.
    // Instead of scanning all later contours, every contour's two ends are indexed by layer
    // and position; the candidates of K are the contours listed under K's two ends, and
    // the first of them after K is D. Contours keep their original index as identity.
    std::vector<std::size_t> layerOf(n);
    {
        std::unordered_map<std::string, std::size_t> layerIds;
        for (std::size_t i = 0; i < n; ++i) layerOf[i] = layerIds.emplace(layerNames[i], layerIds.size()).first->second;
    }
    auto keyOf = [&](std::size_t id, const Vec2& p) { return EndKey{layerOf[id], mmToPathUnits(p.x), mmToPathUnits(p.y)}; };
    std::unordered_map<EndKey, std::set<std::size_t>, EndKeyHash> ends;
    auto index = [&](std::size_t id, bool add) {
        const Contour& c = contours[id];
        if (c.empty()) return;
        for (const Vec2* p : {&c.front(), &c.back()}) {
            auto& ids = ends[keyOf(id, *p)];
            if (add) ids.insert(id);
            else ids.erase(id);
        }
    };
    for (std::size_t i = 0; i < n; ++i) index(i, true);
    std::vector<bool> alive(n, true);

    for (std::size_t b = 0; b < n; ++b) {
        if (!alive[b]) continue;
        while (true) {
            Contour& k = contours[b];
            if (k.empty() || sameEnd(k.front(), k.back())) break;
            std::size_t found = n;
            for (const Vec2* p : {&k.front(), &k.back()}) {
                const auto it = ends.find(keyOf(b, *p));
                if (it == ends.end()) continue;
                const auto next = it->second.upper_bound(b);
                if (next != it->second.end()) found = std::min(found, *next);
            }
            if (found == n) break;
            Contour& d = contours[found];
            index(b, false);
            index(found, false);
            const Vec2 s = k.front(), e = k.back(), s2 = d.front(), e2 = d.back();
            if (sameEnd(e, s2)) {
                k.insert(k.end(), d.begin(), d.end());
            } else if (sameEnd(e, e2)) {
                k.insert(k.end(), d.rbegin(), d.rend());
            } else if (sameEnd(s, e2)) {
                d.insert(d.end(), k.begin(), k.end());
                k.swap(d);
            } else {
                std::reverse(d.begin(), d.end());
                d.insert(d.end(), k.begin(), k.end());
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
        ++kept;
    }
    contours.resize(kept);
    layerNames.resize(kept);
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
