#include "geometry/spline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace qv {

CSpline& CSpline::assign(const CSpline& other) {
    if (this == &other) return *this;
    points = other.points;
    kind = other.kind;
    flag = other.flag;
    slots = other.slots;
    return *this;
}

void CSpline::removeSecondPoint() {
    if (points.size() < 2) {
        points.clear();
        return;
    }
    points.erase(points.begin() + 1);
}

namespace {

const Vec3& pointAt(const std::vector<Vec3>& p, int index) {
    if (index < 0) throw std::out_of_range("spline point index");
    return p.at(static_cast<std::size_t>(index));
}

Vec3 hermite(const Vec3& p0, const Vec3& p1, const Vec3& m0, const Vec3& m1, float t) {
    const float a = (t - 1.0f) * (t - 1.0f) * (2.0f * t + 1.0f);
    const float b = (3.0f - 2.0f * t) * t * t;
    const float c = (1.0f - t) * (1.0f - t) * t;
    const float d = (t - 1.0f) * t * t;
    return p0 * a + p1 * b + m0 * c + m1 * d;
}

// x^e by repeated squaring in single precision.
float powBySquaring(float x, int e) {
    float result = 1.0f;
    while (e > 0) {
        if (e & 1) result *= x;
        x *= x;
        e >>= 1;
    }
    return result;
}

// ((n)! / j!) / (n - j)! in 32-bit integers; valid for n <= 12.
std::int32_t binomial32(int n, int j) {
    std::int32_t num = 1;
    for (int k = j + 1; k <= n; ++k) num *= k;
    std::int32_t den = 1;
    for (int k = 2; k <= n - j; ++k) den *= k;
    return num / den;
}

// Largest point count whose binomials fit the 32-bit factorial quotient.
constexpr std::size_t kMaxIntegerBezierPoints = 13;

// Stored flag value (0.0 or 1.0) as a whole number; values that are no number count as 0,
// values beyond the integer range as 1.
int flagValue(float v) {
    if (std::isnan(v)) return 0;
    if (std::fabs(v) >= 2147483520.0f) return 1;
    return static_cast<int>(v);
}

// Angle from a to b: arc cosine of the normalised dot product, signed by the cross product.
template <typename T>
T vectorAngle(T ax, T ay, T bx, T by) {
    const T lengths = std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
    if (lengths < T(1e-6)) return T(1.5707963267948966);
    T c = (ax * bx + ay * by) / lengths;
    T angle;
    if (c > T(1)) angle = T(0);
    else if (c < T(-1)) angle = T(3.141592653589793);
    else angle = std::acos(c);
    return (ax * by - ay * bx) < T(0) ? -angle : angle;
}

// Endpoint-to-centre conversion in precision T. Returns false when a result is not finite.
template <typename T>
bool centreForm(T x1, T y1, T rx, T ry, T phi, int largeArc, int sweep, T x2, T y2, ArcCenter& out) {
    const T cp = std::cos(phi), sp = std::sin(phi);
    const T hx = (x1 - x2) / T(2), hy = (y1 - y2) / T(2);
    const T x1p = cp * hx + sp * hy;
    const T y1p = -sp * hx + cp * hy;

    // Radii too small to span the end points are scaled up until they just do.
    const T lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > T(1)) {
        const T k = std::sqrt(lambda);
        rx *= k;
        ry *= k;
    }
    const T rx2 = rx * rx, ry2 = ry * ry;
    T radicand = (rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p) / (rx2 * y1p * y1p + ry2 * x1p * x1p);
    if (!std::isfinite(radicand)) {
        // Squares beyond the range of T: the same quotient with the radii divided out.
        radicand = (T(1) - lambda) / lambda;
    }
    if (radicand < T(0)) radicand = T(0);
    T s = std::sqrt(radicand);
    if (largeArc == sweep) s = -s;
    const T cxp = s * rx * y1p / ry;
    const T cyp = -s * ry * x1p / rx;
    const T cx = cp * cxp - sp * cyp + (x1 + x2) / T(2);
    const T cy = sp * cxp + cp * cyp + (y1 + y2) / T(2);

