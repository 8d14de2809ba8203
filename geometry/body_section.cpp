/*
 * Derives and edits a body's height-dependent cross-sections held as integer paths. A
 * BodySectionSet keeps a leading section, whose paths form the base outline, plus bands that each
 * give an outline offset, and for rings a width, at their top z0 and bottom z1. An outline at some
 * height offsets the leading paths by the linearly interpolated amount, either as a filled area or
 * as the even-odd union of two offsets. Paths are index-aligned with pathPieces so sections can be
 * split per mesh piece, and each operation keeps pathCount in step with paths. sectionOutlineAt
 * expects bands sorted by z0.
 */
#include "geometry/body_section.h"

#include <algorithm>
#include <utility>

#include "geometry/polygon_ops.h"
#include "geometry/units.h"

namespace qv {

namespace {

// The base outline offset by mm millimetres (whole path units), cleaned at 0.05 mm.
IntPaths baseOffset(const BodySectionSet& set, float mm) {
    return offsetPathsMm(set.leading.paths, mm, 0.05f);
}

// Even-odd union of two path sets: two nested outlines give the ring between them.
IntPaths ring(const IntPaths& a, const IntPaths& b) { return unitePaths(a, b); }

IntPoint transformPathPoint(const Mat4& m, const IntPoint& p) {
    // Path units go to millimetres at z = 0, through m, and back; the z of the result is dropped.
    const Vec3 q = m.transformPoint(Vec3(pathUnitsToMm(p.X), pathUnitsToMm(p.Y), 0.0f));
    return IntPoint(mmToPathUnits(q.x), mmToPathUnits(q.y));
}

IntPoint transformPathPointAbout(const Mat4& m, const Vec3& centre, const IntPoint& p) {
    // The point is taken relative to centre, including centre's z, before m and shifted back
    // after; only x and y are kept.
    const Vec3 q = m.transformPoint(Vec3(pathUnitsToMm(p.X), pathUnitsToMm(p.Y), 0.0f) - centre) + centre;
    return IntPoint(mmToPathUnits(q.x), mmToPathUnits(q.y));
}

template <typename F>
void forEachPoint(IntPaths& paths, F&& f) {
    for (IntPath& path : paths) {
        for (IntPoint& p : path) p = f(p);
    }
}

void setPathCount(BodySection& s) { s.pathCount = static_cast<std::int32_t>(s.paths.size()); }

// A copy of band with only the paths tied to piece.
void copyPiecePaths(const BodySection& band, std::int32_t piece, BodySection& out) {
    // Every scalar field and the flag are copied while the paths are filtered. A path with no
    // pathPieces entry is dropped, because k stops at the shorter list.
    out.pathCount = 0;
    out.kind = band.kind;
    out.z0 = band.z0;
    out.offset0 = band.offset0;
    out.width0 = band.width0;
    out.extraOffset = band.extraOffset;
    out.z1 = band.z1;
    out.offset1 = band.offset1;
    out.width1 = band.width1;
    out.bandFlag = band.bandFlag;
    out.pathPieces.assign(1, piece);
    out.paths.clear();
    for (std::size_t k = 0; k < band.paths.size() && k < band.pathPieces.size(); ++k) {
        if (band.pathPieces[k] == piece) out.paths.push_back(band.paths[k]);
    }
    setPathCount(out);
}

}  // namespace

BodySection& BodySection::initBodySection(float z0In, float offset0In, IntPaths pathsIn, float z1In, float offset1In,
                                          float width1In) {
    // pathsIn is moved in rather than copied, and *this is returned so calls can be chained.
    kind = kFilled;
    z0 = z0In;
    offset0 = offset0In;
    width0 = 0.0f;
    extraOffset = 0.0f;
    z1 = z1In;
    offset1 = offset1In;
    width1 = width1In;
    bandFlag = false;
    pathPieces.clear();
    paths = std::move(pathsIn);
    setPathCount(*this);
    return *this;
}

BodySection& BodySection::assignBodySection(const BodySection& other) {
    if (this != &other) *this = other;
    return *this;
}

bool BodySection::checkSectionPaths() const {
    if (paths.empty() || paths.front().size() < 3) return false;
    const IntPath& p = paths.front();
    // The square (0,0), (0,1), (1,1), (1,0) sums 0 - 1 - 1 + 0 = -2 and counts as clockwise.
    // Products are formed in float.
    float sum = 0.0f;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const IntPoint& a = p[i];
        const IntPoint& b = p[(i + 1) % p.size()];
        sum += static_cast<float>(a.X) * static_cast<float>(b.Y) - static_cast<float>(a.Y) * static_cast<float>(b.X);
    }
    return sum < 0.0f;
}

void BodySectionSet::destroySectionSet() {
    leading = BodySection();
    bands.clear();
    // shrink_to_fit only asks the vector to release its storage; the standard leaves that to the
    // library.
    bands.shrink_to_fit();
}

