/*
 * Exercises the SVG path reader, the style lookup and the page loader that turns an SVG page into
 * letter groups and outlines. Path strings go through parsePathData into ShapePath sub-paths of
 * CSpline segments, which asSegs reduces to (kind, x, y) lists for expectSegs to compare. Whole
 * pages are assembled from page, pathElement and square, then fed to CdrFileLoader::loadText,
 * which fills width, height and groups. getOutlines, contours and shapeCentre are then checked for
 * holes, empty groups, fill rules and the centre.
 */
#include "document/loaders/svg_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/loaders/cdr_file_loader.h"
#include "document/loaders/shape_contour_builder.h"
#include "geometry/polygon_ops.h"

namespace qv {
namespace {

// A segment as (kind, points in x, y).
struct Seg {
    // Segment kind as the parser stores it: in these cases lines are 0 with two points, curves 4
    // with three or four points, and arcs 5 with five points.
    int kind;
    // Only x and y are kept, because asSegs has already checked that every z is zero.
    std::vector<Vec2> points;
};
using SubPath = std::vector<Seg>;

// Copies each sub-path segment by segment and flags any point whose z is not exactly zero. A
// nonzero z therefore fails the test even when x and y match.
std::vector<SubPath> asSegs(const ShapePath& path) {
    std::vector<SubPath> out;
    for (const auto& sub : path.subPaths) {
        SubPath s;
        for (const CSpline& seg : sub) {
            Seg g{seg.kind, {}};
            for (const Vec3& p : seg.points) {
                EXPECT_EQ(p.z, 0.0f);
                g.points.emplace_back(p.x, p.y);
            }
            s.push_back(g);
        }
        out.push_back(s);
    }
    return out;
}

// The size checks use ASSERT so that a count mismatch stops the comparison before it indexes past
// the shorter list. Coordinates are compared within 1e-5.
void expectSegs(const std::vector<SubPath>& got, const std::vector<SubPath>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size()) << "sub-path " << i;
        for (std::size_t j = 0; j < got[i].size(); ++j) {
            EXPECT_EQ(got[i][j].kind, want[i][j].kind) << i << "/" << j;
            ASSERT_EQ(got[i][j].points.size(), want[i][j].points.size()) << i << "/" << j;
            for (std::size_t k = 0; k < got[i][j].points.size(); ++k) {
                EXPECT_NEAR(got[i][j].points[k].x, want[i][j].points[k].x, 1e-5f) << i << "/" << j << "/" << k;
                EXPECT_NEAR(got[i][j].points[k].y, want[i][j].points[k].y, 1e-5f) << i << "/" << j << "/" << k;
            }
        }
    }
}

TEST(SvgPathData, ParsesCommandsIntoSegments) {
    struct Case {
        const char* data;
        std::vector<SubPath> want;
    };
    // Degrees to radians: 90 × 0.017453292 ≈ 1.5708, which is the value the arc case expects in
    // its third point.
    const float rad90 = 90.0f * 0.017453292f;
    const std::vector<Case> cases = {
        // libcdr closes twice: the second closing command closes nothing.
        {"M 0,0 L 10,0 L 10,10 Z Z", {{{0, {{0, 0}, {10, 0}}}, {0, {{10, 0}, {10, 10}}}}}},
        // An ordinary compound path keeps both sub-paths.
        {"M0 0L10 0L10 10Z M20 0L30 0L30 10Z",
         {{{0, {{0, 0}, {10, 0}}}, {0, {{10, 0}, {10, 10}}}}, {{0, {{20, 0}, {30, 0}}}, {0, {{30, 0}, {30, 10}}}}}},
        // Segments that no closing command stored are dropped.
        {"m 5 5 l 10 0", {}},
        // Further pairs after a move move again.
        {"M 0 0 10 10 L 20 10 Z", {{{0, {{10, 10}, {20, 10}}}}}},
        {"m 1 1 l 2 0 l 0 2 z", {{{0, {{1, 1}, {3, 1}}}, {0, {{3, 1}, {3, 3}}}}}},
        {"M 1 1 H 5 V 5 h -4 v -2 Z",
         {{{0, {{1, 1}, {5, 1}}}, {0, {{5, 1}, {5, 5}}}, {0, {{5, 5}, {1, 5}}}, {0, {{1, 5}, {1, 3}}}}}},
        {"M 0 0 L 1 0 2 0 3 0 Z", {{{0, {{0, 0}, {1, 0}}}, {0, {{1, 0}, {2, 0}}}, {0, {{2, 0}, {3, 0}}}}}},
        // S reflects the previous second control point about the current point.
        {"M0 0 C 1 1 2 1 3 0 S 5 -1 6 0 Z",
         {{{4, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}}, {4, {{3, 0}, {4, -1}, {5, -1}, {6, 0}}}}}},
        {"M1 1 c 1 1 2 1 3 0 s 2 -1 3 0 z",
         {{{4, {{1, 1}, {2, 2}, {3, 2}, {4, 1}}}, {4, {{4, 1}, {5, 0}, {6, 0}, {7, 1}}}}}},
        // T reflects the previous quadratic control point.
        {"M0 0 Q 1 1 2 0 T 4 0 Z", {{{4, {{0, 0}, {1, 1}, {2, 0}}}, {4, {{2, 0}, {3, -1}, {4, 0}}}}}},
        // The arc's rotation is stored in radians.
        {"M0 0 A 5 4 90 0 1 10 0 Z", {{{5, {{0, 0}, {5, 4}, {rad90, 0}, {0, 1}, {10, 0}}}}}},
        {"M2 0 a 5 5 0 1 0 10 0 Z", {{{5, {{2, 0}, {5, 5}, {0, 0}, {1, 0}, {12, 0}}}}}},
        // After a close the current point is the sub-path start.
        {"M 1 2 L 5 2 L 5 6 Z l 1 1 L 9 9 Z",
         {{{0, {{1, 2}, {5, 2}}}, {0, {{5, 2}, {5, 6}}}}, {{0, {{1, 2}, {2, 3}}}, {0, {{2, 3}, {9, 9}}}}}},
        {"Z Z M 0 0 Z", {}},
        {"", {}},
    };
    // Each case parses into a fresh ShapePath. Every case must report success, including the empty
    // string and input made only of closes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ShapePath path;
        EXPECT_TRUE(parsePathData(c.data, path));
        expectSegs(asSegs(path), c.want);
    }
}

