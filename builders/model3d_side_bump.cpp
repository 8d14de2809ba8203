#include "builders/model3d_side_bump.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "builders/body_params_check.h"
#include "builders/part_operations.h"
#include "builders/spare_work.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"
#include "platform/math/angles.h"

namespace qv {
namespace {

// A side of an outline of fewer points offers nothing to idle workers: its offsets are
// too quick to be worth handing over.
constexpr std::size_t kOfferPoints = 256;

std::size_t pointCount(const IntPaths& paths) {
    std::size_t n = 0;
    for (const IntPath& p : paths) n += p.size();
    return n;
}

// A part with the walls of its straight band, welded into a body as mergePartMeshes2 would
// merge them: the walls with more than one face, then the part.
struct PartWithWalls {
    std::vector<BodyMesh>* wallsA;
    std::vector<BodyMesh>* wallsB;
    BodyMesh* part;

    template <typename F>
    void forEach(F f) const {
        for (std::vector<BodyMesh>* walls : {wallsA, wallsB})
            for (BodyMesh& w : *walls)
                if (w.faces.size() > 1) f(w);
        f(*part);
    }
    std::size_t vertexCount() const {
        std::size_t n = 0;
        forEach([&n](const BodyMesh& m) { n += m.vertices.size(); });
        return n;
    }
    std::size_t faceCount() const {
        std::size_t n = 0;
        forEach([&n](const BodyMesh& m) { n += m.faces.size(); });
        return n;
    }
    void weldInto(MeshWelder& body) const {
        forEach([&body](BodyMesh& m) { body.add(m); });
    }
};

void append(std::vector<BodySection>& to, std::vector<BodySection>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Straight walls along the loops of part that lie on outline x, from za to zb.
void wallsOn(std::vector<BodyMesh>& walls, BodyMesh& part, const IntPaths& x, float za, float zb) {
    walls.clear();
    VertexKeyMap set;
    outlinePointSet(x, set);
    buildWallsOnSet(walls, part, set, za, zb);
}

// Drops the loops of an offset that are too small to print: a hole (or island) of the outline
// that closes between two slices first shrinks to a sliver of a few points, which the strip's
// triangulation leaves out as degenerate. Kept, it would stand for a loop that no face reaches,
// so the strip would fail or the body would stay open.
void dropSlivers(IntPaths& loops) {
    constexpr double kLeastArea = 0.025 * kSquarePathUnitsPerSquareMm;
    std::erase_if(loops, [](const IntPath& loop) {
        if (loop.size() < 3) return true;
        double twice = 0.0;
        for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++)
            twice += static_cast<double>(loop[j].X) * static_cast<double>(loop[i].Y) -
                     static_cast<double>(loop[i].X) * static_cast<double>(loop[j].Y);
        return std::fabs(twice) * 0.5 < kLeastArea;
    });
}

// How far (path units: 10 µm) the chords of a slice's round joins may cut inside their
// true arcs. A slice's outline is cleaned at 0.05 mm, which moves its sides by micrometres anyway; drawn
// to a quarter micrometre, a join is several times the points the cleaning keeps of it, and
// the union inside the offset sorts every one of them. At 10 µm the offsets cost about half
// as much, keep fewer points for the strips, and the bodies' volumes move by less than a
// thousandth.
constexpr double kSliceArcTolerance = 10.0;

// The base outline offset by a slice's distance, slivers dropped, kept by distance: the
// bulge is symmetric about its middle, so the slices above the middle mostly lie at the
// very distances of those below it, and each such offset is computed once. The offsets are
// independent of each other: those the slices will ask for can be offered to the dispatch's
// idle workers first (spare_work.h); each is the same outline wherever it is computed.
class SliceOffsets {
public:
    SliceOffsets(const IntPaths& base, SpareWork* spare) : base_(base), spare_(spare) {}
    SliceOffsets(const SliceOffsets&) = delete;
    SliceOffsets& operator=(const SliceOffsets&) = delete;
    ~SliceOffsets() {
        // An offer nobody asked for after all (a slice was left out) is dropped undone.
        for (Entry& e : entries_) {
            if (!e.job) continue;
            e.dropped = true;
            try {
                spare_->finish(e.job);
            } catch (...) {
                // The side ends for another reason already.
            }
        }
    }

