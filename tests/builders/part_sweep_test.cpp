// Every top and bottom part the design panel offers, on every profile kind that offers it
// (and the arched top, which the builders take though no panel offers it), at walls of 0.6 and 1.2 mm, over bold Latin letters (a bold sans and two bold serifs, whose
// serifs and hairlines are the strokes a part most often does not fit) and heavy CJK letters,
// at odd sizes, with the part at its first-start size and at sizes across the range the
// panel accepts (steps up to 10 mm high, boards, widening and fillets at their largest).
// Each letter goes through the Build button's call (buildLetters) with the panel's block for
// that kind, part, part size and wall. No program fault: every body passes the mesh audit,
// faces passing through each other included, and a letter refused for strokes too narrow
// really has a stroke narrower than the width named (testkit::hasStrokeNarrowerThan, the
// polygon library called directly), and no wider than the same letter where it built at a
// smaller size (the wide sweep, whose sizes ascend).
//
// By default each kind, part and wall builds one letter at the first-start part size, and
// each kind and part one more at its largest size, Latin or CJK in turn, the font, letter and
// em rotating; the lean kind builds each part once more at its largest size at the panel's
// steepest lean (20 degrees), and once more at its first-start size with the top end grown
// (the lean-direction choice), and the wide sweep builds it at both leans with either end
// grown. QV_PART_SWEEP=wide builds every letter of every font at every em, part size
// and wall (hours in a release build on two busy cores) and
// prints the counts per font, part, part size, kind and wall: built, refused, crossing
// (bodies whose faces pass through each other) and other faults. QV_SWEEP_FONTS, a list of
// font names separated by ':', narrows the wide sweep to those fonts, QV_SWEEP_PARTS, a list of
// part names ("step top", "bottom board", ...), to those parts, QV_SWEEP_EMS, a list of
// ems in millimetres, ascending, to those ems, and QV_SWEEP_WALLS, a list of walls in
// millimetres, to those walls (any the panel takes, 1.5 mm among them), and
// QV_SWEEP_LEAN_ENDS, a list of "bottom grown" and "top grown", the lean kind to those ends.
// The wide sweep also takes light and hairline weights (a light serif of the URW set, and
// where they are unpacked, DejaVu Sans ExtraLight, Lato and Roboto), with a round figure, a
// 'k', a 'y' and an apostrophe among their letters, and, where they are unpacked, script
// and display faces (Dancing Script Bold, Lobster, Lobster Two Bold, Kaushan Script, Leckerli
// One and Lato Black, from Debian's fonts-dancingscript, fonts-lobster, fonts-lobstertwo,
// fonts-kaushanscript, fonts-leckerli-one and fonts-lato), with a figure among theirs; the
// lean kind's step top is also tried there at 15 and 17 degrees with the lower end grown,
// and the short sweep builds one letter of such a face under the tallest step at a lean of
// 15 to 20 degrees. A body that fails the audit counts as crossing (faces passing through
// each other), turned over (closed but facing inwards) or another fault.
// Fonts missing on this machine are left out (the Black weights of Noto CJK, a heavy Hei,
// the kana and Hangul fonts and most light weights are not in the packages the tests install);
// QV_SWEEP_FONT_DIRS, a list of folders separated by ':', is searched besides
// /usr/share/fonts, for fonts unpacked privately.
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
    // Light and hairline weights, whose strokes are about as wide as the walls: the wide
    // sweep's only, with their own letters.
    bool light = false;
    // Script and display faces (swashes, strokes that swell and thin, counters closed to
    // slits): the wide sweep's, with their own letters, and one lean build in the short one.
    bool script = false;
};

