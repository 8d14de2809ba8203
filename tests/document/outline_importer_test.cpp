#include "document/loaders/outline_importer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/loaders/cdr_file_loader.h"
#include "document/loaders/dxf_file_loader.h"
#include "document/loaders/nc_file_loader.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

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
        dir_ = fs::temp_directory_path() / ("qv_import_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path dir_;
    // The design before the import.
    const OutlineSet previous_{{IntPath{{0, 0}, {1000, 0}, {0, 1000}}}};
    const std::vector<Contour> previousContours_{{{0, 0}, {1, 0}, {0, 1}}};
};

TEST_F(ImportOutlines, FailedImportsKeepTheDesign) {
    const std::string dxfFixtures = std::string(QV_SOURCE_DIR) + "/tests/document/data/dxf/";
    const std::vector<std::string> paths = {
        dxfFixtures + "empty.dxf",                          // read, but no entity
        write("no_t2.nc", "G0 X0 Y0\nG1 X10 Y0\nG1 X10 Y10\n"),  // read, one empty letter group
        (dir_ / "missing.dxf").string(),                    // cannot be read
        write("drawing.svg", "<svg/>"),                     // no loader
        write("broken.cdr", "RIFF but not really"),          // not a drawing
    };
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        OutlineSet outlines = previous_;
        std::vector<Contour> contours = previousContours_;
        EXPECT_FALSE(importOutlines(p, outlines, contours));
        EXPECT_EQ(outlines, previous_);
        EXPECT_EQ(contours, previousContours_);
    }
}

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

    ASSERT_TRUE(importOutlines(std::string(QV_SOURCE_DIR) + "/tests/document/data/dxf/layers.dxf", outlines, contours));
    EXPECT_EQ(outlines.size(), 2u);
    EXPECT_EQ(contours.size(), 4u);
}

}  // namespace
}  // namespace qv
