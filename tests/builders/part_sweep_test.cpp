// Every top and bottom part the design panel offers, on every profile kind that offers it
// (and the arched top, which the builders take though no panel offers it), at walls of 0.6 and 1.2 mm, over bold Latin letters (a bold sans and two bold serifs, whose
// serifs and hairlines are the strokes a part most often does not fit) and heavy CJK letters,
// at odd sizes. Each letter goes through the Build button's call (buildLetters) with the
// panel's first-start block for that kind, part and wall. No program fault: every body passes
// the mesh audit, and a letter refused for strokes too narrow really has a stroke narrower
// than the width named (testkit::hasStrokeNarrowerThan, the polygon library called directly),
// and no wider than the same letter where it built at a smaller size (the wide sweep, whose
// sizes ascend).
//
// By default each kind, part and wall builds one letter, Latin or CJK in turn, the font,
// letter and size rotating. QV_PART_SWEEP=wide builds every letter of every font at every size
// (hours in a release build on two busy cores) and prints the counts per font, part, kind and wall.
// Fonts missing on this machine are left out (the Black weights of Noto CJK and a heavy Hei
// are not in the packages the tests install); QV_SWEEP_FONT_DIRS, a list of folders separated
// by ':', is searched besides /usr/share/fonts, for fonts unpacked privately.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "builder_fixtures.h"
#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "glyph_outline.h"
#include "testkit/mesh_audit.h"
#include "testkit/stroke_widths.h"

using namespace qv;

namespace {

struct SweepFont {
    const char* name;
    const char* file;  // found under /usr/share/fonts or a folder of QV_SWEEP_FONT_DIRS
    bool cjk;
};

const SweepFont kFonts[] = {
    {"DejaVu Sans Bold", "DejaVuSans-Bold.ttf", false},
    {"DejaVu Serif Bold", "DejaVuSerif-Bold.ttf", false},
    {"Liberation Serif Bold", "LiberationSerif-Bold.ttf", false},
    {"Noto Sans CJK Bold", "NotoSansCJK-Bold.ttc", true},
    {"Noto Serif CJK Bold", "NotoSerifCJK-Bold.ttc", true},
    {"Noto Sans CJK Black", "NotoSansCJK-Black.ttc", true},
    {"Noto Serif CJK Black", "NotoSerifCJK-Black.ttc", true},
    {"cwTeX Hei Bold", "cwheib.ttf", true},
    {"WenQuanYi Zen Hei", "wqy-zenhei.ttc", true},
};

// Capitals and small letters with serifs, bars and diagonals; the ampersand's crossing.
const char32_t kLatin[] = U"EBFNTXZsxz&";
// Dense Hanzi with narrow counters and slots.
const char32_t kHanzi[] = U"麵國鬱廳齉龍驫";
// Ems in millimetres, ascending, odd ones and neighbours among them.
const double kEms[] = {25.0, 36.9, 37.3, 45.0, 52.0, 53.0, 60.0, 67.7, 80.0};
const float kWalls[] = {0.6f, 1.2f};

bool wideSweep() {
    const char* v = std::getenv("QV_PART_SWEEP");
    return v && std::string(v) == "wide";
}

std::optional<std::filesystem::path> findFont(const char* file) {
    std::vector<std::string> dirs{"/usr/share/fonts"};
    if (const char* extra = std::getenv("QV_SWEEP_FONT_DIRS")) {
        std::stringstream list(extra);
        for (std::string dir; std::getline(list, dir, ':');)
            if (!dir.empty()) dirs.push_back(dir);
    }
    for (const std::string& dir : dirs) {
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename() == file) return it->path();
    }
    return std::nullopt;
}

// A top or bottom part as the panel offers it: the top and bottom modes, and for the widened
// bottom its direction.
struct PartChoice {
    const char* name;
    int up = kUpPlain;
    int down = kDownPlain;
    std::uint8_t outward = 0;
};

const PartChoice kParts[] = {
    {"step top", kUpStep},
    {"board top", kUpBoard},
    {"fillet top", kUpFillet},
    {"arched top", kUpArched},
    {"bottom board", kUpPlain, kDownBoard},
    {"widened out", kUpPlain, kDownWidened, 1},
    {"widened in", kUpPlain, kDownWidened, 0},
    {"step bottom", kUpPlain, kDownStep},
};

bool offered(int kind, const PartChoice& part) {
    // No panel offers the arched top; the builders take it all the same, and only the plain
    // kind builds one of its own (the others build their plain top for it).
    if (part.up == kUpArched) return kind == kProfilePlain;
    return part.up != kUpPlain ? topModeAvailable(kind, part.up) : bottomModeAvailable(kind, part.down);
}

