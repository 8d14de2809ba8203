/*
 * Checks the start values of a fresh Design and its session, how layer colours come from the
 * settings, and how ModelItemList indexes, copies and stores its items. Each colour case writes
 * raw bytes under two settings keys, and both Design::loadLayerColors and a newly made
 * DesignEditor must turn them into the same colours. The fixture points the settings at a file of
 * this test's own.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "document/design_editor.h"
#include "document/version.h"
#include "document_fixture.h"
#include "platform/data.h"
#include "platform/user_default.h"

namespace qv::doctest {
namespace {

using DesignTest = DocumentTest;

TEST_F(DesignTest, TheStartValuesOfADesignAndItsSession) {
    const Design fresh;
    EXPECT_EQ(fresh.sketch.kind, CSpline::kClosedCardinal);
    EXPECT_TRUE(fresh.sketch.points.empty());
    EXPECT_TRUE(fresh.models.empty());
    EXPECT_TRUE(fresh.outlines.empty());
    EXPECT_EQ(fresh.nextModelNumber, 0);
    EXPECT_EQ(fresh.projectTailValue, -1);

    const DesignSession session;
    EXPECT_FLOAT_EQ(session.penWidth, 0.6f);
    EXPECT_TRUE(session.autoLoginAllowed);
    EXPECT_TRUE(session.designName.empty());
    // The update check compares this with the server's newest version.
    EXPECT_STREQ(kProgramVersion, "1.4.0.0");
    EXPECT_STREQ(kProgramVersionLabel, "V1.4.0.0");
}

TEST_F(DesignTest, LayerColoursFromTheSettings) {
    struct Case {
        const char* name;
        std::vector<unsigned char> left;   // empty: nothing stored
        std::vector<unsigned char> right;
        Color3B wantLeft;
        Color3B wantRight;
    };
    // Stored bytes replace the default channels in order, and missing ones keep the default:
    // ShortData's {1} over the default {255, 255, 0} gives {1, 255, 0}. Bytes past the third are
    // ignored, as in LongData.
    const std::vector<Case> cases = {
        {"NothingStored", {}, {}, {255, 255, 0}, {255, 0, 255}},
        {"RightStored", {}, {0, 128, 255}, {255, 255, 0}, {0, 128, 255}},
        {"ShortData", {1}, {10, 20}, {1, 255, 0}, {10, 20, 255}},
        {"LongData", {1, 2, 3, 4, 5}, {}, {1, 2, 3}, {255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefault* ud = UserDefault::getInstance();
        // The settings singleton outlives each loop pass, so both keys are removed first;
        // otherwise an earlier case's bytes would leak into "NothingStored".
        ud->deleteValueForKey("LYCOLOR_LEFT");
        ud->deleteValueForKey("LYCOLOR_RIGHT");
        if (!c.left.empty()) ud->setDataForKey("LYCOLOR_LEFT", Data(c.left.data(), c.left.size()));
        if (!c.right.empty()) ud->setDataForKey("LYCOLOR_RIGHT", Data(c.right.data(), c.right.size()));
        Design design;
        design.loadLayerColors();
        const LayerColorData& l = design.layerColorData;
        EXPECT_EQ(l.leftColor, c.wantLeft);
        EXPECT_EQ(l.rightColor, c.wantRight);
        // Every band takes the right colour scaled to 0..1, e.g. {0, 128, 255} becomes (0,
        // 128/255, 1, 1).
        const Color4F band(c.wantRight.r / 255.0f, c.wantRight.g / 255.0f, c.wantRight.b / 255.0f, 1.0f);
        for (int i = 0; i < kLayerBandCount; ++i) {
            EXPECT_EQ(l.layerBands.colors[i], band) << i;
            EXPECT_EQ(l.layerBands.tops[i], 1.0f);
            EXPECT_EQ(l.layerBands.extruders[i], 0);
        }
        // The program's editor reads them when it is made.
        const DesignEditor editor;
        EXPECT_EQ(editor.design().layerColorData.leftColor, c.wantLeft);
        EXPECT_EQ(editor.design().layerColorData.rightColor, c.wantRight);
    }
}

TEST_F(DesignTest, ModelItemListIndexingAndStorage) {
    ModelItemList list;
    list.push_back(makeItem(1, boxAt(0)));
    list.push_back(makeItem(2, BodyMesh()));
    EXPECT_EQ(list[1].id, 2);
    try {
        (void)list[2];
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    const ModelItemList& constList = list;
    EXPECT_THROW((void)constList.at(5), std::out_of_range);

    // A copy is deep.
    ModelItemList copy = list;
    copy[0].mainMesh.vertices[0].position.x = 99.0f;
    EXPECT_EQ(list[0].mainMesh.vertices[0].position.x, 0.0f);

    list[0].mainMesh.vertices[3].position = Vec3(4, 5, 6);
    // Copies each vertex's position into sourcePosition for every item; the item with an empty
    // mesh stays empty.
    list.saveVertexPositions();
    for (const MeshVertex& v : list[0].mainMesh.vertices) EXPECT_EQ(v.sourcePosition, v.position);
    EXPECT_TRUE(list[1].mainMesh.vertices.empty());

    const std::size_t capacity = list.capacity();
    // clear keeps the allocated storage, while releaseItems below also frees it, dropping capacity
    // to zero.
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), capacity);
    list.push_back(makeItem(3, boxAt(0)));
    list.releaseItems();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), 0u);
}

}  // namespace
}  // namespace qv::doctest
