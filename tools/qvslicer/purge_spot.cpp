// The purge's spot: where a change of extruder's purge goes on the bed, clear of the bodies'
// footprints, and the zones the head keeps clear of when bodies stand on the bed.

#include "tools/qvslicer/purge_spot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

#include "geometry/polygon_ops.h"

namespace qv::qvslicer {

namespace {

std::string num(double v) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

}  // namespace

IntPaths meshFootprint(const TriangleMesh& mesh) {
    IntPaths faces;
    for (const auto& f : mesh.faces) {
        const Vec3 &a = mesh.vertices[f[0]], &b = mesh.vertices[f[1]], &c = mesh.vertices[f[2]];
        // Seen from above a face that looks down runs clockwise.
        const double turn = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                            (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
        if (turn >= 0.0) continue;
        IntPath face;
        for (const Vec3* v : {&a, &c, &b})
            face.push_back({static_cast<std::int64_t>(v->x * 1000.0f), static_cast<std::int64_t>(v->y * 1000.0f)});
        if (ClipperLibX::Area(face) <= 0.0) continue;  // a wall seen edge on, after rounding
        faces.push_back(std::move(face));
    }
    return unitePaths(faces, FillRule::Positive);
}

IntPaths bodyFootprint(std::initializer_list<const TriangleMesh*> parts) {
    IntPaths all;
    for (const TriangleMesh* part : parts) {
        const IntPaths more = meshFootprint(*part);
        all.insert(all.end(), more.begin(), more.end());
    }
    return unitePaths(all, FillRule::NonZero);
}

std::vector<StandingBody> standingBodies(const std::vector<IntPaths>& footprints, const std::vector<double>& tops) {
    std::vector<StandingBody> out;
    for (std::size_t k = 0; k < footprints.size() && k < tops.size(); ++k) {
        auto zone = [&](double clearance) {
            BodyZone z;
            z.area = clearance > 0.0 ? roundOffset(footprints[k], clearance * 1000.0, 5.0) : footprints[k];
            z.minX = z.minY = HUGE_VAL;
            z.maxX = z.maxY = -HUGE_VAL;
            for (const IntPath& p : z.area)
                for (const IntPoint& q : p) {
                    z.minX = std::min(z.minX, q.X / 1000.0), z.maxX = std::max(z.maxX, q.X / 1000.0);
                    z.minY = std::min(z.minY, q.Y / 1000.0), z.maxY = std::max(z.maxY, q.Y / 1000.0);
                }
            return z;
        };
        StandingBody b{zone(0.0), zone(kHeadClearance), zone(kTravelClearance), tops[k]};
        if (!b.purge.area.empty()) out.push_back(std::move(b));
    }
    return out;
}

namespace {

double pathsArea(const IntPaths& paths) {
    double area = 0.0;
    for (const IntPath& p : paths) area += ClipperLibX::Area(p);
    return area;
}

// The points of the region (even-odd, path units) that a search for a spot looks at: its
// corners, and on rows over it the point of each stretch inside nearest to x = towardX.
std::vector<std::pair<double, double>> regionSpots(const IntPaths& region, double towardX, double y0, double y1,
                                                   int rows) {
    std::vector<std::pair<double, double>> spots;
    for (const IntPath& p : region)
        for (const IntPoint& q : p) spots.push_back({q.X / 1000.0, q.Y / 1000.0});
    std::vector<double> cuts;
    for (int r = 0; r <= rows; ++r) {
        const double y = (rows > 0 ? y0 + (y1 - y0) * r / rows : y0) * 1000.0;
        cuts.clear();
        for (const IntPath& p : region)
            for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                const double ay = static_cast<double>(p[i].Y), by = static_cast<double>(p[j].Y);
                if ((ay > y) == (by > y)) continue;
                const double ax = static_cast<double>(p[i].X), bx = static_cast<double>(p[j].X);
                cuts.push_back(ax + (bx - ax) * (y - ay) / (by - ay));
            }
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t k = 0; k + 1 < cuts.size(); k += 2)
            spots.push_back({std::clamp(towardX * 1000.0, cuts[k], cuts[k + 1]) / 1000.0, y / 1000.0});
    }
    return spots;
}

}  // namespace