    void offer(float deltaMm) {
        if (!spare_ || find(deltaMm)) return;
        Entry& e = entries_.emplace_back();
        e.delta = deltaMm;
        try {
            e.job = spare_->offer([this, &e] {
                if (!e.dropped) make(e);
            });
        } catch (...) {
            // Not offered: an entry without its outline must not answer for the distance.
            entries_.pop_back();
            throw;
        }
    }
    const IntPaths& of(float deltaMm) {
        if (Entry* e = find(deltaMm)) {
            if (e->job) spare_->finish(std::exchange(e->job, nullptr));
            return e->paths;
        }
        Entry& e = entries_.emplace_back();
        e.delta = deltaMm;
        make(e);
        return e.paths;
    }

private:
    struct Entry {
        float delta = 0.0f;
        IntPaths paths;
        std::shared_ptr<SpareWork::Job> job;  // offered and not yet finished here
        std::atomic<bool> dropped{false};
    };
    Entry* find(float deltaMm) {
        for (Entry& e : entries_)
            if (e.delta == deltaMm) return &e;
        return nullptr;
    }
    void make(Entry& e) const {
        offsetUnitedPaths(base_, e.paths, e.delta, kSliceArcTolerance);
        dropSlivers(e.paths);
    }

    const IntPaths& base_;
    SpareWork* spare_;
    std::deque<Entry> entries_;  // a deque: the references handed out stay valid
};

// The slices' fold checks (stripFolds) with their answers kept by outline: a slice above the
// middle mostly checks the very outlines a slice below it checked, the other way round
// (whether two outlines meet does not depend on their order). Each outline is checked
// against the one before and the one after it: its edges are sorted once.
class FoldChecks {
public:
    bool folds(const IntPaths& from, const IntPaths& to) { return touches(to) || crosses(from, to); }

private:
    struct Outline {
        explicit Outline(const IntPaths& p) : paths(&p), edges(p) {}
        const IntPaths* paths;
        PathEdges edges;
        int touches = -1;  // not yet checked
    };
    Outline& outline(const IntPaths& p) {
        for (Outline& o : outlines_)
            if (o.paths == &p) return o;
        return outlines_.emplace_back(p);
    }
    bool touches(const IntPaths& p) {
        Outline& o = outline(p);
        if (o.touches < 0) o.touches = pathsTouch(o.edges) ? 1 : 0;
        return o.touches == 1;
    }
    bool crosses(const IntPaths& a, const IntPaths& b) {
        for (const Crossing& c : crosses_)
            if ((c.a == &a && c.b == &b) || (c.a == &b && c.b == &a)) return c.answer;
        return crosses_.emplace_back(Crossing{&a, &b, pathsCross(outline(a).edges, outline(b).edges)}).answer;
    }

    struct Crossing {
        const IntPaths* a;
        const IntPaths* b;
        bool answer;
    };
    std::deque<Outline> outlines_;  // a deque: an outline's edges stay where they are
    std::vector<Crossing> crosses_;
};

// The flat stage of general strips (Model3DBase::flatStrip) that a later strip of the same
// two outlines, taken the other way round, can reuse. Above the middle the bulge narrows
// through the very offsets it widened through below, so such strips come in pairs; where
// the loops cannot be walked, the second of a pair unites its outlines (the same region,
// checked here point by point), and its triangulation and flips are those of the first with
// the labels exchanged. Only the heights and the splits that follow them are its own.
class MirroredStrips {
public:
    using Pair = std::pair<const IntPaths*, const IntPaths*>;

    // The strips' (from, to) outlines in build order.
    explicit MirroredStrips(const std::vector<Pair>& strips) : strips_(strips) {}

