/*
 * Turns the builder's per-letter refusals and repairs into the sentences the screen shows, with
 * the words taken from the word table. refusalMessage groups letters whose refusals share kind,
 * obstacle and needed size as displayed, and keeps each group's widest measured stroke. It writes
 * one sentence per group up to kShownReasons and counts the letters of any further groups in a
 * closing sentence. Sizes go through millimetres or hundredths so that a measured width is rounded
 * down and a needed one up. repairMessage writes a single sentence naming the repaired letters
 * with the sum of their moved points.
 */
#include "design/build_reasons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shell/word_table.h"

namespace qv {
namespace {

// ProgramFault, and any value not listed in the switch, falls through to the fault word.
const char* wordOf(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::StrokesTooNarrow: return "BUILDERR_NARROW";
        case RefusalKind::SomeStrokesTooNarrow: return "BUILDERR_NARROW_SOME";
        case RefusalKind::StepTooWide: return "BUILDERR_STEP";
        case RefusalKind::PiecesOverlap: return "BUILDERR_OVERLAP";
        case RefusalKind::TooSmall: return "BUILDERR_TOOSMALL";
        case RefusalKind::NoRoomForParts: return "BUILDERR_NOROOM";
        case RefusalKind::NoWall: return "BUILDERR_NOWALL";
        case RefusalKind::PartSizeNotPositive: return "BUILDERR_PARTSIZE";
        case RefusalKind::LeanNotPossible: return "BUILDERR_LEAN";
        case RefusalKind::TopNotPossible: return "BUILDERR_TOP";
        case RefusalKind::StrokesAtTheLimit: return "BUILDERR_NARROW_LIMIT";
        case RefusalKind::ProgramFault: break;
    }
    return "BUILDERR_FAULT";
}

// Millimetres as the message shows them: a measured width rounded down and a needed one
// rounded up, so that the one never reads as large as the other.
std::string millimetres(float mm, bool roundUp) {
    // The 1e-3 nudge absorbs float error: 2.345 gives 2.4 rounded up and 2.3 rounded down, while a
    // width stored as 1.99999 still floors to 2.0 rather than 1.9.
    double v = roundUp ? std::ceil(mm * 10.0 - 1e-3) / 10.0 : std::floor(mm * 10.0 + 1e-3) / 10.0;
    char text[32];
    // A measured width below 0.1 is shown floored to two decimals (0.057 gives "0.05"), so a thin
    // stroke does not read as 0.0.
    if (!roundUp && v < 0.1) std::snprintf(text, sizeof text, "%.2f", std::floor(mm * 100.0) / 100.0);
    else std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// The advice that ends a narrow-stroke or step sentence: what to make smaller besides the
// letters.
const char* adviceOf(Obstacle obstacle) {
    switch (obstacle) {
        case Obstacle::FilletRadius: return "BUILDERR_ADVICE_FILLET";
        case Obstacle::StepWidth: return "BUILDERR_ADVICE_STEPW";
        case Obstacle::LeanAngle: return "BUILDERR_ADVICE_LEAN";
        case Obstacle::Wall: break;
    }
    return "BUILDERR_ADVICE_WALL";
}

// Hundredths, for sizes a hair apart.
std::string hundredths(double mm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", mm);
    return text;
}

// Letters are counted from one in the fallback, so index 0 reads as letter 1.
std::string letterLabel(std::size_t letter, const std::vector<std::string>& names) {
    if (letter < names.size() && !names[letter].empty())
        return lookupWordFilled("BUILDERR_LETTER_CHAR", {names[letter]});
    return lookupWordFilled("BUILDERR_LETTER_N", {std::to_string(letter + 1)});
}

// One sentence's letters: the refusals that share kind and sizes (and, for a program
// fault, its account).
struct Group {
    const Refusal* first = nullptr;
    std::vector<std::size_t> letters;
    float widest = 0.0f;
};

// The needs are compared as shown, so 2.31 and 2.38 both read "2.4" and share one sentence. Two
// unknown (infinite) needs also match.
bool sameObstacle(const Refusal& a, const Refusal& b) {
    if (a.kind != b.kind || a.obstacle != b.obstacle) return false;
    if (a.kind == RefusalKind::ProgramFault) return a.detail == b.detail;
    const bool aKnown = std::isfinite(a.neededMm), bKnown = std::isfinite(b.neededMm);
    if (aKnown != bKnown) return false;
    return !aKnown || millimetres(a.neededMm, true) == millimetres(b.neededMm, true);
}

std::string letterList(const std::vector<std::size_t>& letters, const std::vector<std::string>& names) {
    const std::string separator = lookupWord("BUILDERR_SEP");
    std::string list;
    // At most kNamedLetters letters are named. The rest are only counted through
    // BUILDERR_AND_MORE, which wraps the named list.
    const std::size_t named = std::min(letters.size(), kNamedLetters);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) list += separator;
        list += letterLabel(letters[i], names);
    }
    if (named < letters.size())
        list = lookupWordFilled("BUILDERR_AND_MORE", {list, std::to_string(letters.size() - named)});
    return list;
}

}  // namespace

