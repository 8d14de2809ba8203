#pragma once
// A letter body's cross-section as a function of height: the base outline (leading
// section) and bands that say how the outline up to each band's top follows from it
// (offset linearly over the band's height, as a filled area or as a ring).

#include <cstdint>
#include <vector>

#include "geometry/contour.h"
#include "platform/math/mat4.h"
#include "platform/math/vec.h"

namespace qv {

struct BodySection {
    static constexpr std::int32_t kFilled = 0;
    static constexpr std::int32_t kRing = 1;

    std::int32_t pathCount = 0;  // kept equal to paths.size() by every operation here
    std::int32_t kind = kFilled;  // 0 filled, 1 ring, other: own paths unchanged
    float z0 = 0.0f;              // top of the band, mm
    float offset0 = 0.0f;         // outline offset at z0, mm (positive grows)
    float width0 = 0.0f;          // ring width term at z0, mm
    float extraOffset = 0.0f;     // added by the builder at the end of a build
    float z1 = 0.0f;              // bottom of the band, mm
    float offset1 = 0.0f;         // outline offset at z1
    float width1 = 0.0f;          // ring width term at z1
    bool bandFlag = false;
    std::vector<std::int32_t> pathPieces;  // mesh piece of each path, or -1; empty until tied
    IntPaths paths;                        // path units

    // Kind 0, no pieces, flag false, width0 and extraOffset 0.
    BodySection& initBodySection(float z0, float offset0, IntPaths paths, float z1, float offset1, float width1);
    // Copies the nine numbers, the flag, the pieces and the paths.
    BodySection& assignBodySection(const BodySection& other);
    // True when the first path runs clockwise (negative shoelace sum over its points taken
    // as floats); false without paths or for fewer than three points.
    bool checkSectionPaths() const;
};

struct BodySectionSet {
    std::vector<BodySection> bands;
    BodySection leading;  // its paths are the base outline every band's offsets start from

    void destroySectionSet();
    // Paths of bands and leading through m (x, y at z = 0, in mm); band heights become the
    // z of m applied to (0, 0, z); leading keeps its heights.
    void transformSections(Mat4 m);
    // Paths of bands and leading through m about centre; heights unchanged.
    void transformSectionsAbout(const Vec3& centre, const Mat4& m);
    // Reverses the point order of every band path (not of leading).
    void reverseSectionPaths();
    // out = leading with only the paths tied to piece p; its pathPieces is [p].
    void selectLeadingPiecePaths(std::int32_t piece, BodySection& out) const;
    // The bands and leading section of one mesh piece (empty when the piece owns no
    // leading path).
    void sectionsOfPiece(std::int32_t piece, std::vector<BodySection>& out, BodySection& outLeading) const;
};

// The outline of band b at its own top height, written into out, which the caller has made
// a copy of b. Offsets start from set.leading's paths.
void bandOutlineAt(const BodySectionSet& set, const BodySection& band, BodySection& out);

// Appends the cross-section at height z: the lowest band whose top lies at or above z,
// together with every following band of the same top. Bands must be sorted by z0.
void sectionOutlineAt(const BodySectionSet& set, float z, std::vector<BodySection>& out);

}  // namespace qv
