/*
 * Builds the lean profile's bands and flat rings and turns each to face a chosen side. uprightWall
 * extrudes every path into a band of triangles between two heights. faceRadially and wallsOn
 * decide by the sign of a summed flux, and faceVertically by the sign of the summed normal z; each
 * flips the winding when that sign disagrees with the side asked for.
 */
#include "builders/lean_surfaces.h"

#include "builders/part_operations.h"
#include "geometry/units.h"

namespace qv {
namespace {

struct Normal {
    double x, y, z;
};

// The cross product (b−a)×(c−a) is left unnormalised. Its length is twice the triangle's area, so
// larger faces weigh more in the sums below.
Normal faceNormal(const BodyMesh& mesh, const MeshFace& f) {
    const Vec3& a = mesh.vertices.at(f.vertices[0]).position;
    const Vec3& b = mesh.vertices.at(f.vertices[1]).position;
    const Vec3& c = mesh.vertices.at(f.vertices[2]).position;
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

}  // namespace

void uprightWall(const IntPaths& X, float za, float zb, BodyMesh& wall) {
    wall.clearBodyMesh();
    for (const IntPath& path : X) {
        const int n = static_cast<int>(path.size());
        // Paths of fewer than three points enclose nothing, so no band is made for them.
        if (n < 3) continue;
        const int first = static_cast<int>(wall.vertices.size());
        // The bottom ring takes first..first+n−1 and the top ring the next n. For example, n=4 and
        // first=0 give bottom 0..3 and top 4..7.
        wall.vertices.resize(wall.vertices.size() + 2 * static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const float x = pathUnitsToMm(path[k].X), y = pathUnitsToMm(path[k].Y);
            wall.vertices[first + k].position = Vec3(x, y, za);
            wall.vertices[first + n + k].position = Vec3(x, y, zb);
        }
        for (int k = 0; k < n; ++k) {
            // The index wraps so the last quad closes the loop: with n=4, k=3 gives k1=0.
            const int k1 = (k + 1) % n;
            MeshFace f0, f1;
            f0.vertices[0] = first + k;
            f0.vertices[1] = first + k1;
            f0.vertices[2] = first + n + k;
            f1.vertices[0] = first + k1;
            f1.vertices[1] = first + n + k1;
            f1.vertices[2] = first + n + k;
            wall.faces.push_back(f0);
            wall.faces.push_back(f1);
        }
    }
    wall.buildMeshTopology();
}

namespace {

double radialFlux(const BodyMesh& mesh) {
    double flux = 0.0;
    for (const MeshFace& f : mesh.faces) {
        const Normal n = faceNormal(mesh, f);
        double cx = 0.0, cy = 0.0;
        for (int i = 0; i < 3; ++i) {
            cx += mesh.vertices.at(f.vertices[i]).position.x;
            cy += mesh.vertices.at(f.vertices[i]).position.y;
        }
        // Each face adds its normal dotted with the horizontal part of its centroid.
        flux += n.x * cx / 3.0 + n.y * cy / 3.0;
    }
    return flux;
}

}  // namespace

void faceRadially(BodyMesh& mesh, bool outward) {
    const double flux = radialFlux(mesh);
    // Zero flux, from an empty mesh or a band without height, shows no side, so the winding is
    // kept.
    if (flux == 0.0) return;
    if ((flux > 0.0) != outward) mesh.flipFaceWinding();
}

void faceVertically(BodyMesh& mesh, bool up) {
    double z = 0.0;
    for (const MeshFace& f : mesh.faces) z += faceNormal(mesh, f).z;
    if (z == 0.0) return;
    if ((z > 0.0) != up) mesh.flipFaceWinding();
}

bool flatRing(const IntPaths& X, const IntPaths& Y, float z, bool up, BodyMesh& mesh) {
    mesh.clearBodyMesh();
    if (X.empty() || Y.empty()) return false;
    if (!ringBetween(X, Y, mesh)) return false;
    setZ(mesh, z);
    faceVertically(mesh, up);
    return true;
}

void wallsOn(BodyMesh& part, const IntPaths& X, float za, float zb, bool outward, std::vector<BodyMesh>& walls) {
    VertexKeyMap set;
    outlinePointSet(X, set);
    buildWallsOnSet(walls, part, set, za, zb);
    // One wall per loop, all wound alike: a hole's wall alone would be judged the wrong way
    // round, so they are judged together.
    double flux = 0.0;
    for (const BodyMesh& w : walls) flux += radialFlux(w);
    if (flux == 0.0 || (flux > 0.0) == outward) return;
    for (BodyMesh& w : walls) w.flipFaceWinding();
}

}  // namespace qv