// When parsing stops, the unread rest of the data is printed to stderr and the call returns false.
// Sub-paths closed before that point are kept: the second case keeps its one closed square.
TEST(SvgPathData, ReportsTheUnparsableRest) {
    struct Case {
        const char* data;
        const char* diagnostic;
        std::size_t subPaths;
    };
    const std::vector<Case> cases = {
        {"M 0 0 X 5", "parse failed at \"X 5\"\n", 0},
        {"M 0 0 L 5 0 L 5 5 Z L 7", "parse failed at \"L 7\"\n", 1},
        {"M 0 0 L nan 5", "parse failed at \"L nan 5\"\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ShapePath path;
        // Capturing starts before the call, so the whole message, trailing newline included, must
        // match exactly.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(parsePathData(c.data, path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostic);
        EXPECT_EQ(path.subPaths.size(), c.subPaths);
    }
}

// getStyleValue returns the value and also edits the style string it was given.
TEST(SvgStyle, LooksUpValues) {
    struct Case {
        const char* style;
        const char* key;
        const char* value;
        const char* rest;
    };
    const std::vector<Case> cases = {
        {"fill-rule: nonzero;", "fill-rule", "nonzero", ";"},
        {"stroke: red; fill-rule:evenodd; fill: #e30016; ", "fill-rule", "evenodd", "; fill: #e30016; "},
        // Without a closing semicolon the value comes out one character short.
        {"fill-rule: nonzero", "fill-rule", "nonzer", "o"},
        {"fill: red;", "fill-rule", "", "fill: red;"},
        {"fill-rule", "fill-rule", "", "fill-rule"},
        {"fill-rule: ;", "fill-rule", "", "fill-rule: ;"},
        {"", "fill-rule", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        std::string style = c.style;
        // A found value is trimmed of the space after the colon, e.g. " nonzero" becomes
        // "nonzero".
        EXPECT_EQ(getStyleValue(style, c.key), c.value);
        // The style loses everything up to the end of the value and keeps the ';' and what
        // follows. If the key is absent or its value is empty, the string is left unchanged.
        EXPECT_EQ(style, c.rest);
    }
}

// An XHTML page as the page file holds it, with the given SVG page bodies.
std::string page(const std::vector<std::string>& bodies) {
    // Each body is wrapped in an svg element 8.5 by 11 inches with a 612 by 792 viewBox.
    // svgPageFileText then joins all pages into one file.
    std::vector<std::string> pages;
    for (const std::string& b : bodies)
        pages.push_back("<svg:svg version=\"1.1\" xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"8.5000in\" "
                        "height=\"11.0000in\" viewBox=\"0 0 612 792\" >\n" +
                        b + "</svg:svg>\n");
    return svgPageFileText(pages);
}

std::string pathElement(const std::string& d, const std::string& style = "fill-rule: evenodd; fill: #000000; ") {
    return "<svg:path d=\"" + d + "\" style=\"" + style + "\"/>\n";
}

// %g drops trailing zeros, so square(30, 30, 40) gives "M30 30L70 30L70 70L30 70Z". Four corners,
// closed, with no further commands.
std::string square(float x, float y, float s) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "M%g %gL%g %gL%g %gL%g %gZ", x, y, x + s, y, x + s, y + s, x, y + s);
    return buf;
}

