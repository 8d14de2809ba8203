/*
 * Groups a mesh's faces into shells and totals each shell's signed volume and box, in two passes
 * over the same faces. The first pass joins the corners of each usable face into one union-find
 * set, so faces that share a vertex, directly or through a chain, end up under one root. The
 * second pass gives a root its shell number when the first of its faces is met, so shells come in
 * face order. Both passes skip the same faces, so a skipped face neither joins sets nor counts.
 */
#include "geometry/mesh_soundness.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

namespace qv {
namespace {

// A face (3, 3, 5) is dropped because two corners are the same vertex, as is any face naming a
// vertex index outside the list.
bool usableFace(const MeshFace& f, std::size_t vertexCount) {
    for (std::int32_t v : f.vertices)
        if (v < 0 || static_cast<std::size_t>(v) >= vertexCount) return false;
    return f.vertices[0] != f.vertices[1] && f.vertices[1] != f.vertices[2] && f.vertices[0] != f.vertices[2];
}

// Path halving: each step points x at its grandparent, which shortens later lookups. A root is the
// entry whose parent is itself.
std::size_t rootOf(std::vector<std::size_t>& parent, std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

}  // namespace

std::vector<MeshShell> meshShells(const BodyMesh& mesh) {
    const std::size_t V = mesh.vertices.size();
    std::vector<std::size_t> parent(V);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (const MeshFace& f : mesh.faces) {
        if (!usableFace(f, V)) continue;
        const std::size_t a = rootOf(parent, static_cast<std::size_t>(f.vertices[0]));
        // If a corner already shares root a, this writes parent[a] = a, which changes nothing.
        for (int i = 1; i < 3; ++i) parent[rootOf(parent, static_cast<std::size_t>(f.vertices[i]))] = a;
    }
    std::vector<MeshShell> shells;
    std::vector<std::int32_t> shellOf(V, -1);
    for (const MeshFace& f : mesh.faces) {
        if (!usableFace(f, V)) continue;
        // shellOf is indexed by root, so all faces under one root add to one shell; -1 means that
        // root has no shell yet.
        std::int32_t& s = shellOf[rootOf(parent, static_cast<std::size_t>(f.vertices[0]))];
        if (s < 0) {
            s = static_cast<std::int32_t>(shells.size());
            MeshShell& fresh = shells.emplace_back();
            const float inf = std::numeric_limits<float>::infinity();
            // Starts the box inverted so that the first corner's coordinates replace both bounds.
            fresh.box.set(Vec3(inf, inf, inf), Vec3(-inf, -inf, -inf));
        }
        MeshShell& shell = shells[static_cast<std::size_t>(s)];
        const Vec3& a = mesh.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const Vec3& b = mesh.vertices[static_cast<std::size_t>(f.vertices[1])].position;
        const Vec3& c = mesh.vertices[static_cast<std::size_t>(f.vertices[2])].position;
        const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
        // The signed volume of the tetrahedron from the origin to the face, a·(b×c)/6, computed in
        // double. Over a closed shell the origin's share cancels. Example: a=(1,0,0), b=(0,1,0),
        // c=(0,0,1) adds 1/6.
        shell.volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6.0;
        ++shell.faces;
        for (const Vec3* p : {&a, &b, &c}) {
            shell.box._min.x = std::min(shell.box._min.x, p->x);
            shell.box._min.y = std::min(shell.box._min.y, p->y);
            shell.box._min.z = std::min(shell.box._min.z, p->z);
            shell.box._max.x = std::max(shell.box._max.x, p->x);
            shell.box._max.y = std::max(shell.box._max.y, p->y);
            shell.box._max.z = std::max(shell.box._max.z, p->z);
        }
    }
    return shells;
}

}  // namespace qv
