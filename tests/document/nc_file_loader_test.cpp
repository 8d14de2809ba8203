/*
 * Tests that NCFileLoader turns G-code text into contours and integer outlines. Only moves after a
 * T2 line are read: a G0 or G00 rapid move starts a contour, a G1 or G01 feed move extends it, and
 * a coordinate left out keeps its last value. The read helper runs loadText and hands back the
 * contour list, which the table cases compare whole. getOutlines then centres every contour on the
 * drawing's box and gathers them into one group, scaled by 1000.
 */
#include "document/loaders/nc_file_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

using Points = std::vector<Vec2>;

// loadText is expected to succeed even for text with no T2 line, so a case that yields no contour
// still comes back as an empty list.
std::vector<Contour> read(const std::string& text) {
    NCFileLoader loader;
    EXPECT_TRUE(loader.loadText(text));
    return loader.contours;
}

// One table row: the name is shown by SCOPED_TRACE, and the expected contours are listed in the
// order the loader produces them.
struct NcCase {
    const char* name;
    const char* text;
    std::vector<Points> contours;
};

TEST(NcFileLoader, ReadsMovesIntoContours) {
    const std::vector<NcCase> cases = {
        {"rapid onto own end closes, next rapid starts a contour",
         "T2\nG0 X0 Y0\nG1 X10 Y0\nG1 X10 Y10\nG1 X0 Y0\nG0 X0 Y0\nG0 X20 Y0\nG1 X30 Y0\nG1 X30 Y10\n",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{20, 0}, {30, 0}, {30, 10}}}},
        {"feed move to the point just reached adds nothing", "T2\nG0 X1 Y1\nG1 X2 Y1\nG1 X2 Y1\nG1 X2 Y3\n",
         {{{1, 1}, {2, 1}, {2, 3}}}},
        {"numbered line", "T2\nN110 G0 X0 Y0\nN120 G1 X5.5 Y-2\n", {{{0, 0}, {5.5f, -2}}}},
        {"G01 is a feed move, G00 a rapid move", "T2\nG00 X0 Y0\nG01 X1 Y1\nG01 X1 Y0\nG00 X1 Y0\nG00 X5 Y5\n",
         {{{0, 0}, {1, 1}, {1, 0}}, {{5, 5}}}},
        {"moves before T2 are ignored", "G0 X5 Y5\nG1 X6 Y6\nT2\nG0 X1 Y2\nG1 X3 Y4\n", {{{1, 2}, {3, 4}}}},
        {"no T2: no contour", "G0 X0 Y0\nG1 X10 Y0\nG1 X10 Y10\n", {}},
        {"exponent", "T2\nG0 X1.5e1 Y2\n", {{{15, 2}}}},
        {"fraction without a leading digit", "T2\nG0 X.5 Y-.5\n", {{{0.5f, -0.5f}}}},
        {"comments, blank lines, indentation and CR LF", "# header\r\n\r\n  T2\r\n\t# note\r\n  G0 X1 Y1\r\nG1 X2\tY2\r\n",
         {{{1, 1}, {2, 2}}}},
        {"a missing coordinate keeps its value", "T2\nG0 X1 Y1\nG1 X4\nG1 Y5\n", {{{1, 1}, {4, 1}, {4, 5}}}},
        {"other G codes are no moves", "T2\nG0 X0 Y0\nG10 X5 Y5\nG2 X7 Y7\nG1 X1 Y0\n", {{{0, 0}, {1, 0}}}},
        {"an empty last contour is removed", "T2\nG0 X0 Y0\nG1 X1 Y0\nG0 X1 Y0\n", {{{0, 0}, {1, 0}}}},
        {"Z is not read as part of Y", "T2\nG0 X1 Y2Z3\n", {{{1, 2}}}},
    };
    // The counts are checked first with ASSERT so that the loop below never indexes past the end
    // of got.
    for (const NcCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Contour> got = read(c.text);
        ASSERT_EQ(got.size(), c.contours.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.contours[i]) << "contour " << i;
    }
}