// Three pages are given, but only the first page's single square is read. The size comes from that
// page's width and height in inches.
TEST(SvgLoader, ReadsTheFirstPageOnly) {
    CdrFileLoader loader;
    ASSERT_TRUE(loader.loadText(page({pathElement(square(0, 0, 10)), pathElement(square(0, 0, 20)) + pathElement(square(50, 0, 5)),
                                      pathElement(square(0, 0, 30))})));
    EXPECT_FLOAT_EQ(loader.width, 8.5f);
    EXPECT_FLOAT_EQ(loader.height, 11.0f);
    ASSERT_EQ(loader.groups.size(), 1u);
    EXPECT_EQ(loader.groups[0].paths.size(), 1u);
}

// These are refused: empty text, no body, no svg element, a missing width, a width that is not a
// number, and an svg element that is never closed.
TEST(SvgLoader, RefusesPagesWithoutBodySvgOrSize) {
    const std::vector<std::string> texts = {
        "",
        "<html><head/></html>",
        "<html><body><p/></body></html>",
        "<html><body><svg:svg height=\"3\"/></body></html>",
        "<html><body><svg:svg width=\"wide\" height=\"3\"/></body></html>",
        "<html><body><svg:svg width=\"3\" height=\"3\">",
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        CdrFileLoader loader;
        EXPECT_FALSE(loader.loadText(t));
    }
    CdrFileLoader loader;
    // An unprefixed svg element with a numeric size and no paths still loads.
    EXPECT_TRUE(loader.loadText("<html><body><svg width=\"3\" height=\"4\"/></body></html>"));
}

TEST(SvgLoader, ReadsFillRules) {
    CdrFileLoader loader;
    ASSERT_TRUE(loader.loadText(page({pathElement(square(0, 0, 10), "fill-rule: nonzero; fill: red;") +
                                      pathElement(square(20, 0, 10), "fill: red;") +
                                      pathElement(square(40, 0, 10), "fill-rule: negative;")})));
    // The three squares sit apart, so each forms its own group.
    ASSERT_EQ(loader.groups.size(), 3u);
    // In this loader, nonzero gives 1, a missing fill-rule gives 0, and an unrecognised value
    // gives 3.
    EXPECT_EQ(loader.groups[0].paths[0].fillRule, 1);
    EXPECT_EQ(loader.groups[1].paths[0].fillRule, 0);
    EXPECT_EQ(loader.groups[2].paths[0].fillRule, 3);
}

struct GroupCase {
    const char* name;
    std::string body;
    std::vector<std::size_t> pathsPerGroup;
};

// A path joins another's group when it lies strictly inside that path's oriented box, whichever of
// the two comes first. Each g element opens a group that holds no paths itself.
TEST(SvgLoader, GroupsPathsIntoLetters) {
    // A thin diagonal bar from (0, 0) to (100, 100): its oriented box is the bar itself.
    const std::string bar = "M0 4L4 0L100 96L96 100Z";
    const std::vector<GroupCase> cases = {
        {"O with its counter", pathElement(square(0, 0, 100)) + pathElement(square(30, 30, 40)), {2}},
        {"counter first, then the ring", pathElement(square(30, 30, 40)) + pathElement(square(0, 0, 100)), {2}},
        {"letters side by side", pathElement(square(0, 0, 40)) + pathElement(square(60, 0, 40)), {1, 1}},
        {"dot inside the bar's rectangle but outside its box", pathElement(bar) + pathElement(square(75, 15, 5)), {1, 1}},
        {"dot on the bar", pathElement(bar) + pathElement(square(48, 48, 4)), {2}},
        {"touching the rectangle's edge is not inside", pathElement(square(0, 0, 100)) + pathElement(square(0, 30, 40)),
         {1, 1}},
        {"two g elements leave two empty groups",
         "<svg:g>" + pathElement(square(0, 0, 40)) + "</svg:g><svg:g>" + pathElement(square(60, 0, 40)) + "</svg:g>",
         {0, 1, 0, 1}},
        {"paths of nested groups are kept",
         "<svg:g><svg:g>" + pathElement(square(0, 0, 100)) + "</svg:g>" + pathElement(square(30, 30, 40)) + "</svg:g>",
         {0, 2}},
        {"path data without sub-paths still takes part", pathElement("M 5 5 L 6 6") + pathElement(square(0, 0, 40)),
         {1, 1}},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        CdrFileLoader loader;
        ASSERT_TRUE(loader.loadText(page({c.body})));
        std::vector<std::size_t> got;
        // Group sizes are listed in loader order, so empty groups show up as zeros in place.
        for (const ShapeGroup& g : loader.groups) got.push_back(g.paths.size());
        EXPECT_EQ(got, c.pathsPerGroup);
    }
}

