// Text outlines from fonts: DejaVu Sans and a CJK font from Debian, synthetic fonts written
// in the test, and the compact-glyph format checked against the same glyphs stored as
// ordinary TrueType outlines.

#include "document/loaders/text_outliner.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include "document/font_fixtures.h"
#include "document/loaders/compact_glyph.h"
#include "platform/clipper.h"
#include "platform/device.h"
#include "platform/text/font.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using namespace testfonts;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

#define REQUIRE_FONT(path)                                                         \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "font not installed: " << (path)

std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Bounds {
    std::int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
};
Bounds groupBounds(const LetterGroup& g) {
    Bounds b;
    for (const IntPath& p : g)
        for (const IntPoint& q : p) {
            b.minX = std::min(b.minX, static_cast<std::int64_t>(q.X));
            b.minY = std::min(b.minY, static_cast<std::int64_t>(q.Y));
            b.maxX = std::max(b.maxX, static_cast<std::int64_t>(q.X));
            b.maxY = std::max(b.maxY, static_cast<std::int64_t>(q.Y));
        }
    return b;
}

TEST(TextOutliner, CharacterSizeIsWholePoints) {
    EXPECT_EQ(textCharacterSize(96, 20), 26 * 64);  // 1664, not 26.67 × 64
    EXPECT_EQ(textCharacterSize(72, 20), 20 * 64);
    EXPECT_EQ(textCharacterSize(96, 0), 0);
    EXPECT_EQ(textCharacterSize(96, 1000000000), 1333333333LL * 64);  // no 32-bit overflow
}

TEST(TextOutliner, LayoutSpacingAndOffsets) {
    struct Case {
        int dpi, spacing;
        std::vector<float> x;
    };
    // Advances 10 and 12; spacing in pixels becomes whole millimetres, truncated.
    const std::vector<Case> cases = {
        {96, 0, {-11.0f, -1.0f}},
        {96, 3, {-11.0f, -1.0f}},   // trunc(0.79375) = 0
        {96, 10, {-13.0f, -1.0f}},  // trunc(2.6458) = 2
        {254, 10, {-12.0f, -1.0f}},
        {96, -10, {-9.0f, -1.0f}},  // trunc(-2.6458) = -2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi, spacing " + std::to_string(c.spacing));
        Device::setDPI(c.dpi);
        TextOutliner t;
        TextRequest r;
        r.text = "ab";
        r.spacing = c.spacing;
        ASSERT_TRUE(t.setRequest(r));
        t.letters().resize(2);
        t.letters()[0].advance = 10.0f;
        t.letters()[0].height = 4.0f;
        t.letters()[1].advance = 12.0f;
        t.letters()[1].height = 9.0f;
        t.layoutLetters();
        ASSERT_EQ(t.offsets().size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(t.offsets()[i].x, c.x[i]);
            EXPECT_FLOAT_EQ(t.offsets()[i].y, -2.0f);  // half the first letter's height
        }
    }
    Device::setDPI(0);
}

// A contour of the given points (x, y, tag) as a loaded outline.
GlyphOutlineView contourView(const std::vector<std::array<int, 3>>& pts) {
    GlyphOutlineView v;
    for (const auto& p : pts) {
        v.points.push_back({p[0], p[1]});
        v.tags.push_back(static_cast<std::uint8_t>(p[2]));
    }
    v.contourEnds.push_back(static_cast<int>(pts.size()) - 1);
    return v;
}

struct Seg {
    int kind;
    std::vector<std::pair<float, float>> points;
    bool operator==(const Seg&) const = default;
};

std::vector<Seg> segmentsOf(const GlyphOutlineView& v, float s) {
    const auto lists = outlineToSegments(v, s);
    EXPECT_EQ(lists.size(), 1u);
    std::vector<Seg> out;
    if (lists.empty()) return out;
    for (const CSpline& c : lists[0]) {
        Seg seg{c.kind, {}};
        for (const Vec3& p : c.points) seg.points.emplace_back(p.x, p.y);
        out.push_back(seg);
    }
    return out;
}

