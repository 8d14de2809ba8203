// Finishing steps that fill the item beyond its main mesh: the support body that bridges
// the separate pieces of a letter on the bed, one interior point per piece of the bottom's
// inner outline (hole points for the slicer), and the four outline sets of the export.
#include "builders/support_and_outlines.h"

#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/section_ties.h"
#include "geometry/polygon_ops.h"
#include "geometry/support_bridges.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"

namespace qv {
namespace {

// Piece entry of the support's paths in the band that carries them.
constexpr std::int32_t kSupportPathPiece = -1000;

std::vector<Contour> toContours(const IntPaths& paths) { return contoursFromPaths(paths); }

}  // namespace

void pathToContour(const IntPath& path, Contour& contour) {
    std::vector<Contour> one = contoursFromPaths(IntPaths{path});
    contour = std::move(one.front());
}

void Model3DBase::buildSupportMesh(const IntPaths& bottomInPaths, ModelItem& item) const {
    if (!params.withSupport) return;
    BodySection scratch;
    if (item.sections.bands.empty()) {
        // No band to take the pieces from (a profile that runs this step before it has
        // bands): the outline is tied to the pieces of the main mesh here, and the support's
        // paths are kept by no band, since the item is meant to have none.
        BodySectionSet outline;
        outline.leading.paths = bottomInPaths;
        outline.leading.pathCount = static_cast<std::int32_t>(bottomInPaths.size());
        const int pieces = labelBodyPieces(item.mainMesh);
        tieSectionsToPieces(outline, item.mainMesh, pieces);
        contoursToSolid(params.wallWidth, bottomInPaths, outline.leading.pathPieces, item.supportMesh, scratch);
        return;
    }
    BodySection& first = item.sections.bands.front();
    if (!contoursToSolid(params.wallWidth, bottomInPaths, first.pathPieces, item.supportMesh, scratch)) return;
    for (IntPath& path : scratch.paths) {
        first.paths.push_back(std::move(path));
        first.pathPieces.push_back(kSupportPathPiece);
    }
    first.pathCount = static_cast<std::int32_t>(first.paths.size());
}

std::vector<Vec2> Model3DBase::pieceInteriorPoints(const IntPaths& paths) const {
    std::vector<Vec2> points;
    // 0.4 path units: the outline is only cleaned.
    const IntPaths cleaned = offsetPaths(paths, 0.4f, 0.05f);
    BodyMesh mesh;
    if (!triangulateContours(toContours(cleaned), mesh, kCapSwitches) || mesh.faces.empty()) return points;
    const int pieces = mesh.labelConnectedParts();
    for (int piece = 0; piece < pieces; ++piece) {
        std::int32_t kept = -1;
        float keptArea = -1.0f;
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            if (mesh.vertices.at(static_cast<std::size_t>(mesh.faces[f].vertices[0])).label != piece) continue;
            const float area = mesh.faceArea(static_cast<std::int32_t>(f));
            if (area > keptArea) {
                keptArea = area;
                kept = static_cast<std::int32_t>(f);
            }
            if (area > 100.0f) break;  // large enough: no need to look further
        }
        if (kept < 0) continue;
        const MeshFace& face = mesh.faces[static_cast<std::size_t>(kept)];
        const Vec3& p = mesh.vertices[static_cast<std::size_t>(face.vertices[0])].position;
        const Vec3& q = mesh.vertices[static_cast<std::size_t>(face.vertices[1])].position;
        const Vec3& r = mesh.vertices[static_cast<std::size_t>(face.vertices[2])].position;
        points.emplace_back(((p.x + q.x) / 2.0f + r.x) / 2.0f, ((p.y + q.y) / 2.0f + r.y) / 2.0f);
    }
    return points;
}

void Model3DBase::fillOutlineSets(const LetterOutlines& o, ModelItem& item) const {
    OutlineSets sets = outlineSets(o, item.sections.bands.empty());
    item.bottomOutline = std::move(sets.bottom);
    item.topOutline = std::move(sets.top);
    item.bottomInnerOutline = std::move(sets.bottomInner);
    item.topInnerOutline = std::move(sets.topInner);
}

OutlineSets Model3DBase::outlineSets(const LetterOutlines& o, bool noBands) const {
    OutlineSets sets;
    const IntPaths& bottomInPaths = o.bottomIn;
    const IntPaths& bottomOutPaths = o.bottomOut;
    const IntPaths& topInPaths = o.topIn;
    const IntPaths& topOutPaths = o.topOut;
    const IntPaths& topInnerPaths = o.topInner;
    const float pen = params.penWidth;
    const bool leaning = params.leanOn && params.leanAngle > 0.0f;
    // An opening that drops parts narrower than two pen widths, unless that changes the
    // number of outlines. Bottom and top often have the same outline (walls that stand
    // straight up), and the same opening of it is then made once.
    const IntPaths* openedFrom = nullptr;
    float openedGrow = 0.0f;
    std::vector<Contour> openedContours;
    auto opening = [&](const IntPaths& paths, float grow) {
        if (openedFrom == nullptr || openedGrow != grow || *openedFrom != paths) {
            IntPaths opened = offsetBy(offsetBy(paths, -pen), grow);
            if (opened.size() != paths.size()) opened = paths;
            openedFrom = &paths;
            openedGrow = grow;
            openedContours = toContours(opened);
        }
        return openedContours;
    };

    if (params.downMode != kDownBoard) {
        const bool widenedOut = params.downMode == kDownWidened && params.widenOutward;
        sets.bottom = toContours(widenedOut ? offsetBy(bottomInPaths, params.widenWidth) : bottomInPaths);
        if (noBands) {
            sets.bottomInner = toContours(bottomOutPaths);
        } else {
            sets.bottomInner = opening(bottomOutPaths, pen + 0.3f);
        }
    }
    if (params.upMode == kUpPlain || params.upMode == kUpStep) sets.top = toContours(topInPaths);

    if (params.upMode == kUpStep || params.upMode == kUpFillet) {
        float grow;
        if (noBands)
            grow = (leaning || params.upMode == kUpFillet) ? pen - 0.1f : pen;
        else if (params.upMode == kUpFillet)
            grow = pen - 0.1f;
        else
            grow = leaning ? pen + 0.25f : pen + 0.3f;
        sets.topInner = opening(topInnerPaths, grow);
    } else if (params.upMode == kUpPlain) {
        if (noBands) {
            sets.topInner = toContours(topOutPaths);
        } else {
            sets.topInner = opening(topOutPaths, leaning ? pen + 0.25f : pen + 0.3f);
        }
    }
    return sets;
}

}  // namespace qv