// A ring with its counter plus one separate square should give two letters, the first made of two
// paths.
TEST(ShapeContourBuilder, CounterBecomesAHole) {
    CdrFileLoader loader;
    ASSERT_TRUE(loader.loadText(page({pathElement(square(0, 0, 100)) + pathElement(square(30, 30, 40)) +
                                      pathElement(square(200, 0, 20))})));
    OutlineSet out;
    ASSERT_TRUE(loader.getOutlines(out));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), 2u);
    int holes = 0;
    // An IntPath whose orientation is false counts as a hole. Exactly one hole is expected, namely
    // the counter.
    for (const IntPath& p : out[0]) holes += ClipperLibX::Orientation(p) ? 0 : 1;
    EXPECT_EQ(holes, 1);
    // Every flattened sub-path, in millimetres with y up.
    ASSERT_EQ(loader.contours.size(), 3u);
    const Vec4 outer = pointListBounds(loader.contours[0]);
    // The width of the 100-unit ring converts through kMmPerPageUnit.
    EXPECT_NEAR(outer.z - outer.x, 100 * kMmPerPageUnit, 1e-3f);
    const Vec4 small = pointListBounds(loader.contours[2]);
    // The separate square at x 200 lies wholly to the right of the ring.
    EXPECT_GT(small.x, outer.z);
    // The counter's y runs downwards on the page: upwards here it lies between the ring's.
    const Vec4 counter = pointListBounds(loader.contours[1]);
    // On the page the counter's top is 30 units below the ring's top. Once y is flipped to point
    // up, the ring's top is the larger value, and the gap stays 30 units.
    EXPECT_NEAR(outer.w - counter.w, 30 * kMmPerPageUnit, 1e-3f);
}

// Each g's empty group becomes an empty letter at the same index, so the outlines follow the group
// layout {0, 1, 0, 1}.
TEST(ShapeContourBuilder, EmptyGroupsStayEmptyLetters) {
    CdrFileLoader loader;
    ASSERT_TRUE(loader.loadText(
        page({"<svg:g>" + pathElement(square(0, 0, 40)) + "</svg:g><svg:g>" + pathElement(square(60, 0, 40)) + "</svg:g>"})));
    OutlineSet out;
    ASSERT_TRUE(loader.getOutlines(out));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0].empty());
    EXPECT_EQ(out[1].size(), 1u);
    EXPECT_TRUE(out[2].empty());
    EXPECT_EQ(out[3].size(), 1u);
}

TEST(ShapeContourBuilder, CentreUsesPositionsOnly) {
    // An arc's radii, rotation and flags are no points: the centre of a half circle over
    // the chord (0, 0)-(10, 0) stays on the chord's points.
    CdrFileLoader loader;
    // The radii of 500 and the rotation of 45 would pull the centre far outside [0, 10] if they
    // were treated as positions.
    ASSERT_TRUE(loader.loadText(page({pathElement("M0 0 A 500 500 45 1 1 10 0 L 10 0 L 0 0 Z")})));
    const Vec3 c = shapeCentre(loader.groups);
    EXPECT_GE(c.x, 0.0f);
    EXPECT_LE(c.x, 10 * kMmPerPageUnit);
    // All real positions lie on y 0, so the centre does too.
    EXPECT_NEAR(c.y, 0.0f, 1e-6f);
}

// Both squares in the path are drawn clockwise on the page.
TEST(ShapeContourBuilder, FillRuleOfAPath) {
    // Two nested squares in one path: even-odd makes a ring, non-zero (same direction) fills.
    const std::string d = "M0 0L100 0L100 100L0 100Z M20 20L80 20L80 80L20 80Z";
    for (const auto& [style, paths] : std::vector<std::pair<std::string, std::size_t>>{
             {"fill-rule: evenodd;", 2}, {"fill-rule: nonzero;", 1}}) {
        SCOPED_TRACE(style);
        CdrFileLoader loader;
        ASSERT_TRUE(loader.loadText(page({pathElement(d, style)})));
        OutlineSet out;
        ASSERT_TRUE(loader.getOutlines(out));
        ASSERT_EQ(out.size(), 1u);
        // Even-odd keeps the inner square as a hole, giving two paths. Non-zero fills it, leaving
        // one.
        EXPECT_EQ(out[0].size(), paths);
    }
}

}  // namespace
}  // namespace qv