TEST(TextOutliner, OutlineContoursBecomeSegments) {
    struct Case {
        std::string name;
        std::vector<std::array<int, 3>> points;
        std::vector<Seg> segments;
    };
    const std::vector<Case> cases = {
        {"CollinearVerticalQuadraticBecomesLine",
         {{0, 0, 1}, {0, 5, 0}, {0, 10, 1}, {10, 10, 1}},
         {{0, {{0, 0}, {0, 5}}}, {0, {{0, 5}, {5, 5}}}, {2, {}}}},
        {"CollinearHorizontalQuadraticBecomesLine",
         {{0, 0, 1}, {5, 0, 0}, {10, 0, 1}, {10, 10, 1}},
         {{0, {{0, 0}, {5, 0}}}, {0, {{5, 0}, {5, 5}}}, {2, {}}}},
        {"QuadraticStaysCurve",
         {{0, 0, 1}, {5, 4, 0}, {10, 0, 1}, {10, 10, 1}},
         {{4, {{0, 0}, {2.5f, 2}, {5, 0}}}, {0, {{5, 0}, {5, 5}}}, {2, {}}}},
        {"TwoControlPointsMeetAtTheirMidpoint",
         {{0, 0, 1}, {10, 0, 0}, {10, 10, 0}, {0, 10, 1}},
         {{4, {{0, 0}, {5, 0}, {5, 2.5f}}}, {4, {{5, 2.5f}, {5, 5}, {0, 5}}}, {2, {}}}},
        {"FirstPointOffCurveStartsFromLast",
         {{0, 0, 0}, {10, 0, 1}, {10, 10, 1}},
         {{4, {{5, 5}, {0, 0}, {5, 0}}}, {0, {{5, 0}, {5, 5}}}, {2, {}}}},
        {"FirstAndLastOffCurveStartFromMidpoint",
         {{0, 0, 0}, {10, 0, 1}, {10, 10, 0}},
         {{4, {{2.5f, 2.5f}, {0, 0}, {5, 0}}}, {4, {{5, 0}, {5, 5}, {2.5f, 2.5f}}}, {2, {}}}},
        {"FirstTwoPointsOffCurveMeetAtTheirMidpoint",
         {{0, 0, 0}, {10, 0, 0}, {10, 10, 1}},
         {{4, {{5, 5}, {0, 0}, {2.5f, 0}}}, {4, {{2.5f, 0}, {5, 0}, {5, 5}}}}},
        {"TwoOffCurvePointsOnly",
         {{0, 0, 0}, {10, 0, 0}},
         {{4, {{2.5f, 0}, {0, 0}, {2.5f, 0}}}, {4, {{2.5f, 0}, {5, 0}, {2.5f, 0}}}}},
        {"LastPointOffCurveClosesToFirst",
         {{0, 0, 1}, {10, 0, 1}, {10, 10, 0}},
         {{0, {{0, 0}, {5, 0}}}, {4, {{5, 0}, {5, 5}, {0, 0}}}, {2, {}}}},
        {"CubicControlPoints",
         {{0, 0, 1}, {2, 6, 2}, {8, 6, 2}, {10, 0, 1}},
         {{4, {{0, 0}, {1, 3}, {4, 3}, {5, 0}}}, {2, {}}}},
        // Contours that start with a third-order or unknown tag need more segments than the
        // count provides; they get them instead of writing past the list.
        {"SinglePointWithCubicTag", {{4, 4, 2}}, {{0, {{2, 2}}}}},
        {"UnknownTagsAtBothEnds", {{0, 0, 3}, {10, 0, 3}}, {{0, {{0, 0}, {5, 0}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segmentsOf(contourView(c.points), 0.5f), c.segments);
    }
    // A run of control points would make one segment of more than a cubic's four points
    // (flattening such a segment costs the square of its points per sample): no outline.
    struct Malformed {
        std::string name;
        std::vector<std::array<int, 3>> points;
        std::vector<int> contourEnds;
    };
    const std::vector<Malformed> malformed = {
        {"ThreeCubicControlPoints", {{0, 0, 1}, {1, 1, 2}, {2, 2, 2}, {3, 3, 2}, {4, 4, 1}}, {4}},
        {"QuadraticThenCubicControlPoints", {{0, 0, 1}, {1, 1, 0}, {2, 2, 2}, {3, 3, 2}, {4, 4, 1}}, {4}},
        {"CubicRunInSecondContour", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {0, 0, 1}, {1, 1, 2}, {2, 2, 2}, {3, 3, 2}}, {2, 6}},
    };
    for (const Malformed& m : malformed) {
        SCOPED_TRACE(m.name);
        GlyphOutlineView v = contourView(m.points);
        v.contourEnds = m.contourEnds;
        EXPECT_TRUE(outlineToSegments(v, 1.0f).empty());
    }
    // Contour ends that do not ascend inside the points stop the conversion.
    GlyphOutlineView bad = contourView({{0, 0, 1}, {10, 0, 1}, {10, 10, 1}});
    bad.contourEnds = {2, 1, 7};
    EXPECT_EQ(outlineToSegments(bad, 1.0f).size(), 1u);
    bad.contourEnds = {9};
    EXPECT_TRUE(outlineToSegments(bad, 1.0f).empty());
}

// The outline FreeType itself makes of a glyph (FT_Outline_Decompose, which inserts the
// implied on-curve points its own way), densely sampled, in font units times s.
std::vector<std::vector<Vec2>> freetypeOutline(FT_Outline& outline, double s) {
    struct Ctx {
        std::vector<std::vector<Vec2>> contours;
        double s;
        double x = 0, y = 0;
        void add(double px, double py) {
            contours.back().emplace_back(static_cast<float>(px * s), static_cast<float>(py * s));
            x = px;
            y = py;
        }
    } ctx{{}, s};
    constexpr int kSteps = 400;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* u) {
        auto* c = static_cast<Ctx*>(u);
        c->contours.emplace_back();
        c->add(to->x, to->y);
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* u) {
        static_cast<Ctx*>(u)->add(to->x, to->y);
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* ctl, const FT_Vector* to, void* u) {
        auto* c = static_cast<Ctx*>(u);
        const double x0 = c->x, y0 = c->y;
        for (int k = 1; k <= kSteps; ++k) {
            const double t = double(k) / kSteps, a = (1 - t) * (1 - t), b = 2 * t * (1 - t), d = t * t;
            c->add(a * x0 + b * ctl->x + d * to->x, a * y0 + b * ctl->y + d * to->y);
        }
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
        auto* c = static_cast<Ctx*>(u);
        const double x0 = c->x, y0 = c->y;
        for (int k = 1; k <= kSteps; ++k) {
            const double t = double(k) / kSteps, a = (1 - t) * (1 - t) * (1 - t), b = 3 * t * (1 - t) * (1 - t),
                         d = 3 * t * t * (1 - t), e = t * t * t;
            c->add(a * x0 + b * c1->x + d * c2->x + e * to->x, a * y0 + b * c1->y + d * c2->y + e * to->y);
        }
        return 0;
    };
    FT_Outline_Decompose(&outline, &funcs, &ctx);
    return ctx.contours;
}

// Largest distance from any point of a to the closed polyline b. b's edges are filed in a
// grid of 0.5 mm cells so that each point looks only at the edges near it.
float farthestFrom(const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
    constexpr float kCell = 0.5f;
    std::map<std::pair<int, int>, std::vector<std::size_t>> grid;
    auto cell = [](float v) { return static_cast<int>(std::floor(v / kCell)); };
    for (std::size_t i = 0; i < b.size(); ++i) {
        const Vec2& u = b[i];
        const Vec2& v = b[(i + 1) % b.size()];
        for (int x = cell(std::min(u.x, v.x)); x <= cell(std::max(u.x, v.x)); ++x)
            for (int y = cell(std::min(u.y, v.y)); y <= cell(std::max(u.y, v.y)); ++y) grid[{x, y}].push_back(i);
    }
    float worst = 0.0f;
    for (const Vec2& p : a) {
        float best = kCell;  // anything farther than a cell counts as a cell away
        for (int x = cell(p.x) - 1; x <= cell(p.x) + 1; ++x)
            for (int y = cell(p.y) - 1; y <= cell(p.y) + 1; ++y) {
                const auto it = grid.find({x, y});
                if (it == grid.end()) continue;
                for (std::size_t i : it->second) {
                    const Vec2& u = b[i];
                    const Vec2 d = b[(i + 1) % b.size()] - u;
                    const float len2 = d.x * d.x + d.y * d.y;
                    const float t = len2 > 0 ? std::clamp(((p - u).x * d.x + (p - u).y * d.y) / len2, 0.0f, 1.0f) : 0.0f;
                    best = std::min(best, (u + d * t - p).length());
                }
            }
        worst = std::max(worst, best);
    }
    return worst;
}

TEST(TextOutliner, ContoursStartingWithTwoOffCurvePointsMatchFreeType) {
    // DejaVu's "ȸ" has contours that start with two second-order control points: between
    // them lies an implied on-curve point, so the curve there is two quadratics, not one
    // cubic through both. Our segments, flattened finely, must lie on FreeType's outline
    // and FreeType's on ours (at 0.01 mm per font unit, an em of 20 mm; FreeType rounds
    // the implied points to whole font units, up to 0.005 mm here).
    REQUIRE_FONT(kDejaVu);
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, kDejaVu.c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 0x0238), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP), 0);
    FT_Outline& o = face->glyph->outline;
    GlyphOutlineView view;
    bool startsOffOff = false;
    for (int i = 0; i < o.n_points; ++i) {
        view.points.push_back({o.points[i].x, o.points[i].y});
        view.tags.push_back(static_cast<std::uint8_t>(o.tags[i] & 3));
    }
    for (int c = 0, first = 0; c < o.n_contours; first = o.contours[c] + 1, ++c) {
        view.contourEnds.push_back(o.contours[c]);
        startsOffOff = startsOffOff || ((o.tags[first] & 3) == 0 && (o.tags[first + 1] & 3) == 0);
    }
    ASSERT_TRUE(startsOffOff) << "the glyph no longer has such a contour";
    const float s = 0.01f;
    const std::vector<std::vector<Vec2>> oracle = freetypeOutline(o, s);
    const std::vector<std::vector<CSpline>> lists = outlineToSegments(view, s);
    FT_Done_FreeType(lib);
    ASSERT_EQ(lists.size(), oracle.size());
    for (std::size_t c = 0; c < lists.size(); ++c) {
        SCOPED_TRACE("contour " + std::to_string(c));
        std::vector<Vec2> ours;
        flattenSplines(lists[c], ours, 0.02f, 0.0f);
        ASSERT_GE(ours.size(), 3u);
        EXPECT_LT(farthestFrom(ours, oracle[c]), 0.01f) << lists[c].size() << " segments";
        EXPECT_LT(farthestFrom(oracle[c], ours), 0.01f);
    }
}

