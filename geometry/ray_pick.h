#pragma once
// Picking: which of a list of meshes a ray from the eye meets first, and on which face.
// Both screens pick through here; they differ only in which faces may be touched, which
// each says with its FaceFilter (the design screen takes either side of a face, the print
// screen only faces turned towards the eye, so a body seen through its open back cannot be
// grabbed from behind).

#include <cstdint>
#include <optional>
#include <span>

#include "geometry/body_mesh.h"
#include "platform/math/aabb.h"
#include "platform/math/ray.h"
#include "platform/math/vec.h"

namespace qv {

// Which faces a ray may hit.
struct FaceFilter {
    bool frontOnly = false;
    Vec3 towardsEye;  // with frontOnly: a face counts only when its normal points this way

    static FaceFilter anySide() { return {}; }
    static FaceFilter facing(const Vec3& towardsEye) { return {true, towardsEye}; }
    bool accepts(const Vec3& faceNormal) const { return !frontOnly || faceNormal.dot(towardsEye) > 1e-6f; }
};

// One mesh to pick from. A null mesh is not pickable (a hidden body); bounds are the
// mesh's own (the caller's cached BodyMesh::getMeshBounds), used to skip it early.
struct PickTarget {
    const BodyMesh* mesh = nullptr;
    AABB bounds;
};

struct PickHit {
    std::int32_t target = -1;  // index into the targets
    std::int32_t face = -1;    // index into that mesh's faces
    float distance = 0.0f;     // along the ray's unit direction
    Vec3 point;                // where the ray meets the face
    Vec3 normal;               // the face's stored normal
};

// The nearest accepted face any target's mesh shows along the ray; on equal distances the
// earlier target and, within one, the earlier face wins. Faces without vertices and faces
// whose vertex indices lie outside the mesh are skipped.
std::optional<PickHit> pickNearest(std::span<const PickTarget> targets, const Ray& ray, const FaceFilter& filter);

}  // namespace qv