const char* const kKindNames[] = {"Plain",           "Lean",       "UpBump",          "SideBumpArc",
                                  "SideBumpTriangle", "SteepleArc", "SteepleTriangle", "Slope"};

// The panel's first-start block with the kind, the part and the wall chosen, for a line of
// letters within `bounds` (the arched top rises across them).
BodyParams panelBlock(int kind, const PartChoice& part, float wall, const Vec4& bounds) {
    BodyParams wanted;
    wanted.contourBounds = bounds;
    wanted.kind = kind;
    wanted.upMode = part.up;
    wanted.downMode = part.down;
    wanted.widenOutward = part.outward;
    wanted.wallWidth = wall;
    return checkBodyParams(wanted).params;
}

bool strokeRefusal(RefusalKind kind) {
    return kind == RefusalKind::StrokesTooNarrow || kind == RefusalKind::SomeStrokesTooNarrow ||
           kind == RefusalKind::StrokesAtTheLimit || kind == RefusalKind::StepTooWide;
}

struct Count {
    int built = 0, refused = 0, faults = 0;
};

struct Tally {
    // font, part, kind, wall
    std::map<std::tuple<std::string, std::string, std::string, float>, Count> counts;
    // The smallest em at which a letter built, by font, part, kind, wall and letter. A
    // letter's strokes widen with its size: one refused for strokes too narrow at a size
    // larger than one at which it built names a limit its own smaller strokes did not reach.
    std::map<std::tuple<std::string, std::string, int, float, char32_t>, double> builtFrom;
    int faults = 0;
    std::ostringstream faultList;
};

// Builds the letters of one font at one em with one block, as the Build button does, and
// checks and counts every outcome.
void buildAndCheck(const SweepFont& font, const glyphs::Font& face, const std::u32string& text, double em,
                   int kind, const PartChoice& part, float wall, Tally& tally) {
    std::vector<IntPaths> letters;
    std::u32string names;
    for (char32_t ch : text) {
        IntPaths letter;
        if (!face.glyph(ch, em, letter)) continue;
        letters.push_back(std::move(letter));
        names.push_back(ch);
    }
    if (letters.empty()) return;
    Vec4 bounds = buildertest::boundsOf(letters[0]);
    for (const IntPaths& letter : letters) {
        const Vec4 b = buildertest::boundsOf(letter);
        bounds = Vec4(std::min(bounds.x, b.x), std::min(bounds.y, b.y), std::max(bounds.z, b.z), std::max(bounds.w, b.w));
    }
    Count& count = tally.counts[{font.name, part.name, kKindNames[kind], wall}];
    auto fault = [&](std::size_t letter, const std::string& what) {
        ++count.faults;
        ++tally.faults;
        std::string name;
        const char32_t c = names[letter];
        // UTF-8 of the letter for the list.
        if (c < 0x80) name = static_cast<char>(c);
        else if (c < 0x800) name = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else
            name = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        tally.faultList << "  " << font.name << ", '" << name << "', em " << em << " mm, " << part.name << ", "
                        << kKindNames[kind] << ", wall " << wall << ": " << what << "\n";
    };
    BuiltLetters built;
    try {
        built = buildLetters(letters, 1.0f, panelBlock(kind, part, wall, bounds), Color4B(200, 200, 200, 255));
    } catch (const std::exception& e) {
        for (std::size_t i = 0; i < letters.size(); ++i) fault(i, std::string("the build threw: ") + e.what());
        return;
    }
    std::vector<bool> refused(letters.size(), false);
    for (const RefusedLetter& r : built.refused) {
        refused.at(r.letter) = true;
        ++count.refused;
        if (!r.why.impossible()) {
            fault(r.letter, "program fault: " + r.why.detail);
        } else if (!strokeRefusal(r.why.kind)) {
            fault(r.letter, "refused: " + r.why.detail);
        } else if (!std::isfinite(r.why.neededMm)) {
            fault(r.letter, "refused without the width needed: " + r.why.detail);
        } else if (!testkit::hasStrokeNarrowerThan(letters[r.letter], r.why.neededMm)) {
            fault(r.letter, "refused below its stroke width: " + r.why.detail);
        } else if (const auto it = tally.builtFrom.find({font.name, part.name, kind, wall, names[r.letter]});
                   it != tally.builtFrom.end() && it->second < em) {
            std::ostringstream smaller;
            smaller << "refused though it built at an em of " << it->second << " mm: " << r.why.detail;
            fault(r.letter, smaller.str());
        }
    }
    std::size_t item = 0;
    for (std::size_t letter = 0; letter < letters.size(); ++letter) {
        if (refused[letter]) continue;
        ASSERT_LT(item, built.items.size());
        ++count.built;
        const auto key = std::make_tuple(std::string(font.name), std::string(part.name), kind, wall, names[letter]);
        if (const auto it = tally.builtFrom.find(key); it == tally.builtFrom.end() || em < it->second)
            tally.builtFrom[key] = em;
        const testkit::MeshAuditResult body = testkit::auditClosedBody(built.items[item++].mainMesh);
        if (!body.ok) fault(letter, "audit: " + body.message);
    }
}