TEST(TextOutliner, DejaVuBlankAndEmptyText) {
    REQUIRE_FONT(kDejaVu);
    OutlineSet set{{{{0, 0}, {1, 0}, {1, 1}}}};
    TextOutliner t;
    EXPECT_TRUE(t.buildTextOutlines({kDejaVu, "   ", 20, 0}, set));
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(t.letters().size(), 3u);

    set = {{{{0, 0}, {1, 0}, {1, 1}}}};
    TextOutliner e;
    EXPECT_FALSE(e.buildTextOutlines({kDejaVu, "", 20, 0}, set));
    EXPECT_TRUE(set.empty());
    // Malformed UTF-8 converts to nothing: the same as empty text.
    EXPECT_FALSE(e.buildTextOutlines({kDejaVu, "\xC3", 20, 0}, set));
}

TEST(TextOutliner, DejaVuLetterOIsOuterContourWithHole) {
    REQUIRE_FONT(kDejaVu);
    OutlineSet set;
    TextOutliner t;
    ASSERT_TRUE(t.buildTextOutlines({kDejaVu, "O", 20, 0}, set));
    ASSERT_EQ(set.size(), 1u);
    ASSERT_EQ(set[0].size(), 2u);
    const IntPath& a = set[0][0];
    const IntPath& b = set[0][1];
    const IntPath& outer = ClipperLibX::Area(a) > 0 ? a : b;
    const IntPath& hole = ClipperLibX::Area(a) > 0 ? b : a;
    EXPECT_GT(ClipperLibX::Area(outer), 0.0);  // counter-clockwise
    EXPECT_LT(ClipperLibX::Area(hole), 0.0);   // clockwise
    for (const IntPoint& p : hole) EXPECT_EQ(ClipperLibX::PointInPolygon(p, outer), 1);

    std::vector<Contour> contours{{{1, 1}}};
    t.takeContours(contours);
    EXPECT_EQ(contours.size(), 2u);
}

