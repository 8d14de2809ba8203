#include "design/build_reasons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "shell/word_table.h"

namespace qv {
namespace {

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
        case RefusalKind::ProgramFault: break;
    }
    return "BUILDERR_FAULT";
}

// Millimetres as the message shows them: a measured width rounded down and a needed one
// rounded up, so that the one never reads as large as the other.
std::string millimetres(float mm, bool roundUp) {
    double v = roundUp ? std::ceil(mm * 10.0 - 1e-3) / 10.0 : std::floor(mm * 10.0 + 1e-3) / 10.0;
    char text[32];
    if (!roundUp && v < 0.1) std::snprintf(text, sizeof text, "%.2f", std::floor(mm * 100.0) / 100.0);
    else std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string letterLabel(std::size_t letter, const std::vector<std::string>& names) {
    if (letter < names.size() && !names[letter].empty())
        return fillWords(lookupWord("BUILDERR_LETTER_CHAR"), {{"char", names[letter]}});
    return fillWords(lookupWord("BUILDERR_LETTER_N"), {{"n", std::to_string(letter + 1)}});
}

// One sentence's letters: the refusals that share kind and sizes (and, for a program
// fault, its account).
struct Group {
    const Refusal* first = nullptr;
    std::vector<std::size_t> letters;
    float widest = 0.0f;
};

bool sameObstacle(const Refusal& a, const Refusal& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == RefusalKind::ProgramFault) return a.detail == b.detail;
    const bool aKnown = std::isfinite(a.neededMm), bKnown = std::isfinite(b.neededMm);
    if (aKnown != bKnown) return false;
    return !aKnown || millimetres(a.neededMm, true) == millimetres(b.neededMm, true);
}

std::string letterList(const Group& g, const std::vector<std::string>& names) {
    const std::string separator = lookupWord("BUILDERR_SEP");
    std::string list;
    const std::size_t named = std::min(g.letters.size(), kNamedLetters);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) list += separator;
        list += letterLabel(g.letters[i], names);
    }
    if (named < g.letters.size())
        list = fillWords(lookupWord("BUILDERR_AND_MORE"),
                         {{"letters", list}, {"count", std::to_string(g.letters.size() - named)}});
    return list;
}

}  // namespace

std::string fillWords(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
        const std::string token = "{" + key + "}";
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
            text.replace(at, token.size(), value);
    }
    return text;
}

std::string refusalMessage(const std::vector<RefusedLetter>& refused, const std::vector<std::string>& names) {
    std::vector<Group> groups;
    for (const RefusedLetter& r : refused) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return sameObstacle(*g.first, r.why); });
        if (it == groups.end()) {
            groups.push_back(Group{&r.why, {}, 0.0f});
            it = groups.end() - 1;
        }
        it->letters.push_back(r.letter);
        if (std::isfinite(r.why.measuredMm)) it->widest = std::max(it->widest, r.why.measuredMm);
    }
    std::string text;
    std::size_t untold = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        if (i >= kShownReasons) {
            untold += g.letters.size();
            continue;
        }
        const Refusal& why = *g.first;
        // A narrow-stroke sentence says only the sizes it knows.
        const char* word = wordOf(why.kind);
        const bool narrow = why.kind == RefusalKind::StrokesTooNarrow || why.kind == RefusalKind::SomeStrokesTooNarrow;
        if (narrow && !std::isfinite(why.neededMm)) word = "BUILDERR_NARROW_ANY";
        else if (narrow && !(g.widest > 0.0f)) word = "BUILDERR_NARROW_SOME";
        else if (why.kind == RefusalKind::StepTooWide && std::isfinite(why.neededMm) && g.widest > 0.0f)
            word = "BUILDERR_STEP_SIZES";
        std::vector<std::pair<std::string, std::string>> values = {{"letters", letterList(g, names)},
                                                                    {"detail", why.detail}};
        if (std::isfinite(why.neededMm)) values.push_back({"needed", millimetres(why.neededMm, true)});
        if (g.widest > 0.0f) values.push_back({"width", millimetres(g.widest, false)});
        if (!text.empty()) text += "\n";
        text += fillWords(lookupWord(word), values);
    }
    if (untold > 0) {
        if (!text.empty()) text += "\n";
        text += untold == 1 ? lookupWord("BUILDERR_MORE_ONE")
                            : fillWords(lookupWord("BUILDERR_MORE"), {{"count", std::to_string(untold)}});
    }
    return text;
}

}  // namespace qv