    const T ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
    const T vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
    const T theta1 = vectorAngle<T>(T(1), T(0), ux, uy);
    T dtheta = vectorAngle<T>(ux, uy, vx, vy);
    const T twoPi = T(6.2831855f);
    if (sweep == 0 && dtheta > T(0)) dtheta -= twoPi;
    else if (sweep == 1 && dtheta < T(0)) dtheta += twoPi;

    out.cx = static_cast<float>(cx);
    out.cy = static_cast<float>(cy);
    out.rx = static_cast<float>(rx);
    out.ry = static_cast<float>(ry);
    out.phi = static_cast<float>(phi);
    out.theta1 = static_cast<float>(theta1);
    out.dtheta = static_cast<float>(dtheta);
    return std::isfinite(out.cx) && std::isfinite(out.cy) && std::isfinite(out.rx) && std::isfinite(out.ry) &&
           std::isfinite(out.theta1) && std::isfinite(out.dtheta);
}

// Samples that are no finite point (from points that were none, or from overflow) never
// reach the polyline: the contour conversions downstream would turn them into garbage.
void appendIfApart(std::vector<Vec2>& polyline, const Vec2& p, float minDistance) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (polyline.empty() || polyline.back().distance(p) > minDistance) polyline.push_back(p);
}

void flattenLine(const std::vector<Vec3>& pts, std::size_t first, std::size_t last, std::vector<Vec2>& polyline,
                 float minDistance) {
    for (std::size_t k : {first, last}) {
        if (k < pts.size()) appendIfApart(polyline, Vec2(pts[k].x, pts[k].y), minDistance);
    }
}

// A curve's sample count by its length is capped by the count that keeps the chord error
// below kRelativeFlatness of the curve's size, but never below kMinCappedSamples: curves of
// a drawing's size keep their count, while a curve thousands of times larger than a letter
// (a broken or hostile file) cannot hand the union a hundred thousand points for a shape
// that a few hundred draw to the same precision.
constexpr float kRelativeFlatness = 1e-5f;
constexpr int kMinCappedSamples = 1000;

int cappedSampleCount(int byLength, double byTolerance) {
    if (byLength <= kMinCappedSamples || !(byTolerance < static_cast<double>(byLength))) return byLength;
    return std::max(kMinCappedSamples, static_cast<int>(std::ceil(byTolerance)));
}

// Uniform samples of a Bezier curve of degree d stay within d (d - 1) / 8 * M / N^2 of the
// curve, M the largest second difference of its control points.
double bezierToleranceCount(const std::vector<Vec3>& pts) {
    const std::size_t n = pts.size();
    if (n < 3) return 0.0;
    double m = 0.0, minX = pts[0].x, maxX = minX, minY = pts[0].y, maxY = minY;
    for (std::size_t k = 0; k < n; ++k) {
        minX = std::min<double>(minX, pts[k].x);
        maxX = std::max<double>(maxX, pts[k].x);
        minY = std::min<double>(minY, pts[k].y);
        maxY = std::max<double>(maxY, pts[k].y);
        if (k + 2 < n) {
            const double dx = double(pts[k].x) - 2.0 * pts[k + 1].x + pts[k + 2].x;
            const double dy = double(pts[k].y) - 2.0 * pts[k + 1].y + pts[k + 2].y;
            m = std::max(m, std::sqrt(dx * dx + dy * dy));
        }
    }
    const double size = std::hypot(maxX - minX, maxY - minY);
    const double d = static_cast<double>(n - 1);
    if (!(size > 0.0) || !std::isfinite(size * m)) return 0.0;
    return std::sqrt(d * (d - 1.0) / 8.0 * m / (kRelativeFlatness * size));
}