TEST(TextOutliner, DejaVuLineHasOneGroupPerVisibleGlyph) {
    REQUIRE_FONT(kDejaVu);
    const std::string text = "Quick brown fox, 42 jumps!";
    OutlineSet set;
    TextOutliner t;
    ASSERT_TRUE(t.buildTextOutlines({kDejaVu, text, 20, 0}, set));
    const auto visible = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
    ASSERT_EQ(set.size(), visible);
    // Left to right, and the line centred: the first letter starts left of the origin by
    // about as much as the last one ends right of it.
    for (std::size_t i = 1; i < set.size(); ++i) EXPECT_LT(groupBounds(set[i - 1]).minX, groupBounds(set[i]).minX);
    const double left = static_cast<double>(-groupBounds(set.front()).minX);
    const double right = static_cast<double>(groupBounds(set.back()).maxX);
    EXPECT_NEAR(left / right, 1.0, 0.1);
    std::vector<Contour> contours;
    t.takeContours(contours);
    EXPECT_GE(contours.size(), visible);
}

TEST(TextOutliner, DejaVuLetterSizeFollowsPointSizeAndDpi) {
    REQUIRE_FONT(kDejaVu);
    // The cap height of DejaVu Sans is 1493 of 2048 units per em; a line at 20 points and
    // 96 dpi is a little taller than the em (the face's bounding box scales it).
    auto capHeightMm = [](int size) {
        OutlineSet set;
        TextOutliner t;
        EXPECT_TRUE(t.buildTextOutlines({kDejaVu, "H", size, 0}, set));
        EXPECT_EQ(set.size(), 1u);
        const Bounds b = groupBounds(set.at(0));
        return static_cast<double>(b.maxY - b.minY) / 1000.0;
    };
    // Independent figures from FreeType: line height in whole pixels at the character
    // size, over the face's bounding box height.
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, kDejaVu.c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 1664, 1664, 96, 96), 0);
    const double s = static_cast<double>(face->size->metrics.height >> 6) * 25.4 / 96.0 /
                     static_cast<double>(face->bbox.yMax - face->bbox.yMin);
    ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE), 0);
    const double expected = static_cast<double>(face->glyph->metrics.height) * s;
    FT_Done_FreeType(lib);
    EXPECT_NEAR(capHeightMm(20), expected, 0.01);
    EXPECT_NEAR(capHeightMm(40) / capHeightMm(20), 2.0, 0.06);
}

