// Every printable Latin character of two common font families, typed as one line at an em
// of 50 mm and built by the design screen, gives a closed body that faces outwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "design/main_scene.h"
#include "design_files_fixture.h"
#include "document/loaders/text_outliner.h"
#include "platform/string_utils.h"
#include "testkit/mesh_audit.h"

namespace qv::designtest {
namespace {

struct Font {
    const char* name;
    const char* path;
    // Characters left out of the line, each for a fault of the letter builders that is
    // known and not the design screen's.
    std::u16string knownFaults;
};

class TypedLineAudit : public DesignFilesTest, public testing::WithParamInterface<Font> {};

// Every body closed and facing outwards (a positive volume); standing on the bed if asked.
void expectClosedOutwardBodies(const std::vector<ModelItem>& models, bool onBed = false) {
    for (const ModelItem& item : models) {
        const testkit::MeshAuditResult body = testkit::auditClosedBody(item.mainMesh);
        EXPECT_TRUE(body.ok) << item.name << ": " << body.message;
        EXPECT_GT(body.volume, 0.0) << item.name;
        if (onBed) {
            EXPECT_NEAR(body.minZ, 0.0f, 1e-4f) << item.name;
        }
    }
}

// U+0021..U+007E and U+00A1..U+017F, but for the font's known faults.
std::string printableLatin(const std::u16string& leftOut) {
    std::u16string text;
    auto add = [&](char16_t c) {
        if (leftOut.find(c) == std::u16string::npos) text.push_back(c);
    };
    for (char16_t c = 0x21; c <= 0x7E; ++c) add(c);
    for (char16_t c = 0xA1; c <= 0x17F; ++c) add(c);
    std::string utf8;
    StringUtils::UTF16ToUTF8(text, utf8);
    return utf8;
}

TEST_P(TypedLineAudit, EveryLetterBuildsAClosedOutwardPlainBody) {
    const Font font = GetParam();
    if (!std::filesystem::exists(font.path)) GTEST_SKIP() << font.name << " is not installed (" << font.path << ")";
    open();
    // 142 points: an em of 50 mm whatever the screen's resolution.
    TextRequest request{font.path, printableLatin(font.knownFaults), 142, 0};
    ASSERT_TRUE(outlineText(request, doc()->outlines, doc()->contours));
    const std::size_t letters = doc()->outlines.size();
    ASSERT_GT(letters, 300u);
    screen->updateSizeControls(true);
    build();

    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(doc()->models.size(), letters);
    expectClosedOutwardBodies(doc()->models, true);
}

TEST_P(TypedLineAudit, TheLetterUAloneBuilds) {
    const Font font = GetParam();
    if (!std::filesystem::exists(font.path)) GTEST_SKIP() << font.name << " is not installed (" << font.path << ")";
    open();
    ASSERT_TRUE(outlineText(TextRequest{font.path, "u", 142, 0}, doc()->outlines, doc()->contours));
    screen->updateSizeControls(true);
    build();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(doc()->models.size(), 1u);
    const testkit::MeshAuditResult body = testkit::auditClosedBody(doc()->models[0].mainMesh);
    EXPECT_TRUE(body.ok) << body.message;
    EXPECT_GT(body.volume, 0.0);
}

// The side bump at the screen's first-start values bulges 5 mm, deeper than the gaps of these
// glyphs at an em of 50 mm: the e's eye closes, the i's dot meets its stem, the f's hook
// reaches its bar. Each still gives one closed, outward body.
TEST_P(TypedLineAudit, SideBumpDeeperThanTheGlyphsGapsBuilds) {
    const Font font = GetParam();
    if (!std::filesystem::exists(font.path)) GTEST_SKIP() << font.name << " is not installed (" << font.path << ")";
    {
        open();
        ASSERT_TRUE(testkit::tapNode(screen->drawPanel()->getChildByName("BtnSideBumpArc")));
        ASSERT_TRUE(outlineText(TextRequest{font.path, "eif", 142, 0}, doc()->outlines, doc()->contours));
        screen->updateSizeControls(true);
        build();
        EXPECT_TRUE(messages.empty()) << messages.front();
        ASSERT_EQ(doc()->models.size(), 3u);
        expectClosedOutwardBodies(doc()->models);
    }
}

// Both roof kinds at the screen's first-start values: every letter and digit builds a closed,
// outward shell (letters whose inner roof cannot be cut keep their roof over a ceiling), but
// for letters with a stroke narrower than the shell is thick, which are refused: Liberation
// Sans' r tapers to a thin arm.
TEST_P(TypedLineAudit, SteepleRoofsBuildEveryLetterAndDigit) {
    const Font font = GetParam();
    if (!std::filesystem::exists(font.path)) GTEST_SKIP() << font.name << " is not installed (" << font.path << ")";
    for (const char* button : {"BtnSteepleArc", "BtnSteepleTri"}) {
        SCOPED_TRACE(button);
        open();
        ASSERT_TRUE(testkit::tapNode(screen->drawPanel()->getChildByName(button)));
        const bool liberation = std::string(font.name) == "LiberationSans";
        const std::string line = liberation ? "abcdefghijklmnopqstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                            : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        ASSERT_TRUE(outlineText(TextRequest{font.path, line, 142, 0}, doc()->outlines, doc()->contours));
        const std::size_t letters = doc()->outlines.size();
        screen->updateSizeControls(true);
        build();
        EXPECT_TRUE(messages.empty()) << messages.front();
        ASSERT_EQ(doc()->models.size(), letters);
        expectClosedOutwardBodies(doc()->models);
        messages.clear();
        doc()->models.clear();
        doc()->outlines.clear();
        doc()->contours.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, TypedLineAudit,
    testing::Values(Font{"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", u""},
                    Font{"LiberationSans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", u""}),
    [](const testing::TestParamInfo<Font>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::designtest
