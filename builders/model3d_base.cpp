#include "builders/model3d_base.h"

#include <cmath>

#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"

namespace qv {
namespace {

bool isCyclicRotation(const IntPath& a, const IntPath& b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    const size_t n = a.size();
    for (size_t start = 0; start < n; ++start) {
        if (!(b[start] == a[0])) continue;
        size_t k = 1;
        while (k < n && b[(start + k) % n] == a[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

// The same closed paths, whatever their order and starting points.
bool sameOutline(const IntPaths& a, const IntPaths& b) {
    if (a.size() != b.size()) return false;
    std::vector<char> used(b.size(), 0);
    for (const IntPath& pa : a) {
        bool found = false;
        for (size_t j = 0; j < b.size() && !found; ++j) {
            if (used[j] || !isCyclicRotation(pa, b[j])) continue;
            used[j] = 1;
            found = true;
        }
        if (!found) return false;
    }
    return true;
}

bool finite(float v) { return std::isfinite(v); }

}  // namespace

Model3DBase::Model3DBase(const BodyParams& caller) : callerParams(caller), params(caller) {}

void Model3DBase::computeLevels() {
    wallBase = 0.0f;
    floorTop = 0.0f;
    totalHeight = params.letterHeight;
    topStart = params.letterHeight;
    topStepLevels[0] = topStepLevels[1] = 0.0f;
    bottomStepLevels[0] = bottomStepLevels[1] = 0.0f;
    bottomStepBuilt = false;
    outerPieceRaised = false;
    insetMemos.clear();

    sections.clear();
    firstSection = BodySection();
    bottomInPaths.clear();
    bottomOutPaths.clear();
    topInPaths.clear();
    topOutPaths.clear();
    topInnerPaths.clear();

    if (params.upStepHeight < 0.0f) params.upMode = kUpPlain;
    if (params.downStepHeight < 0.0f) params.downMode = kDownPlain;
    // Modes without a builder of their own behave as plain everywhere (part, outer raise,
    // outline sets), so they are normalised once here.
    switch (params.upMode) {
        case kUpPlain: case kUpStep: case kUpBoard: case kUpFillet: case kUpArched: break;
        default: params.upMode = kUpPlain; break;
    }
    switch (params.downMode) {
        case kDownPlain: case kDownBoard: case kDownWidened: case kDownStep: break;
        default: params.downMode = kDownPlain; break;
    }
    // An arched top without rise is a flat top.
    if (params.upMode == kUpArched && !(params.topBoardHeight > 0.0f)) params.upMode = kUpPlain;

    if (params.downMode == kDownBoard) floorTop = wallBase + params.bottomBoardHeight;
    else if (params.downMode == kDownWidened) floorTop = wallBase + 0.5f;
    if (params.upMode == kUpBoard) {
        topStart = totalHeight - params.topBoardHeight;
    } else if (params.upMode == kUpFillet) {
        totalHeight = params.letterHeight - params.filletRadius;
        topStart = totalHeight - 3.5f;
    }
}

bool Model3DBase::levelsAreSound() const {
    if (!finite(wallBase) || !finite(totalHeight) || !finite(floorTop) || !finite(topStart)) return false;
    if (!(params.wallWidth > 0.0f) || !finite(params.wallWidth)) return false;
    if (!(wallBase < totalHeight) || !(floorTop < topStart)) return false;
    if (params.downMode == kDownBoard && !(params.bottomBoardHeight > 0.0f)) return false;
    if (params.upMode == kUpBoard && !(params.topBoardHeight > 0.0f)) return false;
    return true;
}

bool Model3DBase::prepareContours(const IntPaths& letter, float leanOffset, float& bottomOffset, float& topOffset,
                                  IntPaths& baseOutline) {
    bottomOffset = 0.0f;
    topOffset = 0.0f;
    IntPaths clean;
    unionOffsetPaths(letter, clean, 0.0f);
    const bool ok = clean.size() == letter.size();
    auto leadingBand = [&](float z0) {
        BodySection s;
        s.kind = 0;
        s.z0 = z0;
        s.offset0 = 0.0f;
        s.width0 = 0.0f;
        s.extraOffset = 0.0f;
        s.z1 = 0.0f;
        s.offset1 = 0.0f;
        s.width1 = 0.0f;
        s.paths = baseOutline;
        s.pathCount = static_cast<std::int32_t>(s.paths.size());
        return s;
    };
    if (!params.leanOn) {
        unionOffsetPaths(clean, bottomInPaths, 0.0f);
        ClipperLibX::Clipper c;
        c.AddPaths(bottomInPaths, ClipperLibX::ptSubject, true);
        topInPaths.clear();
        c.Execute(ClipperLibX::ctUnion, topInPaths, ClipperLibX::pftEvenOdd, ClipperLibX::pftEvenOdd);
        baseOutline = bottomInPaths;
        firstSection = leadingBand(0.0f);
    } else if (params.leanTopEnd) {
        unionOffsetPaths(clean, bottomInPaths, 0.0f);
        unionOffsetPaths(bottomInPaths, topInPaths, leanOffset);
        baseOutline = bottomInPaths;
        firstSection = leadingBand(0.0f);
        topOffset = leanOffset;
    } else {
        unionOffsetPaths(clean, topInPaths, 0.0f);
        unionOffsetPaths(topInPaths, bottomInPaths, leanOffset);
        baseOutline = topInPaths;
        firstSection = leadingBand(totalHeight);
        bottomOffset = leanOffset;
    }
    return ok;
}

void Model3DBase::addBandSection(float z0, const IntPaths& paths, int kind, float offset0, float width0,
                                 float extraOffset, float z1, float offset1, float width1) {
    BodySection s;
    s.kind = kind;
    s.z0 = z0;
    s.offset0 = offset0;
    s.width0 = width0;
    s.extraOffset = extraOffset;
    s.z1 = z1;
    s.offset1 = offset1;
    s.width1 = width1;
    s.bandFlag = false;
    s.paths = paths;
    // The count always matches the paths: readers of the bands may go by either.
    s.pathCount = static_cast<std::int32_t>(s.paths.size());
    sections.push_back(std::move(s));
}

void Model3DBase::addRingSection(float z0, float offset0, const IntPaths& paths, float innerOffset,
                                 float extraOffset, float z1, float offset1, float width1) {
    const float d = innerOffset - offset0;
    if (std::fabs(d) < 1.35f * params.penWidth)
        addBandSection(z0, paths, 0, offset0, 0.0f, 0.0f, z1, offset1, 0.0f);
    else
        addBandSection(z0, paths, 1, offset0, d, extraOffset, z1, offset1, width1);
}

bool Model3DBase::insetOutline(const IntPaths& in, float offsetMm, IntPaths& out) {
    for (const InsetMemo& m : insetMemos) {
        if (m.offset == offsetMm && sameOutline(m.source, in)) {
            out = m.result;
            return !out.empty();
        }
    }
    out.clear();
    offsetPathsMm(in, out, offsetMm, 0.05f);
    insetMemos.push_back(InsetMemo{in, offsetMm, out});
    return !out.empty();
}

bool Model3DBase::mergeIntoModel(BodyMesh& bottom, BodyMesh& top, std::vector<BodyMesh>& walls, BodyMesh& target) {
    std::vector<BodyMesh*> list;
    for (BodyMesh& w : walls) list.push_back(&w);
    list.push_back(&bottom);
    list.push_back(&top);
    mergeMeshes(target, list);
    return true;
}

void Model3DBase::finishBuild(ModelItem& item) {
    if (params.upMode == kUpStep || params.upMode == kUpFillet) {
        item.topStepLevels[0] = topStepLevels[0];
        item.topStepLevels[1] = topStepLevels[1];
    }
    // Only a bottom step built for this very letter reports its levels: the accepted flag of
    // the parameter block may be left over from an earlier step-bottom build.
    if (params.bottomStepAccepted && bottomStepBuilt) {
        item.bottomStepLevels[0] = bottomStepLevels[0];
        item.bottomStepLevels[1] = bottomStepLevels[1];
        item.bottomStepAccepted = 1;
    } else {
        item.bottomStepLevels[0] = item.bottomStepLevels[1] = 0.0f;
        item.bottomStepAccepted = 0;
    }
    if (params.upMode == kUpFillet || params.outerRaise > 0.0f) {
        item.sections.bands.clear();
        item.sections.leading = firstSection;
        tieSectionsAndApplyOffsets(item);
    }
}

bool Model3DBase::build(const IntPaths& letter, ModelItem& item) {
    computeLevels();
    if (!levelsAreSound()) return false;
    float bottomOffset = 0.0f, topOffset = 0.0f;
    IntPaths baseOutline;
    if (!prepareContours(letter, 0.0f, bottomOffset, topOffset, baseOutline)) return false;
    sections.clear();

    const Color4F bottomColour = params.partColours.layerBands.colors[0];
    const Color4F topColour = params.partColours.layerBands.colors[kLayerBandCount - 1];

    // A part that fails fails the letter, even when it left some faces behind.
    BodyMesh bottom;
    bool bottomOk = false;
    switch (params.downMode) {
        case kDownBoard:
            bottomOk = buildBoardPart(-params.wallWidth, bottomInPaths, bottomOutPaths, bottom, bottomColour, wallBase,
                                      false);
            break;
        case kDownWidened:
            bottomOk = params.widenOutward ? buildWidenOutward(bottomOffset, baseOutline, bottomInPaths, wallBase,
                                                               bottom, bottomColour, bottomOutPaths)
                                           : buildWidenInward(bottomOffset, baseOutline, bottomInPaths, wallBase,
                                                              bottom, bottomColour, bottomOutPaths);
            break;
        case kDownStep:
            bottomOk = buildDownStepPart(bottomInPaths, bottomOutPaths, bottom);
            break;
        default:
            bottomOk = buildPlainPart(baseOutline, bottomInPaths, bottomOffset - params.wallWidth, wallBase, 0.0f,
                                      bottom, bottomOutPaths, false, bottomOffset);
            if (bottomOk) bottom.flipFaceWinding();  // faces down; links stay as triangulated
            break;
    }
    if (!bottomOk || bottom.faces.empty()) return false;

    BodyMesh top;
    bool topOk = false;
    switch (params.upMode) {
        case kUpBoard:
            topOk = buildBoardPart(-params.wallWidth, topInPaths, topOutPaths, top, topColour, params.letterHeight,
                                   true);
            break;
        case kUpArched:
            topOk = buildArchedTop(-params.wallWidth, topInPaths, topOutPaths, top, params.letterHeight, topColour);
            break;
        case kUpStep:
            topOk = buildUpStepPart(baseOutline, topInPaths, topOutPaths, topInnerPaths, top);
            break;
        case kUpFillet:
            topOk = buildFilletPart(topInPaths, topOutPaths, topInnerPaths, top, topColour);
            break;
        default:
            topOk = buildPlainPart(baseOutline, topInPaths, topOffset - params.wallWidth, params.letterHeight, 0.0f,
                                   top, topOutPaths, true, topOffset);
            break;
    }
    if (!topOk || top.faces.empty()) return false;
    // The parts may have moved the levels: a wall must still run upwards.
    if (!levelsAreSound() || !shapedPartsApart()) return false;

    std::vector<BodyMesh> walls;
    if (!joinParts(bottom, top, bottomInPaths, bottomOutPaths, topInPaths, walls)) return false;
    mergeIntoModel(bottom, top, walls, item.mainMesh);
    // A loop without its wall, or a seam that did not weld, leaves the body open.
    if (!isClosedMesh(item.mainMesh)) return false;

    item.sections.bands = sections;
    item.sections.leading = firstSection;
    tieSectionsAndApplyOffsets(item);
    buildSupportMesh(item);
    if (!item.mainMesh.faces.empty()) {
        if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(bottomOutPaths);
        fillOutlineSets(item);
        finishBuild(item);
    }
    return true;
}

std::unique_ptr<Model3DBase> makeModelBuilder(const BodyParams& params) {
    switch (params.kind) {
        case kProfilePlain:
            return std::make_unique<Model3DBase>(params);
        default:
            // The lean, up-bump, side-bump, steeple and slope builders are made here once
            // they exist; until then, and for any other value, nothing is built.
            return nullptr;
    }
}

bool buildLetterModels(const std::vector<IntPaths>& letters, std::vector<ModelItem>& models,
                       const BodyParams& params) {
    std::unique_ptr<Model3DBase> builder = makeModelBuilder(params);
    bool result = false;
    for (const IntPaths& letter : letters) {
        if (letter.empty() || !builder) continue;
        builder->restoreParams();
        ModelItem item;
        result = builder->build(letter, item);
        if (result) models.push_back(item);
    }
    return result;
}

}  // namespace qv