void flattenBezier(const CSpline& seg, std::vector<Vec2>& polyline, float stepLength, float minDistance) {
    const int n = static_cast<int>(seg.points.size());
    // Without points there is no curve: its samples would all be the origin.
    if (n == 0) return;
    const int steps = cappedSampleCount(curveSampleCount(polylineLength(seg.points, n) / stepLength, 10),
                                        bezierToleranceCount(seg.points));
    int j = 0;
    if (!polyline.empty() && n > 0) {
        const Vec2 first(seg.points[0].x, seg.points[0].y);
        if (polyline.back().distance(first) < minDistance) j = 1;
    }
    const float inv = 1.0f / static_cast<float>(steps);
    for (; j <= steps; ++j) {
        const Vec3 p = bezierPoint(seg, static_cast<float>(j) * inv);
        appendIfApart(polyline, Vec2(p.x, p.y), minDistance);
    }
}

void flattenArc(const CSpline& seg, std::vector<Vec2>& polyline, float stepLength, float minDistance) {
    if (seg.points.size() < 5) return;
    ArcCenter arc;
    if (!arcCenterForm(seg, arc)) {
        flattenLine(seg.points, 0, 4, polyline, minDistance);
        return;
    }
    const int steps = arcSampleCount(curveSampleCount((arc.rx + arc.ry) / stepLength, 10), arc.dtheta);
    for (int j = 0; j < steps; ++j) {
        appendIfApart(polyline, arcPoint(arc, j, steps), minDistance);
    }
    // The arc ends on its stated end point, not on its computed one: the next segment
    // starts there.
    appendIfApart(polyline, Vec2(seg.points[4].x, seg.points[4].y), minDistance);
}

}  // namespace

Vec3 pointOnSpline(const CSpline& segment, int i, float c, float t) {
    const std::vector<Vec3>& P = segment.points;
    const int n = static_cast<int>(P.size());
    const float k = 1.0f - c;
    if (segment.kind == CSpline::kOpenCardinal) {
        const Vec3& a = pointAt(P, i);
        const Vec3& b = pointAt(P, i + 1);
        if ((b - a).length() < 1e-6f) return a;
        if (n < 3) return a * (1.0f - t) + b * t;
        Vec3 m0, m1;
        if (i > 0) {
            m0 = ((a - pointAt(P, i - 1)) + (b - a)) * (k / 2.0f);
        } else {
            const Vec3 q = P[1] + (P[1] - (P[0] + P[2]) / 2.0f) / 2.0f;
            m0 = (q - P[0]) * k;
        }
        if (i + 2 < n) {
            m1 = ((pointAt(P, i + 2) - b) + (b - a)) * (k / 2.0f);
        } else {
            const Vec3 r = a + (a - (pointAt(P, i - 1) + b) / 2.0f) / 2.0f;
            m1 = (b - r) * k;
        }
        return hermite(a, b, m0, m1, t);
    }
    if (segment.kind == CSpline::kClosedCardinal) {
        if (i >= n) i -= n;
        int i1 = i + 1, i2 = i + 2, i0 = i - 1;
        if (i1 >= n) i1 -= n;
        if (i2 >= n) i2 -= n;
        if (i0 < 0) i0 = n - 1;
        const Vec3& a = pointAt(P, i);
        const Vec3& b = pointAt(P, i1);
        if ((b - a).length() < 1e-6f) return a;
        const Vec3 m0 = ((a - pointAt(P, i0)) + (b - a)) * (k / 2.0f);
        const Vec3 m1 = ((pointAt(P, i2) - b) + (b - a)) * (k / 2.0f);
        return hermite(a, b, m0, m1, t);
    }
    return Vec3();
}

Vec3 bezierPoint(const CSpline& segment, float t) {
    if (segment.kind != CSpline::kBezier) return Vec3();
    const std::vector<Vec3>& P = segment.points;
    const std::size_t n = P.size();
    if (n == 0) return Vec3();
    if (n <= kMaxIntegerBezierPoints) {
        const int degree = static_cast<int>(n) - 1;
        Vec3 sum;
        for (int j = 0; j <= degree; ++j) {
            const float w = static_cast<float>(binomial32(degree, j)) * powBySquaring(t, j) *
                            powBySquaring(1.0f - t, degree - j);
            sum += P[static_cast<std::size_t>(j)] * w;
        }
        return sum;
    }
    // Beyond the integer binomials: de Casteljau's construction gives the same curve
    // without overflowing coefficients.
    std::vector<Vec3> work(P);
    for (std::size_t level = 1; level < n; ++level) {
        for (std::size_t j = 0; j + level < n; ++j) work[j] = work[j] * (1.0f - t) + work[j + 1] * t;
    }
    return work[0];
}

