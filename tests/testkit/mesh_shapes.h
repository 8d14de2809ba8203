#pragma once
// Small meshes for tests and benchmarks: vertices and faces only (no links built), all
// closed bodies wound counter-clockwise seen from outside. Header-only so that benchmark
// programs can use it without the test library.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "geometry/body_mesh.h"

namespace qv::testkit {

struct Tri {
    std::int32_t a, b, c;
};

// A mesh with the given positions and corner triples; nothing else set.
inline BodyMesh makeMesh(const std::vector<Vec3>& positions, const std::vector<Tri>& triangles) {
    BodyMesh mesh;
    mesh.vertices.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) mesh.vertices[i].position = positions[i];
    mesh.faces.resize(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        mesh.faces[i].vertices[0] = triangles[i].a;
        mesh.faces[i].vertices[1] = triangles[i].b;
        mesh.faces[i].vertices[2] = triangles[i].c;
    }
    return mesh;
}

// Axis-aligned box from lo to hi: 8 vertices, 12 faces.
inline BodyMesh makeBox(const Vec3& lo, const Vec3& hi) {
    std::vector<Vec3> p = {
        {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
        {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z},
    };
    std::vector<Tri> t = {
        {0, 2, 1}, {0, 3, 2},  // bottom, facing -z
        {4, 5, 6}, {4, 6, 7},  // top, facing +z
        {0, 1, 5}, {0, 5, 4},  // front, facing -y
        {1, 2, 6}, {1, 6, 5},  // right, facing +x
        {2, 3, 7}, {2, 7, 6},  // back, facing +y
        {3, 0, 4}, {3, 4, 7},  // left, facing -x
    };
    return makeMesh(p, t);
}

// Straight prism over an outline wound counter-clockwise seen from +z, from z0 to z1, with
// the given triangles of the outline (indices into it, counter-clockwise) as floor and top.
// Outline point i is vertex i at z0 and vertex n + i at z1.
inline BodyMesh makePrism(const std::vector<Vec2>& outline, const std::vector<Tri>& cap, float z0, float z1) {
    const auto n = static_cast<std::int32_t>(outline.size());
    std::vector<Vec3> p;
    for (const Vec2& q : outline) p.emplace_back(q.x, q.y, z0);
    for (const Vec2& q : outline) p.emplace_back(q.x, q.y, z1);
    std::vector<Tri> t;
    for (const Tri& c : cap) {
        t.push_back({c.a, c.c, c.b});
        t.push_back({c.a + n, c.b + n, c.c + n});
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = (i + 1) % n;
        t.push_back({i, j, j + n});
        t.push_back({i, j + n, i + n});
    }
    return makeMesh(p, t);
}

// A 3 x 2 block, 1 high, with a 1 x 1 notch cut into the middle of its far side: inside
// corners whose faces come close without touching.
inline BodyMesh makeNotchedBlock() {
    return makePrism({{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},
                     {{1, 2, 3}, {1, 3, 4}, {0, 1, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 7}}, 0.0f, 1.0f);
}

// Several closed bodies as one mesh (several shells), vertices not shared.
inline BodyMesh joinMeshes(std::initializer_list<BodyMesh> parts) {
    BodyMesh mesh;
    for (const BodyMesh& part : parts) {
        const auto base = static_cast<std::int32_t>(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), part.vertices.begin(), part.vertices.end());
        for (MeshFace f : part.faces) {
            for (auto& c : f.vertices) c += base;
            mesh.faces.push_back(f);
        }
    }
    return mesh;
}

// Tetrahedron with corners (0,0,0), (1,0,0), (0,1,0), (0,0,1): volume 1/6.
inline BodyMesh makeTetrahedron() {
    return makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
}

// Torus about the z axis: ring radius R, tube radius r, `around` segments along the ring
// and `tube` segments around the tube; 2 * around * tube faces, around * tube vertices.
// Vertex (i, j) has index i * tube + j.
inline BodyMesh makeTorus(int around, int tube, float R = 10.0f, float r = 3.0f) {
    BodyMesh mesh;
    mesh.vertices.resize(static_cast<std::size_t>(around) * static_cast<std::size_t>(tube));
    const double twoPi = 6.283185307179586;
    for (int i = 0; i < around; ++i) {
        const double theta = twoPi * i / around;
        for (int j = 0; j < tube; ++j) {
            const double phi = twoPi * j / tube;
            const double ring = R + r * std::cos(phi);
            mesh.vertices[static_cast<std::size_t>(i * tube + j)].position =
                Vec3(static_cast<float>(ring * std::cos(theta)), static_cast<float>(ring * std::sin(theta)),
                     static_cast<float>(r * std::sin(phi)));
        }
    }
    mesh.faces.reserve(static_cast<std::size_t>(2) * static_cast<std::size_t>(around) * static_cast<std::size_t>(tube));
    auto at = [&](int i, int j) { return static_cast<std::int32_t>((i % around) * tube + (j % tube)); };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < tube; ++j) {
            const std::int32_t v00 = at(i, j), v10 = at(i + 1, j), v11 = at(i + 1, j + 1), v01 = at(i, j + 1);
            MeshFace f;
            f.vertices[0] = v00;
            f.vertices[1] = v10;
            f.vertices[2] = v11;
            mesh.faces.push_back(f);
            f.vertices[1] = v11;
            f.vertices[2] = v01;
            mesh.faces.push_back(f);
        }
    }
    return mesh;
}

}  // namespace qv::testkit
