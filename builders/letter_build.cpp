#include "builders/letter_build.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "builders/model3d_base.h"
#include "geometry/touching_outlines.h"
#include "geometry/units.h"
#include "platform/log.h"

namespace qv {
namespace {

struct PointKey {
    std::int64_t x, y;
    bool operator==(const PointKey& o) const { return x == o.x && y == o.y; }
};

struct PointKeyHash {
    std::size_t operator()(const PointKey& p) const {
        const auto a = static_cast<std::uint64_t>(p.x) * 0x9E3779B97F4A7C15ull;
        const auto b = static_cast<std::uint64_t>(p.y) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<std::size_t>(a ^ (b >> 29) ^ (b << 35));
    }
};

// 0.1 mm in path units: far enough to part two vertices, too little to be seen.
constexpr std::int64_t kRepairShift = 100;

void shiftPoint(IntPoint& p) {
    p.X += kRepairShift;
    p.Y += kRepairShift;
}

PointKey keyOf(const IntPoint& p) { return PointKey{p.X, p.Y}; }

// Within one path: a point (never the first) that comes again later in the path moves.
// The number of points moved.
std::size_t repairWithinPath(IntPath& path) {
    const std::size_t n = path.size();
    if (n <= 2) return 0;
    // Occurrences of each value among points 1..n-1 not yet passed.
    std::unordered_map<PointKey, std::size_t, PointKeyHash> later;
    later.reserve(n);
    for (std::size_t k = 1; k < n; ++k) ++later[keyOf(path[k])];
    std::size_t moved = 0;
    for (std::size_t k = 1; k < n; ++k) {
        auto it = later.find(keyOf(path[k]));
        --it->second;
        if (it->second > 0) {
            shiftPoint(path[k]);
            ++moved;
        }
    }
    return moved;
}

// Between paths of one letter: a point of a later path that lies on a vertex of an
// earlier path (one of more than two points) moves. Each later point is tested once per
// earlier path, against that path's values before the moves of this round. The number of
// points moved.
std::size_t repairBetweenPaths(IntPaths& group) {
    using Where = std::pair<std::size_t, std::size_t>;  // path, point
    std::unordered_map<PointKey, std::vector<Where>, PointKeyHash> at;
    for (std::size_t l = 0; l < group.size(); ++l) {
        for (std::size_t i = 0; i < group[l].size(); ++i) at[keyOf(group[l][i])].push_back({l, i});
    }
    std::size_t moved = 0;
    std::vector<Where> moves;
    for (std::size_t j = 0; j < group.size(); ++j) {
        if (group[j].size() <= 2) continue;
        moves.clear();
        std::unordered_map<PointKey, bool, PointKeyHash> seen;
        for (const IntPoint& p : group[j]) {
            const PointKey key = keyOf(p);
            if (!seen.emplace(key, true).second) continue;
            auto it = at.find(key);
            if (it == at.end()) continue;
            for (const Where& w : it->second) {
                if (w.first > j) moves.push_back(w);
            }
        }
        for (const Where& w : moves) {
            IntPoint& p = group[w.first][w.second];
            std::vector<Where>& old = at[keyOf(p)];
            old.erase(std::find(old.begin(), old.end(), w));
            shiftPoint(p);
            at[keyOf(p)].push_back(w);
            ++moved;
        }
    }
    return moved;
}

// Every recorded field the bodies of one build share.
void stampItem(ModelItem& item, const BodyParams& params, const Color4B& colour) {
    item.color = colour;
    const LayerBands& bands = params.partColours.layerBands;
    for (int i = 0; i < kLayerBandCount; ++i) {
        item.layerBands.tops[i] = bands.tops[i];
        const Color4F& c = bands.colors[i];
        item.layerBands.colors[i] = Color4F(c.r, c.g, c.b, 1.0f);
        item.layerBands.extruders[i] = bands.extruders[i];
    }
    item.profileKind = params.kind;
    item.reservedFlag = params.reservedFlag;
    item.bottomStepAccepted = params.bottomStepAccepted;
    item.bottomBoardOffset = params.downMode == kDownBoard ? params.bottomBoardHeight : 0.0f;
    item.topBoardOffset = (params.upMode == kUpBoard || params.upMode == kUpArched) ? params.topBoardHeight : 0.0f;
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string("the builder stopped with an error: ") + e.what();
    } catch (...) {
        return "the builder stopped with an unknown error";
    }
}

}  // namespace