float polylineLength(const std::vector<Vec3>& points, int count) {
    if (count <= 0 || points.empty()) return 0.0f;
    const int n = static_cast<int>(points.size());
    float length = 0.0f;
    Vec3 prev = points[0];
    for (int k = 1; k <= count; ++k) {
        const Vec3& p = (k == n) ? points[0] : pointAt(points, k);
        length += prev.distance(p);
        prev = p;
    }
    return length;
}

int curveSampleCount(float estimate, int minimum) {
    if (std::isnan(estimate) || estimate < static_cast<float>(minimum)) return minimum;
    if (estimate >= static_cast<float>(kMaxCurveSamples)) return kMaxCurveSamples < minimum ? minimum : kMaxCurveSamples;
    const int n = static_cast<int>(estimate);
    return n < minimum ? minimum : n;
}

int arcSampleCount(int byLength, double sweep) {
    // An arc of radius r sampled N times over its sweep stays within r sweep^2 / (8 N^2) of
    // it: within kRelativeFlatness r for N = sweep / sqrt(8 kRelativeFlatness).
    const double byTolerance = std::fabs(sweep) / std::sqrt(8.0 * static_cast<double>(kRelativeFlatness));
    return cappedSampleCount(byLength, std::isfinite(byTolerance) ? byTolerance : 0.0);
}

bool arcCenterForm(const CSpline& segment, ArcCenter& out) {
    const std::vector<Vec3>& P = segment.points;
    if (P.size() < 5) return false;
    const float x1 = P[0].x, y1 = P[0].y, x2 = P[4].x, y2 = P[4].y;
    const float rx = std::fabs(P[1].x), ry = std::fabs(P[1].y);
    const float phi = P[2].x;
    for (float v : {x1, y1, x2, y2, rx, ry, phi}) {
        if (!std::isfinite(v)) return false;
    }
    // A zero radius, or end points that coincide, leave no arc to draw.
    if (rx == 0.0f || ry == 0.0f) return false;
    if (x1 == x2 && y1 == y2) return false;
    // Beyond this radius single precision cannot place the arc's points anywhere near the
    // circle (the centre lies that far off): such an arc is taken as its chord.
    if (rx > kMaxArcRadius || ry > kMaxArcRadius) return false;
    const int largeArc = flagValue(P[3].x);
    const int sweep = flagValue(P[3].y);
    // Radii far too small overflow the single-precision ratio: redo those in double.
    if (!centreForm<float>(x1, y1, rx, ry, phi, largeArc, sweep, x2, y2, out) &&
        !centreForm<double>(x1, y1, rx, ry, phi, largeArc, sweep, x2, y2, out)) {
        return false;
    }
    return out.rx <= kMaxArcRadius && out.ry <= kMaxArcRadius;
}

Vec2 arcPoint(const ArcCenter& arc, int j, int n) {
    const float theta = static_cast<float>(j) * arc.dtheta / static_cast<float>(n) + arc.theta1;
    const float x = arc.rx * std::cos(theta);
    const float y = arc.ry * std::sin(theta);
    const float cp = std::cos(arc.phi), sp = std::sin(arc.phi);
    return Vec2(x * cp - y * sp + arc.cx, x * sp + y * cp + arc.cy);
}

void flattenSplines(const std::vector<CSpline>& segments, std::vector<Vec2>& polyline, float stepLength,
                    float minDistance) {
    for (const CSpline& seg : segments) {
        switch (seg.kind) {
            case CSpline::kLine:
                flattenLine(seg.points, 0, 1, polyline, minDistance);
                break;
            case CSpline::kBezier:
                flattenBezier(seg, polyline, stepLength, minDistance);
                break;
            case CSpline::kArc:
                flattenArc(seg, polyline, stepLength, minDistance);
                break;
            default:
                break;
        }
    }
}