TEST(TextOutliner, SurrogatePairGivesTwoLetters) {
    REQUIRE_FONT(kDejaVu);
    OutlineSet set;
    TextOutliner t;
    ASSERT_TRUE(t.buildTextOutlines({kDejaVu, "A\xF0\x9F\x98\x80" "B", 20, 0}, set));
    EXPECT_EQ(t.text().size(), 4u);
    EXPECT_EQ(t.letters().size(), 4u);
}

TEST(TextOutliner, CharactersTheFontLacksComeFromAnInstalledFontOrAreNamed) {
    REQUIRE_FONT(kDejaVu);
    REQUIRE_FONT(kMicroHei);
    const struct {
        const char* text;
        std::size_t groups;
        std::u32string missing;
    } rows[] = {
        // DejaVu Sans has no Chinese: the character comes from a font that has it, at the
        // line height of the size asked for.
        {"A中", 2, U""},
        // Private use, plane 15: no font has it; it is named, never drawn as a box.
        {"A\xF3\xB0\x80\x81" "B\xF3\xB0\x80\x81", 2, U"\U000F0001"},
        // A lacking blank is no missing character.
        {"A\xE2\x80\x82" "B", 2, U""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        OutlineSet set;
        TextOutliner t;
        ASSERT_TRUE(t.buildTextOutlines({kDejaVu, row.text, 60, 0}, set));
        EXPECT_EQ(set.size(), row.groups);
        EXPECT_EQ(t.missingCharacters(), row.missing);
    }
    // The borrowed character stands as high as it does in its own font at that size.
    const auto lender = FontFace::fallbackFor(U'中');
    ASSERT_TRUE(lender);
    if (lender->getFaceIndex() == 0) {
        OutlineSet mixed, own;
        TextOutliner a, b;
        ASSERT_TRUE(a.buildTextOutlines({kDejaVu, "A中", 60, 0}, mixed));
        ASSERT_TRUE(b.buildTextOutlines({lender->getPath(), "中", 60, 0}, own));
        const Bounds borrowed = groupBounds(mixed[1]), native = groupBounds(own[0]);
        EXPECT_NEAR(static_cast<double>(borrowed.maxY - borrowed.minY), static_cast<double>(native.maxY - native.minY),
                    1.0);
    }

    // outlineText keeps the design when nothing but missing characters was typed.
    const OutlineSet previous{{IntPath{{0, 0}, {1000, 0}, {0, 1000}}}};
    OutlineSet outlines = previous;
    std::vector<Contour> contours;
    std::u32string missing;
    EXPECT_FALSE(outlineText({kDejaVu, "\xF3\xB0\x80\x81", 60, 0}, outlines, contours, &missing));
    EXPECT_EQ(outlines, previous);
    EXPECT_EQ(missing, U"\U000F0001");
}

TEST(TextOutliner, ChineseLineFromCjkFont) {
    REQUIRE_FONT(kMicroHei);
    OutlineSet set;
    TextOutliner t;
    ASSERT_TRUE(t.buildTextOutlines({kMicroHei, "你好世界，欢迎光临", 24, 2}, set));
    EXPECT_EQ(set.size(), 9u);
    for (const LetterGroup& g : set) EXPECT_FALSE(g.empty());
}

TEST(TextOutliner, FailedTextKeepsTheDesign) {
    REQUIRE_FONT(kDejaVu);
    const OutlineSet previous{{IntPath{{0, 0}, {1000, 0}, {0, 1000}}}};
    const std::vector<Contour> previousContours{{{0, 0}, {1, 0}, {0, 1}}};
    for (const TextRequest& r : std::vector<TextRequest>{{kDejaVu, "", 20, 0}, {"/nonexistent/font.ttf", "A", 20, 0}}) {
        SCOPED_TRACE(r.fontFile + " / \"" + r.text + "\"");
        OutlineSet outlines = previous;
        std::vector<Contour> contours = previousContours;
        EXPECT_FALSE(outlineText(r, outlines, contours));
        EXPECT_EQ(outlines, previous);
        EXPECT_EQ(contours, previousContours);
    }
    OutlineSet outlines = previous;
    std::vector<Contour> contours = previousContours;
    ASSERT_TRUE(outlineText({kDejaVu, "Oi", 20, 0}, outlines, contours));
    EXPECT_EQ(outlines.size(), 2u);
    EXPECT_EQ(contours.size(), 4u);  // O: outer and counter; i: stem and dot
}

TEST(TextOutliner, EveryInstalledFontOutlinesALatinLine) {
    // The installed font families differ in how their contours start and end (off-curve
    // starts, cubic-free quadratics, composite digits): each must give every visible glyph
    // as one letter, with the counters of "e" and "o" as holes.
    std::vector<std::string> fonts;
    for (const char* family : {"dejavu", "liberation", "wqy"}) {
        const std::filesystem::path dir = std::filesystem::path("/usr/share/fonts/truetype") / family;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".ttf" || ext == ".ttc") fonts.push_back(entry.path().string());
        }
    }
    if (fonts.empty()) GTEST_SKIP() << "no DejaVu, Liberation or WenQuanYi font installed";
    std::sort(fonts.begin(), fonts.end());
    for (const std::string& font : fonts) {
        SCOPED_TRACE(font);
        OutlineSet set;
        TextOutliner t;
        ASSERT_TRUE(t.buildTextOutlines({font, "Hello 123", 20, 0}, set));
        EXPECT_EQ(set.size(), 8u);
        int holes = 0;
        for (const LetterGroup& g : set)
            for (const IntPath& p : g) holes += ClipperLibX::Orientation(p) ? 0 : 1;
        EXPECT_EQ(holes, 2);
    }
}