const SweepFont kFonts[] = {
    {"DejaVu Sans Bold", "DejaVuSans-Bold.ttf", false},
    {"DejaVu Serif Bold", "DejaVuSerif-Bold.ttf", false},
    {"Liberation Serif Bold", "LiberationSerif-Bold.ttf", false},
    {"Liberation Sans Bold", "LiberationSans-Bold.ttf", false},
    {"Nimbus Sans Bold", "NimbusSans-Bold.otf", false},
    {"C059 Bold", "C059-Bold.otf", false},
    {"Noto Sans CJK Bold", "NotoSansCJK-Bold.ttc", true},
    {"Noto Serif CJK Bold", "NotoSerifCJK-Bold.ttc", true},
    {"Noto Sans CJK Medium", "NotoSansCJK-Medium.ttc", true},
    {"Noto Sans CJK Black", "NotoSansCJK-Black.ttc", true},
    {"Noto Serif CJK Black", "NotoSerifCJK-Black.ttc", true},
    {"cwTeX Hei Bold", "cwheib.ttf", true},
    {"WenQuanYi Zen Hei", "wqy-zenhei.ttc", true},
    {"AR PL UKai", "ukai.ttc", true},
    {"Nanum Gothic ExtraBold", "NanumGothicExtraBold.ttf", true},
    {"Nanum Gothic Bold", "NanumGothicBold.ttf", true},
    {"Nanum Myeongjo Bold", "NanumMyeongjoBold.ttf", true},
    {"URW Bookman Light", "URWBookman-Light.otf", false, true},
    {"DejaVu Sans ExtraLight", "DejaVuSans-ExtraLight.ttf", false, true},
    {"Lato Light", "Lato-Light.ttf", false, true},
    {"Lato Thin", "Lato-Thin.ttf", false, true},
    {"Lato Hairline", "Lato-Hairline.ttf", false, true},
    {"Lato Regular", "Lato-Regular.ttf", false, true},
    {"Roboto Light", "Roboto-Light.ttf", false, true},
    {"Roboto Thin", "Roboto-Thin.ttf", false, true},
    {"Dancing Script Bold", "DancingScript-Bold.otf", false, false, true},
    {"Lobster", "lobster.otf", false, false, true},
    {"Lobster Two Bold", "LobsterTwo-Bold.otf", false, false, true},
    {"Kaushan Script", "KaushanScript-Regular.otf", false, false, true},
    {"Leckerli One", "LeckerliOne-Regular.ttf", false, false, true},
    {"Lato Black", "Lato-Black.ttf", false, false, true},
};

// Capitals and small letters with serifs, bars and diagonals; the ampersand's crossing.
const char32_t kLatin[] = U"EBFNTXZsxz&";
// For the light weights: the same, and a round figure, small letters of thin arms (a 'y'
// whose arms meet in a narrow point) and an apostrophe, a stroke barely wider than the walls.
const char32_t kLightLatin[] = U"EBFNTXZsxz&0ky'";
// For the script and display faces: capitals whose arms and bowls grow shut under a leaning
// wall, a figure with a closed bowl, small letters and the ampersand.
const char32_t kScriptLatin[] = U"EFMPZ5sxz&";
// Dense Hanzi with narrow counters and slots, kana with loops, dense Hangul blocks; a font
// builds those of them it has.
const char32_t kHanzi[] = U"麵國鬱廳齉龍驫店驚ぬゑ뷁읽";

// Whether a name is in the list of the environment variable `variable` (names separated by
// ':'); an unset or empty list holds every name.
bool chosen(const char* variable, const char* name) {
    const char* v = std::getenv(variable);
    if (!v || !*v) return true;
    std::stringstream list(v);
    for (std::string one; std::getline(list, one, ':');)
        if (one == name) return true;
    return false;
}
// Ems in millimetres, ascending, odd ones and neighbours among them.
const double kEms[] = {25.0, 36.9, 37.3, 45.0, 52.0, 53.0, 60.0, 67.7, 80.0};
const float kWalls[] = {0.6f, 1.2f};

// The ems of the wide sweep: QV_SWEEP_EMS, else kEms.
std::vector<double> sweepEms() {
    std::vector<double> ems;
    if (const char* v = std::getenv("QV_SWEEP_EMS")) {
        std::stringstream list(v);
        for (std::string one; std::getline(list, one, ':');)
            if (!one.empty()) ems.push_back(std::stod(one));
    }
    if (ems.empty()) ems.assign(std::begin(kEms), std::end(kEms));
    return ems;
}