PurgeSpot purgeSpotBeside(const std::vector<IntPaths>& bodies, double gap, double radius, double width, double hx,
                          double hy) {
    IntPaths joined;
    for (const IntPaths& b : bodies) joined.insert(joined.end(), b.begin(), b.end());
    const IntPaths all = unitePaths(joined, FillRule::NonZero);
    if (all.empty()) return {};
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const IntPath& p : all)
        for (const IntPoint& q : p) {
            minX = std::min(minX, q.X / 1000.0), maxX = std::max(maxX, q.X / 1000.0);
            minY = std::min(minY, q.Y / 1000.0), maxY = std::max(maxY, q.Y / 1000.0);
        }
    // How far a spot lies from the print's box (0 inside it).
    auto apart = [&](double x, double y) {
        return std::hypot(std::max({minX - x, 0.0, x - maxX}), std::max({minY - y, 0.0, y - maxY}));
    };
    // The distance the circle's line keeps from the outlines, with its centre at (x, y).
    auto keptAt = [&](double x, double y) {
        return std::max(0.0, -signedDistanceToRegion(all, x * 1000.0, y * 1000.0) / 1000.0 - radius - width / 2.0);
    };
    // The circle's line keeps gap from a body when its centre is this far from it; the whole
    // line lies on the bed within this room of the edge.
    const double away = gap + radius + width / 2.0, room = radius + width;
    const double spanX = hx - room, spanY = hy - room;
    auto onBed = [&](double x, double y) { return std::fabs(x) <= spanX + 1e-9 && std::fabs(y) <= spanY + 1e-9; };
    const double cx = (minX + maxX) / 2.0, cy = (minY + maxY) / 2.0;
    const std::pair<double, double> sides[] = {
        {maxX + away, cy}, {minX - away, cy}, {cx, maxY + away}, {cx, minY - away}};
    for (const auto& [x, y] : sides)
        if (onBed(x, y)) return {x, y, true, keptAt(x, y)};
    // A bed the print fills from side to side: the centres on the bed whose circle keeps a
    // distance d from every outline are the bed less the outlines grown by d and the circle
    // (a hundredth more, for the grown arcs' chords).
    const std::int64_t ux = static_cast<std::int64_t>(std::max(spanX, 0.0) * 1000.0),
                       uy = static_cast<std::int64_t>(std::max(spanY, 0.0) * 1000.0);
    const IntPaths bed = {{{-ux, -uy}, {ux, -uy}, {ux, uy}, {-ux, uy}}};
    auto freeAt = [&](double d) {
        const IntPaths grown = roundOffset(all, (d + radius + width / 2.0 + 0.01) * 1000.0, 5.0);
        return unitePaths(bed, intersectPaths(bed, grown));
    };
    // The spot nearest to the print (its box first, its middle then) of a region.
    auto nearest = [&](const IntPaths& region) {
        PurgeSpot best{0.0, 0.0, false, 0.0};
        double key[2] = {HUGE_VAL, HUGE_VAL};
        for (const auto& [x, y] : regionSpots(region, cx, -spanY, spanY, 400)) {
            const double k0 = apart(x, y), k1 = std::hypot(x - cx, y - cy);
            if (k0 < key[0] - 1e-9 || (k0 <= key[0] + 1e-9 && k1 < key[1])) {
                key[0] = k0, key[1] = k1;
                best = {x, y, false, 0.0};
            }
        }
        best.kept = keptAt(best.x, best.y);
        best.clear = best.kept >= gap - 1e-6;
        return best;
    };
    constexpr double kTinyArea = 1.0;  // square path units
    IntPaths region = freeAt(gap);
    if (pathsArea(region) > kTinyArea) return nearest(region);
    region = freeAt(0.0);
    if (pathsArea(region) > kTinyArea) {
        // The most distance the bed has room for, to a hundredth of a millimetre.
        double lo = 0.0, hi = gap;
        while (hi - lo > 0.01) {
            const double mid = (lo + hi) / 2.0;
            IntPaths r = freeAt(mid);
            if (pathsArea(r) > kTinyArea) {
                lo = mid;
                region = std::move(r);
            } else {
                hi = mid;
            }
        }
        return nearest(region);
    }
    // Every spot of the bed lies over a body: the one on a grid over the bed farthest out
    // of them (least deep in them).
    PurgeSpot best{-std::max(spanX, 0.0), -std::max(spanY, 0.0), false, 0.0};
    double deepest = HUGE_VAL;
    constexpr int kSteps = 40;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j) {
            const double x = -std::max(spanX, 0.0) + 2.0 * std::max(spanX, 0.0) * i / kSteps;
            const double y = -std::max(spanY, 0.0) + 2.0 * std::max(spanY, 0.0) * j / kSteps;
            const double depth = signedDistanceToRegion(all, x * 1000.0, y * 1000.0);
            if (depth < deepest) {
                deepest = depth;
                best = {x, y, false, 0.0};
            }
        }
    best.kept = keptAt(best.x, best.y);
    return best;
}

bool purgeNearBodies(const std::vector<IntPaths>& bodies, double x, double y, double radius, double width, double gap) {
    const double clear = (radius + width / 2.0 + gap) * 1000.0;
    for (const IntPaths& o : bodies)
        if (!o.empty() && -signedDistanceToRegion(o, x * 1000.0, y * 1000.0) < clear - 1e-3) return true;
    return false;
}

std::string purgeKeptWarning(const PurgeSpot& spot, double gap, bool brims) {
    // The print side reads the distances from the line's start, and what they are measured
    // from by the words after them: with a brim, the distance kept is the brim's.
    char kept[32];
    std::snprintf(kept, sizeof kept, "%.1f", std::floor(spot.kept * 10.0) / 10.0);
    return "purge kept " + std::string(kept) + " of " + num(gap) + " mm from the bodies" +
           (brims ? " and their brims" : "") + " (the bed has no room for more): laid at X " + num(spot.x) + " Y " +
           num(spot.y);
}

}  // namespace qv::qvslicer