std::vector<IntPaths> scaledOutlines(const std::vector<IntPaths>& outlines, float factor) {
    std::vector<IntPaths> copy = outlines;
    for (IntPaths& group : copy)
        for (IntPath& path : group)
            for (IntPoint& p : path) {
                p.X = scalePathUnits(p.X, factor);
                p.Y = scalePathUnits(p.Y, factor);
            }
    return copy;
}

namespace {

// Most letters repeat no position at all: a sorted copy of a letter's points shows it at
// little cost, and only a letter that does repeat one goes through the repair.
bool repeatsAPosition(const IntPaths& group, std::vector<PointKey>& keys) {
    keys.clear();
    for (const IntPath& path : group)
        for (const IntPoint& p : path) keys.push_back(keyOf(p));
    std::sort(keys.begin(), keys.end(),
              [](const PointKey& a, const PointKey& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// The repair of one letter: the within-path pass, then the between-path pass. The number
// of points moved.
std::size_t repairLetter(IntPaths& group) {
    std::size_t moved = 0;
    for (IntPath& path : group) moved += repairWithinPath(path);
    return moved + repairBetweenPaths(group);
}

}  // namespace

bool repairRepeatedVertices(std::vector<IntPaths>& outlines) {
    std::vector<PointKey> keys;
    bool moved = false;
    for (IntPaths& group : outlines)
        if (repeatsAPosition(group, keys)) moved = repairLetter(group) > 0 || moved;
    return moved;
}

BuiltLetters buildLetters(const std::vector<IntPaths>& outlines, float sizeFactor, const BodyParams& params,
                          const Color4B& colour) {
    BuiltLetters built;
    std::vector<IntPaths> letters = scaledOutlines(outlines, sizeFactor);
    // Pieces that meet in a drawing repeat each other's corners. Moving those corners first
    // would part pieces that share an edge and push an island over the edge of its hole, so
    // such a letter is first joined as the builders join touching pieces (one outline where
    // pieces share an edge, a notch where they meet in a point). Only what still repeats a
    // position then is moved apart, and the person is told. Pieces drawn over each other
    // stay as drawn: the builder refuses them.
    std::vector<PointKey> keys;
    for (std::size_t g = 0; g < letters.size(); ++g) {
        IntPaths& letter = letters[g];
        if (!repeatsAPosition(letter, keys)) continue;
        JoinedPieces joined = joinTouchingPieces(letter);
        if (joined.overlap == PieceOverlap::Drawn || joined.region.empty()) continue;
        letter = std::move(joined.region);
        if (!repeatsAPosition(letter, keys)) continue;
        if (const std::size_t moved = repairLetter(letter); moved > 0) {
            built.repaired.push_back(RepairedLetter{g, moved});
            qvLog("build: %zu repeated outline vertices of letter %zu moved apart", moved, g + 1);
        }
    }
    built.verticesRepaired = !built.repaired.empty();

    std::vector<LetterOutcome> outcomes = dispatchLetters(letters, params);
    built.items.reserve(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        LetterOutcome& out = outcomes[i];
        if (!out.attempted) continue;
        // A builder that throws is a fault of the program: the letter is refused as such
        // and the build goes on, so that the other letters and the design stay.
        if (out.error) out.refusal = Refusal::programFault(describe(out.error));
        built.lastLetterBuilt = out.item.has_value();
        if (out.item) {
            stampItem(*out.item, params, colour);
            built.items.push_back(std::move(*out.item));
        } else {
            qvLog("letter %zu was not built: %s", i + 1, out.refusal.detail.c_str());
            built.refused.push_back(RefusedLetter{i, std::move(out.refusal)});
        }
    }
    return built;
}

}  // namespace qv
