#include "builders/model3d_lean.h"

#include <cmath>
#include <cstdio>

#include "builders/lean_surfaces.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "platform/math/angles.h"

namespace qv {
namespace {

constexpr const char* kNoLeaningHeight = "the straight band leaves no height for the leaning walls";

void append(std::vector<BodySection>& to, std::vector<BodySection>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

BodyParams leaning(BodyParams p) {
    p.leanOn = 1;
    return p;
}

}  // namespace

// With the switch off the outlines would be prepared upright (both ends on the letter's own
// outline) while the walls between them lean: the slices would start where no end lies and
// cross the bottom board.
Model3DLean::Model3DLean(const BodyParams& caller) : Model3DBase(leaning(caller)) {}

float Model3DLean::leanTangent(float degrees) {
    // The degree factor is applied in single precision before the tangent, as the lean's
    // stored bands have always been computed.
    const float radians = degrees * kDegToRad;
    return static_cast<float>(std::tan(static_cast<double>(radians)));
}

long long Model3DLean::sliceCount(float t, float H) {
    const double n = static_cast<double>(t * H) / 0.1 + 1.0;
    if (!std::isfinite(n) || n < 1.0) return -1;
    if (n > 1.0e9) return static_cast<long long>(1.0e9);
    return static_cast<long long>(n);
}

float Model3DLean::computeLeanOffset() {
    const float A = params.leanAngle;
    if (!(A > 0.0f)) return 0.0f;
    const float t = leanTangent(A);
    const float H = params.letterHeight;
    float& B = params.leanDistance;
    float topAllowance = 0.0f;     // height of the top part the lean does not reach
    float bottomAllowance = 0.0f;  // likewise at the bottom
    if (params.upMode == kUpFillet) topAllowance = params.filletRadius;
    else if (params.upMode == kUpBoard) topAllowance = params.topBoardHeight;

    // A straight band shorter than the part that ends the grown end is raised to that part's
    // height; what remains of it is the band the joining step builds above (or below) it.
    if (B > 0.0f) {
        if (params.leanTopEnd) {
            if (params.upMode == kUpStep) {
                const float x = params.upStepHeight + 1.1f;
                B = std::max(B, x) - x;
                topAllowance = x;
            }
        } else {
            if (params.upMode == kUpBoard) topAllowance = 0.0f;
            if (params.downMode == kDownBoard) {
                const float x = params.bottomBoardHeight;
                B = std::max(B, x) - x;
                bottomAllowance = x;
            } else if (params.downMode == kDownStep) {
                const double g = static_cast<double>(params.downStepHeight) + 0.6;
                B = static_cast<float>(std::max(static_cast<double>(B), g + 0.4000000059604645) - g);
                bottomAllowance = static_cast<float>(g);
            }
        }
    }
    if (!(B > 0.0f) && !params.leanTopEnd) {
        if (params.downMode == kDownStep) {
            bottomAllowance = params.downStepHeight + 0.6f;
            B = 0.4f;
        } else if (params.downMode == kDownBoard) {
            bottomAllowance = params.bottomBoardHeight;
        }
    }
    return t * (((H - bottomAllowance) - topAllowance) - B);
}

LetterLevels Model3DLean::computeLevels() {
    LetterLevels l = Model3DBase::computeLevels();
    leanFault_.reset();
    const float A = params.leanAngle;
    if (std::isnan(A) || !(A < 90.0f)) {
        leanFault_ = Refusal::of(RefusalKind::LeanNotPossible, "the lean angle must be a number below 90 degrees");
        leanOffset_ = 0.0f;
        return l;
    }
    leanOffset_ = computeLeanOffset();
    if (!std::isfinite(leanOffset_)) {
        leanFault_ = Refusal::of(RefusalKind::LeanNotPossible, "the lean offset is not a number");
        leanOffset_ = 0.0f;
        return l;
    }
    if (A > 0.0f) {
        const long long n = sliceCount(leanTangent(A), params.letterHeight);
        if (n < 1 || n > kMaxSlices) {
            char text[160];
            std::snprintf(text, sizeof text, "the lean needs %lld slices, more than the %d a letter may have", n,
                          kMaxSlices);
            leanFault_ = Refusal::of(RefusalKind::LeanNotPossible, text);
        }
    }
    return l;
}

std::optional<Refusal> Model3DLean::prepareContours(const IntPaths& letter, float, const LetterLevels& levels,
                                                    LetterOutlines& outlines) const {
    std::optional<Refusal> why = Model3DBase::prepareContours(letter, leanOffset_, levels, outlines);
    if (why) return why;
    // Grown, a counter narrower than twice the lean offset closes to a sliver, which the
    // leaning walls' strips leave out and the grown end's faces would keep.
    outlines.bottomIn = withoutSlivers(std::move(outlines.bottomIn));
    outlines.topIn = withoutSlivers(std::move(outlines.topIn));
    // A negative lean offset shrinks the grown end: nothing may be left of it. The person
    // learns the widest stroke as drawn against twice the shrinking, which a smaller lean
    // angle lessens.
    if (outlines.bottomIn.empty() || outlines.topIn.empty()) {
        if (!(leanOffset_ < 0.0f)) return insetVanished(leanOffset_);
        Refusal why = strokesTooThin(outlines.drawn, -leanOffset_, "the lean's narrower end");
        why.obstacle = Obstacle::LeanAngle;
        return why;
    }
    return std::nullopt;
}

bool Model3DLean::strip(const IntPaths& from, float zFrom, const IntPaths& to, float zTo, bool outward,
                        BodyMesh& mesh) const {
    mesh.clearBodyMesh();
    if (from.empty() || to.empty()) return false;
    if (sameOutline(from, to)) {
        // No lean between the two: the slice stands upright.
        uprightWall(from, zFrom, zTo, mesh);
    } else if (!buildStripBetween(from, to, zTo, mesh, zFrom)) {
        return false;
    }
    if (mesh.faces.empty()) return false;
    faceRadially(mesh, outward);
    return true;
}

bool Model3DLean::sweep(const IntPaths& base, const IntPaths& X, float a, float za, const IntPaths& Y, float b,
                        float zb, bool outward, BodyMesh& mesh, float maxSpan) const {
    mesh.clearBodyMesh();
    if (X.empty() || Y.empty()) return false;
    if (sameOutline(X, Y)) {
        uprightWall(X, za, zb, mesh);
    } else {
        std::vector<BodySection> scratch;
        if (!buildChamferRing(base, X, Y, a, b, za, zb, mesh, scratch, maxSpan)) return false;
    }
    if (mesh.faces.empty()) return false;
    faceRadially(mesh, outward);
    return true;
}

Model3DBase::Joined Model3DLean::joinLeanParts(const LetterLevels& levels, BodyMesh& bottom, BodyMesh& top,
                                               const LetterOutlines& o, std::vector<BodySection>& bands) const {
    Joined joined;
    joined.levels = levels;
    const float P = params.penWidth, W = params.wallWidth, H = params.letterHeight;
    const float t = params.leanAngle > 0.0f ? leanTangent(params.leanAngle) : 0.0f;
    const long long count = params.leanAngle > 0.0f ? sliceCount(t, H) : 1;
    const int n = static_cast<int>(count);
    const float Htop = params.upMode == kUpFillet ? levels.totalHeight : H;
    const float B = params.leanDistance;
    const bool grownTop = params.leanTopEnd != 0;
    const float z0 = levels.wallBase, zT = levels.totalHeight, zB = levels.floorTop, zS = levels.topStart;
    const IntPaths& O = o.base;
    const IntPaths& S0 = o.bottomIn;
    const IntPaths& S1 = o.bottomOut;
    const IntPaths& S2 = o.topIn;
    const IntPaths& S3 = o.topOut;
    const bool straightBand = B > 0.0001f;
    const float bandHeight = straightBand ? B : 0.0f;

    float lowOuter, highOuter, lowInner, highInner;
    if (grownTop) {
        lowOuter = z0;
        highOuter = zT - bandHeight;
        lowInner = zB;
        highInner = zS - bandHeight;
    } else {
        lowOuter = z0 + bandHeight;
        highOuter = zT;
        lowInner = zB + bandHeight;
        highInner = zS;
    }
    if (!(highOuter > lowOuter) || !(highInner > lowInner)) {
        joined.failure = kNoLeaningHeight;
        return joined;
    }
    auto outerOffset = [&](float z) { return grownTop ? z * t : (Htop - z) * t; };
    auto innerOffset = [&](float z) { return outerOffset(z) - W; };

    const float Y = (Htop - z0 - B) * t;
    if (straightBand) {
        if (grownTop) {
            const float X = (zT - B - z0) * t;
            addRingSection(bands, P, zT - B, X, S2, X - W, 0.5f * P, 0.0f, 0.0f, -W);
        } else {
            addRingSection(bands, P, z0 + B, Y, S0, Y - W, 0.5f * P, 0.0f, Y, -W);
        }
    }

    IntPaths prevOuter = S0, prevInner = S1;
    float prevOuterZ = lowOuter, prevInnerZ = lowInner;
    float prevOffset = grownTop ? 0.0f : (B < 0.0001f ? Y - 0.5f * P : Y);
    float prevWidth = -W;
    const bool thin = 1.35f * P > W;
    joined.walls.reserve((static_cast<size_t>(n) + S0.size()) * 2 + 2);
    for (int R = 1; R <= n; ++R) {
        const bool last = R == n;
        // The last slice ends on the top part's own outlines and heights: recomputed, an
        // offset may land a rounding away and the seam would not weld.
        const float U = last ? highOuter : lowOuter + static_cast<float>(R) * (highOuter - lowOuter) / n;
        const float V = last ? highInner : lowInner + static_cast<float>(R) * (highInner - lowInner) / n;
        const float currentOffset = outerOffset(U);
        IntPaths outer = last ? S2 : offsetBy(O, currentOffset);
        IntPaths inner = last ? S3 : offsetBy(O, innerOffset(V));
        // A slice is left out while its outlines keep the previous ones' path and point
        // counts: one strip then spans several slices, which is intended (a simple letter
        // gets a single strip). The slice before the last is kept when the last outlines
        // differ, so that the forced last strip stays short.
        if (!last) {
            bool skip = sameContourCounts(prevOuter, outer) && sameContourCounts(prevInner, inner);
            if (skip && R == n - 1) skip = sameContourCounts(prevOuter, S2) && sameContourCounts(prevInner, S3);
            // Nor does one strip span more offsets than half the wall is thick: across many
            // slices it strays from the lean where the outline turns sharply (a notch between
            // two arms at a steep lean), and the flat chords the outer and the inner strip
            // leave across the notch, each bent a little into its own band, met through the
            // wall when a strip spanned its whole width.
            if (skip && std::fabs(outerOffset(U) - outerOffset(prevOuterZ)) >= 0.5f * W) skip = false;
            // Where strokes part or run out, the offset's cleaning can leave an outline
            // touching itself or crossing the last one: no strip runs between them, so the
            // slice is left out and the next one takes its place.
            if (skip || stripFolds(prevOuter, outer) || stripFolds(prevInner, inner)) continue;
            // The last strip is never left out: a slice it would fold against (a ring that
            // breaks open just under the top part's foot, its thinnest side a hair wide, and
            // the triangulation between them covers the broken ring on both sides) is left
            // out instead, and the last strip starts one slice lower.
            if (R == n - 1 && (stripFolds(outer, S2) || stripFolds(inner, S3))) continue;
        }
        BodyMesh outerStrip, innerStrip;
        if (!strip(prevOuter, prevOuterZ, outer, U, true, outerStrip) ||
            !strip(prevInner, prevInnerZ, inner, V, false, innerStrip)) {
            char text[160];
            std::snprintf(text, sizeof text, "the leaning wall between %.2f and %.2f mm does not triangulate",
                          static_cast<double>(prevOuterZ), static_cast<double>(U));
            joined.failure = text;
            return joined;
        }
        joined.walls.push_back(std::move(outerStrip));
        joined.walls.push_back(std::move(innerStrip));

        const float Uband = last ? static_cast<float>(static_cast<double>(U) - 0.00005) : U;
        if (thin) {
            addBandSection(bands, Uband, outer, BodySection::kFilled, currentOffset, 0.0f, 0.0f, prevOuterZ,
                           prevOffset, 0.0f);
            prevWidth = 0.0f;
        } else {
            addBandSection(bands, Uband, inner, BodySection::kRing, currentOffset, -W, 0.5f * P, prevOuterZ,
                           prevOffset, prevWidth);
            prevWidth = -W;
        }
        prevOffset = currentOffset;
        prevOuterZ = U;
        prevInnerZ = V;
        prevOuter = std::move(outer);
        prevInner = std::move(inner);
    }

    if (straightBand) {
        // The grown end stands straight for the band's height, on the end part's outlines.
        std::vector<BodyMesh> outerWalls, innerWalls;
        if (grownTop) {
            wallsOn(top, S2, zT - B, zT, true, outerWalls);
            wallsOn(top, S3, zS - B, zS, false, innerWalls);
        } else {
            wallsOn(bottom, S0, z0, z0 + B, true, outerWalls);
            wallsOn(bottom, S1, zB, zB + B, false, innerWalls);
        }
        for (BodyMesh& w : outerWalls)
            if (w.faces.size() > 1) joined.walls.push_back(std::move(w));
        for (BodyMesh& w : innerWalls)
            if (w.faces.size() > 1) joined.walls.push_back(std::move(w));
    }
    return joined;
}

bool Model3DLean::build(const IntPaths& letter, ModelItem& item) {
    // Whatever an earlier letter derived, this one starts from the caller's distance.
    params.leanDistance = callerParams.leanDistance;
    const bool distanceGiven = params.leanDistance > 0.0f;
    if (!startLetter(letter)) return false;
    if (leanFault_) return refuse("lean", *leanFault_);
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;
    const bool grownTop = params.leanTopEnd != 0;

    InsetMemo insets;
    Part bottom;
    if (params.downMode == kDownBoard)
        bottom = grownTop ? buildBoardBottomUpperEnd(levels, outlines) : buildBoardBottom(levels, outlines, insets);
    else if (params.downMode == kDownStep)
        bottom = grownTop ? buildStepBottomUpperEnd(levels, outlines) : buildStepBottom(levels, outlines, insets);
    else
        bottom = buildBottom(levels, outlines, insets);
    if (!acceptBottom(bottom)) return false;

    Part top;
    bool straightEnd = false;
    IntPaths outerFoot;
    if (params.upMode == kUpStep) {
        if (grownTop && distanceGiven) {
            top = buildStepTopStraightEnd(levels, outlines);
            straightEnd = true;
        } else if (grownTop && params.leanAngle > 5.0f) {
            top = buildStepTopSteep(levels, outlines, outerFoot);
        } else {
            top = buildStepTop(levels, outlines, outerFoot);
        }
    } else if (params.upMode == kUpBoard && params.leanAngle > 0.0f) {
        // The board keeps the outer wall up to the letter's height while its own sides run
        // down from there: the two would overlap.
        return refuse("top part", Refusal::of(RefusalKind::TopNotPossible, "a board top cannot close leaning walls"));
    } else {
        top = buildTop(levels, outlines, insets);
    }
    if (!acceptTop(top)) return false;
    // The leaning walls end on the step top's feet: the outer foot takes the place of the
    // top outline (the inner foot came back as the part's inner outline).
    if (!outerFoot.empty()) outlines.topIn = std::move(outerFoot);
    // The straight-end top builds the straight band itself.
    if (straightEnd) params.leanDistance = 0.0f;
    append(last_.bands, std::move(bottom.bands));
    append(last_.bands, std::move(top.bands));
    if (!levelsHold(levels)) return false;

    Joined joined = joinLeanParts(levels, bottom.mesh, top.mesh, outlines, last_.bands);
    if (joined.failure == kNoLeaningHeight)
        return refuse("walls", Refusal::of(RefusalKind::LeanNotPossible, joined.failure));
    if (!joined.failure.empty()) return fail("walls", joined.failure);
    item.mainMesh = mergeIntoModel(bottom.mesh, top.mesh, joined.walls);
    if (std::string why = closedMeshFault(item.mainMesh); !why.empty()) return fail("body", why);

    finishItem(levels, outlines, last_.bands, item);
    item.leanFlag = params.leanOn;
    // The lean angle in degrees, as project files of every maker carry it (the slope's
    // angle is stored in radians).
    item.profileAngle = params.leanAngle;
    return true;
}

}  // namespace qv