    // Whether strip k's flat stage is wanted later: a strip after it joins its outlines the
    // other way round.
    bool wanted(std::size_t k) const {
        for (std::size_t j = k + 1; j < strips_.size(); ++j)
            if (strips_[j].first == strips_[k].second && strips_[j].second == strips_[k].first) return true;
        return false;
    }
    void keep(std::size_t k, std::vector<Contour> region, const BodyMesh& mesh, const std::vector<bool>& onInner) {
        kept_.push_back(Kept{strips_[k], std::move(region), mesh, onInner});
    }
    // The flat stage of strip k from the kept one of its outlines the other way round, when
    // that one's region is the same; false (nothing changed) otherwise.
    bool take(std::size_t k, const std::vector<Contour>& region, BodyMesh& mesh, std::vector<bool>& onInner) {
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->strip.first != strips_[k].second || it->strip.second != strips_[k].first) continue;
            if (it->region != region || !exchangeFlatStrip(it->mesh, it->onInner)) return false;
            mesh = std::move(it->mesh);
            onInner = std::move(it->onInner);
            kept_.erase(it);
            return true;
        }
        return false;
    }

private:
    struct Kept {
        Pair strip;
        std::vector<Contour> region;
        BodyMesh mesh;
        std::vector<bool> onInner;
    };
    std::vector<Pair> strips_;
    std::vector<Kept> kept_;
};

// How far the bulge stands out at height c of a side band of height d: along the circle
// of radius rho (the arc) or the tent's two straight lines.
float bulgeOffset(float c, float d, float depth, float rho, bool tent) {
    if (tent) return (d / 2.0f - std::fabs(c - d / 2.0f)) * depth / (d / 2.0f);
    return std::sqrt(rho * rho - (c - d / 2.0f) * (c - d / 2.0f)) - (rho - depth);
}

// One slice of the bulge: its height c above the band's foot, the slice of the even
// division it belongs to (the one it ends, or comes before), and whether it is the last.
struct SliceStep {
    float c = 0.0f;
    int slice = 0;
    bool last = false;
};

// The slice heights: the band divided evenly into n, and every division whose offset
// changes by more than the wall allows divided again, evenly, into as few parts as keep
// each part's change within it.
//
// The outer skin follows the offsets F, the inner skin the offsets F - W. A gap of the
// outline (a counter, a slot between strokes) narrower than twice the bulge closes in the
// outer skin where F reaches half its width, and in the inner skin W further out. Where
// one slice changes the offset by W or more, both skins close the same gap within one
// strip: each strip covers it with flat faces at the same slice height, so the wall over
// the gap has no thickness and the two skins meet (the arc's first slices, where it rises
// steeply, and a deep tent over a short band). Kept below W, by a margin for the offsets'
// rounding and cleaning, the two skins close every gap in different strips, a wall's
// height apart.
float sliceChangeLimit(float W) { return std::max(W - 0.1f, 0.5f * W); }

std::vector<SliceStep> sliceSteps(float d, float depth, float rho, int n, bool tent, float W) {
    constexpr int kMostParts = 64;
    const float limit = sliceChangeLimit(W);
    std::vector<SliceStep> steps;
    steps.reserve(static_cast<std::size_t>(n));
    float cPrev = 0.0f, fPrev = 0.0f;
    for (int i = 1; i <= n; ++i) {
        const float c = static_cast<float>(i) * d / static_cast<float>(n);
        // The last slice ends on the top part's outlines, at offset 0.
        const float f = i == n ? 0.0f : bulgeOffset(c, d, depth, rho, tent);
        if (limit > 0.0f && std::fabs(f - fPrev) > limit) {
            // The steepest part of the division decides: more parts until none changes by
            // more than the limit.
            auto widest = [&](int parts) {
                float most = 0.0f, before = fPrev;
                for (int k = 1; k <= parts; ++k) {
                    const float at = k == parts ? f : bulgeOffset(cPrev + (c - cPrev) * static_cast<float>(k) /
                                                                              static_cast<float>(parts),
                                                                  d, depth, rho, tent);
                    most = std::max(most, std::fabs(at - before));
                    before = at;
                }
                return most;
            };
            int parts = 2;
            while (parts < kMostParts && widest(parts) > limit) ++parts;
            for (int k = 1; k < parts; ++k)
                steps.push_back({cPrev + (c - cPrev) * static_cast<float>(k) / static_cast<float>(parts), i, false});
        }
        steps.push_back({c, i, i == n});
        cPrev = c;
        fPrev = f;
    }
    return steps;
}

}  // namespace

int Model3DSideBump::sliceCount(float d) {
    const int n = 2 * static_cast<int>(d * 0.5f);
    return n < 16 ? 16 : n;
}