BSplineCurve::BSplineCurve(int degreeIn, int count, int knotCount) : degree(degreeIn), controlPointCount(count) {
    // The counts come from files: only plausible sizes are reserved ahead.
    constexpr int kMaxReserve = 1 << 16;
    if (count > 0 && count <= kMaxReserve) {
        controlPoints.reserve(static_cast<std::size_t>(count));
        weights.reserve(static_cast<std::size_t>(count));
    }
    if (knotCount > 0 && knotCount <= kMaxReserve) knots.reserve(static_cast<std::size_t>(knotCount));
}

Vec2 evalBSpline(const BSplineCurve& curve, int i, int r, int p, float x) {
    if (r <= 0) {
        if (i < 0) throw std::out_of_range("B-spline control point index");
        return curve.controlPoints.at(static_cast<std::size_t>(i));
    }
    if (i - r < 0) throw std::out_of_range("B-spline control point index");
    // The recursion evaluated level by level: d[j - (i - r)] holds the level-s point j.
    // Every node of the recursion tree is computed once, with the same arithmetic.
    std::vector<Vec2> d(static_cast<std::size_t>(r) + 1);
    const int base = i - r;
    for (int j = base; j <= i; ++j) d[static_cast<std::size_t>(j - base)] = curve.controlPoints.at(static_cast<std::size_t>(j));
    const auto knot = [&](int k) -> float {
        if (k < 0) throw std::out_of_range("B-spline knot index");
        return curve.knots.at(static_cast<std::size_t>(k));
    };
    for (int s = 1; s <= r; ++s) {
        for (int j = i; j >= base + s; --j) {
            const float tj = knot(j);
            const float alpha = (x - tj) / (knot(j + p - s + 1) - tj);
            const std::size_t at = static_cast<std::size_t>(j - base);
            d[at] = d[at - 1] * (1.0f - alpha) + d[at] * alpha;
        }
    }
    return d[static_cast<std::size_t>(r)];
}

namespace {

// The point at x over span i of a rational curve: de Boor's recursion on the homogeneous
// points (w x, w y, w), in double so that the division by w loses nothing visible.
Vec2 evalRationalBSpline(const BSplineCurve& curve, int i, int p, double x, std::vector<std::array<double, 3>>& d) {
    const int base = i - p;
    d.resize(static_cast<std::size_t>(p) + 1);
    for (int j = base; j <= i; ++j) {
        const Vec2& c = curve.controlPoints[static_cast<std::size_t>(j)];
        const double w = curve.weights[static_cast<std::size_t>(j)];
        d[static_cast<std::size_t>(j - base)] = {c.x * w, c.y * w, w};
    }
    for (int s = 1; s <= p; ++s) {
        for (int j = i; j >= base + s; --j) {
            const double tj = curve.knots[static_cast<std::size_t>(j)];
            const double alpha = (x - tj) / (static_cast<double>(curve.knots[static_cast<std::size_t>(j + p - s + 1)]) - tj);
            auto& lo = d[static_cast<std::size_t>(j - base - 1)];
            auto& hi = d[static_cast<std::size_t>(j - base)];
            for (int k = 0; k < 3; ++k) hi[static_cast<std::size_t>(k)] = lo[static_cast<std::size_t>(k)] * (1.0 - alpha) + hi[static_cast<std::size_t>(k)] * alpha;
        }
    }
    const auto& r = d[static_cast<std::size_t>(p)];
    return Vec2(static_cast<float>(r[0] / r[2]), static_cast<float>(r[1] / r[2]));
}

// Length of the control polygon over control points first .. last.
float controlPolygonLength(const std::vector<Vec2>& pts, int first, int last) {
    float length = 0.0f;
    for (int k = first + 1; k <= last; ++k)
        length += pts[static_cast<std::size_t>(k - 1)].distance(pts[static_cast<std::size_t>(k)]);
    return length;
}

}  // namespace

