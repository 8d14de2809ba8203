/*
 * Writes a design's letter outlines as an HPGL plot file. offsetOutline first reshapes each
 * outline set, moving points away from the item's box centre by a factor that depends on the
 * quadrant and widening small holes by a fixed offset instead. writePltContours then turns each
 * contour into pen moves in plotter units. Each item's top sets are drawn at the origin and its
 * bottom sets are shifted below the whole design.
 */
#include "document/hpgl_export.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <utility>

#include "builders/body_params.h"
#include "document/file_access.h"
#include "geometry/polygon_ops.h"
#include "geometry/units.h"
#include "platform/log.h"
#include "platform/string_utils.h"

namespace qv {

namespace {

// A point is a corner when its two edges meet at less than 170 degrees.
constexpr float kCornerAngleLimit = 2.9670596f;
// Fraction by which the quadrant with the most corners is scaled less than the others.
constexpr float kCornerWeighting = 0.25f;
// The outer sets are scaled a little less than the inner ones.
constexpr double kOuterSetFactor = 0.9;
// Gap between the top and the bottom sets on the plot, mm.
constexpr float kBottomSetGap = 50.0f;

// Holes whose doubled area lies below these limits (mm^2) are widened by a fixed offset.
constexpr double kSmallHoleArea = 1000.0;
constexpr double kSmallHoleOffset = 0.15;
constexpr double kMediumHoleArea = 5000.0;
constexpr double kMediumHoleOffset = 0.12;
constexpr float kHoleScaleFactor = 0.3f;

// trunc(v * 40) without an undefined conversion for values no plotter can reach.
int plotterUnits(float mm) {
    const float v = mm * kPlotterUnitsPerMm;
    if (std::isnan(v)) return 0;
    // 2147483647.0f rounds up to 2^31 as a float, so this bound catches every value an int cannot
    // hold; the lower bound -2^31 is exact.
    if (v >= 2147483647.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

// The box's ground plan is split at its centre into 0 lower left, 1 upper left, 2 upper right and
// 3 lower right. The bounds are inclusive, so a point on a centre line lies in two quadrants and
// the centre itself in all four.
struct Quadrants {
    Vec2 centre;
    Vec2 lo[4];
    Vec2 hi[4];

    explicit Quadrants(const AABB& b) {
        const Vec3 c3 = b.getCenter();
        centre = Vec2(c3.x, c3.y);
        const Vec2 mn(b._min.x, b._min.y), mx(b._max.x, b._max.y);
        lo[0] = mn;                  hi[0] = centre;
        lo[1] = Vec2(mn.x, centre.y); hi[1] = Vec2(centre.x, mx.y);
        lo[2] = centre;              hi[2] = mx;
        lo[3] = Vec2(centre.x, mn.y); hi[3] = Vec2(mx.x, centre.y);
    }
    bool contains(int q, const Vec2& p) const {
        return p.x >= lo[q].x && p.x <= hi[q].x && p.y >= lo[q].y && p.y <= hi[q].y;
    }
};

// Twice the contour's area, unsigned.
double doubledArea(const Contour& c) {
    double sum = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const Vec2& a = c[i];
        const Vec2& b = c[(i + 1) % c.size()];
        // Shoelace sum, with the last edge closing back to the first point; an empty contour gives
        // 0.
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
    }
    return std::fabs(sum);
}

// The hole offset outward by deltaUnits path units; false unless exactly one path results.
bool widenHole(const Contour& hole, double deltaUnits, Contour& out) {
    std::vector<Contour> widened = contoursFromPaths(roundOffset(pathsFromContours({hole}), deltaUnits));
    if (widened.size() != 1 || widened[0].empty()) return false;
    out = std::move(widened[0]);
    return true;
}

}  // namespace

void writePltContours(std::string& out, const std::vector<Contour>& contours, float x0, float y0) {
    // At 40 units per mm, a point at (1.5, 2) with a zero origin gives "PU60 80;".
    auto line = [&](const char* pen, const Vec2& p) {
        out += StringUtils::format("%s%d %d;\n", pen, plotterUnits(p.x - x0), plotterUnits(p.y - y0));
    };
    for (const Contour& c : contours) {
        if (c.empty()) continue;
        line("PU", c[0]);
        for (std::size_t i = 1; i < c.size(); ++i) line("PD", c[i]);
        // A final pen-down back to the first point closes the contour.
        line("PD", c[0]);
    }
}

void offsetOutline(float scale, const std::vector<Contour>& contours, const AABB& box, std::vector<Contour>& out) {
    const Quadrants quads(box);

    // Corners per quadrant.
    int counts[4] = {0, 0, 0, 0};
    for (const Contour& c : contours) {
        const std::size_t n = c.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2& p = c[i];
            const Vec2& prev = c[(i + n - 1) % n];
            const Vec2& next = c[(i + 1) % n];
            // Edges meeting at 170 degrees or more are a straight run, not a corner. A corner on a
            // centre line counts in each quadrant holding it.
            if (std::fabs((prev - p).getAngle(next - p)) >= kCornerAngleLimit) continue;
            for (int q = 0; q < 4; ++q)
                if (quads.contains(q, p)) ++counts[q];
        }
    }
    const int lo = *std::min_element(counts, counts + 4);
    const int hi = *std::max_element(counts, counts + 4);
    float weight[4];
    // The quadrant with the fewest corners gets the full scale, the one with the most gets a
    // quarter less, and the others fall in proportion: scale 2 and counts {1, 5, 3, 1} give
    // weights 2, 1.5, 1.75 and 2.
    for (int q = 0; q < 4; ++q) {
        weight[q] = hi == lo ? scale
                             : scale - static_cast<float>(counts[q] - lo) * scale / static_cast<float>(hi - lo) *
                                           kCornerWeighting;
    }

