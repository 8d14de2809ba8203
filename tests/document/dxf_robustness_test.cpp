// Reads every DXF drawing that Debian's librecad-data ships (about 1,300 real drawings from
// many programs) through the DXF loader: none may crash, and most must give outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "document/loaders/dxf_file_loader.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Each drawing must load, and more than eight in ten must give outlines. The test is skipped, not
// failed, when the package or its drawings are absent.
TEST(DxfRobustness, ReadsEveryLibrecadDrawing) {
    const fs::path root = "/usr/share/librecad";
    if (!fs::is_directory(root)) GTEST_SKIP() << root << " is absent (package librecad-data)";
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        // The cast to unsigned char keeps tolower defined for any byte, so ".DXF" and ".dxf" both
        // count.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".dxf") files.push_back(e.path());
    }
    // Directory iteration has no set order; sorting makes the reads and any failure repeat from
    // run to run.
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "no DXF drawings under " << root;

    std::size_t loaded = 0, withOutlines = 0, points = 0;
    for (const fs::path& f : files) {
        // A fresh loader per file, so no state from one drawing reaches the next.
        DxfFileLoader loader;
        if (!loader.load(f.string())) continue;
        ++loaded;
        OutlineSet out;
        loader.getOutlines(out);
        const std::size_t n = outlinePointCount(out);
        if (n > 0) ++withOutlines;
        points += n;
    }
    std::printf("DXF drawings: %zu, read: %zu, with outlines: %zu, outline points: %zu\n", files.size(), loaded,
                withOutlines, points);
    EXPECT_EQ(loaded, files.size());
    // In integers, more than 80%: for 1,300 files, withOutlines * 10 must exceed 10,400, so at
    // least 1,041 files need outlines.
    EXPECT_GT(withOutlines * 10, files.size() * 8);
}

}  // namespace
}  // namespace qv
