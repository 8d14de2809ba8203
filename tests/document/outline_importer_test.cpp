/*
 * Tests how outlines are imported. An OutlineImporter picks its loader from the last file
 * extension, ignoring case. A failed importOutlines leaves the caller's outlines and contours as
 * they were, while a successful one replaces both. Touching pieces drawn in a DXF file are also
 * built with buildLetters in every profile kind and compared against a reference outline drawn as
 * one piece. The ImportOutlines fixture writes its input files into a temporary directory for each
 * process and removes that directory after each test.
 */
#include "document/loaders/outline_importer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builders/letter_build.h"
#include "document/loaders/cdr_file_loader.h"
#include "document/loaders/dxf_file_loader.h"
#include "document/loaders/nc_file_loader.h"
#include "testkit/mesh_audit.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Only the final extension counts: "a.dxf.bak" and "a.dxff" get no loader, and neither does a
// ".dxf" that names a directory. A bare ".dxf" still gets the DXF loader, and an empty path gets
// no loader.
TEST(OutlineImporter, PicksTheLoaderByExtension) {
    enum Kind { None, Cdr, Nc, Dxf };
    struct Case {
        const char* path;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"letters.cdr", Cdr},     {"LOGO.CDR", Cdr},      {"dir/a.nc", Nc},       {"a.Nc", Nc},
        {"plan.dxf", Dxf},        {"PLAN.DXF", Dxf},      {"a.dxf.bak", None},    {"noextension", None},
        {"model.stl", None},      {"a.cmx", None},        {"dir.dxf/file", None}, {"a.dxff", None},
        {".dxf", Dxf},            {"", None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OutlineImporter importer(c.path);
        EXPECT_EQ(importer.path, c.path);
        // dynamic_cast checks the concrete loader type behind the LoaderBase pointer. A null
        // result means the wrong loader, or no loader at all, was created.
        LoaderBase* l = importer.loader.get();
        switch (c.kind) {
            case None: EXPECT_EQ(l, nullptr); break;
            case Cdr: EXPECT_NE(dynamic_cast<CdrFileLoader*>(l), nullptr); break;
            case Nc: EXPECT_NE(dynamic_cast<NCFileLoader*>(l), nullptr); break;
            case Dxf: EXPECT_NE(dynamic_cast<DxfFileLoader*>(l), nullptr); break;
        }
    }
}