// The walls of the wide sweep: QV_SWEEP_WALLS, else kWalls.
std::vector<float> sweepWalls() {
    std::vector<float> walls;
    if (const char* v = std::getenv("QV_SWEEP_WALLS")) {
        std::stringstream list(v);
        for (std::string one; std::getline(list, one, ':');)
            if (!one.empty()) walls.push_back(std::stof(one));
    }
    if (walls.empty()) walls.assign(std::begin(kWalls), std::end(kWalls));
    return walls;
}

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
// The sizes a part is tried at: its height (or radius, or widening) and, for steps, its
// width. The first is the panel's first-start size, the last the largest the panel accepts
// for the first-start letter height of 30 mm (a step may rise to H/2 - 2 x its width).
struct PartSize {
    float height;
    float width = 0.0f;
};
const std::vector<PartSize> kStepSizes = {{3.0f, 0.6f},  {1.0f, 0.6f},  {5.0f, 1.2f},
                                          {10.0f, 0.6f}, {10.0f, 1.2f}, {10.0f, 2.4f}};
const std::vector<PartSize> kBoardSizes = {{1.0f}, {3.0f}, {5.0f}};
const std::vector<PartSize> kFilletSizes = {{2.0f}, {1.0f}, {5.0f}, {8.0f}};
const std::vector<PartSize> kWidenSizes = {{1.0f}, {0.6f}, {2.0f}, {3.0f}};
const std::vector<PartSize> kArchSizes = {{1.0f}};

struct PartChoice {
    const char* name;
    int up = kUpPlain;
    int down = kDownPlain;
    std::uint8_t outward = 0;
    const std::vector<PartSize>* sizes = &kArchSizes;
};

const PartChoice kParts[] = {
    {"step top", kUpStep, kDownPlain, 0, &kStepSizes},
    {"board top", kUpBoard, kDownPlain, 0, &kBoardSizes},
    {"fillet top", kUpFillet, kDownPlain, 0, &kFilletSizes},
    {"arched top", kUpArched, kDownPlain, 0, &kArchSizes},
    {"bottom board", kUpPlain, kDownBoard, 0, &kBoardSizes},
    {"widened out", kUpPlain, kDownWidened, 1, &kWidenSizes},
    {"widened in", kUpPlain, kDownWidened, 0, &kWidenSizes},
    {"step bottom", kUpPlain, kDownStep, 0, &kStepSizes},
};

std::string sizeName(const PartSize& size, bool firstStart) {
    char text[32];
    if (size.width > 0.0f)
        std::snprintf(text, sizeof text, "%.1f x %.1f%s", static_cast<double>(size.height),
                      static_cast<double>(size.width), firstStart ? " (start)" : "");
    else
        std::snprintf(text, sizeof text, "%.1f%s", static_cast<double>(size.height), firstStart ? " (start)" : "");
    return text;
}

// The lean kind is tried at its first-start angle and at the panel's largest (20 degrees),
// where the walls and the parts' slopes lie furthest apart from the strips that span them,
// with either end grown: the grown top end has step tops of its own, and the bottom parts
// stand under the plain end there. An angle of 0 is the panel's first-start angle.
struct LeanChoice {
    float angle = 0.0f;
    bool grownTop = false;
};
constexpr float kSteepestLean = 20.0f;
const LeanChoice kLeanChoices[] = {{0.0f, false}, {0.0f, true}, {kSteepestLean, false}, {kSteepestLean, true}};
// The step top on the lower end grown at the leans below the steepest, where the outer wall
// grows by millimetres between the top and the ledge (script faces' counters close there).
const LeanChoice kStepTopLeans[] = {{15.0f, false}, {17.0f, false}};
std::string leanName(const LeanChoice& lean) {
    return (lean.angle > 0.0f ? " lean " + std::to_string(static_cast<int>(lean.angle)) : std::string()) +
           (lean.grownTop ? " top grown" : "");
}
// Builds at the steepest lean or with the top end grown are told apart from the first-start
// ones in the smallest-em record.
std::size_t leanKey(const LeanChoice& lean) {
    return static_cast<std::size_t>(lean.angle) * 1000 + (lean.grownTop ? 100000 : 0);
}

bool offered(int kind, const PartChoice& part) {
    // No panel offers the arched top; the builders take it all the same, and only the plain
    // kind builds one of its own (the others build their plain top for it).
    if (part.up == kUpArched) return kind == kProfilePlain;
    return part.up != kUpPlain ? topModeAvailable(kind, part.up) : bottomModeAvailable(kind, part.down);
}