TEST(TextOutliner, UnusableFontsFail) {
    testkit::TempDir dir;
    FontDesc desc;
    desc.metrics = {{500, 0}, {600, 0}};
    desc.charToGlyph = {{'A', 1}};
    const TtGlyph box{{{0, 0}, {500, 0}, {500, 500}, {0, 500}}};

    FontDesc romanOnly = desc;
    romanOnly.unicodeCmap = false;
    struct Case {
        std::string name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"MissingFile", dir.file("none.ttf")},
        {"NotAFont", dir.write("text.ttf", "just some text, not a font at all")},
        {"NoUnicodeMap", dir.write("roman.ttf", toString(trueTypeFont(romanOnly, {box, box})))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineSet set{{}};
        TextOutliner t;
        EXPECT_FALSE(t.buildTextOutlines({c.path, "A", 20, 0}, set));
        EXPECT_TRUE(set.empty());
    }
    // The same font with a Unicode map works.
    OutlineSet set;
    TextOutliner t;
    EXPECT_TRUE(t.buildTextOutlines({dir.write("ok.ttf", toString(trueTypeFont(desc, {box, box}))), "AA", 20, 0}, set));
    EXPECT_EQ(set.size(), 2u);
}

TEST(TextOutliner, OverlappingContoursOfOneLetterUnite) {
    // Two overlapping squares of the same direction (overlapping strokes): the non-zero
    // union makes one outline; even-odd would cut a hole where they overlap.
    testkit::TempDir dir;
    FontDesc desc;
    desc.metrics = {{500, 0}, {900, 0}};
    desc.charToGlyph = {{'A', 1}};
    const TtGlyph box{{{0, 0}, {500, 0}, {500, 500}, {0, 500}}};
    const TtGlyph cross{{{0, 0}, {600, 0}, {600, 600}, {0, 600}}, {{300, 300}, {900, 300}, {900, 900}, {300, 900}}};
    OutlineSet set;
    TextOutliner t;
    ASSERT_TRUE(t.buildTextOutlines({dir.write("x.ttf", toString(trueTypeFont(desc, {box, cross}))), "A", 20, 0}, set));
    ASSERT_EQ(set.size(), 1u);
    ASSERT_EQ(set[0].size(), 1u);
    EXPECT_GT(ClipperLibX::Area(set[0][0]), 0.0);
}