Model3DSideBump::Arc Model3DSideBump::arcFor(float d, float r) {
    Arc a;
    float e = r;
    if (e < 0.11f * d * 0.5f) e = 0.11f * d * 0.5f;
    else if (e >= 0.6f * d * 0.5f) e = 0.6f * d * 0.5f;
    a.depth = e;
    const double dd = d;
    a.radius = static_cast<float>((((dd * 0.5 * 0.5 * dd) / e + e) * 0.5));
    a.slices = sliceCount(d);
    return a;
}

float Model3DSideBump::tentDepth(float d, float r) {
    if (r * 0.17f * 0.5f > r) return r * 0.1f * 0.5f;
    if (r >= 0.6f * d * 0.5f) return 0.6f * d * 0.5f;
    return r;
}

bool Model3DSideBump::buildSide(float zLo, float zHi, const LetterOutlines& o, const IntPaths& outerTop,
                                const IntPaths& innerTop, MeshWelder& body,
                                std::vector<BodySection>& bands) const {
    const float d = zHi - zLo;
    if (!(d > 0.0f)) return false;
    const float P = params.penWidth, W = params.wallWidth;
    const bool tent = params.kind == kProfileSideBumpTriangle;
    const Arc arc = arcFor(d, params.sideBumpRadius);
    const float depth = tent ? tentDepth(d, params.sideBumpRadius) : arc.depth;
    const int n = sliceCount(d);
    const bool thin = 1.35f * P > W;

    if (thin) addBandSection(bands, zLo, o.bottomIn, BodySection::kFilled, 0, 0, 0, 0, 0, 0);
    else addBandSection(bands, zLo, o.bottomIn, BodySection::kRing, 0, -W, 0.5f * P, 0, 0, -W);

    // The slices' outlines come first, then the strips between them: with every outline
    // known, the body is given its exact room before the first strip is welded in.
    // A slice's outlines are the offsets kept below or the top part's own.
    struct Slice {
        const IntPaths* outer = nullptr;
        const IntPaths* inner = nullptr;
        float z = 0.0f, F = 0.0f;
    };
    std::vector<Slice> slices;
    // Every slice offsets the same outline: it is united once.
    const IntPaths base = unitePaths(o.base);
    SliceOffsets offsets(base, spare_);
    FoldChecks folds;
    const IntPaths* prevOuter = &o.bottomIn;
    const IntPaths* prevInner = &o.bottomOut;
    float prevZ = zLo, F0 = 0.0f;
    // A slice's offset, kept at least 0.01 mm from the last kept slice's offset.
    auto offsetOf = [&](const SliceStep& step, float last) {
        float F = bulgeOffset(step.c, d, depth, arc.radius, tent);
        if (tent) {
            if (std::fabs(F - last) < 0.01f) F = F > last ? F + 0.01f : F - 0.01f;
        } else {
            if (std::fabs(F - last) < 0.01f) {
                if (F > last) F = F + 0.01f;
                else F = (step.slice - 1 > n / 2) ? last - 0.01f : last + 0.01f;
            }
        }
        return F;
    };
    const std::vector<SliceStep> steps = sliceSteps(d, depth, arc.radius, n, tent, W);
    // Every slice's offsets, as they come out when no slice is left out, offered in the
    // order the slices ask for them.
    if (spare_ && pointCount(base) >= kOfferPoints) {
        float F = 0.0f;
        for (const SliceStep& step : steps) {
            if (step.last) break;
            F = offsetOf(step, F);
            offsets.offer(F);
            offsets.offer(F - W);
        }
    }
    auto keep = [&](const Slice& slice) {
        if (thin)
            addBandSection(bands, slice.z, *slice.outer, BodySection::kFilled, slice.F, 0, 0, prevZ, F0, 0);
        else
            addBandSection(bands, slice.z, *slice.outer, BodySection::kRing, slice.F, -W, tent ? 0.5f * P : 0.0f,
                           prevZ, F0, -W);
        slices.push_back(slice);
        prevOuter = slice.outer;
        prevInner = slice.inner;
        prevZ = slice.z;
        F0 = slice.F;
    };
    // A slice left out for folding leaves one strip, from the last kept slice to the next,
    // to span both offset changes. Where that goes beyond the limit the slice heights keep,
    // the two skins can close the same gap within that one strip, flat on the same outlines
    // a nudge apart, and their faces pass through each other. The height between is then
    // divided evenly again, into as few parts as keep every change within the limit and
    // give slices whose outlines do not fold (a slice folds at a few offsets only: the next
    // division misses them). Up to kMostParts parts are tried (beyond that the slices would
    // lie closer than the offsets' cleaning); where none fits, the slice is left out.
    const float limit = sliceChangeLimit(W);
    auto replacements = [&](std::size_t at) {
        constexpr int kMostParts = 6;
        std::vector<Slice> found;
        if (at + 1 >= steps.size()) return found;
        const SliceStep& next = steps[at + 1];
        const float fNext = next.last ? 0.0f : bulgeOffset(next.c, d, depth, arc.radius, tent);
        if (std::fabs(fNext - F0) <= limit) return found;  // the longer strip keeps within it
        const float cKept = prevZ - zLo;
        for (int parts = 2; parts <= kMostParts; ++parts) {
            found.clear();
            const IntPaths* outer = prevOuter;
            const IntPaths* inner = prevInner;
            float last = F0;
            bool fits = true;
            for (int j = 1; j < parts && fits; ++j) {
                const float c = cKept + (next.c - cKept) * static_cast<float>(j) / static_cast<float>(parts);
                Slice slice;
                slice.F = offsetOf(SliceStep{c, steps[at].slice, false}, last);
                slice.z = zLo + c;
                slice.outer = &offsets.of(slice.F);
                slice.inner = &offsets.of(slice.F - W);
                fits = std::fabs(slice.F - last) <= limit && !folds.folds(*outer, *slice.outer) &&
                       !folds.folds(*inner, *slice.inner);
                found.push_back(slice);
                outer = slice.outer;
                inner = slice.inner;
                last = slice.F;
            }
            if (fits && std::fabs(fNext - last) <= limit) return found;
        }
        found.clear();
        return found;
    };
    for (std::size_t at = 0; at < steps.size(); ++at) {
        const SliceStep& step = steps[at];
        const float F = offsetOf(step, F0);
        Slice slice;
        if (step.last) {
            // The last slice ends on the top part's own outlines and height: recomputed,
            // the offset lands a rounding away from 0 and the seam would not weld.
            slice.outer = &outerTop;
            slice.inner = &innerTop;
            slice.z = zHi;
            slice.F = 0.0f;
        } else {
            slice.outer = &offsets.of(F);
            slice.inner = &offsets.of(F - W);
            slice.z = zLo + step.c;
            slice.F = F;
            if (folds.folds(*prevOuter, *slice.outer) || folds.folds(*prevInner, *slice.inner)) {
                // Such a slice is left out: slices between, or else the next one, take its place.
                for (const Slice& between : replacements(at)) keep(between);
                continue;
            }
        }
        keep(slice);
    }

    // A strip walked between two outlines has one vertex per point and one face per point;
    // welded, each outline's points are kept once.
    std::size_t kept = pointCount(o.bottomIn) + pointCount(o.bottomOut), faces = 0;
    for (std::size_t k = 0; k < slices.size(); ++k) {
        const std::size_t below =
            k == 0 ? kept : pointCount(*slices[k - 1].outer) + pointCount(*slices[k - 1].inner);
        const std::size_t here = pointCount(*slices[k].outer) + pointCount(*slices[k].inner);
        kept += here;
        faces += below + here;
    }
    body.reserve(kept, faces);

    // The strips in build order, each slice's outer strip then its inner strip.
    std::vector<MirroredStrips::Pair> pairs;
    prevOuter = &o.bottomIn;
    prevInner = &o.bottomOut;
    for (const Slice& slice : slices) {
        pairs.emplace_back(prevOuter, slice.outer);
        pairs.emplace_back(prevInner, slice.inner);
        prevOuter = slice.outer;
        prevInner = slice.inner;
    }
    MirroredStrips mirrored(pairs);
    // A strip as buildStripOver walks or triangulates it, its flat stage kept for the strip
    // that joins the same outlines the other way round, or taken from the one that did.
    auto strip = [&](std::size_t k, float zFrom, float zTo, BodyMesh& mesh) {
        const IntPaths& from = *pairs[k].first;
        const IntPaths& to = *pairs[k].second;
        if (zipStrip(from, to, zTo, mesh, zFrom)) return;
        std::vector<Contour> region = unionToContours(from, to);
        std::vector<bool> onTo;
        if (!mirrored.take(k, region, mesh, onTo)) {
            if (!flatStrip(from, to, region, mesh, onTo)) return;
            if (mirrored.wanted(k)) mirrored.keep(k, std::move(region), mesh, onTo);
        }
        liftFlatStrip(mesh, onTo, zTo, zFrom);
    };

    bool complete = true;
    prevZ = zLo;
    F0 = 0.0f;
    for (std::size_t k = 0; k < slices.size(); ++k) {
        const Slice& slice = slices[k];
        BodyMesh outerStrip, innerStrip;
        strip(2 * k, prevZ, slice.z, outerStrip);
        strip(2 * k + 1, prevZ, slice.z, innerStrip);
        if (outerStrip.vertices.empty() || innerStrip.vertices.empty()) complete = false;
        // A strip that widens upwards overhangs and faces down; one that narrows faces up.
        // (With a left-out slice the widest strip need not sit below the middle.)
        if (slice.F > F0) outerStrip.flipFaceWinding();
        else innerStrip.flipFaceWinding();
        body.add(outerStrip);
        body.add(innerStrip);
        prevZ = slice.z;
        F0 = slice.F;
    }
    return complete;
}

