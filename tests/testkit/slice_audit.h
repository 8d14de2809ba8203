#pragma once
// Checks of a closed triangle body that do not rely on any of the code under test: shells
// with their Euler characteristic and signed volume, and horizontal slices compared with an
// expected region through Clipper. Vertices are welded by exact position first, so a body
// whose parts do not meet exactly shows up as open or as extra shells.

#include <array>
#include <string>
#include <vector>

#include "geometry/body_mesh.h"
#include "platform/clipper.h"
#include "platform/math/vec.h"

namespace qv::testkit {

// A bare triangle list: positions and corner indices (counter-clockwise seen from outside).
struct TriangleSoup {
    std::vector<Vec3> positions;
    std::vector<std::array<int, 3>> triangles;
};

struct ShellInfo {
    int vertices = 0;
    int edges = 0;
    int faces = 0;
    int euler = 0;          // V - E + F: 2 for a sphere, 0 for a torus, 2 - 2g in general
    double volume = 0.0;    // signed: positive for an outward shell, negative for a cavity
    float minZ = 0.0f;
    float maxZ = 0.0f;
};

// The faces and positions of a mesh; nothing else of it is looked at.
TriangleSoup soupOf(const BodyMesh& mesh);

// A copy of the mesh's faces on vertices welded by exact position (-0 equals 0), for the
// closed-body audit: a body whose parts meet exactly passes it even where the parts were
// never welded into shared vertices.
BodyMesh weldedByPosition(const BodyMesh& mesh);

// Shells (face sets connected through shared welded vertices), in order of their lowest
// face index.
std::vector<ShellInfo> shellsOf(const TriangleSoup& soup);

// Sum of the signed volumes of all faces (mm^3).
double signedVolume(const TriangleSoup& soup);

// The region enclosed by the body at height z, as Clipper paths in thousandths of a
// millimetre (rounded to nearest), filled with the positive winding rule so that cavities
// subtract. z must not coincide with a vertex height; `error` says why a slice failed
// (open chains, vertex on the plane).
bool sliceRegion(const TriangleSoup& soup, float z, ClipperLib::Paths& region, std::string* error = nullptr);
// The same slice filled with another rule: pftNegative gives where the section's loops wind
// the wrong way, a hollow's outline outside the material around it (empty for a sound body).
bool sliceRegion(const TriangleSoup& soup, float z, ClipperLib::Paths& region, ClipperLib::PolyFillType fill,
                 std::string* error = nullptr);

// Area (mm^2) of the symmetric difference between two regions given in path units.
double xorArea(const ClipperLib::Paths& a, const ClipperLib::Paths& b);

// Area (mm^2) of a region given in path units, holes subtracted.
double regionArea(const ClipperLib::Paths& region);

// The expected region as Clipper sees it: the even-odd union of `outline` minus the
// even-odd union of `inner` (empty `inner`: the full outline). Path units.
ClipperLib::Paths ringRegion(const ClipperLib::Paths& outline, const ClipperLib::Paths& inner);

// The same closed path, whatever its starting point.
bool sameCycle(const ClipperLib::Path& a, const ClipperLib::Path& b);

}  // namespace qv::testkit