std::string refusalMessage(const std::vector<RefusedLetter>& refused, const std::vector<std::string>& names) {
    std::vector<Group> groups;
    for (const RefusedLetter& r : refused) {
        // The first refusal of a group decides the kind, obstacle, need and detail that its whole
        // sentence shows.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return sameObstacle(*g.first, r.why); });
        if (it == groups.end()) {
            // The group points into `refused`, which is only used while this call runs.
            groups.push_back(Group{&r.why, {}, 0.0f});
            it = groups.end() - 1;
        }
        it->letters.push_back(r.letter);
        // Only finite measured widths count. widest stays 0 when none is known, and that later
        // picks the size-free wording and leaves the width blank.
        if (std::isfinite(r.why.measuredMm)) it->widest = std::max(it->widest, r.why.measuredMm);
    }
    std::string text;
    std::size_t untold = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        // Groups past the limit add their letter count, not a group count, to the closing
        // sentence.
        if (i >= kShownReasons) {
            untold += g.letters.size();
            continue;
        }
        const Refusal& why = *g.first;
        // A narrow-stroke sentence says only the sizes it knows.
        const char* word = wordOf(why.kind);
        const bool narrow = why.kind == RefusalKind::StrokesTooNarrow || why.kind == RefusalKind::SomeStrokesTooNarrow;
        // An unknown need takes the wording without sizes; a known need without a measured width
        // takes the "some strokes" wording.
        if (narrow && !std::isfinite(why.neededMm)) word = "BUILDERR_NARROW_ANY";
        else if (narrow && !(g.widest > 0.0f)) word = "BUILDERR_NARROW_SOME";
        else if (why.kind == RefusalKind::StepTooWide && std::isfinite(why.neededMm) && g.widest > 0.0f)
            word = "BUILDERR_STEP_SIZES";
        // A stroke at the limit is a hair wider than the need: both are shown to the hundredth.
        const bool limit = why.kind == RefusalKind::StrokesAtTheLimit;
        std::string width = g.widest > 0.0f ? millimetres(g.widest, false) : std::string();
        std::string needed = std::isfinite(why.neededMm) ? millimetres(why.neededMm, true) : std::string();
        if (limit) {
            // The need rounded up; the width, as wide as the need or wider, to the nearest
            // hundredth but never below the need as shown.
            const double shownNeed = std::ceil(why.neededMm * 100.0 - 1e-3) / 100.0;
            // With a need of 2.301, the shown need is 2.31. A width of 2.303 rounds to 2.30 and is
            // raised to 2.31, so the width never reads below the need.
            width = g.widest > 0.0f ? hundredths(std::max(std::round(g.widest * 100.0) / 100.0, shownNeed))
                                    : std::string();
            needed = std::isfinite(why.neededMm) ? hundredths(shownNeed) : std::string();
        }
        if (!text.empty()) text += "\n";
        // All five fillers are always passed, with empty strings for unknown sizes; each word uses
        // the ones it needs.
        text += lookupWordFilled(word, {letterList(g.letters, names), width, needed, why.detail,
                                        lookupWord(adviceOf(why.obstacle))});
    }
    if (untold > 0) {
        if (!text.empty()) text += "\n";
        // A single untold letter takes the singular sentence, which has no number in it.
        text += untold == 1 ? lookupWord("BUILDERR_MORE_ONE")
                            : lookupWordFilled("BUILDERR_MORE", {std::to_string(untold)});
    }
    return text;
}

std::string repairMessage(const std::vector<RepairedLetter>& repaired, const std::vector<std::string>& names) {
    // No repairs gives an empty text, not a sentence with an empty list.
    if (repaired.empty()) return {};
    std::vector<std::size_t> letters;
    std::size_t points = 0;
    for (const RepairedLetter& r : repaired) {
        letters.push_back(r.letter);
        // Moved points are summed over all repaired letters into one total.
        points += r.movedPoints;
    }
    return lookupWordFilled("BUILDWARN_REPAIRED", {letterList(letters, names), std::to_string(points)});
}

}  // namespace qv