Part Model3DSideBump::buildSideStepBottom(const LetterLevels& levels, const LetterOutlines& o,
                                          InsetMemo& insets) const {
    const float P = params.penWidth, W = params.wallWidth, dH = params.downStepHeight;
    const bool thin = 1.35f * P > W;
    const float Wi = thin ? -1.35f * P : -W;
    const float t30 = static_cast<float>(std::tan(0.5235987901687622));
    // The tread ends one step-rise's worth of slope inside the wall, where the lower
    // straight band (at least up to the tread) takes over.
    const float e2 = Wi - ((dH + 1.0f) - dH) * t30;
    Part part = buildDownStepPart(levels, o.bottomIn, insets, e2);
    if (!part.ok()) return part;

    const IntPaths& S0 = o.bottomIn;
    auto below = [](float z) { return z - 0.000005f; };
    std::vector<BodySection>& bands = part.bands;
    bands.clear();
    addRingSection(bands, P, 0.0f, 0.0f, S0, -W, 0.5f * P, 0.0f, 0.0f, -W);
    if (thin) {
        addBandSection(bands, below(dH), S0, BodySection::kFilled, 0, 0, 0, 0, 0, 0);
        addBandSection(bands, dH + 0.6f, S0, BodySection::kRing, 0, Wi, 0.5f * P, below(dH), 0, Wi);
        addBandSection(bands, below(dH + 1.0f), S0, BodySection::kFilled, 0, 0, 0, dH + 0.6f, 0, 0);
    } else {
        addBandSection(bands, dH, S0, BodySection::kRing, 0, -W, 0.5f * P, 0, 0, -W);
        addBandSection(bands, dH + 0.6f, S0, BodySection::kRing, 0, -W, 0.5f * P, dH, 0, -W);
        addBandSection(bands, below(dH + 1.0f), S0, BodySection::kRing, 0, -W, 0.5f * P, dH + 0.6f, 0, -W);
    }
    const float fifthPen = static_cast<float>(0.2 * static_cast<double>(P));
    addBandSection(bands, below(dH + 1.0f), offsetBy(S0, e2), BodySection::kFilled, e2, 0, 0.5f * P, dH + 0.6f,
                   Wi - fifthPen, 0);
    return part;
}