const char* const kKindNames[] = {"Plain",           "Lean",       "UpBump",          "SideBumpArc",
                                  "SideBumpTriangle", "SteepleArc", "SteepleTriangle", "Slope"};

// The panel's block with the kind, the part at one of its sizes and the wall chosen, the
// rest at their first-start values, for a line of letters within `bounds` (the arched top
// rises across them).
BodyParams panelBlock(int kind, const PartChoice& part, std::size_t size, float wall, const Vec4& bounds,
                      const LeanChoice& lean) {
    BodyParams wanted;
    wanted.contourBounds = bounds;
    wanted.kind = kind;
    if (lean.angle > 0.0f) wanted.leanAngle = lean.angle;
    wanted.leanTopEnd = lean.grownTop ? 1 : 0;
    wanted.upMode = part.up;
    wanted.downMode = part.down;
    wanted.widenOutward = part.outward;
    wanted.wallWidth = wall;
    const PartSize& s = part.sizes->at(size);
    if (size > 0) {
        switch (part.up != kUpPlain ? part.up : 10 + part.down) {
        case kUpStep:
            wanted.upStepHeight = s.height;
            wanted.upStepWidth = s.width;
            break;
        case kUpBoard: wanted.topBoardHeight = s.height; break;
        case kUpFillet: wanted.filletRadius = s.height; break;
        case 10 + kDownBoard: wanted.bottomBoardHeight = s.height; break;
        case 10 + kDownWidened: wanted.widenWidth = s.height; break;
        case 10 + kDownStep:
            wanted.downStepHeight = s.height;
            wanted.downStepWidth = s.width;
            break;
        default: break;
        }
    }
    const BodyParamsCheck checked = checkBodyParams(wanted);
    // Every size tried is one the panel takes as typed for a 30 mm letter.
    EXPECT_TRUE(checked.messages.empty()) << part.name << " " << sizeName(s, size == 0);
    return checked.params;
}

bool strokeRefusal(RefusalKind kind) {
    return kind == RefusalKind::StrokesTooNarrow || kind == RefusalKind::SomeStrokesTooNarrow ||
           kind == RefusalKind::StrokesAtTheLimit || kind == RefusalKind::StepTooWide;
}

struct Count {
    int built = 0, refused = 0, crossing = 0, turnedOver = 0, faults = 0;
};

// What is wrong with a body that fails the audit: faces passing through each other alone,
// closed and consistent but facing inwards (turned over), or anything else.
enum class BodyFault { Other, Crossing, TurnedOver };

struct Tally {
    // font, part, part size, kind, wall
    std::map<std::tuple<std::string, std::string, std::string, std::string, float>, Count> counts;
    // The smallest em at which a letter built, by font, part, kind, wall and letter. A
    // letter's strokes widen with its size: one refused for strokes too narrow at a size
    // larger than one at which it built names a limit its own smaller strokes did not reach.
    std::map<std::tuple<std::string, std::string, std::size_t, int, float, char32_t>, double> builtFrom;
    int faults = 0;
    std::ostringstream faultList;
};

