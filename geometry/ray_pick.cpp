/*
 * Finds the face nearest along a ray over a list of meshes. A target whose bounds the ray misses
 * is skipped whole; each face with valid vertex indices and a normal the filter accepts is then
 * tested as the triangle of its first three vertices, and the smallest distance wins.
 */
#include "geometry/ray_pick.h"

#include <cfloat>

namespace qv {

std::optional<PickHit> pickNearest(std::span<const PickTarget> targets, const Ray& ray, const FaceFilter& filter) {
    std::optional<PickHit> best;
    float nearest = FLT_MAX;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const BodyMesh* mesh = targets[t].mesh;
        if (!mesh || !ray.intersects(targets[t].bounds)) continue;
        const std::size_t vertexCount = mesh->vertices.size();
        for (std::size_t f = 0; f < mesh->faces.size(); ++f) {
            const MeshFace& face = mesh->faces[f];
            bool inside = true;
            for (const std::int32_t v : face.vertices) {
                // Any index outside the vertex list drops the face before its positions are read.
                if (v < 0 || static_cast<std::size_t>(v) >= vertexCount) inside = false;
            }
            if (!inside || !filter.accepts(face.normal)) continue;
            const Vec3& a = mesh->vertices[static_cast<std::size_t>(face.vertices[0])].position;
            const Vec3& b = mesh->vertices[static_cast<std::size_t>(face.vertices[1])].position;
            const Vec3& c = mesh->vertices[static_cast<std::size_t>(face.vertices[2])].position;
            float distance = 0.0f;
            // The comparison is strict, so on equal distance the earlier target and face are kept;
            // with no hit at all the result stays empty.
            if (ray.intersects(a, b, c, &distance) && distance < nearest) {
                nearest = distance;
                best = PickHit{static_cast<std::int32_t>(t), static_cast<std::int32_t>(f), distance,
                               ray._origin + ray._direction * distance, face.normal};
            }
        }
    }
    return best;
}

}  // namespace qv
