/*
 * Ties each outline path of a section set to a mesh piece by voting. tieSectionsToPieces builds
 * one vertex-key map of the whole mesh, then runs tiePathsToPieces over every band and then the
 * leading section. Each path's points vote for the label of the mesh vertex they land on; the
 * most-voted piece wins.
 */
#include "geometry/section_ties.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "geometry/units.h"

namespace qv {

namespace {

// Points sampled per path once a vote exists.
constexpr std::size_t kSampledPoints = 16;

// Throws for any label outside 0 .. votes.size() - 1, so with a pieceCount of zero or below, every
// vote throws.
void vote(std::vector<int>& votes, std::int32_t piece) {
    if (piece < 0 || static_cast<std::size_t>(piece) >= votes.size()) {
        throw std::out_of_range("vertex label outside the piece count");
    }
    ++votes[static_cast<std::size_t>(piece)];
}

}  // namespace

int tiePathsToPieces(const BodyMesh& mesh, int pieceCount, const VertexKeyMap& map, BodySection& band) {
    band.pathPieces.assign(band.paths.size(), -1);
    // Rounded exactly as vertex keys are, so that the look-ups below compare equal.
    const float keyZ = std::round(band.z0 * kPathUnitsPerMm);  // as VertexKeyMap::vertexKey
    std::vector<int> votes(static_cast<std::size_t>(pieceCount > 0 ? pieceCount : 0));
    for (std::size_t k = 0; k < band.paths.size(); ++k) {
        const IntPath& path = band.paths[k];
        std::fill(votes.begin(), votes.end(), 0);
        bool voted = false;
        // Exact look-ups: the vertex at the point at the band's height, else at height 0.
        for (std::size_t j = 0; j < path.size(); ++j) {
            // Stops after sixteen points only once a vote exists; a path with no hit yet is
            // scanned to its end.
            if (j >= kSampledPoints && voted) break;
            const float x = static_cast<float>(path[j].X);
            const float y = static_cast<float>(path[j].Y);
            auto found = map.findVertexKey(Vec3(x, y, keyZ));
            if (!found) found = map.findVertexKey(Vec3(x, y, 0.0f));
            if (found) {
                vote(votes, mesh.vertices.at(static_cast<std::size_t>(*found)).label);
                voted = true;
            }
        }
        // Points that miss every vertex key: the first vertex near the point.
        if (!voted) {
            for (std::size_t j = 0; j < path.size(); ++j) {
                if (j >= kSampledPoints && voted) break;
                const Vec2 p(pathUnitsToMm(path[j].X), pathUnitsToMm(path[j].Y));
                for (const MeshVertex& v : mesh.vertices) {
                    // Only vertices within 5 of the band's height count; the negated test also
                    // skips a NaN z.
                    if (!(std::fabs(v.position.z - band.z0) < 5.0f)) continue;
                    // A squared distance below 0.0001 means within 0.01 in x and y.
                    if (Vec2(v.position.x, v.position.y).distanceSquared(p) < 0.0001f) {
                        vote(votes, v.label);
                        voted = true;
                        break;
                    }
                }
            }
        }
        if (voted) {
            // The strict comparison gives ties to the lower piece number: votes {2, 3, 3} pick
            // piece 1.
            std::size_t best = 0;
            for (std::size_t piece = 1; piece < votes.size(); ++piece) {
                if (votes[piece] > votes[best]) best = piece;
            }
            band.pathPieces[k] = static_cast<std::int32_t>(best);
        }
    }
    // Counts every path, whether or not it got a vote.
    return static_cast<int>(band.paths.size());
}

void tieSectionsToPieces(BodySectionSet& set, const BodyMesh& mesh, int pieceCount) {
    VertexKeyMap map;
    map.rehashVertexKeys(mesh.vertices.size());
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        map.insertVertexKey(VertexKeyMap::vertexKey(mesh.vertices[v].position), static_cast<std::int32_t>(v));
    }
    for (BodySection& band : set.bands) tiePathsToPieces(mesh, pieceCount, map, band);
    tiePathsToPieces(mesh, pieceCount, map, set.leading);
}

}  // namespace qv
