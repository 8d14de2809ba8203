#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gcode_fixture.h"
#include "slicing/gcode_parser.h"

namespace qv {
namespace {

using slicingtest::allPoints;
using slicingtest::loadText;

// Expected recorded point: position, extrusion total, extruder code, model flag.
struct P {
    float x, y, z;
    double e;
    int code;
    int model;
};

struct LineCase {
    const char* name;
    const char* text;
    std::vector<P> points;
    long long dropped;
};

// F is set by the start line of every case, so that the recording rule is out of the way
// where a case does not test it.
const std::vector<LineCase> kLineCases = {
    {"numbered line with a comment reads as its move",
     "G1 X0 Y0 Z0.2 F1200\nN12 G1 X5 Y5 E1.2 ; perimeter\n",
     {{0, 0, 0.2f, 0, 2, 1}, {5, 5, 0.2f, 1.2, 2, 1}}, 0},
    {"numbered line without a blank is ignored",
     "G1 X0 Y0 Z0.2 F1200\nN12G1X9\n",
     {{0, 0, 0.2f, 0, 2, 1}}, 0},
    {"leading blanks and a carriage return",
     "G1 X0 Y0 Z0.2 F1200\r\n \t G1 X3 E0.5\r\n",
     {{0, 0, 0.2f, 0, 2, 1}, {3, 0, 0.2f, 0.5, 2, 1}}, 0},
    {"moves before F are dropped and counted, their E is never read",
     "G1 X1 Y1 Z0.2 E5\nG1 X2\nG1 F600\nG1 X3 E1\n",
     {{2, 1, 0.2f, 0, 2, 1}, {3, 1, 0.2f, 1, 2, 1}}, 2},
    {"homing reads as a move once F is known",
     "G1 Z0.3 F900\nG28 X0 Y0\n",
     {{0, 0, 0.3f, 0, 2, 1}}, 1},
    {"a letter without a number leaves its axis where it was",
     "G1 X4 Y4 Z0.2 F1200\nG1 X Y5 E\n",
     {{4, 4, 0.2f, 0, 2, 1}, {4, 5, 0.2f, 0, 2, 1}}, 0},
    {"non-finite numbers count as absent",
     "G1 X4 Y4 Z0.2 F1200\nG1 Xnan Y5 Einf\n",
     {{4, 4, 0.2f, 0, 2, 1}, {4, 5, 0.2f, 0, 2, 1}}, 0},
    {"M108 T1 selects extruder 1, M108 T0 and bare M108 extruder 0, bare T1 nothing",
     "G1 X0 Y0 Z0.2 F1200\nM108 T1\nG1 X1 E1\nM108 T0\nG1 X2 E2\nM108 T1\nG1 X3 E1.5\nM108\nG1 X4 E3\nT1\nG1 X5 E4\n",
     {{0, 0, 0.2f, 0, 2, 1}, {1, 0, 0.2f, 1, 1, 1}, {2, 0, 0.2f, 2, 2, 1}, {3, 0, 0.2f, 1.5, 1, 1},
      {4, 0, 0.2f, 3, 2, 1}, {5, 0, 0.2f, 4, 2, 1}}, 0},
    {"G92 E0 after a retraction keeps the total running",
     "G1 X0 Y0 Z0.2 F1200\nG1 X10 E5\nG1 E4\nG92 E0\nG1 X20 E1\n",
     {{0, 0, 0.2f, 0, 2, 1}, {10, 0, 0.2f, 5, 2, 1}, {10, 0, 0.2f, 4, 2, 1}, {20, 0, 0.2f, 5, 2, 1}}, 0},
    {"G92 on an axis keeps the machine where it is",
     "G1 X10 Y0 Z0.2 F1200\nG92 X0\nG1 Y1\nG1 X5\n",
     {{10, 0, 0.2f, 0, 2, 1}, {10, 1, 0.2f, 0, 2, 1}, {15, 1, 0.2f, 0, 2, 1}}, 0},
    {"G92 on X and Y offsets each axis by its own difference",
     "G1 X10 Y20 Z0.2 F1200\nG92 X0 Y5\nG1 X1 Y1\n",
     {{10, 20, 0.2f, 0, 2, 1}, {11, 16, 0.2f, 0, 2, 1}}, 0},
    {"G92 E to a non-zero value continues the total too",
     "G1 X0 Y0 Z0.2 F1200\nG1 X1 E3\nG92 E10\nG1 X2\nG1 X3 E11\n",
     {{0, 0, 0.2f, 0, 2, 1}, {1, 0, 0.2f, 3, 2, 1}, {2, 0, 0.2f, 3, 2, 1}, {3, 0, 0.2f, 4, 2, 1}}, 0},
    {"support sections clear the model flag",
     "G1 X0 Y0 Z0.2 F1200\n;support-start:\nG1 X1 E1\n;support-end:\nG1 X2 E2\n",
     {{0, 0, 0.2f, 0, 2, 1}, {1, 0, 0.2f, 1, 2, 0}, {2, 0, 0.2f, 2, 2, 1}}, 0},
    {"words without blanks between them; of a repeated letter the first counts",
     "G1X0Y0Z0.2F1200\nG1E1.5X5Y6X9\n",
     {{0, 0, 0.2f, 0, 2, 1}, {5, 6, 0.2f, 1.5, 2, 1}}, 0},
    {"an upper-case E inside a number is read as an exponent and also starts the E word",
     "G1 X0 Y0 Z0.2 F1200\nG1 X1E1 Y2\n",
     {{0, 0, 0.2f, 0, 2, 1}, {10, 2, 0.2f, 1, 2, 1}}, 0},
    {"a blank or a plus before the number, a checksum after it",
     "G1 X0 Y0 Z0.2 F1200\nG1 X 3 Y+4 E0.25*71\n",
     {{0, 0, 0.2f, 0, 2, 1}, {3, 4, 0.2f, 0.25, 2, 1}}, 0},
    {"numbers longer than the usual ones are read in full",
     "G1 X0 Y0 Z0.2 F1200\nG1 X123456789.5 Y-0.000000125 E1234567.1234567\n",
     {{0, 0, 0.2f, 0, 2, 1}, {123456789.5f, -0.000000125f, 0.2f, 1234567.1234567, 2, 1}}, 0},
    {"G2 arcs and G1x/G2x codes record their end point; G4 and G90 do nothing",
     "G1 X0 Y0 Z0.2 F1200\nG4 P100\nG90\nG2 X3 Y3 I1 J1 E1\n",
     {{0, 0, 0.2f, 0, 2, 1}, {3, 3, 0.2f, 1, 2, 1}}, 0},
};

class ParserLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParserLines, RecordsTheExpectedPoints) {
    const LineCase& c = GetParam();
    testkit::TempDir dir;
    const auto loaded = loadText(dir, c.text);
    ASSERT_EQ(loaded.result, 0) << loaded.error;
    const auto pts = allPoints(loaded.layers);
    ASSERT_EQ(pts.size(), c.points.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(pts[i].position.x, c.points[i].x);
        EXPECT_FLOAT_EQ(pts[i].position.y, c.points[i].y);
        EXPECT_FLOAT_EQ(pts[i].position.z, c.points[i].z);
        EXPECT_DOUBLE_EQ(pts[i].extrusion, c.points[i].e);
        EXPECT_EQ(pts[i].extruderCode, c.points[i].code);
        EXPECT_EQ(pts[i].modelFlag, c.points[i].model);
    }
    EXPECT_EQ(loaded.dropped, c.dropped);
}

INSTANTIATE_TEST_SUITE_P(Dialect, ParserLines, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(GcodeParser, EveryPointCarriesTheFeedInForce) {
    // The feed changes within one path (moves after the first of a path take the reader's
    // quick way): each point carries the F last given, read in one run or in pieces.
    testkit::TempDir dir;
    const std::string text = ";layer:0.2\nG1 X0 Y0 Z0.2 F1200\nG1 X10 E1 F600\nG1 X20 E2\nG1 X30 E3 F3000\n"
                             "G1 X40 E4\nG0 X0 F9000\n;layer:0.2\nG1 Z0.4 F1200\nG1 X10 E5\n";
    const std::vector<float> feeds = {1200, 600, 600, 3000, 3000, 9000, 1200, 1200};
    for (const std::size_t piece : {std::size_t{0}, std::size_t{7}, std::size_t{64}}) {
        SCOPED_TRACE(piece);
        GcodeParser parser;
        if (piece > 0) parser.setPieceBytes(piece);
        std::vector<GcodeLayer> layers;
        ASSERT_EQ(parser.loadGcodeFile(dir.write("f.g", text), layers), 0) << parser.lastError();
        std::vector<float> seen;
        for (const GcodePoint& p : allPoints(layers)) seen.push_back(p.feed);
        EXPECT_EQ(seen, feeds);
    }
}

TEST(GcodeParser, LayerMarkersMakeLayersAndLineHeights) {
    testkit::TempDir dir;
    const auto loaded = loadText(dir,
                                 "M104 S200\nG1 X0 Y0 Z0.3 F1200\n"
                                 ";layer:0.3\nG1 X10 E1\n"
                                 ";layer:0.25\n;layer:0.25\n"  // two in a row: one layer
                                 ";extrude_ratio:0.8\nG1 Z0.55\nG1 X0 E2\n"
                                 ";layer:0.25\n");             // a marker at the end adds nothing
    ASSERT_EQ(loaded.result, 0) << loaded.error;
    ASSERT_EQ(loaded.layers.size(), 2u);
    // Start code belongs to the first layer, at 0.2 until the first marker.
    ASSERT_EQ(loaded.layers[0].size(), 2u);
    EXPECT_FLOAT_EQ(loaded.layers[0][0].lineHeight, 0.2f);
    EXPECT_FLOAT_EQ(loaded.layers[0][1].lineHeight, 0.3f);
    // The ratio path starts at the current point; its height is thickness x ratio.
    ASSERT_EQ(loaded.layers[1].size(), 1u);
    EXPECT_FLOAT_EQ(loaded.layers[1][0].lineHeight, 0.25f * 0.8f);
    ASSERT_EQ(loaded.layers[1][0].points.size(), 3u);
    EXPECT_FLOAT_EQ(loaded.layers[1][0].points[0].position.x, 10.0f);
    EXPECT_FLOAT_EQ(loaded.layers[1][0].points[0].position.z, 0.3f);
}

TEST(GcodeParser, ALayerThatStartsExtrudingBeginsWhereThePreviousEnded) {
    testkit::TempDir dir;
    const auto loaded = loadText(dir,
                                 ";layer:0.2\nG1 X0 Y0 Z0.2 F1200\nG1 X10 E1\n"
                                 ";layer:0.2\nG1 X10 Y5 Z0.4 E2\nG1 X0 E3\n");
    ASSERT_EQ(loaded.result, 0) << loaded.error;
    ASSERT_EQ(loaded.layers.size(), 2u);
    const auto& second = loaded.layers[1][0].points;
    ASSERT_EQ(second.size(), 3u);
    EXPECT_FLOAT_EQ(second[0].position.x, 10.0f);
    EXPECT_FLOAT_EQ(second[0].position.z, 0.2f);
    EXPECT_DOUBLE_EQ(second[0].extrusion, 1.0);
}

TEST(GcodeParser, WithoutMarkersEverythingIsOnePath) {
    testkit::TempDir dir;
    const auto loaded = loadText(dir, "G1 X0 Y0 Z0.2 F1200\nG1 X5 E1\nG1 Z0.4\nG1 X0 E2\n");
    ASSERT_EQ(loaded.result, 0);
    ASSERT_EQ(loaded.layers.size(), 1u);
    ASSERT_EQ(loaded.layers[0].size(), 1u);
    EXPECT_EQ(loaded.layers[0][0].points.size(), 4u);
}

TEST(GcodeParser, OverLongLinesAreSkippedWhole) {
    testkit::TempDir dir;
    const std::string longLine = "G1 X99 " + std::string(1100, ';') + "\n";
    const std::string edge = "G1 X7 ;" + std::string(1023 - 7, 'c') + "\n";  // exactly 1023 characters
    const auto loaded = loadText(dir, "G1 X0 Y0 Z0.2 F1200\n" + longLine + edge + "G1 Y3\n");
    ASSERT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.skippedLines, 1);
    const auto pts = allPoints(loaded.layers);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_FLOAT_EQ(pts[1].position.x, 7.0f);
    EXPECT_FLOAT_EQ(pts[2].position.y, 3.0f);
}

TEST(GcodeParser, LinesAcrossReadBoundariesAreWhole) {
    // Read in one run, the file comes in buffers of a megabyte, from 2 MB on filled by a
    // second thread; read in pieces (the default for a file this large), it is cut every
    // 256 KiB. Lines, and over-long lines, that straddle the end of a buffer or a piece must
    // read as if the file were read at once. Each move's E is its number, so a line read in
    // two halves or lost shows.
    std::string text = "G1 X0 Y0 Z0.2 F1200\n";
    const std::string longLine = "G1 X5 ;" + std::string(3000, 'c') + "\n";
    const std::size_t piece = std::size_t{1} << 20;
    int moves = 0;
    const auto addMove = [&] {
        text += "G1 X" + std::to_string(moves % 97) + " E" + std::to_string(moves + 1) + "\n";
        ++moves;
    };
    for (const std::size_t at : {piece - 1500, 2 * piece - 40}) {
        while (text.size() < at) addMove();
        text += longLine;
    }
    while (text.size() < 2 * piece + 5000) addMove();
    ++moves;
    text += "G1 Y1 E" + std::to_string(moves);         // the last line without a newline
    text += "\n" + std::string(1500, ' ') + "G1 X99";  // and an over-long one at the very end
    testkit::TempDir dir;
    const std::string path = dir.write("t.g", text);
    for (const bool inPieces : {true, false}) {
        SCOPED_TRACE(inPieces ? "in pieces" : "in one run");
        GcodeParser parser;
        if (!inPieces) parser.setPieceBytes(text.size());
        std::vector<GcodeLayer> layers;
        ASSERT_EQ(parser.loadGcodeFile(path, layers), 0);
        EXPECT_EQ(parser.skippedLongLines(), 3);
        const auto pts = allPoints(layers);
        ASSERT_EQ(pts.size(), static_cast<std::size_t>(moves) + 1);
        for (int i = 1; i <= moves; ++i) {
            ASSERT_EQ(pts[static_cast<std::size_t>(i)].extrusion, i) << i;
            if (i < moves) {
                ASSERT_EQ(pts[static_cast<std::size_t>(i)].position.x, static_cast<float>((i - 1) % 97)) << i;
            }
        }
        EXPECT_EQ(pts.back().position.y, 1.0f);
    }
}

TEST(GcodeParser, ReadingInPiecesGivesWhatOneRunGives) {
    // Pieces of every small size put piece ends at every place of these files: inside and
    // right after modal changes (tool, offsets, feed, support, markers, relative and
    // absolute modes the reader ignores), comments, blank lines, numbered and irregular
    // lines, an over-long line and a last line without a newline. Every piece size must
    // give exactly the read in one run.
    const std::string overLong = "G1 X99 ;" + std::string(1100, 'c') + "\n";
    const std::vector<std::string> texts = {
        "; made by hand\nG90\nM82\nG1 X1 Y1 Z0.2 E0.5\nN5 G1 F1200 ; numbered\n\n;layer:0.2\n"
        "G1 X2 Y2 Z0.2 E1 F1800\nG91\nG1 X3 E2\nM83\nG92 E0\nG1 X4 E0.5 F600\n \t G1 Y5 E1\r\n"
        "M108 T1\nG1 X6 E0.2\nG92 X0 Y0\nG1 X1 Y1 E0.4\n;extrude_ratio:0.5\nG1 X2 E0.6\n"
        ";support-start:\nG1 X3 E0.8\n;support-end:\nM108 T0\n;layer:0.25\nG1 Z0.45 F3000\n"
        "G1 X7 Y7 E3.5\n" + overLong + "M118 X1 Y2 Z3\nG1X8Y8E3.7F900\nG1 X 9 E+3.8*12\n;layer:0.3\n\n"
        ";layer:0.3\nG1 Z0.75\nG92 E0\nG1 X10 E1",
        // Failures must stay failures: no complete position, and no line that can be read.
        ";layer:0.2\nG1 X1 Y1 Z1\nM108 T1\nG1 X2 E4\n;layer:0.2\nG1 X3\n",
        overLong + std::string(1030, 'G'),
    };
    testkit::TempDir dir;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::string path = dir.write("pieces" + std::to_string(t) + ".g", texts[t]);
        // Failed reads print a console line.
        const auto load = [&path](GcodeParser& parser, std::vector<GcodeLayer>& layers) {
            testing::internal::CaptureStdout();
            const int result = parser.loadGcodeFile(path, layers);
            testing::internal::GetCapturedStdout();
            return result;
        };
        GcodeParser whole;
        whole.setPieceBytes(texts[t].size());  // one piece: read in one run
        std::vector<GcodeLayer> expected;
        const int expectedResult = load(whole, expected);
        for (const std::size_t piece : {1, 2, 3, 5, 7, 11, 16, 29, 64, 150, 333}) {
            if (2 * piece > texts[t].size()) continue;
            SCOPED_TRACE("text " + std::to_string(t) + ", pieces of " + std::to_string(piece) + " bytes");
            GcodeParser parser;
            parser.setPieceBytes(piece);
            std::vector<GcodeLayer> layers;
            ASSERT_EQ(load(parser, layers), expectedResult);
            ASSERT_EQ(slicingtest::firstDifference(layers, expected), "");
            EXPECT_EQ(parser.lastError(), whole.lastError());
            EXPECT_EQ(parser.droppedMoves(), whole.droppedMoves());
            EXPECT_EQ(parser.skippedLongLines(), whole.skippedLongLines());
            EXPECT_EQ(parser.currentExtruder(), whole.currentExtruder());
            const Vec3 m118 = parser.m118Values(), wholeM118 = whole.m118Values();
            EXPECT_EQ(std::memcmp(&m118, &wholeM118, sizeof(Vec3)), 0);
        }
        if (t == 0) {
            // The one-run read itself is the one the line tests check; a few anchors here.
            ASSERT_EQ(expectedResult, 0);
            EXPECT_EQ(whole.skippedLongLines(), 1);
            EXPECT_EQ(whole.droppedMoves(), 1);
            EXPECT_EQ(whole.m118Values().y, 2.0f);
        }
    }
}

