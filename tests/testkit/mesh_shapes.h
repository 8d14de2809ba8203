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
