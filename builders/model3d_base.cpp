#include "builders/model3d_base.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "builders/hand_over_check.h"
#include "builders/model3d_lean.h"
#include "builders/model3d_side_bump.h"
#include "builders/model3d_slope.h"
#include "builders/model3d_steeple.h"
#include "builders/model3d_up_bump.h"
#include "builders/part_operations.h"
#include "builders/spare_work.h"
#include "geometry/polygon_ops.h"
#include "geometry/touching_outlines.h"
#include "platform/log.h"

namespace qv {
namespace {

bool finite(float v) { return std::isfinite(v); }

void append(std::vector<BodySection>& to, std::vector<BodySection>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Letters of at least this many outline points offer steps to idle workers: below it the
// hand-over costs more than the work it passes on.
constexpr std::size_t kSplitPoints = 256;

// An offered job finished before what it refers to goes: at finish(), or when the letter
// ends early (a failed step, an exception), quietly then.
struct JobGuard {
    SpareWork* spare;
    std::shared_ptr<SpareWork::Job> job;
    void finish() {
        if (job) spare->finish(std::exchange(job, nullptr));
    }
    ~JobGuard() {
        try {
            finish();
        } catch (...) {
            // The letter ends for another reason already.
        }
    }
};

bool worthSplitting(const IntPaths& outline) {
    std::size_t points = 0;
    for (const IntPath& p : outline) points += p.size();
    return points >= kSplitPoints;
}

}  // namespace

IntPaths InsetMemo::inset(const IntPaths& in, float offsetMm) {
    for (const Entry& e : entries_)
        if (e.offset == offsetMm && sameOutline(e.source, in)) return e.result;
    IntPaths out = withoutSlivers(offsetPathsMm(in, offsetMm, 0.05f));
    entries_.push_back(Entry{in, offsetMm, out});
    return out;
}

void addBandSection(std::vector<BodySection>& bands, float z0, const IntPaths& paths, std::int32_t kind,
                    float offset0, float width0, float extraOffset, float z1, float offset1, float width1) {
    BodySection s;
    // The count always matches the paths: readers of the bands may go by either.
    s.initBodySection(z0, offset0, paths, z1, offset1, width1);
    s.kind = kind;
    s.width0 = width0;
    s.extraOffset = extraOffset;
    bands.push_back(std::move(s));
}

void addRingSection(std::vector<BodySection>& bands, float penWidth, float z0, float offset0,
                    const IntPaths& paths, float innerOffset, float extraOffset, float z1, float offset1,
                    float width1) {
    const float d = innerOffset - offset0;
    if (std::fabs(d) < 1.35f * penWidth)
        addBandSection(bands, z0, paths, BodySection::kFilled, offset0, 0.0f, 0.0f, z1, offset1, 0.0f);
    else
        addBandSection(bands, z0, paths, BodySection::kRing, offset0, d, extraOffset, z1, offset1, width1);
}

Model3DBase::Model3DBase(const BodyParams& caller) : callerParams(caller), params(caller) {}

bool Model3DBase::fail(const char* step, const std::string& cause) {
    return refuse(step, Refusal::programFault(cause));
}

bool Model3DBase::refuse(const char* step, Refusal why) {
    last_.failure = std::string(step) + ": " + why.detail;
    why.detail = last_.failure;
    // Every stroke too narrow (for the walls or for a step): the person learns how wide
    // the widest one is.
    const bool narrow = why.kind == RefusalKind::StrokesTooNarrow || why.kind == RefusalKind::StepTooWide;
    if (narrow && std::isnan(why.measuredMm) && std::isfinite(why.neededMm)) {
        const LetterOutlines& o = last_.outlines;
        float grown = 0.0f;
        const float widest = widestStroke(widthsFrom(o.base, grown), 2.0f * why.neededMm);
        why.measuredMm = widest;
        // Measured on the letter's own outline, the part may have inset another one (a
        // leaning end): a letter wide enough there has only some strokes too narrow. With no
        // end leaning, the part inset the letter's own outline, and a widest stroke as wide
        // as the need or a hair wider lost what was left inside it to the inset's cleaning:
        // the letter is at the limit.
        if (o.bottomOffset == 0.0f && o.topOffset == 0.0f) {
            why.measuredMm = NAN;
            measuredAgainstNeed(why, widest);
        } else if (!(why.measuredMm < why.neededMm)) {
            if (why.kind == RefusalKind::StrokesTooNarrow) why.kind = RefusalKind::SomeStrokesTooNarrow;
            why.measuredMm = NAN;
        }
    }
    last_.refusal = std::move(why);
    return false;
}

const IntPaths& Model3DBase::widthsFrom(const IntPaths& in, float& grownBy) const {
    const LetterOutlines& o = last_.outlines;
    grownBy = 0.0f;
    if (o.drawn.empty()) return in;
    if (&in == &o.base || sameOutline(in, o.base)) return o.drawn;
    for (const auto& [end, offset] : {std::pair{&o.bottomIn, o.bottomOffset}, std::pair{&o.topIn, o.topOffset}}) {
        if (offset == 0.0f || !std::isfinite(offset) || !(&in == end || sameOutline(in, *end))) continue;
        grownBy = offset;
        return o.drawn;
    }
    return in;
}

Refusal Model3DBase::strokesTooThinIn(const IntPaths& in, float insetMm, const char* part, RefusalKind kind) const {
    float grown = 0.0f;
    const IntPaths& drawn = widthsFrom(in, grown);
    // An inset that would reach no deeper than the drawn outline is told as it is.
    if (!(insetMm - grown > 0.0f)) return strokesTooThin(in, insetMm, part, kind);
    return strokesTooThin(drawn, insetMm - grown, part, kind);
}

Refusal Model3DBase::insetVanishedIn(const IntPaths& in, float offsetMm, float endOffset) const {
    if (!(offsetMm < 0.0f)) return insetVanished(offsetMm);
    if (!(endOffset < 0.0f)) return strokesTooThinIn(in, -offsetMm, "the wall");
    Refusal why = strokesTooThinIn(in, -offsetMm, "the wall on the lean's narrower end");
    why.obstacle = Obstacle::LeanAngle;
    return why;
}

std::optional<Refusal> Model3DBase::strokeTooNarrowIn(const IntPaths& in, float insetMm, const char* part) const {
    float grown = 0.0f;
    const IntPaths& drawn = widthsFrom(in, grown);
    if (!(insetMm - grown > 0.0f)) return strokeTooNarrow(in, insetMm, part);
    return strokeTooNarrow(drawn, insetMm - grown, part);
}

bool Model3DBase::startLetter(const IntPaths& letter) {
    last_ = LetterRecord{};
    last_.levels = computeLevels();
    if (auto why = levelsRefusal(last_.levels)) return refuse("levels", std::move(*why));
    if (auto why = prepareContours(letter, 0.0f, last_.levels, last_.outlines))
        return refuse("outlines", std::move(*why));
    return true;
}

bool Model3DBase::acceptBottom(const Part& bottom) {
    // A part that fails fails the letter, even when it left some faces behind.
    if (!bottom.ok()) return fail("bottom part", bottom);
    if (bottom.mesh.faces.empty()) return fail("bottom part", "no faces");
    last_.levels = bottom.levels;
    last_.outlines.bottomOut = bottom.out;
    return true;
}

bool Model3DBase::acceptTop(const Part& top) {
    if (!top.ok()) return fail("top part", top);
    if (top.mesh.faces.empty()) return fail("top part", "no faces");
    last_.levels = top.levels;
    last_.outlines.topOut = top.out;
    last_.outlines.topInner = top.inner;
    return true;
}

LetterLevels Model3DBase::computeLevels() {
    LetterLevels l;
    l.totalHeight = params.letterHeight;
    l.topStart = params.letterHeight;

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

    if (params.downMode == kDownBoard) l.floorTop = l.wallBase + params.bottomBoardHeight;
    else if (params.downMode == kDownWidened) l.floorTop = l.wallBase + 0.5f;
    if (params.upMode == kUpBoard) {
        l.topStart = l.totalHeight - params.topBoardHeight;
    } else if (params.upMode == kUpFillet) {
        l.totalHeight = params.letterHeight - params.filletRadius;
        l.topStart = l.totalHeight - 3.5f;
    }
    return l;
}

std::string Model3DBase::levelsFault(const LetterLevels& l) const {
    if (!finite(l.wallBase) || !finite(l.totalHeight) || !finite(l.floorTop) || !finite(l.topStart))
        return "a level is not a number";
    if (!(params.wallWidth > 0.0f) || !finite(params.wallWidth)) return "the wall width is not a positive length";
    if (!(l.wallBase < l.totalHeight)) return "the outer wall would not rise (its top is at or below its base)";
    if (!(l.floorTop < l.topStart)) return "the inner wall would not rise (the top part starts at or below the floor)";
    if (params.downMode == kDownBoard && !(params.bottomBoardHeight > 0.0f)) return "the bottom board has no thickness";
    if (params.upMode == kUpBoard && !(params.topBoardHeight > 0.0f)) return "the top board has no thickness";
    return {};
}

bool Model3DBase::levelsHold(const LetterLevels& l) {
    if (auto why = levelsRefusal(l)) return refuse("levels after the parts", std::move(*why));
    if (std::string why = shapedPartsFault(l); !why.empty())
        return refuse("levels after the parts", Refusal::of(RefusalKind::NoRoomForParts, why));
    return true;
}

std::optional<Refusal> Model3DBase::levelsRefusal(const LetterLevels& l) const {
    std::string why = levelsFault(l);
    if (why.empty()) return std::nullopt;
    if (!finite(l.wallBase) || !finite(l.totalHeight) || !finite(l.floorTop) || !finite(l.topStart))
        return Refusal::programFault(why);
    if (!(params.wallWidth > 0.0f) || !finite(params.wallWidth)) return Refusal::of(RefusalKind::NoWall, why);
    return Refusal::of(RefusalKind::NoRoomForParts, why);
}

std::optional<Refusal> Model3DBase::prepareContours(const IntPaths& letter, float leanOffset,
                                                    const LetterLevels& levels, LetterOutlines& o) const {
    o = LetterOutlines{};
    // Pieces that share a stretch of edge become one outline here. Pieces drawn over each
    // other are refused: the even-odd rule would cut their common area out of the letter,
    // which is not what the drawing means.
    const JoinedPieces joined = joinTouchingPieces(letter);
    if (joined.overlap == PieceOverlap::Drawn)
        return Refusal::of(RefusalKind::PiecesOverlap, "pieces of the letter lie over each other");
    IntPaths clean;
    offsetUnitedPaths(joined.region, clean, 0.0f);
    o.drawn = joined.region;
    if (clean.empty()) return Refusal::of(RefusalKind::TooSmall, "nothing is left of the outline once it is cleaned");
    float leadingZ = 0.0f;
    if (!params.leanOn) {
        unionOffsetPaths(clean, o.bottomIn, 0.0f);
        o.topIn = unitePaths(o.bottomIn);
        o.base = o.bottomIn;
    } else if (params.leanTopEnd) {
        unionOffsetPaths(clean, o.bottomIn, 0.0f);
        unionOffsetPaths(o.bottomIn, o.topIn, leanOffset);
        o.base = o.bottomIn;
        o.topOffset = leanOffset;
    } else {
        unionOffsetPaths(clean, o.topIn, 0.0f);
        unionOffsetPaths(o.topIn, o.bottomIn, leanOffset);
        o.base = o.topIn;
        leadingZ = levels.totalHeight;
        o.bottomOffset = leanOffset;
    }
    o.leading.initBodySection(leadingZ, 0.0f, o.base, 0.0f, 0.0f, 0.0f);
    return std::nullopt;
}

Part Model3DBase::buildBottom(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const {
    const Color4F colour = params.partColours.layerBands.colors[0];
    switch (params.downMode) {
        case kDownBoard:
            return buildBoardPart(levels, -params.wallWidth, o.bottomIn, colour, levels.wallBase, false, insets);
        case kDownWidened:
            return params.widenOutward
                       ? buildWidenOutward(levels, o.bottomOffset, o.base, o.bottomIn, levels.wallBase, colour, insets)
                       : buildWidenInward(levels, o.bottomOffset, o.base, o.bottomIn, levels.wallBase, colour, insets);
        case kDownStep:
            return buildDownStepPart(levels, o.bottomIn, insets);
        default: {
            Part p = buildPlainPart(levels, o.base, o.bottomIn, o.bottomOffset - params.wallWidth, levels.wallBase,
                                    0.0f, false, o.bottomOffset, insets);
            if (p.ok()) p.mesh.flipFaceWinding();  // faces down; links stay as triangulated
            return p;
        }
    }
}

Part Model3DBase::buildTop(const LetterLevels& levels, const LetterOutlines& o, InsetMemo& insets) const {
    const Color4F colour = params.partColours.layerBands.colors[kLayerBandCount - 1];
    switch (params.upMode) {
        case kUpBoard:
            return buildBoardPart(levels, -params.wallWidth, o.topIn, colour, params.letterHeight, true, insets);
        case kUpArched:
            return buildArchedTop(levels, -params.wallWidth, o.topIn, params.letterHeight, colour, insets);
        case kUpStep:
            return buildUpStepPart(levels, o.base, o.topIn, insets);
        case kUpFillet:
            return buildFilletPart(levels, o.topIn, colour, insets);
        default:
            return buildPlainPart(levels, o.base, o.topIn, o.topOffset - params.wallWidth, params.letterHeight, 0.0f,
                                  true, o.topOffset, insets);
    }
}

BodyMesh Model3DBase::mergeIntoModel(BodyMesh& bottom, BodyMesh& top, std::vector<BodyMesh>& walls) const {
    std::vector<BodyMesh*> list;
    for (BodyMesh& w : walls) list.push_back(&w);
    list.push_back(&bottom);
    list.push_back(&top);
    BodyMesh target;
    mergeMeshes(target, list);
    return target;
}

void Model3DBase::finishBuild(const LetterLevels& l, const LetterOutlines& o, ModelItem& item) const {
    if (params.upMode == kUpStep || params.upMode == kUpFillet) {
        item.topStepLevels[0] = l.topStepLevels[0];
        item.topStepLevels[1] = l.topStepLevels[1];
    }
    // Only a bottom step built for this very letter reports its levels: the accepted flag of
    // the parameter block may be left over from an earlier step-bottom build.
    if (params.bottomStepAccepted && l.bottomStepBuilt) {
        item.bottomStepLevels[0] = l.bottomStepLevels[0];
        item.bottomStepLevels[1] = l.bottomStepLevels[1];
        item.bottomStepAccepted = 1;
    } else {
        item.bottomStepLevels[0] = item.bottomStepLevels[1] = 0.0f;
        item.bottomStepAccepted = 0;
    }
    if (params.upMode == kUpFillet || params.outerRaise > 0.0f) {
        item.sections.bands.clear();
        item.sections.leading = o.leading;
        tieSectionsAndApplyOffsets(item);
    } else if (item.sections.bands.empty()) {
        // A body without bands (steeple, slope) still keeps the letter outline it stands
        // on: it moves and turns with the body, and the brim tells the letter's counters
        // from the body's hollow by it.
        item.sections.leading = o.leading;
    }
}

void Model3DBase::finishItem(const LetterLevels& l, const LetterOutlines& o, std::vector<BodySection> bands,
                             ModelItem& item, std::optional<OutlineSets> sets) const {
    item.sections.bands = std::move(bands);
    item.sections.leading = o.leading;
    tieSectionsAndApplyOffsets(item);
    buildSupportMesh(o.bottomIn, item);
    if (!item.mainMesh.faces.empty()) {
        if (params.downMode != kDownBoard) item.interiorPoints = pieceInteriorPoints(o.bottomOut);
        if (!sets) sets = outlineSets(o, item.sections.bands.empty());
        item.bottomOutline = std::move(sets->bottom);
        item.topOutline = std::move(sets->top);
        item.bottomInnerOutline = std::move(sets->bottomInner);
        item.topInnerOutline = std::move(sets->topInner);
        finishBuild(l, o, item);
    }
}

bool Model3DBase::build(const IntPaths& letter, ModelItem& item) {
    if (!startLetter(letter)) return false;
    LetterLevels& levels = last_.levels;
    LetterOutlines& outlines = last_.outlines;

    // A letter of many points offers the steps that do not depend on each other to the
    // dispatch's idle workers (spare_work.h): a flat top (plain, board, arched) reads
    // nothing the bottom part sets and sets only the top's own levels, and the outline sets
    // need only the finished parts' outlines. An inset made twice is the same outline, so
    // the body comes out exactly as built one step after the other.
    const bool offer = spare_ && worthSplitting(outlines.base);
    InsetMemo insets;
    Part top;
    std::shared_ptr<SpareWork::Job> topJob;
    if (offer && (params.upMode == kUpPlain || params.upMode == kUpBoard || params.upMode == kUpArched)) {
        // The wall's inset, which both parts start from, is made once.
        insets.inset(outlines.base, -params.wallWidth);
        topJob = spare_->offer([this, &top, before = levels, &outlines, own = insets]() mutable {
            top = buildTop(before, outlines, own);
        });
    }
    JobGuard topGuard{spare_, topJob};
    Part bottom = buildBottom(levels, outlines, insets);
    topGuard.finish();
    if (!acceptBottom(bottom)) return false;
    if (topJob) {
        // The levels as the bottom left them, with the top's own (no bottom sets those).
        const LetterLevels own = top.levels;
        top.levels = levels;
        top.levels.topStart = own.topStart;
        top.levels.totalHeight = own.totalHeight;
    } else {
        top = buildTop(levels, outlines, insets);
    }
    if (!acceptTop(top)) return false;
    append(last_.bands, std::move(bottom.bands));
    append(last_.bands, std::move(top.bands));
    // The parts may have moved the levels: a wall must still run upwards.
    if (!levelsHold(levels)) return false;

    std::optional<OutlineSets> sets;
    std::shared_ptr<SpareWork::Job> setsJob;
    if (offer) {
        setsJob = spare_->offer([this, &sets, &outlines, noBands = last_.bands.empty()] {
            sets = outlineSets(outlines, noBands);
        });
    }
    JobGuard setsGuard{spare_, setsJob};
    Joined joined = joinParts(levels, bottom.mesh, top.mesh, outlines.bottomIn, outlines.bottomOut, outlines.topIn);
    if (!joined.failure.empty()) return fail("walls", joined.failure);
    levels = joined.levels;
    item.mainMesh = mergeIntoModel(bottom.mesh, top.mesh, joined.walls);
    // A loop without its wall, a seam that did not weld, or pieces that touch along an edge
    // leave a body that is not a closed 2-manifold.
    if (std::string why = closedMeshFault(item.mainMesh); !why.empty()) return fail("body", why);

    setsGuard.finish();
    finishItem(levels, outlines, last_.bands, item, std::move(sets));
    return true;
}

std::unique_ptr<Model3DBase> makeModelBuilder(const BodyParams& params) {
    switch (params.kind) {
        case kProfilePlain:
            return std::make_unique<Model3DBase>(params);
        case kProfileUpBump:
            return std::make_unique<Model3DUpBump>(params);
        case kProfileSideBumpArc:
        case kProfileSideBumpTriangle:
            return std::make_unique<Model3DSideBump>(params);
        case kProfileSlope:
            return std::make_unique<Model3DSlope>(params);
        case kProfileLean:
            return std::make_unique<Model3DLean>(params);
        case kProfileSteepleArc:
        case kProfileSteepleTriangle:
            return std::make_unique<Model3DSteeple>(params);
        default:
            // Any other value names no profile: nothing is built.
            return nullptr;
    }
}

namespace {
BuiltBodyHook& builtBodyHook() {
    static BuiltBodyHook hook;
    return hook;
}
}  // namespace

void setBuiltBodyHook(BuiltBodyHook hook) { builtBodyHook() = std::move(hook); }

std::vector<LetterOutcome> dispatchLetters(const std::vector<IntPaths>& letters, const BodyParams& params) {
    if (!makeModelBuilder(params)) return {};

    // Letters are independent: each worker takes the next unbuilt letter with a builder of
    // its own, and the outcomes are kept in letter order, so the result is the same as
    // building one after the other.
    std::vector<LetterOutcome> outcomes(letters.size());
    // The letters with the most outline points go first: a long letter taken last would
    // keep one worker busy while the others have nothing left to do.
    std::vector<std::size_t> order(letters.size());
    std::vector<std::size_t> points(letters.size(), 0);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        order[i] = i;
        for (const IntPath& path : letters[i]) points[i] += path.size();
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return points[a] > points[b]; });
    std::atomic<std::size_t> next{0};
    // Letters not yet finished; the worker that finishes the last one lets the helpers go.
    std::atomic<std::size_t> unfinished{letters.size()};
    SpareWork spare;
    auto work = [&]() {
        std::unique_ptr<Model3DBase> builder = makeModelBuilder(params);
        builder->shareWork(&spare);
        for (std::size_t k = next++; k < letters.size(); k = next++) {
            const std::size_t i = order[k];
            if (letters[i].empty()) continue;  // counted as finished above
            LetterOutcome& out = outcomes[i];
            out.attempted = true;
            builder->restoreParams();
            ModelItem item;
            try {
                if (builder->build(letters[i], item)) {
                    if (const BuiltBodyHook& hook = builtBodyHook()) hook(item);
                    // No body leaves the build turned inside out or folded through itself,
                    // whichever builder made it: a slicer would fill what should be empty.
                    if (std::string why = handOverFault(item.mainMesh); why.empty()) {
                        out.item = std::move(item);
                    } else {
                        out.failure = "final check: " + why;
                        out.refusal = Refusal::programFault(out.failure);
                    }
                } else {
                    out.failure = builder->lastLetter().failure;
                    out.refusal = builder->lastLetter().refusal;
                }
            } catch (...) {
                // Handed to the calling thread, which decides what a throwing builder means.
                out.error = std::current_exception();
            }
            if (--unfinished == 0) spare.stop();
        }
        // No letter left to take: help with the parts the others offer.
        spare.helpUntilStopped();
    };
    // Empty letters are finished already.
    for (const IntPaths& letter : letters)
        if (letter.empty()) --unfinished;
    if (unfinished == 0) spare.stop();
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min(cores, letters.size());
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        pool.reserve(workers - 1);
        try {
            for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than asked for: the ones running (and this one) share the rest.
        }
        work();  // the calling thread takes its share too
        for (std::thread& t : pool) t.join();
    }
    return outcomes;
}

bool buildLetterModels(const std::vector<IntPaths>& letters, std::vector<ModelItem>& models,
                       const BodyParams& params, std::vector<std::string>* failures, std::vector<Refusal>* refusals) {
    if (failures) failures->assign(letters.size(), std::string());
    if (refusals) refusals->assign(letters.size(), Refusal{});
    std::vector<LetterOutcome> outcomes = dispatchLetters(letters, params);
    bool result = false;
    models.reserve(models.size() + letters.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        LetterOutcome& out = outcomes[i];
        if (!out.attempted) continue;
        // Thrown where a one-by-one build would have thrown it.
        if (out.error) std::rethrow_exception(out.error);
        result = out.item.has_value();
        if (result) {
            models.push_back(std::move(*out.item));
        } else {
            qvLog("letter %zu was not built: %s", i + 1, out.failure.c_str());
            if (failures) (*failures)[i] = out.failure;
            if (refusals) (*refusals)[i] = std::move(out.refusal);
        }
    }
    return result;
}

}  // namespace qv