class ImportOutlines : public testing::Test {
protected:
    void SetUp() override {
        // The process id in the directory name keeps test processes running at the same time from
        // writing into one directory.
        dir_ = fs::temp_directory_path() / ("qv_import_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload makes a failed removal in TearDown silent instead of throwing.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Binary mode writes the text byte for byte. The stream is a temporary, so it is flushed and
    // closed before the path is returned.
    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path dir_;
    // The design before the import.
    const OutlineSet previous_{{IntPath{{0, 0}, {1000, 0}, {0, 1000}}}};
    // previousContours_ is the same triangle as previous_, in units 1000 times larger than the
    // outline's integer units.
    const std::vector<Contour> previousContours_{{{0, 0}, {1, 0}, {0, 1}}};
};

// Every kind of failure is covered: a file read with no entity, a file read into one empty letter
// group, a missing file, an extension with no loader, and a file whose content is not a drawing.
TEST_F(ImportOutlines, FailedImportsKeepTheDesign) {
    const std::string dxfFixtures = std::string(QV_SOURCE_DIR) + "/tests/document/data/dxf/";
    const std::vector<std::string> paths = {
        dxfFixtures + "empty.dxf",                          // read, but no entity
        write("no_t2.nc", "G0 X0 Y0\nG1 X10 Y0\nG1 X10 Y10\n"),  // read, one empty letter group
        (dir_ / "missing.dxf").string(),                    // cannot be read
        write("drawing.svg", "<svg/>"),                     // no loader
        write("broken.cdr", "RIFF but not really"),          // not a drawing
    };
    // Each path starts from fresh copies of the previous design, and importOutlines must return
    // false without changing either of them.
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        OutlineSet outlines = previous_;
        std::vector<Contour> contours = previousContours_;
        EXPECT_FALSE(importOutlines(p, outlines, contours));
        EXPECT_EQ(outlines, previous_);
        EXPECT_EQ(contours, previousContours_);
    }
}

// The uppercase ".NC" still selects the NC loader. The closed square keeps its repeated closing
// point, giving five points, and the front contour point (-5, -5) shows centring on the box centre
// (5, 5).
TEST_F(ImportOutlines, SuccessReplacesOutlinesAndContours) {
    OutlineSet outlines = previous_;
    std::vector<Contour> contours = previousContours_;
    ASSERT_TRUE(importOutlines(write("square.NC", "T2\nG0 X0 Y0\nG1 X10 Y0\nG1 X10 Y10\nG1 X0 Y10\nG1 X0 Y0\n"),
                               outlines, contours));
    ASSERT_EQ(outlines.size(), 1u);
    ASSERT_EQ(outlines[0].size(), 1u);
    EXPECT_EQ(outlines[0][0], (IntPath{{-5000, -5000}, {5000, -5000}, {5000, 5000}, {-5000, 5000}, {-5000, -5000}}));
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_EQ(contours[0].front(), Vec2(-5, -5));

    // A second import into the same variables replaces them: layers.dxf leaves two groups and four
    // contours, with nothing kept from the square.
    ASSERT_TRUE(importOutlines(std::string(QV_SOURCE_DIR) + "/tests/document/data/dxf/layers.dxf", outlines, contours));
    EXPECT_EQ(outlines.size(), 2u);
    EXPECT_EQ(contours.size(), 4u);
}

// A drawing of closed LWPOLYLINEs (millimetres), all on layer 0: one letter.
std::string lwpolylineDxf(const std::vector<std::vector<std::pair<double, double>>>& polylines) {
    // Each polyline is written with layer 0 (group 8), its vertex count (group 90) and closed flag
    // 1 (group 70). Coordinates are written by std::to_string, which uses six decimals.
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    for (const auto& line : polylines) {
        s += "0\nLWPOLYLINE\n8\n0\n90\n" + std::to_string(line.size()) + "\n70\n1\n";
        for (auto [x, y] : line) s += "10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n";
    }
    return s + "0\nENDSEC\n0\nEOF\n";
}

// Touching pieces drawn in a DXF file and imported as a person imports them build, through
// the build call, as the outline the pieces form: two squares sharing an edge and both its
// corners as one body of the 20 x 10 outline's volume, an island in the corner of its hole
// as one sound body of the frame with an L-shaped hole. In every kind.
TEST_F(ImportOutlines, TouchingPiecesOfADrawingBuildAsOneBody) {
    using Square = std::vector<std::pair<double, double>>;
    // The four corners run from (x0, y0) along x first, so with y pointing up the square is
    // counterclockwise.
    auto square = [](double x0, double y0, double x1, double y1) {
        return Square{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    };
    struct Case {
        const char* what;
        std::vector<Square> drawing;
        std::vector<Square> outline;  // the outline the pieces form, drawn as one
    } cases[] = {
        {"two squares sharing an edge", {square(0, 0, 10, 10), square(10, 0, 20, 10)}, {square(0, 0, 20, 10)}},
        {"an island in the corner of its hole", {square(0, 0, 30, 30), square(5, 5, 25, 25), square(5, 5, 12, 12)},
         {square(0, 0, 30, 30), {{12, 12}, {5, 12}, {5, 25}, {25, 25}, {25, 5}, {12, 5}}}},
        {"an island drawn before its hole", {square(0, 0, 30, 30), square(5, 5, 12, 12), square(5, 5, 25, 25)},
         {square(0, 0, 30, 30), {{12, 12}, {5, 12}, {5, 25}, {25, 25}, {25, 5}, {12, 5}}}},
    };
    // contours is overwritten by each import, and only the two outline sets are used afterwards.
    for (const Case& c : cases) {
        OutlineSet drawn, formed;
        std::vector<Contour> contours;
        ASSERT_TRUE(importOutlines(write("touch.dxf", lwpolylineDxf(c.drawing)), drawn, contours)) << c.what;
        ASSERT_TRUE(importOutlines(write("formed.dxf", lwpolylineDxf(c.outline)), formed, contours)) << c.what;
        // The import keeps each drawn piece as its own path in the single group. Merging touching
        // pieces is left to buildLetters.
        ASSERT_EQ(drawn.size(), 1u) << c.what;
        ASSERT_EQ(drawn[0].size(), c.drawing.size()) << c.what;
        // This loop covers every kind value from kProfilePlain through kProfileSlope. The lean,
        // slope and steeple kinds each get the extra parameters they use.
        for (int kind = kProfilePlain; kind <= kProfileSlope; ++kind) {
            SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
            BodyParams p;
            p.kind = kind;
            p.letterHeight = 30.0f;
            p.wallWidth = p.penWidth = 0.6f;
            if (kind == kProfileLean) p.leanOn = 1, p.leanAngle = 1.0f;
            if (kind == kProfileSlope) p.slopeHeight = 15.0f;
            if (kind == kProfileSteepleArc || kind == kProfileSteepleTriangle) p.steepleValue = 5.0f;
            // The build uses scale 1 and a default colour. If it produces no item, the message
            // shows the first refusal's detail.
            const BuiltLetters built = buildLetters(drawn, 1.0f, p, Color4B());
            ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
            // A sound result must come without any vertex repair.
            EXPECT_FALSE(built.verticesRepaired);
            const auto body = testkit::auditClosedBody(built.items[0].mainMesh,
                                                       testkit::ClosedBodyExpectation().withMinVolume(0.0));
            EXPECT_TRUE(body.ok) << body.message;
            const BuiltLetters reference = buildLetters(formed, 1.0f, p, Color4B());
            ASSERT_EQ(reference.items.size(), 1u);
            const auto one = testkit::auditClosedBody(reference.items[0].mainMesh,
                                                      testkit::ClosedBodyExpectation().withMinVolume(0.0));
            // The drawn pieces must give the same number of shells as the reference outline, and a
            // volume within 0.1 % of its volume.
            EXPECT_EQ(body.shells, one.shells);
            EXPECT_NEAR(body.volume, one.volume, 1e-3 * one.volume);
        }
    }
}

}  // namespace
}  // namespace qv