    out.clear();
    out.reserve(contours.size());
    for (const Contour& c : contours) {
        float f = 1.0f;
        double holeOffset = 0.0;
        // Holes under 5000 mm^2 doubled area get a negative f and are never scaled. They are
        // widened instead, or kept as they are when widening does not yield one path. Larger holes
        // take 0.3 of the weight.
        if (isHoleContour(c)) {
            f = kHoleScaleFactor;
            const double w = doubledArea(c);
            if (w < kSmallHoleArea) {
                f = static_cast<float>((kSmallHoleArea - w) / -kSmallHoleArea);
                holeOffset = kSmallHoleOffset;
            } else if (w < kMediumHoleArea) {
                f = static_cast<float>((kMediumHoleArea - w) / -kMediumHoleArea);
                holeOffset = kMediumHoleOffset;
            }
        }
        if (holeOffset > 0.0) {
            // (1 - f) * d mm, that is (1 + (T - W) / T) * d: the smaller the hole, the wider.
            const double delta =
                std::trunc((1.0 - static_cast<double>(f)) * holeOffset * static_cast<double>(kPathUnitsPerMm));
            Contour widened;
            if (widenHole(c, delta, widened)) {
                out.push_back(std::move(widened));
                continue;
            }
        }
        if (f < 0.0f) {
            out.push_back(c);
            continue;
        }
        Contour scaled;
        scaled.reserve(c.size());
        for (const Vec2& p : c) {
            Vec2 r = p;
            for (int q = 0; q < 4; ++q)
                if (quads.contains(q, p)) r = quads.centre + (p - quads.centre) * (weight[q] * f + 1.0f);
            scaled.push_back(r);
        }
        out.push_back(std::move(scaled));
    }
}

std::string outlinePltText(const OutlineExportOptions& options, std::vector<ModelItem>& models) {
    // HPGL setup: initialise, plot absolute, select pen 1, pen up at the origin.
    std::string text = StringUtils::format("%s\n%s\n%s\n%s\n", "IN;", "PA;", "SP1;", "PU0,0;");

    AABB all;
    for (ModelItem& item : models) all.merge(item.mainMesh.getMeshBounds());
    // Bottom sets are shifted down by the height of all items together plus 50 mm, so they never
    // overlap the top sets.
    const float bottomOriginY = (all._max.y - all._min.y) + kBottomSetGap;
    const float outerScale = static_cast<float>(static_cast<double>(options.scale) * kOuterSetFactor);

    std::vector<Contour> shaped;
    for (ModelItem& item : models) {
        if (item.mainMesh.faces.empty()) continue;
        AABB box = item.mainMesh.getMeshBounds();
        if (item.profileKind == kProfileSlope) {  // the top outline reaches beyond the body's foot
            for (const Contour& c : item.topOutline)
                for (const Vec2& p : c) {
                    const Vec3 p3(p.x, p.y, 0.0f);
                    box.updateMinMax(&p3, 1);
                }
        }
        if (options.up1) {
            offsetOutline(options.scale, item.topInnerOutline, box, shaped);
            writePltContours(text, shaped, 0.0f, 0.0f);
        }
        if (options.up2) {
            offsetOutline(outerScale, item.topOutline, box, shaped);
            writePltContours(text, shaped, 0.0f, 0.0f);
        }
        if (options.down1) {
            offsetOutline(options.scale, item.bottomInnerOutline, box, shaped);
            writePltContours(text, shaped, 0.0f, bottomOriginY);
        }
        if (options.down2) {
            offsetOutline(outerScale, item.bottomOutline, box, shaped);
            writePltContours(text, shaped, 0.0f, bottomOriginY);
        }
    }
    // Pen up at the origin, then pen 0 puts the pen away.
    text += "PU0, 0;\nPA;\nSP0;\n";
    return text;
}

bool exportOutlinePlt(const OutlineExportOptions& options, std::vector<ModelItem>& models,
                      const std::string& fileName, MessageSink* sink) {
    const std::string path = resolveDocumentPath(fileName);
    // An exception while building or writing the text is logged and returns false. A plain write
    // failure returns false with no log and no message.
    try {
        const std::string text = outlinePltText(options, models);
        if (!writeDocumentFile(path, text, true)) return false;
    } catch (const std::exception& e) {
        qvLog("outline export to %s failed: %s", path.c_str(), e.what());
        return false;
    }
    if (sink) sink->showMessage("TIP_TIP", "TIP_SAVESUC");
    return true;
}

}  // namespace qv