float Model3DSideBump::upperBandUnderStep(float upper, float stepDrop) {
    // The step already drops the outer wall by stepDrop; the straight band goes on below the
    // step's foot for what is left of it. A band shorter than the drop (plus the 0.3 mm the
    // band keeps at least) would end above the foot, and the bulge would overlap the step.
    constexpr float kLeast = 0.3f;
    if (upper > 0.0f && static_cast<double>(stepDrop) + 0.3 <= static_cast<double>(upper))
        return std::max(upper - stepDrop, kLeast);
    return kLeast;
}

Part Model3DSideBump::buildSideStepTop(const LetterLevels& levels, const LetterOutlines& o,
                                       InsetMemo& insets) const {
    Part part = buildUpStepPart(levels, o.base, o.topIn, insets);
    if (!part.ok()) return part;

    // The step's levels, computed as the step top computes them.
    const float P = params.penWidth, W = params.wallWidth;
    const float T = levels.topStart;
    const float Zs = T - params.upStepHeight;
    const float a = std::tan(40.0f * kDegToRad);
    const bool thin = 1.35f * P > W;
    float I = params.upStepWidth - 0.1f;
    float v, Z1;
    if (thin) {
        v = -1.35f * P;
        const float e = 1.35f * P - W;
        if (I - e < 0.4f) I = e + 0.5f;
        Z1 = Zs - (I - e) / a;
    } else {
        v = -W;
        Z1 = Zs - I / a;
    }
    const float Z2 = Z1 - 0.5f;

    // The outer wall runs on down to the step's foot, so that the upper straight band and
    // the bulge start below the whole step.
    const IntPaths& S2 = o.topIn;
    std::vector<BodyMesh> outerWalls, none;
    wallsOn(outerWalls, part.mesh, S2, T, Z2);
    BodyMesh merged;
    mergePartMeshes2(merged, &part.mesh, 1, outerWalls, none);
    part.mesh = std::move(merged);
    part.levels.topStart = part.levels.totalHeight = Z2;

    std::vector<BodySection>& bands = part.bands;
    bands.clear();
    const float x = static_cast<float>(0.5 * static_cast<double>(P) - 0.012 * static_cast<double>(P));
    addRingSection(bands, P, T, 0.0f, S2, -W, 0.5f * P, Zs, 0.0f, -W);
    if (thin) {
        addBandSection(bands, Z2, S2, BodySection::kFilled, 0, 0, 0, Z2 - 0.000005f, 0, 0);
        addBandSection(bands, Z1, S2, BodySection::kRing, 0, v, x, Z2, 0, v);
        addBandSection(bands, Zs, S2, BodySection::kFilled, 0, 0, 0, Z1, 0, 0);
        addBandSection(bands, Zs, S2, BodySection::kFilled, -(W + I), 0, x, Z1, v, 0);
    } else {
        addBandSection(bands, Z2, S2, BodySection::kRing, 0, v, x, levels.floorTop, 0, -W);
        addBandSection(bands, Z1, S2, BodySection::kRing, 0, -W, 0.5f * P, Z2, 0, -W);
        addBandSection(bands, Zs, S2, BodySection::kRing, 0, -W, 0.5f * P, Z1, 0, -W);
        addBandSection(bands, Z1, S2, BodySection::kFilled, v - 0.6f * P, 0, 0.5f * P, Z2, v - 0.6f * P, 0);
        addBandSection(bands, Zs, S2, BodySection::kFilled, -(W + I), 0, 0.5f * P, Z1, v - 0.5f * P, 0);
    }
    return part;
}