// Builds the letters of one font at one em with one block, as the Build button does, and
// checks and counts every outcome.
void buildAndCheck(const SweepFont& font, const glyphs::Font& face, const std::u32string& text, double em,
                   int kind, const PartChoice& part, std::size_t size, float wall, Tally& tally,
                   const LeanChoice& lean = {}) {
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
    const std::string sizeText = sizeName(part.sizes->at(size), size == 0) + leanName(lean);
    Count& count = tally.counts[{font.name, part.name, sizeText, kKindNames[kind], wall}];
    auto fault = [&](std::size_t letter, const std::string& what, BodyFault sort = BodyFault::Other) {
        ++(sort == BodyFault::Crossing     ? count.crossing
           : sort == BodyFault::TurnedOver ? count.turnedOver
                                           : count.faults);
        ++tally.faults;
        std::string name;
        const char32_t c = names[letter];
        // UTF-8 of the letter for the list.
        if (c < 0x80) name = static_cast<char>(c);
        else if (c < 0x800) name = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else
            name = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        std::ostringstream line;
        line << "  " << font.name << ", '" << name << "', em " << em << " mm, " << part.name << " " << sizeText << ", "
             << kKindNames[kind] << ", wall " << wall << ": " << what << "\n";
        tally.faultList << line.str();
        // The wide sweep runs for hours: each fault shows as it is found, so a run stopped early still tells its cases.
        if (wideSweep()) {
            std::printf("fault:%s", line.str().c_str());
            std::fflush(stdout);
        }
    };
    BuiltLetters built;
    try {
        built = buildLetters(letters, 1.0f, panelBlock(kind, part, size, wall, bounds, lean),
                             Color4B(200, 200, 200, 255));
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
        } else if (const auto it = tally.builtFrom.find(
                       {font.name, part.name, size + leanKey(lean), kind, wall, names[r.letter]});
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
        const auto key = std::make_tuple(std::string(font.name), std::string(part.name),
                                         size + leanKey(lean), kind, wall, names[letter]);
        if (const auto it = tally.builtFrom.find(key); it == tally.builtFrom.end() || em < it->second)
            tally.builtFrom[key] = em;
        const BodyMesh& mesh = built.items[item++].mainMesh;
        const testkit::MeshAuditResult body = testkit::auditClosedBody(mesh);
        if (!body.ok) {
            // A body whose only fault is faces passing through each other counts as crossing;
            // one closed and consistent whose faces point inwards as turned over.
            const auto clean = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation().withoutCrossingCheck());
            const auto anyWay = testkit::auditClosedBody(
                mesh, testkit::ClosedBodyExpectation().withoutCrossingCheck().withMinVolume(-1e30));
            fault(letter, "audit: " + body.message,
                  clean.ok                              ? BodyFault::Crossing
                  : anyWay.ok && !(anyWay.volume > 0.0) ? BodyFault::TurnedOver
                                                        : BodyFault::Other);
        }
    }
}

class PartSweep : public testing::TestWithParam<int> {};