void BodySectionSet::transformSections(Mat4 m) {
    for (BodySection& band : bands) {
        forEachPoint(band.paths, [&](const IntPoint& p) { return transformPathPoint(m, p); });
        // Heights go through m as the point (0, 0, z), so a z translation or scale in m moves
        // them.
        band.z0 = m.transformPoint(Vec3(0.0f, 0.0f, band.z0)).z;
        band.z1 = m.transformPoint(Vec3(0.0f, 0.0f, band.z1)).z;
    }
    forEachPoint(leading.paths, [&](const IntPoint& p) { return transformPathPoint(m, p); });
}

void BodySectionSet::transformSectionsAbout(const Vec3& centre, const Mat4& m) {
    for (BodySection& band : bands) {
        forEachPoint(band.paths, [&](const IntPoint& p) { return transformPathPointAbout(m, centre, p); });
    }
    forEachPoint(leading.paths, [&](const IntPoint& p) { return transformPathPointAbout(m, centre, p); });
}

void BodySectionSet::reverseSectionPaths() {
    for (BodySection& band : bands) {
        for (IntPath& path : band.paths) std::reverse(path.begin(), path.end());
    }
}

void BodySectionSet::selectLeadingPiecePaths(std::int32_t piece, BodySection& out) const {
    // Starts from a full copy of leading so every scalar field carries over, then refills the
    // paths with the matching ones.
    out.assignBodySection(leading);
    out.paths.clear();
    for (std::size_t k = 0; k < leading.paths.size() && k < leading.pathPieces.size(); ++k) {
        if (leading.pathPieces[k] == piece) out.paths.push_back(leading.paths[k]);
    }
    out.pathPieces.assign(1, piece);
    setPathCount(out);
}

void BodySectionSet::sectionsOfPiece(std::int32_t piece, std::vector<BodySection>& out,
                                     BodySection& outLeading) const {
    out.clear();
    selectLeadingPiecePaths(piece, outLeading);
    // Without a leading path the piece has no base outline, so no band is gathered and out stays
    // empty.
    if (outLeading.paths.empty()) return;
    for (const BodySection& band : bands) {
        BodySection copy;
        copyPiecePaths(band, piece, copy);
        if (!copy.paths.empty()) out.push_back(std::move(copy));
    }
}

void bandOutlineAt(const BodySectionSet& set, const BodySection& band, BodySection& out) {
    // A ring starts from the band's own paths when offset0 is 0, otherwise from the base offset by
    // offset0, and its second outline sits width0 further out. With offset0 = 2 and width0 = 1.5
    // the ring lies between offsets 2 and 3.5. A zero width0 keeps the caller's copied paths.
    if (band.kind == BodySection::kRing) {
        IntPaths first = band.offset0 != 0.0f ? baseOffset(set, band.offset0) : band.paths;
        const float second = band.offset0 + band.width0;
        if (second != band.offset0) out.paths = ring(first, baseOffset(set, second));
    } else if (band.offset0 != 0.0f) {
        out.paths = baseOffset(set, band.offset0);
    }
    setPathCount(out);
}

void sectionOutlineAt(const BodySectionSet& set, float z, std::vector<BodySection>& out) {
    // Whether a band at or above z was found, and its top: the walk ends at the first band
    // above that top. A flag rather than a sentinel height, since bands may lie below 0.
    bool found = false;
    float foundTop = 0.0f;
    for (const BodySection& band : set.bands) {
        // Bands are sorted by z0, so the first band above the first matched top ends the walk.
        if (found && band.z0 > foundTop) break;
        if (band.z0 == z) {
            BodySection copy(band);
            copy.z0 = z;
            bandOutlineAt(set, band, copy);
            setPathCount(copy);
            out.push_back(std::move(copy));
        } else if (band.z0 > z) {
            BodySection copy(band);
            copy.z0 = z;
            float m = 0.0f;
            const bool constant = band.offset0 == band.offset1 && band.width0 == band.width1;
            // m runs from 0 at z0 to 1 at z1 and is not clamped. With z0 = 10, z1 = 0, offset0 =
            // 2, offset1 = 0 and z = 5, m = 0.5 and g = 1. A flat band, or one with constant
            // offset and width, uses its top values.
            if (band.z0 != band.z1 && !constant) m = (band.z0 - z) / (band.z0 - band.z1);
            const float g = band.offset0 + (band.offset1 - band.offset0) * m;
            if (band.kind == BodySection::kFilled) {
                if (g != 0.0f) copy.paths = baseOffset(set, g);
            } else if (band.kind == BodySection::kRing) {
                const float t = band.width0 + (band.width1 - band.width0) * m + g;
                if (g != 0.0f) {
                    // t adds the interpolated width to g; when t equals g the result is a filled
                    // outline at g.
                    copy.paths = t != g ? ring(baseOffset(set, g), baseOffset(set, t)) : baseOffset(set, g);
                } else if (t != 0.0f) {
                    // At zero offset, the ring's inner outline is the band's own paths.
                    copy.paths = ring(band.paths, baseOffset(set, t));
                }
            }
            setPathCount(copy);
            // Unlike the exact-height branch, an empty result is not appended here.
            if (!copy.paths.empty()) out.push_back(std::move(copy));
        } else {
            continue;
        }
        if (!found) {
            found = true;
            foundTop = band.z0;
        }
    }
}

}  // namespace qv