// The same glyphs as ordinary TrueType outlines (font units, y up) and in the compact
// format (design units with y down: y_design = ascender - y, shift 10 = 1024 units per em).
struct TwinFonts {
    FontDesc desc;
    std::vector<TtGlyph> trueType;
    CompactDesc compact;
};

TwinFonts twinFonts() {
    TwinFonts f;
    const int asc = 800;
    auto d = [&](int x, int y, int flag) { return CompactPoint{x, asc - y, flag}; };
    auto off = [](int x, int y, int flag) { return CompactPoint{x, -y, flag}; };  // offset, y up

    // 0: .notdef, a box.
    const TtGlyph notdef{{{50, 0}, {450, 0}, {450, 600}, {50, 600}}};
    // 1 'A': an outer contour with a curved top and a hole.
    const TtGlyph a{{{100, 0}, {900, 0}, {900, 700}, {500, 800, false}, {100, 700}},
                    {{300, 200}, {300, 500}, {700, 500}, {700, 200}}};
    // 2 'B': 'A' mirrored about x = 500 (component: xx = -1, dx = 1000).
    TtGlyph b = a;
    for (TtContour& c : b)
        for (TtPoint& p : c) p.x = 1000 - p.x;
    // 3 'C': two skeleton points, outline points as offsets from them.
    const TtGlyph c{{{150, 50}, {250, 50}, {650, 550, false}, {550, 650}, {150, 150}}};
    // 4 'D': 'C' with edits: skeleton point 1 moved by 30 in x, a point inserted after the
    // first (offset (20, 10) from skeleton point 0), the whole item shifted by 100 and its
    // point order reversed.
    const TtGlyph dGlyph{{{250, 150}, {680, 650}, {780, 550, false}, {350, 50}, {320, 110}, {250, 50}}};
    // 5 ' ': empty.
    f.trueType = {notdef, a, b, c, dGlyph, {}};

    f.desc.unitsPerEm = 1024;
    f.desc.ascender = asc;
    f.desc.descender = -200;
    f.desc.box = {0, -200, 1000, 800};
    const int advances[] = {500, 1000, 1000, 900, 900, 300};
    for (std::size_t i = 0; i < f.trueType.size(); ++i)
        f.desc.metrics.push_back({advances[i], glyphBox(f.trueType[i]).xMin});
    f.desc.charToGlyph = {{'A', 1}, {'B', 2}, {'C', 3}, {'D', 4}, {' ', 5}};

    auto raw = [](std::initializer_list<int> v) {
        Bytes out;
        for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
        return out;
    };
    f.compact.glyphs = {
        outlineRecord(false, {}, {d(50, 0, 1), d(450, 0, 1), d(450, 600, 1), d(50, 600, 1)}),
        outlineRecord(false, {},
                      {d(100, 0, 1), d(900, 0, 1), d(900, 700, 1), d(500, 800, 0), d(100, 700, 0x81), d(300, 200, 1),
                       d(300, 500, 1), d(700, 500, 1), d(700, 200, 0x81)}),
        componentRecord(false, 1, 1, raw({0x11, 0xFF, 0xC0, 0x03, 0xE8})),
        outlineRecord(false, {d(200, 100, 3), d(600, 600, 3)},
                      {off(-50, -50, 1), off(50, -50, 1), off(50, -50, 0), off(-50, 50, 1), off(-50, 50, 1)},
                      {0, 0, 1, 1, 0}),
        // F = 0x80 (edits only); edit of item 0: reverse, dx = 100, two point operations:
        // skeleton point 1 moves by 30 in x; a point is inserted after outline point 0 with
        // offset (20, -10) in design units, taking the following point's skeleton point.
        componentRecord(false, 3, 1, raw({0x80, 0x00, 0x92, 0x00, 0x64, 0x91, 0x00, 0x1E, 0xD2, 0x00, 0x14, 0xFF, 0xF6})),
        {},
    };
    return f;
}