class PartSweep : public testing::TestWithParam<int> {};

TEST_P(PartSweep, EveryOfferedPartBuildsOrNamesTheStroke) {
    const int kind = GetParam();
    std::vector<std::pair<const SweepFont*, std::unique_ptr<glyphs::Font>>> fonts;
    std::string missing;
    for (const SweepFont& f : kFonts) {
        const std::optional<std::filesystem::path> path = findFont(f.file);
        if (!path) {
            missing += std::string(missing.empty() ? "" : ", ") + f.name;
            continue;
        }
        auto face = std::make_unique<glyphs::Font>(path->c_str());
        ASSERT_TRUE(face->ok()) << *path;
        fonts.emplace_back(&f, std::move(face));
    }
    if (fonts.empty()) GTEST_SKIP() << "none of the sweep's fonts is installed";
    if (!missing.empty()) std::printf("fonts not found, left out: %s\n", missing.c_str());

    std::vector<const PartChoice*> parts;
    for (const PartChoice& p : kParts)
        if (offered(kind, p)) parts.push_back(&p);
    if (parts.empty()) GTEST_SKIP() << kKindNames[kind] << " offers no top or bottom part";

    Tally tally;
    const bool wide = wideSweep();
    int turn = kind * 5;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (std::size_t w = 0; w < std::size(kWalls); ++w) {
            const PartChoice& part = *parts[p];
            const float wall = kWalls[w];
            if (wide) {
                for (const auto& [font, face] : fonts) {
                    for (const double em : kEms)
                        buildAndCheck(*font, *face, font->cjk ? std::u32string(kHanzi) : std::u32string(kLatin), em,
                                      kind, part, wall, tally);
                    // A sweep this long shows each row as it ends.
                    const Count& c = tally.counts[{font->name, part.name, kKindNames[kind], wall}];
                    std::printf("done: %s, %s, %s, wall %.1f: %d built, %d refused, %d faults\n", font->name, part.name,
                                kKindNames[kind], static_cast<double>(wall), c.built, c.refused, c.faults);
                    std::fflush(stdout);
                }
                continue;
            }
            // One letter: Latin at one wall and CJK at the other, the other way round for
            // the next part; font, letter and em turning with every build.
            const bool cjk = (p + w) % 2 == 1;
            std::vector<std::size_t> candidates;
            for (std::size_t f = 0; f < fonts.size(); ++f)
                if (fonts[f].first->cjk == cjk) candidates.push_back(f);
            if (candidates.empty()) continue;
            const auto& [font, face] = fonts[candidates[static_cast<std::size_t>(turn) % candidates.size()]];
            const std::u32string letters = cjk ? std::u32string(kHanzi) : std::u32string(kLatin);
            const double em = kEms[static_cast<std::size_t>(turn * 3) % std::size(kEms)];
            buildAndCheck(*font, *face, letters.substr(static_cast<std::size_t>(turn * 7) % letters.size(), 1), em, kind,
                          part, wall, tally);
            ++turn;
        }
    }

    std::printf("%-22s %-13s %-17s %5s %6s %8s %7s\n", "font", "part", "kind", "wall", "built", "refused", "faults");
    Count total;
    for (const auto& [key, c] : tally.counts) {
        const auto& [font, part, kindName, wall] = key;
        std::printf("%-22s %-13s %-17s %5.1f %6d %8d %7d\n", font.c_str(), part.c_str(), kindName.c_str(),
                    static_cast<double>(wall), c.built, c.refused, c.faults);
        total.built += c.built;
        total.refused += c.refused;
        total.faults += c.faults;
    }
    std::printf("%s: %d built, %d refused for strokes too narrow, %d faults\n", kKindNames[kind], total.built,
                total.refused, total.faults);
    EXPECT_EQ(tally.faults, 0) << tally.faultList.str();
}

std::string kindName(const testing::TestParamInfo<int>& info) { return kKindNames[info.param]; }

INSTANTIATE_TEST_SUITE_P(EveryKind, PartSweep, testing::Range(0, 8), kindName);

}  // namespace