TEST_P(PartSweep, EveryOfferedPartBuildsOrNamesTheStroke) {
    const int kind = GetParam();
    std::vector<std::pair<const SweepFont*, std::unique_ptr<glyphs::Font>>> fonts;
    std::string missing;
    for (const SweepFont& f : kFonts) {
        if (f.light && !wideSweep()) continue;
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
    const std::vector<double> ems = sweepEms();
    const std::vector<float> walls = sweepWalls();
    int turn = kind * 5;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const PartChoice& part = *parts[p];
        const std::size_t sizes = part.sizes->size();
        if (wide) {
            if (!chosen("QV_SWEEP_PARTS", part.name)) continue;
            for (std::size_t size = 0; size < sizes; ++size) {
                for (const float wall : walls) {
                    for (const auto& [font, face] : fonts) {
                        if (!chosen("QV_SWEEP_FONTS", font->name)) continue;
                        std::vector<LeanChoice> leans(std::begin(kLeanChoices), std::end(kLeanChoices));
                        if (kind == kProfileLean && part.up == kUpStep)
                            leans.insert(leans.end(), std::begin(kStepTopLeans), std::end(kStepTopLeans));
                        for (const LeanChoice& lean : leans) {
                            if ((lean.angle > 0.0f || lean.grownTop) && kind != kProfileLean) continue;
                            if (kind == kProfileLean &&
                                !chosen("QV_SWEEP_LEAN_ENDS", lean.grownTop ? "top grown" : "bottom grown"))
                                continue;
                            for (const double em : ems)
                                buildAndCheck(*font, *face,
                                              font->cjk      ? std::u32string(kHanzi)
                                              : font->light  ? std::u32string(kLightLatin)
                                              : font->script ? std::u32string(kScriptLatin)
                                                             : std::u32string(kLatin),
                                              em, kind, part, size, wall, tally, lean);
                            // A sweep this long shows each row as it ends.
                            const std::string sizeText = sizeName(part.sizes->at(size), size == 0) + leanName(lean);
                            const Count& c = tally.counts[{font->name, part.name, sizeText, kKindNames[kind], wall}];
                            std::printf("done: %s, %s %s, %s, wall %.1f: %d built, %d refused, %d crossing, "
                                        "%d turned over, %d faults\n",
                                        font->name, part.name, sizeText.c_str(), kKindNames[kind],
                                        static_cast<double>(wall), c.built, c.refused, c.crossing, c.turnedOver,
                                        c.faults);
                            std::fflush(stdout);
                        }
                    }
                }
            }
            continue;
        }
        // One letter each: the first-start size at both walls, the largest size at one wall
        // (the sizes between are the wide sweep's). Latin and CJK alternate; font, letter and
        // em turn with every build.
        std::vector<std::tuple<std::size_t, float, LeanChoice>> builds = {{0, kWalls[0], {}}, {0, kWalls[1], {}}};
        if (sizes > 1) builds.push_back({sizes - 1, kWalls[p % 2], {}});
        // The lean kind once more with the largest size at the steepest lean, and once with
        // the first-start size and the top end grown.
        if (kind == kProfileLean) {
            builds.push_back({sizes - 1, kWalls[(p + 1) % 2], {kSteepestLean, false}});
            builds.push_back({0, kWalls[p % 2], {0.0f, true}});
        }
        for (std::size_t b = 0; b < builds.size(); ++b) {
            const auto [size, wall, lean] = builds[b];
            const bool cjk = (p + b) % 2 == 1;
            std::vector<std::size_t> candidates;
            for (std::size_t f = 0; f < fonts.size(); ++f)
                if (fonts[f].first->cjk == cjk && !fonts[f].first->light && !fonts[f].first->script)
                    candidates.push_back(f);
            if (candidates.empty()) continue;
            const auto& [font, face] = fonts[candidates[static_cast<std::size_t>(turn) % candidates.size()]];
            const std::u32string letters = cjk ? std::u32string(kHanzi) : std::u32string(kLatin);
            const double em = kEms[static_cast<std::size_t>(turn * 3) % std::size(kEms)];
            buildAndCheck(*font, *face, letters.substr(static_cast<std::size_t>(turn * 7) % letters.size(), 1), em, kind,
                          part, size, wall, tally, lean);
            ++turn;
        }
        // Where a script or display face is unpacked, the lean kind's step top once more on
        // one of its letters, as tall as the panel allows at a lean of 15 to 20 degrees with
        // the lower end grown.
        if (kind == kProfileLean && part.up == kUpStep) {
            std::vector<std::size_t> scripts;
            for (std::size_t f = 0; f < fonts.size(); ++f)
                if (fonts[f].first->script) scripts.push_back(f);
            if (!scripts.empty()) {
                const auto& [font, face] = fonts[scripts[static_cast<std::size_t>(turn) % scripts.size()]];
                const std::u32string letters(kScriptLatin);
                const LeanChoice lean{15.0f + static_cast<float>(turn % 6), false};
                buildAndCheck(*font, *face, letters.substr(static_cast<std::size_t>(turn * 7) % letters.size(), 1),
                              58.0, kind, part, 3, kWalls[0], tally, lean);
                ++turn;
            }
        }
    }

    std::printf("%-24s %-12s %-16s %-17s %5s %6s %8s %9s %8s %7s\n", "font", "part", "part size", "kind", "wall",
                "built", "refused", "crossing", "over", "faults");
    Count total;
    for (const auto& [key, c] : tally.counts) {
        const auto& [font, part, size, kindName, wall] = key;
        std::printf("%-24s %-12s %-16s %-17s %5.1f %6d %8d %9d %8d %7d\n", font.c_str(), part.c_str(), size.c_str(),
                    kindName.c_str(), static_cast<double>(wall), c.built, c.refused, c.crossing, c.turnedOver,
                    c.faults);
        total.built += c.built;
        total.refused += c.refused;
        total.crossing += c.crossing;
        total.turnedOver += c.turnedOver;
        total.faults += c.faults;
    }
    std::printf("%s: %d built, %d refused for strokes too narrow, %d crossing, %d turned over, %d other faults\n",
                kKindNames[kind], total.built, total.refused, total.crossing, total.turnedOver, total.faults);
    EXPECT_EQ(tally.faults, 0) << tally.faultList.str();
}

std::string kindName(const testing::TestParamInfo<int>& info) { return kKindNames[info.param]; }

INSTANTIATE_TEST_SUITE_P(EveryKind, PartSweep, testing::Range(0, 8), kindName);

}  // namespace