// A 600-character line stops the reading. The moves before it are kept, and the G1 X1 Y1 after it
// never reaches the contour.
TEST(NcFileLoader, OverlongLineEndsTheReading) {
    const std::string text = "T2\nG0 X0 Y0\nG1 X1 Y0\n; " + std::string(600, 'x') + "\nG1 X1 Y1\n";
    const std::vector<Contour> got = read(text);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Points{{0, 0}, {1, 0}}));
}

// parseNcNumber reads from a [begin, end) range into v. "3x" succeeds on its prefix, and an
// exponent with no digits fails. A value beyond float range fails ("1e999", "-1e39"), while
// underflow ("1e-999") succeeds as 0.
TEST(NcFileLoader, ParsesNumbers) {
    struct Num {
        const char* text;
        bool ok;
        float value;
    };
    const std::vector<Num> cases = {
        {"12", true, 12.0f},     {"-3.25", true, -3.25f}, {"+7", true, 7.0f},     {".5", true, 0.5f},
        {"-.5", true, -0.5f},    {"5.", true, 5.0f},      {"1.5e1", true, 15.0f}, {"2E-2", true, 0.02f},
        {"3x", true, 3.0f},      {"0e999", true, 0.0f},   {"1e", false, 0.0f},    {"1e+", false, 0.0f},
        {"abc", false, 0.0f},    {"-", false, 0.0f},      {".", false, 0.0f},     {"", false, 0.0f},
        {"1e999", false, 0.0f},  {"-1e39", false, 0.0f},  {"1e-999", true, 0.0f},
    };
    for (const Num& n : cases) {
        SCOPED_TRACE(n.text);
        // v starts at -1, and every failing case expects 0, so the parser must write 0 on failure
        // rather than leave v untouched.
        float v = -1.0f;
        const std::string s = n.text;
        EXPECT_EQ(NCFileLoader::parseNcNumber(s.data(), s.data() + s.size(), v), n.ok);
        EXPECT_FLOAT_EQ(v, n.value);
    }
}

// The two T2 blocks give two contours. Their box spans x 0..10 and y 0..20, so width is 10, height
// is 20 and the centre is (5, 10). Point (2, 2) becomes (-3, -8) after centring and (-3000, -8000)
// after scaling by 1000.
TEST(NcFileLoader, CentresAllContoursIntoOneGroup) {
    NCFileLoader loader;
    ASSERT_TRUE(loader.loadText("T2\nG0 X0 Y0\nG1 X10 Y0\nG1 X10 Y20\nG1 X0 Y20\nT2\nG0 X2 Y2\nG1 X3 Y2\n"));
    // out starts with a dummy group, so the size check below shows that getOutlines replaces its
    // contents instead of appending to them.
    OutlineSet out{{IntPath{{1, 1}}}};
    EXPECT_TRUE(loader.getOutlines(out));
    EXPECT_FLOAT_EQ(loader.width, 10.0f);
    EXPECT_FLOAT_EQ(loader.height, 20.0f);
    EXPECT_EQ(loader.centre, Vec3(5.0f, 10.0f, 0.0f));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 2u);
    EXPECT_EQ(out[0][0], (IntPath{{-5000, -10000}, {5000, -10000}, {5000, 10000}, {-5000, 10000}}));
    EXPECT_EQ(out[0][1], (IntPath{{-3000, -8000}, {-2000, -8000}}));
    // The contour list is centred in place.
    EXPECT_EQ(loader.contours[1], (Points{{-3, -8}, {-2, -8}}));
}

// With no T2 line there is no contour, yet getOutlines still returns true and yields exactly one
// group, which is empty.
TEST(NcFileLoader, NoContourGivesOneEmptyGroup) {
    NCFileLoader loader;
    ASSERT_TRUE(loader.loadText("G0 X1 Y1\n"));
    OutlineSet out;
    EXPECT_TRUE(loader.getOutlines(out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].empty());
    EXPECT_EQ(outlinePointCount(out), 0u);
}

}  // namespace
}  // namespace qv