TEST(GcodeParser, UnreadableFilesFail) {
    testkit::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"only over-long lines", std::string(2000, 'G') + "\n" + std::string(1024, 'X')},
        {"no move ever has X, Y, Z and F", "G1 X1 Y1 Z1\nG1 X2 E4\n;layer:0.2\nG1 X3\n"},
        {"comments only", ";layer:0.2\n;layer:0.2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = loadText(dir, c.text);
        EXPECT_EQ(loaded.result, -1);
        EXPECT_FALSE(loaded.error.empty());
        EXPECT_TRUE(loaded.layers.empty());
    }
    GcodeParser parser;
    std::vector<GcodeLayer> layers(3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(parser.loadGcodeFile(dir.file("missing.g"), layers), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fail To Open Gcode File(" + dir.file("missing.g") + ")!\n");
    EXPECT_TRUE(layers.empty());
}

TEST(GcodeParser, NumbersReadAsTheCLibraryReadsThem) {
    // Random decimals in the shapes slicers write, checked against strtod (the process
    // keeps the "C" numeric locale). An upper-case E would start the E word, as it always
    // has, so exponents here are lower-case.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-400.0, 400.0);
    std::vector<std::string> numbers = {"0", "-0", "+5", "5.", ".5", "1e2", "-2.5e-1", "007.50", "123456789012345678",
                                        "0.1234567890123456789"};
    for (int i = 0; i < 2000; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", i % 7, value(rng));
        numbers.push_back(buf);
    }
    std::string text = "G1 X0 Y0 Z0 F1000\n";
    for (const auto& n : numbers) text += "G1 X" + n + " E" + n + "\n";
    testkit::TempDir dir;
    const auto loaded = loadText(dir, text);
    ASSERT_EQ(loaded.result, 0);
    const auto pts = allPoints(loaded.layers);
    ASSERT_EQ(pts.size(), numbers.size() + 1);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const double expected = std::strtod(numbers[i].c_str(), nullptr);
        EXPECT_EQ(pts[i + 1].position.x, static_cast<float>(expected)) << numbers[i];
        EXPECT_EQ(pts[i + 1].extrusion, expected) << numbers[i];
    }
}

TEST(GcodeParser, M118ValuesAreKept) {
    testkit::TempDir dir;
    GcodeParser parser;
    std::vector<GcodeLayer> layers;
    ASSERT_EQ(parser.loadGcodeFile(dir.write("m.g", "M118 X1.5 Y-2 Z3\nG1 X0 Y0 Z0 F60\n"), layers), 0);
    EXPECT_FLOAT_EQ(parser.m118Values().x, 1.5f);
    EXPECT_FLOAT_EQ(parser.m118Values().y, -2.0f);
    EXPECT_FLOAT_EQ(parser.m118Values().z, 3.0f);
}

}  // namespace
}  // namespace qv
