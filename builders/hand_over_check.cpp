#include "builders/hand_over_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "geometry/mesh_soundness.h"

namespace qv {
namespace {

// mm^3: a cube a tenth of a millimetre across.
constexpr double kLeastVolume = 1e-3;

}  // namespace

std::string handOverFault(const BodyMesh& mesh) {
    const std::vector<MeshShell> shells = meshShells(mesh);
    auto holds = [](const AABB& outer, const AABB& inner) {
        return outer._min.x <= inner._min.x && outer._min.y <= inner._min.y && outer._min.z <= inner._min.z &&
               outer._max.x >= inner._max.x && outer._max.y >= inner._max.y && outer._max.z >= inner._max.z;
    };
    char text[160];
    for (const MeshShell& s : shells) {
        // A flat sliver of a shell (its faces in pairs back to back) encloses nothing and
        // turns nothing over: only a volume below rounding's reach counts.
        if (s.volume > -kLeastVolume) continue;
        // A hollow faces inwards and lies inside a larger shell that faces outwards.
        const bool hollow = std::any_of(shells.begin(), shells.end(), [&](const MeshShell& o) {
                                return o.volume > -s.volume && holds(o.box, s.box);
                            });
        if (hollow) continue;
        std::snprintf(text, sizeof text, "a shell of the body is turned inside out (volume %.1f mm3, z %.2f to %.2f mm)",
                      s.volume, static_cast<double>(s.box._min.z), static_cast<double>(s.box._max.z));
        return text;
    }
    return {};
}

}  // namespace qv