bool Model3DSideBump::build(const IntPaths& letter, ModelItem& item) {
    if (!startLetter(letter)) return false;
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;
    params.upStepWidth = 0.6f;
    // The builder keeps to the panel's range whoever filled the block: a radius of 0 (or
    // none at all) leaves the tent no depth, and its slices cannot part from the wall.
    params.sideBumpRadius = sideBumpRadiusInRange(params.kind, params.sideBumpRadius);

    InsetMemo insets;
    Part bottom = params.downMode == kDownStep ? buildSideStepBottom(levels, outlines, insets)
                                               : buildBottom(levels, outlines, insets);
    if (!acceptBottom(bottom)) return false;
    append(last_.bands, std::move(bottom.bands));
    float& lB = params.sideBumpLowerHeight;
    if (params.downMode == kDownBoard && lB > 0.0f)
        lB = params.bottomBoardHeight > lB ? 0.0f : lB - params.bottomBoardHeight;
    if (params.downMode == kDownStep) {
        // The straight band reaches at least the step's tread.
        const float dH = params.downStepHeight;
        lB = lB > 0.0f ? std::max(dH + 1.0f, lB) - (dH + 0.6f) : 0.4f;
    }

    // Lower straight band.
    const float z0 = levels.wallBase;
    const float zLo = z0 + (lB > 0.0f ? lB : 0.0f);
    // The band's walls wait for the body, welded in with the bottom part after the side.
    std::vector<BodyMesh> bottomOuterWalls, bottomInnerWalls;
    if (lB > 0.0f) {
        wallsOn(bottomOuterWalls, bottom.mesh, outlines.bottomIn, z0, zLo);
        wallsOn(bottomInnerWalls, bottom.mesh, outlines.bottomOut, z0, zLo);
        if (params.downMode != kDownBoard) {
            for (BodyMesh& w : bottomOuterWalls) w.flipFaceWinding();
            for (BodyMesh& w : bottomInnerWalls) w.flipFaceWinding();
        }
    }
    if (bottom.mesh.faces.empty()) return fail("bottom part", "no faces with its straight band");

    // Top part: the step, the board or the plain top (every other top mode builds the plain
    // one).
    Part top;
    const Color4F colour = params.partColours.layerBands.colors[kLayerBandCount - 1];
    const float topEntry = levels.topStart;
    if (params.upMode == kUpStep)
        top = buildSideStepTop(levels, outlines, insets);
    else if (params.upMode == kUpBoard)
        top = buildBoardPart(levels, -params.wallWidth, outlines.topIn, colour, params.letterHeight, true, insets);
    else
        top = buildPlainPart(levels, outlines.base, outlines.topIn, -params.wallWidth, params.letterHeight, 0.0f,
                             true, 0.0f, insets);
    if (!top.ok()) return fail("top part", top);
    if (top.mesh.faces.empty()) return fail("top part", "no faces");
    if (params.upMode != kUpBoard && params.upMode != kUpStep) {
        // The plain top sits at the letter's height whatever the top mode's levels said.
        top.levels.totalHeight = top.levels.topStart = params.letterHeight;
    }
    levels = top.levels;
    outlines.topOut = top.out;
    if (params.upMode == kUpStep) outlines.topInner = top.inner;
    append(last_.bands, std::move(top.bands));
    float& uB = params.sideBumpUpperHeight;
    if (params.upMode == kUpBoard && uB > 0.0f)
        uB = params.topBoardHeight > uB ? 0.0f : uB - params.topBoardHeight;
    if (params.upMode == kUpStep) uB = upperBandUnderStep(uB, topEntry - levels.topStart);

    // Upper straight band.
    const float zT = levels.totalHeight;
    const float zHi = zT - (uB > 0.0f ? uB : 0.0f);
    std::vector<BodyMesh> topOuterWalls, topInnerWalls;
    if (uB > 0.0f) {
        wallsOn(topOuterWalls, top.mesh, outlines.topIn, zHi, zT);
        wallsOn(topInnerWalls, top.mesh, outlines.topOut, zHi, zT);
        for (BodyMesh& w : topOuterWalls) w.flipFaceWinding();
        for (BodyMesh& w : topInnerWalls) w.flipFaceWinding();
    }

    // One weld for the whole body: the side's strips, then the bottom with its band's walls,
    // then the top with its band's walls (each part after its walls, as mergePartMeshes2
    // orders them). Welded as parts first, the bottom and the top would be linked twice.
    const PartWithWalls ends[] = {{&bottomOuterWalls, &bottomInnerWalls, &bottom.mesh},
                                  {&topOuterWalls, &topInnerWalls, &top.mesh}};
    MeshWelder body;
    for (const PartWithWalls& end : ends) body.reserve(end.vertexCount(), end.faceCount());
    if (!buildSide(zLo, zHi, outlines, outlines.topIn, outlines.topOut, body, last_.bands))
        return fail("side", zHi > zLo ? "a slice of the bulge did not build"
                                      : "the straight bands leave no height for the bulge");
    for (const PartWithWalls& end : ends) end.weldInto(body);
    body.finish(item.mainMesh);
    if (std::string why = closedMeshFault(item.mainMesh); !why.empty()) return fail("body", why);
    finishItem(levels, outlines, last_.bands, item);
    return true;
}

}  // namespace qv