TEST(TextOutliner, CompactFontGivesTheSameOutlinesAsTrueType) {
    const TwinFonts f = twinFonts();
    testkit::TempDir dir;
    const std::string ttPath = dir.write("plain.ttf", toString(trueTypeFont(f.desc, f.trueType)));
    const std::string cgPath = dir.write("compact.ttf", toString(compactFont(f.desc, f.compact)));

    // Glyph by glyph: FreeType's unscaled outline of the TrueType font against the
    // decoder's of the compact font.
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, ttPath.c_str(), 0, &face), 0);
    CompactGlyphFont font;
    CompactGlyphTables tables;
    tables.head = headTable(1024, true, 0x4654, f.desc.box);
    tables.ftfh = ftfhTable(f.compact);
    Bytes ftfg, loca;
    ftfgTables(f.compact, ftfg, loca);
    tables.ftfg = ftfg;
    tables.loca = loca;
    ASSERT_EQ(font.open(tables), CompactGlyphError::Ok);
    for (std::uint32_t g = 0; g < f.trueType.size(); ++g) {
        SCOPED_TRACE("glyph " + std::to_string(g));
        ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP), 0);
        const FT_Outline& o = face->glyph->outline;
        CompactGlyphLoadParams params;
        params.ascender = face->ascender;
        params.advanceWidth = f.desc.metrics[g].advance;
        GlyphOutlineView v;
        ASSERT_EQ(font.loadGlyph(g, params, v), CompactGlyphError::Ok);
        ASSERT_EQ(v.points.size(), static_cast<std::size_t>(o.n_points));
        for (int i = 0; i < o.n_points; ++i) {
            EXPECT_EQ(v.points[i].x, o.points[i].x) << i;
            EXPECT_EQ(v.points[i].y, o.points[i].y) << i;
            EXPECT_EQ(v.tags[i], o.tags[i]) << i;
        }
        EXPECT_EQ(v.contourEnds, std::vector<int>(o.contours, o.contours + o.n_contours));
        EXPECT_EQ(v.advanceX, face->glyph->advance.x);
        EXPECT_EQ(v.height, face->glyph->metrics.height);
    }
    FT_Done_FreeType(lib);

    // Whole text through the outliner.
    const std::string text = "ABCD DCBA A";
    OutlineSet fromTrueType, fromCompact;
    std::vector<Contour> ttContours, cgContours;
    TextOutliner t1, t2;
    ASSERT_TRUE(t1.buildTextOutlines({ttPath, text, 30, 5}, fromTrueType));
    ASSERT_TRUE(t2.buildTextOutlines({cgPath, text, 30, 5}, fromCompact));
    t1.takeContours(ttContours);
    t2.takeContours(cgContours);
    EXPECT_EQ(fromTrueType.size(), 9u);
    EXPECT_EQ(fromCompact, fromTrueType);
    ASSERT_EQ(cgContours.size(), ttContours.size());
    for (std::size_t i = 0; i < ttContours.size(); ++i) {
        ASSERT_EQ(cgContours[i].size(), ttContours[i].size());
        for (std::size_t k = 0; k < ttContours[i].size(); ++k) {
            EXPECT_EQ(cgContours[i][k].x, ttContours[i][k].x);
            EXPECT_EQ(cgContours[i][k].y, ttContours[i][k].y);
        }
    }
    // 'A' keeps its hole.
    EXPECT_EQ(fromCompact[0].size(), 2u);
}

TEST(TextOutliner, CompactFontErrors) {
    testkit::TempDir dir;
    TwinFonts f = twinFonts();

    // A face the decoder refuses fails the font.
    CompactDesc badVersion = f.compact;
    badVersion.version = 0x00020000;
    OutlineSet set;
    TextOutliner t;
    EXPECT_FALSE(t.buildTextOutlines({dir.write("v.ttf", toString(compactFont(f.desc, badVersion))), "A", 20, 0}, set));
    EXPECT_EQ(t.lastError(), static_cast<int>(CompactGlyphError::InvalidVersion));

    // A bad letter A fails the probe.
    CompactDesc badA = f.compact;
    badA.glyphs[1] = {0x80, 0x00};
    EXPECT_FALSE(t.buildTextOutlines({dir.write("a.ttf", toString(compactFont(f.desc, badA))), "B", 20, 0}, set));
    EXPECT_EQ(t.lastError(), static_cast<int>(CompactGlyphError::InvalidComposite));

    // Any other bad letter is skipped: here 'D' refers to itself.
    CompactDesc badD = f.compact;
    badD.glyphs[4] = componentRecord(false, 4, 1, {0});
    TextOutliner u;
    ASSERT_TRUE(u.buildTextOutlines({dir.write("d.ttf", toString(compactFont(f.desc, badD))), "ADC", 20, 0}, set));
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(u.letters().size(), 3u);
    EXPECT_TRUE(u.letters()[1].segmentLists.empty());
    EXPECT_EQ(u.lastError(), static_cast<int>(CompactGlyphError::InvalidComposite));
}

}  // namespace
}  // namespace qv