bool sampleBSpline(const BSplineCurve& curve, std::vector<Vec2>& out) {
    constexpr float kStep = 0.005f;
    // A span never gets more samples than one per this length of its control polygon (in
    // drawing units): a knot range of millions must not turn a small curve into millions
    // of points.
    constexpr float kMinSampleSpacing = 0.01f;
    constexpr std::size_t kMaxTotal = 1u << 20;
    // A closed curve's computed end closer than this to its start is the start.
    constexpr float kClosedEndTolerance = 1e-3f;
    // Samples times (degree + 1)^2, the cost of the recursion: a curve of high degree with
    // many spans would otherwise take minutes.
    constexpr double kMaxWork = 64.0 * 1024 * 1024;
    const int p = curve.degree;
    const int n = curve.controlPointCount;
    const std::vector<float>& t = curve.knots;
    if (p < 1 || n <= p) return false;  // (not n < p + 1: a degree read as INT_MAX would overflow)
    if (curve.controlPoints.size() < static_cast<std::size_t>(n)) return false;
    if (t.size() < static_cast<std::size_t>(n) + static_cast<std::size_t>(p) + 1) return false;
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (!std::isfinite(t[k])) return false;
        if (k > 0 && t[k] < t[k - 1]) return false;
    }
    for (int k = 0; k < n; ++k) {
        const Vec2& c = curve.controlPoints[static_cast<std::size_t>(k)];
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) return false;
    }
    // Weights: one per control point makes the curve rational unless all are 1; a weight
    // of zero or below, or none at all for some point, has no meaning.
    bool rational = false;
    if (curve.weights.size() >= static_cast<std::size_t>(n)) {
        for (int k = 0; k < n; ++k) {
            const float w = curve.weights[static_cast<std::size_t>(k)];
            if (!std::isfinite(w) || !(w > 0.0f)) return false;
            if (w != 1.0f) rational = true;
        }
    }

    const std::size_t start = out.size();
    const double work = static_cast<double>(p + 1) * static_cast<double>(p + 1);
    std::vector<std::array<double, 3>> scratch;
    auto eval = [&](int i, float x) {
        return rational ? evalRationalBSpline(curve, i, p, x, scratch) : evalBSpline(curve, i, p, p, x);
    };
    // Spans p - 1 and n (non-empty for knots that are not clamped) would need control
    // points outside the list; only spans over control points 0 .. n - 1 are sampled.
    int lastSpan = -1;
    for (int i = p; i <= n - 1; ++i) {
        const float a = t[static_cast<std::size_t>(i)];
        const float b = t[static_cast<std::size_t>(i) + 1];
        if (!(b > a)) continue;
        if (!std::isfinite(b - a)) {
            out.resize(start);
            return false;
        }
        const int byLength = curveSampleCount(controlPolygonLength(curve.controlPoints, i - p, i) / kMinSampleSpacing, 20);
        const int m = std::min(curveSampleCount((b - a) / kStep, 20), byLength);
        const std::size_t total = out.size() - start + static_cast<std::size_t>(m) + 1;
        if (total > kMaxTotal || static_cast<double>(total) * work > kMaxWork) {
            out.resize(start);
            return false;
        }
        const float step = (b - a) / static_cast<float>(m);
        for (int j = 0; j < m; ++j) {
            const float x = a + static_cast<float>(j) * step;
            out.push_back(eval(i, x));
        }
        lastSpan = i;
    }
    if (lastSpan < 0) return true;

    // The curve's end: the parameter that ends the last span. At a clamped end (the last
    // degree + 1 knots equal) that is the last control point itself; the recursion would
    // give it only up to rounding, and pieces that meet there must meet exactly.
    const std::size_t endKnot = static_cast<std::size_t>(n);
    bool clampedEnd = true;
    for (int k = 1; k <= p; ++k) clampedEnd = clampedEnd && t[endKnot + static_cast<std::size_t>(k)] == t[endKnot];
    const Vec2 end = clampedEnd && lastSpan == n - 1 ? curve.controlPoints[static_cast<std::size_t>(n - 1)]
                                                     : eval(lastSpan, t[static_cast<std::size_t>(lastSpan) + 1]);
    if (!std::isfinite(end.x) || !std::isfinite(end.y)) return true;
    // A closed curve returns to its start: it ends on the start sample exactly.
    const bool closes = curve.closed && out[start].distance(end) <= kClosedEndTolerance;
    out.push_back(closes ? out[start] : end);
    return true;
}

}  // namespace qv
