#include "builders/hand_over_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "geometry/mesh_soundness.h"

namespace qv {

std::string handOverFault(const BodyMesh& mesh) {
    const std::vector<MeshShell> shells = meshShells(mesh);
    auto holds = [](const AABB& outer, const AABB& inner) {
        return outer._min.x <= inner._min.x && outer._min.y <= inner._min.y && outer._min.z <= inner._min.z &&
               outer._max.x >= inner._max.x && outer._max.y >= inner._max.y && outer._max.z >= inner._max.z;
    };
    char text[160];
    for (const MeshShell& s : shells) {
        if (s.volume > 0.0) continue;
        // A hollow faces inwards and lies inside a larger shell that faces outwards.
        const bool hollow = s.volume < 0.0 && std::any_of(shells.begin(), shells.end(), [&](const MeshShell& o) {
                                return o.volume > -s.volume && holds(o.box, s.box);
                            });
        if (hollow) continue;
        std::snprintf(text, sizeof text, "a shell of the body is turned inside out (volume %.1f mm3, z %.2f to %.2f mm)",
                      s.volume, static_cast<double>(s.box._min.z), static_cast<double>(s.box._max.z));
        return text;
    }
    if (const FaceCrossings crossing = findFaceCrossings(mesh, FacesCompared::Skins); crossing.pairs > 0) {
        std::snprintf(text, sizeof text,
                      "faces of the body pass through each other (%zu pairs, one at x %.2f, y %.2f, z %.2f mm)",
                      crossing.pairs, static_cast<double>(crossing.at.x), static_cast<double>(crossing.at.y),
                      static_cast<double>(crossing.at.z));
        return text;
    }
    return {};
}

}  // namespace qv
